#!/usr/bin/env bash
# Devkit mouse in a real X window (Xvfb, xdotool): with 0x5f2d = 1, stat(32..36) give the
# mouse position in screen pixels, its buttons and the wheel; a player started with a cart
# name on its command line shows the notice "devkit mouse enabled" once per run.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir
player_with_boot_cart mousetest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
-- plum until Z is pressed, then devkit input and the mouse
poke(0x5f2d, 1)
w = 0
on = false
function _draw()
 if (btn(4)) on = true
 if (not on) cls(2) return
 cls(1)
 local x, y, b = stat(32), stat(33), stat(34)
 w += stat(36)
 rectfill(x - 2, y - 2, x + 2, y + 2, band(b, 1) > 0 and 11 or 8)
 if (w > 0) rectfill(0, 96, 7, 103, 12)
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
fail() { echo "$1" >"$WORK/fail"; kill "$pid" 2>/dev/null; exit 4; }
window_player "$WORK/app/vexa" named.vx -windowed 1 -width 256 -height 256 || fail "no window"
export MAGICK_THREAD_LIMIT=1
# the window point at the middle of console pixel (x, y) into wx, wy: the picture is the
# largest whole multiple of 128 that fits, centred (the window may not keep the size asked)
window_point() {
  local WIDTH=256 HEIGHT=256 k=1
  eval "$(xdotool getwindowgeometry --shell "$WIN" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
  while [ $((128 * (k + 1))) -le "$WIDTH" ] && [ $((128 * (k + 1))) -le "$HEIGHT" ]; do k=$((k + 1)); done
  wx=$(((WIDTH - 128 * k) / 2 + $1 * k + k / 2)) wy=$(((HEIGHT - 128 * k) / 2 + $2 * k + k / 2))
}
# console pixel (x, y), grabbed alone: quick enough to see a 2 s notice
pixel() {
  window_point "$1" "$2"
  import -window "$WIN" -crop "1x1+$wx+$wy" -depth 8 txt:- 2>/dev/null | awk 'END { print $3 }'
}
mouse_to() { window_point "$1" "$2"; xdotool mousemove --window "$WIN" "$wx" "$wy"; }
# waits (up to 40 s) until console pixel x, y shows the colour
wait_pixel() {  # x y colour what
  local end=$((SECONDS + 40)) got=""
  while [ "$SECONDS" -lt "$end" ]; do
    got=$(pixel "$1" "$2")
    [ "$got" = "$3" ] && return 0
    sleep 0.05
  done
  fail "$4 (pixel $1,$2 is $got, want $3; $(xdotool getwindowgeometry "$WIN" 2>/dev/null | tr '\n' ' '))"
}
plum="#702858" night="#242C60" mist="#B0B2BA" red="#EC2C40" leaf="#4CD25E" sky="#40A4F4"
wait_pixel 60 60 "$plum" "the cart does not run"
xdotool keydown z
wait_pixel 50 123 "$mist" "no devkit notice"
xdotool keyup z
mouse_to 40 30
wait_pixel 40 30 "$red" "stat(32), stat(33) do not follow the mouse"
[ "$(pixel 60 60)" = "$night" ] || fail "the cart does not draw its background"
xdotool mousedown 1
wait_pixel 40 30 "$leaf" "stat(34) does not show the left button"
xdotool mouseup 1
wait_pixel 40 30 "$red" "stat(34) keeps the left button"
xdotool click 4
wait_pixel 3 99 "$sky" "stat(36) does not show the wheel"
wait_pixel 50 123 "$night" "the notice stays"
mouse_to 90 80
wait_pixel 90 80 "$red" "the mouse position is not followed"
[ "$(pixel 50 123)" = "$night" ] || fail "the notice came back"
kill "$pid"
exit 0
INNER
xvfb_inner_passes
echo ok
