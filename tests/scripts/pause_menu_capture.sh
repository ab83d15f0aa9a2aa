#!/usr/bin/env bash
# A new user's session in a real X window (Xvfb, xdotool): the pause menu with the cart's
# items, each entry's action, screenshots (F1, F6, ctrl+6) and a GIF clip (F3 .. F4) on a
# missing desktop folder, ctrl+S / ctrl+R with an external change, ctrl+M and quit.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert identify
player_work_dir

# A player whose data.pod boots our own test cart.
player_with_boot_cart pausetest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
col=1
menuitem(1,"make blue",function() col=12 end)
menuitem(2,"make red",function() col=8 end)
menuitem(3,"make green",function() col=11 end)
function _draw() cls(col) rectfill(0,0,10,10,7) end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
cd "$WORK"
tap() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.25; }
ctrl_tap() { xdotool keydown ctrl; xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; xdotool keyup ctrl; sleep 0.3; }
grab() { import -window root "$WORK/$1.png"; }
SDL_VIDEODRIVER=x11 "$WORK/app/vexa" -desktop "$WORK/desk/top" -screenshot_scale 2 -gif_scale 1 \
  >"$WORK/out" 2>&1 &
pid=$!
win=""
for _ in $(seq 1 50); do win=$(xdotool search --pid "$pid" 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || exit 3
sleep 5                                   # boot sequence, then the cart runs
tap F1                                    # screenshot 000: colour 1
grab g0
tap p; sleep 0.3; grab g1                 # menu open
tap Down; tap Down; tap z; sleep 0.3      # "make red"
grab g2
tap F6                                    # screenshot 001: red
ctrl_tap s; sleep 0.5                     # quick save
saved=$(find "$WORK" -name pausetest.vx -newer "$WORK/app/data.pod" -not -path "*/app/data/*" | head -1)
echo "saved=$saved" >"$WORK/saved"
if [ -n "$saved" ]; then
  sed -i 's/^col=1$/col=9/' "$saved"
  ctrl_tap r; sleep 1.5                   # external change loaded, glitch, run again
fi
ctrl_tap 6                                # screenshot 002: amber after the reload
tap F3; sleep 2; tap F4; sleep 0.5        # clip of about 2 s: the message bar stays out of it
tap p; tap Down; tap z; sleep 0.3         # "make blue"
tap p; tap Up; tap Up; tap z; sleep 1.5   # up wraps: "reset cart" restarts the cart
tap F1                                    # screenshot 003: amber again
tap Escape; sleep 0.2; grab g3            # Escape opens the menu too
tap Escape; sleep 0.2; grab g4            # and closes it
ctrl_tap 8; sleep 1; ctrl_tap 9           # second clip through ctrl+8 / ctrl+9
ctrl_tap m                                # sound off
tap p; tap Up; tap z                      # "quit"
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; exit 5; }
exit 0
INNER
session() {  # each try starts without a desktop folder or data folder
  rm -rf "$work/desk" "$work/home"; mkdir -p "$HOME"
  WORK=$work xvfb-run -a -s "-screen 0 640x480x24" bash "$work/inner.sh"
}
xvfb_retry session
fail() { echo "FAIL: $*"; cat "$work/out" "$work/xvfb.err" "$work/saved" 2>/dev/null | tail -20; ls -R "$work/desk" 2>/dev/null; exit 1; }
[ "$st" = 0 ] || fail "inner status $st"

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
desk=$work/desk/top
for n in 000 001 002 003; do [ -f "$desk/vexa_$n.png" ] || fail "no screenshot $n"; done
[ "$(identify -format '%wx%h' "$desk/vexa_000.png")" = 256x256 ] || fail "screenshot scale"
[ "$(pixel "$desk/vexa_000.png" 50 50)" = "srgb(36,44,96)" ] || fail "screenshot 000 colour"
[ "$(pixel "$desk/vexa_000.png" 2 2)" = "srgb(250,246,232)" ] || fail "screenshot 000 corner"
[ "$(pixel "$desk/vexa_001.png" 50 50)" = "srgb(236,44,64)" ] || fail "menu item 2 did not make red"
grep -q saved=. "$work/saved" || fail "ctrl+S wrote no cart"
[ "$(pixel "$desk/vexa_002.png" 50 50)" = "srgb(252,156,36)" ] || fail "ctrl+R did not load the change"
[ "$(pixel "$desk/vexa_003.png" 50 50)" = "srgb(252,156,36)" ] || fail "reset cart did not restart"

# the menu frame (colour 7) at x 24 of the 128 screen, shown 3x from 128,48 in the window
[ "$(pixel "$work/g1.png" 201 241)" = "srgb(250,246,232)" ] || fail "menu not drawn"
[ "$(pixel "$work/g0.png" 201 241)" != "srgb(250,246,232)" ] || fail "menu before pause"
[ "$(pixel "$work/g2.png" 201 241)" != "srgb(250,246,232)" ] || fail "menu still open"
# message bar (red) under the picture after the screenshot key
[ "$(pixel "$work/g0.png" 300 428)" = "srgb(236,44,64)" ] || fail "no message bar"

[ "$(pixel "$work/g3.png" 201 241)" = "srgb(250,246,232)" ] || fail "Escape did not open the menu"
[ "$(pixel "$work/g4.png" 201 241)" != "srgb(250,246,232)" ] || fail "Escape did not close the menu"
[ -f "$desk/vexa_1.gif" ] || fail "no clip from ctrl+9"
n1=$(identify "$desk/vexa_1.gif" | wc -l)
[ "$n1" -ge 10 ] && [ "$n1" -le 90 ] || fail "ctrl+8 clip has $n1 frames"

gif=$desk/vexa_0.gif
[ -f "$gif" ] || fail "no clip"
frames=$(identify "$gif" | wc -l)
[ "$frames" -ge 20 ] && [ "$frames" -le 120 ] || fail "clip has $frames frames"
[ "$(identify -format '%wx%h\n' "$gif" | head -1)" = 128x128 ] || fail "clip size"
for f in 0 $((frames / 2)) $((frames - 1)); do
  [ "$(pixel "$gif[$f]" 60 60)" = "srgb(252,156,36)" ] || fail "clip frame $f colour"
  [ "$(pixel "$gif[$f]" 60 125)" = "srgb(252,156,36)" ] || fail "message bar in clip frame $f"
done
grep -q '^sound_volume 0' "$HOME/.kelvane/vexa/config.txt" || fail "ctrl+M did not mute"
echo ok
