#!/usr/bin/env bash
# mkpod --boot: a data.pod whose one cart is the given .vx, so the windowed player boots
# and runs it (its periodic cart-data save shows it running); a cart that cannot be read
# or named is refused with a message, and no data.pod is written.
set -u
. "$(dirname "$0")/lib/player.sh"
player_work_dir
fail() { echo "FAIL: $*"; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cat >"$work/mine.vx" <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
cartdata("mkpod_boot_mine")
function _update() dset(0, dget(0) + 1) end
CART
out=$("$build/mkpod" --boot "$work/mine.vx" "$src/data" "$work/app/data.pod") || fail "mkpod --boot: $out"
[ "$out" = "mkpod: cart mine.vx" ] || fail "mkpod --boot wrote more than the one cart: $out"
cp "$VEXA_BIN" "$work/app/vexa"
"$work/app/vexa" >"$work/out" 2>&1 &
pid=$! PLAYER_PID=$!
trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
log=$HOME/.kelvane/vexa/log.txt
wait_until grep -qs '@ mount_embedded_cart: mine.vx ' "$log" || fail "mine.vx not mounted"
wait_until test -s "$HOME/.kelvane/vexa/cdata/mkpod_boot_mine.vxd.txt" || fail "mine.vx did not run"
grep -c 'mount_embedded_cart' "$log" | grep -qx 1 || fail "other carts mounted: $(grep mount_ "$log")"
kill "$pid"

for bad in "$work/none.vx" "$work/$(printf 'n%.0s' $(seq 70)).vx" "$src/data/palette.txt"; do
  [ -e "$bad" ] || [ "${bad%none.vx}" != "$bad" ] || cp "$work/mine.vx" "$bad"
  msg=$("$build/mkpod" --boot "$bad" "$src/data" "$work/bad.pod" 2>&1); st=$?
  [ "$st" = 1 ] || fail "$bad: status $st"
  case $msg in "mkpod: $bad: "*) ;; *) fail "$bad: message '$msg'" ;; esac
  [ ! -e "$work/bad.pod" ] || fail "$bad: a data.pod was written"
done
"$build/mkpod" --boot 2>/dev/null; [ $? = 2 ] || fail "usage"
echo ok
