#!/usr/bin/env bash
# A new user's session in a real X window (Xvfb, xdotool): the pause menu with the cart's
# items, each entry's action, screenshots (F1, F6, ctrl+6) and a GIF clip (F3 .. F4) on a
# missing desktop folder, ctrl+S / ctrl+R with an external change, ctrl+M and quit. Every
# step waits for what the window shows (the cart's colour, the menu frame and pointer, the
# message bar, a frame clock the cart draws) or for the file it writes.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert identify
player_work_dir

# A player whose data.pod boots our own test cart. Under its slate strip at the bottom the
# red message bar shows on any colour; it draws flr(t / 2) in binary, bit i at 100 + i, 100
# (paper 7 for a set bit, ink 0 for a clear one).
player_with_boot_cart pausetest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
col=1
t=0
menuitem(1,"make blue",function() col=12 end)
menuitem(2,"make red",function() col=8 end)
menuitem(3,"make green",function() col=11 end)
function _update() t+=1 end
function _draw()
 cls(col) rectfill(0,0,10,10,7) rectfill(0,118,127,127,5)
 for i=0,7 do pset(100+i,100,band(flr(t/2),shl(1,i))!=0 and 7 or 0) end
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
desk=$WORK/desk/top
SDL_VIDEODRIVER=x11 "$WORK/app/vexa" -desktop "$desk" -screenshot_scale 2 -gif_scale 1 \
  >"$WORK/out" 2>&1 &
pid=$! PLAYER_PID=$!
# full screen on the 640x480 screen: the console 3 times larger from 128, 48
SCALE=3 OX=128 OY=48 GRAB=$WORK/grab.png
fail() { echo "FAIL: $*"; cp "$GRAB" "$WORK/last.png" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }

count() { ls "$desk"/vexa_*."$1" 2>/dev/null | wc -l; }
more_than() { [ "$(count "$1")" -gt "$2" ]; }
# holds the keys until a new file of the extension is on the desktop; notes the newest
capture() {  # keys extension what
  local n; n=$(count "$2")
  hold_until "$1" more_than "$2" "$n" || fail "$1 wrote no $2"
  echo "$3 $(ls "$desk"/vexa_*."$2" | sort -V | tail -1)" >>"$WORK/files"
}
menu_open() { shows 24 64 7; }                 # the frame of the menu of six entries
menu_closed() { shows 24 64 '!7'; }
bar() { shows 57 126 8; }                      # the message bar under the picture
no_bar() { shows 57 126 '!8'; }
clock() {
  grab || return 1
  pixels_of "$GRAB" 100 100 101 100 102 100 103 100 104 100 105 100 106 100 107 100 |
    awk -v on="$(palette_rgb 7)" '{ if ($0 == on) v += 2 ^ (NR - 1) } END { print v + 0 }'
}
ticks_since() { [ $((($(clock) - $1 + 256) % 256)) -ge "$2" ]; }
# waits for the message bar to go, then holds the keys until a new one shows
with_bar() { wait_until no_bar || fail "message bar stays"; hold_until "$1" bar || fail "$1: no message"; }

wait_until shows 50 50 1 2 2 7 || fail "the cart did not start"
capture F1 png first                           # screenshot: colour 1
wait_until shows 57 126 8 24 64 '!7' || fail "no message bar after the screenshot"
hold_until p menu_open || fail "P did not open the menu"
[ "$(menu_selected 6)" = 0 ] || fail "pointer not on continue"
hold_until Down menu_moved_from 6 0 || fail "Down did not move the pointer"
[ "$(menu_selected 6)" -ge 1 ] || fail "Down moved the pointer up"
menu_go 6 2 || fail "no way to make red"
hold_until z shows 50 50 8 24 64 '!7' || fail "make red did not make red and close the menu"
capture F6 png red                             # screenshot: red
saved_file() { find "$WORK" -name pausetest.vx -newer "$WORK/app/data.pod" -not -path "*/carts/*" | head -1; }
saved() { [ -n "$(saved_file)" ]; }
hold_until ctrl+s saved || fail "ctrl+S wrote no cart"
sed -i 's/^col=1$/col=9/' "$(saved_file)"
with_bar ctrl+r                                # "loaded external changes", then a restart
wait_until shows 50 50 9 || fail "ctrl+R did not load the external change"
capture ctrl+6 png amber                       # screenshot: amber after the reload
with_bar F3                                    # clip starting point
c0=$(clock)
wait_until ticks_since "$c0" 30 || fail "the cart's clock stands"
capture F4 gif clip                            # a clip of about 60 frames
hold_until p menu_open || fail "P did not open the menu again"
menu_go 6 1 || fail "no way to make blue"
hold_until z shows 50 50 12 24 64 '!7' || fail "make blue did not make blue"
hold_until p menu_open || fail "P did not open the menu a third time"
hold_until Up menu_moved_from 6 0 || fail "Up did not move the pointer"
[ "$(menu_selected 6)" -ge 4 ] || fail "Up from the first entry did not wrap to the last"
menu_go 6 4 || fail "no way to reset cart"
hold_until z shows 50 50 9 24 64 '!7' || fail "reset cart did not restart the cart"
capture F1 png reset                           # screenshot: amber again
hold_until Escape menu_open || fail "Escape did not open the menu"
hold_until Escape menu_closed || fail "Escape did not close the menu"
with_bar ctrl+8                                # second clip through ctrl+8 / ctrl+9
c0=$(clock)
wait_until ticks_since "$c0" 15 || fail "the cart's clock stands"
capture ctrl+9 gif clip2
with_bar ctrl+m                                # sound off
hold_until p menu_open || fail "P did not open the menu to quit"
menu_go 6 5 || fail "no way to quit"
PLAYER_PID=
hold_until z eval '! kill -0 "$pid" 2>/dev/null' || { kill -9 "$pid"; exit 5; }
exit 0
INNER
session() {  # each try starts without a desktop folder or data folder
  rm -rf "$work/desk" "$work/home" "$work/files"; mkdir -p "$HOME"
  xvfb_inner
}
xvfb_retry session
fail() { echo "FAIL: $*"; cat "$work/out" "$work/xvfb.err" 2>/dev/null | tail -20; ls -R "$work/desk" 2>/dev/null; exit 1; }
[ "$st" = 0 ] || fail "inner status $st"

file() { awk -v w="$1" '$1 == w { print $2 }' "$work/files"; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
first=$(file first)
[ "$(identify -format '%wx%h' "$first")" = 256x256 ] || fail "screenshot scale"
[ "$(pixel "$first" 50 50)" = "srgb(36,44,96)" ] || fail "first screenshot colour"
[ "$(pixel "$first" 2 2)" = "srgb(250,246,232)" ] || fail "first screenshot corner"
[ "$(pixel "$(file red)" 50 50)" = "srgb(236,44,64)" ] || fail "screenshot after make red"
[ "$(pixel "$(file amber)" 50 50)" = "srgb(252,156,36)" ] || fail "screenshot after ctrl+R"
[ "$(pixel "$(file reset)" 50 50)" = "srgb(252,156,36)" ] || fail "screenshot after reset cart"

gif=$(file clip)
frames=$(identify "$gif" | wc -l)
[ "$frames" -ge 20 ] && [ "$frames" -le 120 ] || fail "clip has $frames frames"
[ "$(identify -format '%wx%h\n' "$gif" | head -1)" = 128x128 ] || fail "clip size"
for f in 0 $((frames / 2)) $((frames - 1)); do
  [ "$(pixel "$gif[$f]" 60 60)" = "srgb(252,156,36)" ] || fail "clip frame $f colour"
  [ "$(pixel "$gif[$f]" 60 125)" = "srgb(86,86,100)" ] || fail "message bar in clip frame $f"
done
n2=$(identify "$(file clip2)" | wc -l)
[ "$n2" -ge 10 ] && [ "$n2" -le 90 ] || fail "ctrl+8 clip has $n2 frames"
grep -q '^sound_volume 0' "$HOME/.kelvane/vexa/config.txt" || fail "ctrl+M did not mute"
echo ok
