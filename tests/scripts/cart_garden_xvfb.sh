#!/usr/bin/env bash
# The head cart of data.pod played in a real X window (Xvfb, keys from xdotool): its title
# comes up after the boot, Z starts a game, the arrows walk the gardener, the pause menu
# holds the cart's two items ("music: on" toggles, "visit orbit" loads the second cart,
# whose X goes back), and it runs on without an error until ctrl+Q.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
player_work_dir

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
fail() { echo "FAIL: $*"; [ -n "$GRAB" ] && cp "$GRAB" "$WORK/last.png"; exit 1; }
window_player "$VEXA_BIN" -windowed 1 -width 256 -height 256 || exit 3
SCALE=2

# The gardener's position: the first run of six straw-coloured pixels (the hat's brim) in
# a fresh grab, printed as "x y"; the seeds have runs of three.
gardener() {
  grab || return 1
  convert "$GRAB" -sample 50% txt:- 2>/dev/null | awk -v hat="$(palette_rgb 9)" '
    NR > 1 { split($1, p, "[,:]"); x = p[1] + 0; y = p[2] + 0
             c = $NF; on[y, x] = (c == hat) }
    END { for (y = 8; y < 128; y++) for (x = 0; x < 123; x++) {
            n = 0; for (i = 0; i < 6; i++) n += on[y, x + i]
            if (n == 6) { print x, y; exit 0 } }
          exit 1 }'
}
title() { shows 18 40 7 109 88 7 120 1 8; }       # the title box's corners, a full heart
wait_until title || fail "no title screen"
hold_until z shows 18 40 '!7' || fail "Z did not start the game"
wait_until gardener >/dev/null || fail "no gardener"
read -r x0 y0 < <(gardener)
moved_right() { local x y; read -r x y < <(gardener) && [ "$x" -ge $((x0 + 12)) ]; }
hold_until Right moved_right || fail "Right did not walk the gardener right (from $x0 $y0)"
read -r x1 y1 < <(gardener)
moved_down() { local x y; read -r x y < <(gardener) && [ "$y" -ge $((y1 + 12)) ]; }
hold_until Down moved_down || fail "Down did not walk the gardener down (from $x1 $y1)"

# pause menu of five entries: continue, music, visit orbit, reset cart, quit; its frame
# runs from 24,40 to 103,87
menu() { shows 24 40 7 103 87 7; }
hold_until p menu || fail "no pause menu of five entries"
[ "$(menu_selected 5)" = 0 ] || fail "menu pointer not on continue"
menu_go 5 1 || fail "no way to the music item"
hold_until z shows 24 40 '!7' || fail "the music item did not close the menu"
hold_until p menu || fail "no pause menu the second time"
menu_go 5 2 || fail "no way to visit orbit"
orbit() { shows 64 64 9 24 40 '!7'; }              # the orbit cart's sun, no menu
hold_until z orbit || fail "visit orbit did not load the second cart"
hold_until x title || fail "X in orbit did not go back to the garden"
kill -0 "$pid" 2>/dev/null || fail "player stopped"
xdotool key --window "$WIN" ctrl+q
wait_until eval '! kill -0 "$pid" 2>/dev/null' || { kill -9 "$pid"; exit 5; }
exit 0
INNER
export VEXA_BIN
xvfb_inner_passes
echo ok
