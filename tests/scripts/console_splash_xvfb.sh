#!/usr/bin/env bash
# The splash picture in a real X window (Xvfb, xdotool): "splash.png" beside the player is
# shown at its own size (64 by 64 here, red left half, blue right half) until a key is
# pressed; then the boot sequence runs and boots the head cart.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir
player_with_boot_cart splashtest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
function _draw() cls(3) end
CART
convert -size 32x64 "xc:$(palette_rgb 8)" -size 32x64 "xc:$(palette_rgb 12)" +append \
  "PNG32:$work/app/splash.png" || { echo "FAIL: convert"; exit 1; }

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
log=$HOME/.kelvane/vexa/log.txt
window_player "$WORK/app/vexa" -windowed 1 -width 256 -height 256 || exit 3
fail() { echo "$*" >"$WORK/fail"; kill "$pid"; exit 1; }
# the 64 by 64 splash fills the 256 by 256 window at scale 4
splash() { SCALE=4 shows 2 2 8 30 60 8 33 2 12 62 60 12; }
wait_until splash || fail "the splash picture is not shown at its size"
grep -qs 'mount_embedded_cart' "$log" && fail "the head cart was booted behind the splash"
xdotool mousemove --window "$WIN" 128 128
cart() { SCALE=2 shows 2 2 3 64 64 3 125 125 3; }
hold_until x cart || fail "a key does not end the splash and boot the head cart"
grep -qs 'mount_embedded_cart: splashtest.vx' "$log" || fail "the head cart is not mounted"
kill "$pid"
exit 0
INNER
xvfb_inner_passes
echo ok
