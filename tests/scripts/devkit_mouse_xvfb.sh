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
poke(0x5f2d, 1)
w = 0
function _draw()
 cls(1)
 local x, y, b = stat(32), stat(33), stat(34)
 w += stat(36)
 rectfill(x - 2, y - 2, x + 2, y + 2, band(b, 1) > 0 and 11 or 8)
 if (w > 0) rectfill(0, 96, 7, 103, 12)
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
cd "$WORK"
SDL_VIDEODRIVER=x11 "$WORK/app/vexa" named.vx -windowed 1 -width 256 -height 256 >"$WORK/out" 2>&1 &
pid=$!
fail() { echo "$1" >"$WORK/fail"; kill "$pid" 2>/dev/null; exit 4; }
win=""
for _ in $(seq 1 100); do win=$(xdotool search --pid "$pid" 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || fail "no window"
# console pixel (x, y) of the 2x window, from the latest grab
pixel() { convert "$WORK/shot.png" -format "%[pixel:p{$(($1 * 2 + 1)),$(($2 * 2 + 1))}]" info:; }
# waits (up to 40 s) until console pixel x, y shows the colour
wait_pixel() {  # x y colour what
  local end=$((SECONDS + 40))
  while [ "$SECONDS" -lt "$end" ]; do
    if import -window "$win" "$WORK/shot.png" 2>/dev/null && [ "$(pixel "$1" "$2")" = "$3" ]; then return 0; fi
    sleep 0.1
  done
  fail "$4 (pixel $1,$2 is $(pixel "$1" "$2"), want $3)"
}
night="srgb(36,44,96)" mist="srgb(176,178,186)" red="srgb(236,44,64)" leaf="srgb(76,210,94)" sky="srgb(64,164,244)"
wait_pixel 50 123 "$mist" "no devkit notice"
xdotool mousemove --window "$win" 81 61
wait_pixel 40 30 "$red" "stat(32), stat(33) do not follow the mouse"
[ "$(pixel 60 60)" = "$night" ] || fail "the cart does not draw its background"
xdotool mousedown 1
wait_pixel 40 30 "$leaf" "stat(34) does not show the left button"
xdotool mouseup 1
wait_pixel 40 30 "$red" "stat(34) keeps the left button"
xdotool click 4
wait_pixel 3 99 "$sky" "stat(36) does not show the wheel"
wait_pixel 50 123 "$night" "the notice stays"
xdotool mousemove --window "$win" 181 161
wait_pixel 90 80 "$red" "the mouse position is not followed"
[ "$(pixel 50 123)" = "$night" ] || fail "the notice came back"
kill "$pid"
exit 0
INNER
WORK=$work xvfb_retry xvfb-run -a -s "-screen 0 640x480x24" bash "$work/inner.sh"
if [ "$st" != 0 ]; then
  echo "FAIL: $(cat "$work/fail" 2>/dev/null || echo "inner status $st")"
  tail -5 "$work/out" "$work/xvfb.err" 2>/dev/null
  exit 1
fi
echo ok
