#!/usr/bin/env bash
# Player buttons from real key presses (Xvfb, xdotool): a player whose data.pod boots a
# cart that shows btn() of players 0 and 1 as blocks and counts btnp(4) as a bar. Checks
# the keyboard table (Z, Right, M without ctrl, player 1's E and A), that ctrl+M is not X,
# that a short tap is one btnp press and that holding Z repeats.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir
player_with_boot_cart buttontest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
n = 0
function _update() if (btnp(4)) n += 1 end
function _draw()
 cls(0)
 for p = 0, 1 do for i = 0, 7 do
  rectfill(i * 16, p * 32, i * 16 + 15, p * 32 + 31, btn(i, p) and 8 or 1)
 end end
 if (n > 0) rectfill(0, 64, n * 4 - 1, 71, 11)
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
cd "$WORK"
SDL_VIDEODRIVER=x11 "$WORK/app/vexa" -windowed 1 -width 256 -height 256 >"$WORK/out" 2>&1 &
pid=$!
win=""
for _ in $(seq 1 50); do win=$(xdotool search --pid "$pid" 2>/dev/null | head -1); [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || exit 3
grab() { import -window "$win" "$WORK/$1.png"; }
hold() { xdotool keydown "$1"; sleep 0.4; grab "$2"; xdotool keyup "$1"; sleep 0.3; }
sleep 6                                   # boot sequence, then the cart runs
grab idle
hold z z
hold Right right
hold m m
xdotool keydown ctrl; hold m ctrlm; xdotool keyup ctrl; sleep 0.2
hold e e
hold a a
sleep 0.3; grab n0                        # btnp(4) count after the one hold of 0.4 s: 1
xdotool keydown z; sleep 1.3; xdotool keyup z; sleep 0.3
grab n1                                   # held 1.3 s: the first press, then repeats
kill "$pid"
exit 0
INNER
WORK=$work xvfb_retry xvfb-run -a -s "-screen 0 640x480x24" bash "$work/inner.sh"
fail() { echo "FAIL: $*"; tail -5 "$work/out" "$work/xvfb.err" 2>/dev/null; exit 1; }
[ "$st" = 0 ] || fail "inner status $st"
# console pixel (x, y) of a 2x window
pixel() { convert "$1" -format "%[pixel:p{$(($2 * 2 + 1)),$(($3 * 2 + 1))}]" info:; }
block() { pixel "$work/$1.png" $(($2 * 16 + 8)) $(($3 * 32 + 16)); }
off=$(block idle 7 1)
on_colour=""
check() {  # shot button player
  local c; c=$(block "$1" "$2" "$3")
  [ "$c" != "$off" ] || fail "$1: button $2 of player $3 not down"
  local n=0
  for p in 0 1; do for i in 0 1 2 3 4 5 6 7; do [ "$(block "$1" $i $p)" != "$off" ] && n=$((n + 1)); done; done
  [ "$n" = 1 ] || fail "$1: $n buttons down, want 1"
}
for p in 0 1; do for i in 0 1 2 3 4 5 6 7; do
  [ "$(block idle $i $p)" = "$off" ] || fail "idle: button $i of player $p down"
done; done
check z 4 0
check right 1 0
check m 5 0
[ "$(block ctrlm 5 0)" = "$off" ] || fail "ctrl+M pressed X"
check e 2 1
check a 5 1
bar=$(pixel "$work/n0.png" 2 68)
[ "$bar" != "$off" ] && [ "$(pixel "$work/n0.png" 5 68)" = "$(pixel "$work/n0.png" 5 100)" ] \
  || fail "one hold shorter than the repeat delay is not one btnp press"
# 1 + repeats at 0.5 s and then every 133 ms: at least 4 more presses in 1.3 s
[ "$(pixel "$work/n1.png" $((5 * 4 - 2)) 68)" = "$bar" ] || fail "holding Z did not repeat btnp"
echo ok
