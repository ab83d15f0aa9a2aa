#!/usr/bin/env bash
# The author's loop of make run CART= (tools/run-player.sh) in a real X window: the cart
# named by a relative path boots, ctrl+S writes that same file (keeping its label, which
# data.pod's copy lacks), an edit of the file shows after ctrl+R, and the temporary folder
# of the player and its data.pod is gone when the player quits. A cart that is missing or
# cannot be read stops it with a message naming it.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert pgrep
player_work_dir
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$work/game" "$work/tmp" "$work/not_a_cart.vx"
cat >"$work/mine.orig" <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
function _draw() cls(1) rectfill(32,32,95,95,8) end
CART
{ echo "__label__"; for i in $(seq 128); do printf '%0128d\n' 0 | tr 0 e; done; } >>"$work/mine.orig"
cp "$work/mine.orig" "$work/game/mine.vx"
echo "junk" >"$work/game/junk.vx"

for bad in game/none.vx not_a_cart.vx "$work/game/junk.vx"; do
  msg=$(cd "$work" && TMPDIR=$work/tmp CART=$bad "$src/tools/run-player.sh" "$build" 2>&1) && fail "$bad: ran"
  case $msg in *"$bad"*) ;; *) fail "$bad: message '$msg' does not name it" ;; esac
done
rm "$work/game/junk.vx"
[ -z "$(ls -A "$work/tmp")" ] || fail "a refused cart left $(ls "$work/tmp")"

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
cd "$WORK"
cart=$WORK/game/mine.vx
cp "$WORK/mine.orig" "$cart"   # afresh on a second attempt
CART=game/mine.vx TMPDIR=$WORK/tmp SDL_VIDEODRIVER=x11 \
  "$SRC/tools/run-player.sh" "$BUILD" -windowed 1 -width 256 -height 256 >"$WORK/out" 2>&1 &
run=$! PLAYER_PID=$!
pid= WIN=
find_window() { pid=$(pgrep -P "$run" -x vexa) && pid_window; }
fail() { echo "FAIL: $*"; cp "$GRAB" "$WORK/last.png" 2>/dev/null; kill "$pid" 2>/dev/null; exit 1; }
wait_until find_window || fail "no window"
SCALE=2 GRAB=$WORK/grab.png
wait_until shows 64 64 8 2 2 1 || fail "the cart did not boot"
inode=$(stat -c %i "$cart")
rewritten() { [ "$(stat -c %i "$cart" 2>/dev/null)" != "$inode" ]; }
hold_until ctrl+s rewritten || fail "ctrl+S did not write the cart's file"
grep -q 'rectfill(32,32,95,95,8)' "$cart" || fail "ctrl+S wrote another cart: $(cat "$cart")"
[ "$(grep -A1 __label__ "$cart" | tail -1)" = "$(printf '%0128d' 0 | tr 0 e)" ] ||
  fail "ctrl+S lost the label"
[ -z "$(ls -A "$HOME/.kelvane/vexa/backup")" ] || fail "a save over its own file made a backup"
sed -i 's/95,95,8)/95,95,11)/' "$cart"
hold_until ctrl+r shows 64 64 11 || fail "ctrl+R did not show the edited file"
xdotool key --window "$WIN" ctrl+q
wait_until eval '! kill -0 "$run" 2>/dev/null' || fail "the player did not quit"
wait "$run" || fail "status $? at quit"
exit 0
INNER
xvfb_inner_passes SRC="$src" BUILD="$build"
[ -z "$(ls -A "$work/tmp")" ] || fail "left behind: $(ls "$work/tmp")"
[ "$(ls -A "$work/game")" = mine.vx ] || fail "beside the cart: $(ls -A "$work/game")"
echo ok
