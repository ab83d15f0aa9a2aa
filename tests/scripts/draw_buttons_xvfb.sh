#!/usr/bin/env bash
# Player buttons from real key presses (Xvfb, xdotool): a player whose data.pod boots a
# cart that shows btn() of players 0 and 1 as blocks. Checks the keyboard table (Z, Right,
# M without ctrl, player 1's E and A), that ctrl+M is not X, and the btnp() repeat of a
# held Z: the cart notes the held frame of every btnp(4) and shows whether they came at
# frames 1, 16, 20, 24 ... (the first press, a 15-frame delay, then every 4 frames), so a
# hold shorter than half a second is one press.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir
player_with_boot_cart buttontest.vx <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
held, at, verdict = 0, {}, 0
function _update()
 if btn(4) then held += 1 else held = 0 end
 if btnp(4) then
  if held == 1 then at = {} end
  add(at, held)
 end
 if held == 0 and #at > 0 and verdict != 8 then
  verdict = 11
  for i = 1, #at do
   if at[i] != (i == 1 and 1 or 8 + 4 * i) then verdict = 8 end
  end
 end
end
function _draw()
 cls(0)
 for p = 0, 1 do for i = 0, 7 do
  rectfill(i * 16, p * 32, i * 16 + 15, p * 32 + 31, btn(i, p) and 8 or 1)
 end end
 rectfill(0, 64, #at * 4 - 1, 71, 12)
 rectfill(0, 80, 15, 87, verdict)
end
CART

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
window_player "$WORK/app/vexa" -windowed 1 -width 256 -height 256 || exit 3
SCALE=2
fail() { echo "FAIL: $*"; kill "$pid"; exit 1; }
# the block of button b of player p: down (8) or up (1)
block() { echo $(($1 * 16 + 8)) $(($2 * 32 + 16)) "$3"; }
all_up() {
  local args=() p i
  for p in 0 1; do for i in 0 1 2 3 4 5 6 7; do args+=($(block $i $p 1)); done; done
  shows "${args[@]}"
}
# holds a key until its block alone is down, then until every block is up again
press() {  # key button player
  local args=() p i c
  for p in 0 1; do for i in 0 1 2 3 4 5 6 7; do
    c=1; [ "$i $p" = "$2 $3" ] && c=8
    args+=($(block $i $p $c))
  done; done
  hold_until "$1" shows "${args[@]}" || fail "$1: only button $2 of player $3 should be down"
  wait_until all_up || fail "$1: buttons still down after the key was let go"
}
wait_until all_up || fail "the cart did not start with every button up"
press z 4 0
press Right 1 0
press m 5 0
# ctrl+M is not X: while ctrl+M is held, Z shows as the only button down
xdotool keydown ctrl+m
press z 4 0
xdotool keyup ctrl+m
press e 2 1
press a 5 1
# every hold of Z, short or long, pressed btnp(4) on its frames: the verdict block turns
# leaf 11 at the first release and red 8 for good at a press off its frame
hold_until z shows 18 68 12 || fail "holding Z gave fewer than 5 presses"
wait_until shows 8 84 '!0' || fail "no verdict"
shows 8 84 11 || fail "btnp(4) repeats came on the wrong frames"
kill "$pid"
exit 0
INNER
xvfb_inner_passes
echo ok
