#!/usr/bin/env bash
# The right-button key in a real X window (Xvfb, xdotool): with rmb_key 226 in config.txt a
# left press reads as the right button while left alt is held, and as the left button again
# once alt is let go with the button still down.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir
mkdir -p "$HOME/.kelvane/vexa"
printf 'rmb_key 226\n' >"$HOME/.kelvane/vexa/config.txt"
player_with_boot_cart rmbtest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
-- the screen shows the mouse buttons: dark blue none, green left, red right
poke(0x5f2d, 1)
function _draw()
 local b = stat(34)
 cls(b == 0 and 1 or b == 1 and 11 or b == 2 and 8 or 7)
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
window_player "$WORK/app/vexa" -windowed 1 -width 256 -height 256 || exit 3
SCALE=2
fail() { echo "$*" >"$WORK/fail"; xdotool keyup alt mouseup 1 2>/dev/null; kill "$pid"; exit 1; }
buttons() { shows 64 64 "$1" 20 20 "$1"; }
xdotool mousemove --window "$WIN" 128 128
wait_until buttons 1 || fail "the cart does not show the buttons"
xdotool mousedown 1
wait_until buttons 11 || fail "a left press without alt is not the left button"
xdotool mouseup 1
wait_until buttons 1 || fail "the left button stays down"
xdotool keydown alt
xdotool mousedown 1
wait_until buttons 8 || fail "a left press with alt held is not the right button"
xdotool keyup alt
wait_until buttons 11 || fail "the press is not the left button once alt is let go"
xdotool mouseup 1
wait_until buttons 1 || fail "the button stays down"
kill "$pid"
exit 0
INNER
xvfb_inner_passes
echo ok
