#!/usr/bin/env bash
# On a full disk nothing the player had written is lost: save() over an existing cart,
# its backup, cstore() over a store file, cart data and config.txt each fail and leave
# the old file as it was, with no cut-off new file beside it; cstore() answers 0. The disk is full twice over: every write refused by a file-size
# limit of 0, and a real tmpfs filled to the last page (skipped where mount is not
# permitted). A run with room does all the writes, so the cart did attempt them.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
work=$(mktemp -d)
mounted=""
trap '[ -n "$mounted" ] && umount "$mounted"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
head='vexa cartridge // kelvane.example/vexa
version 16
__lua__'

cat >"$work/cart.vx" <<CART
$head
-- the new one
cartdata("full")
dset(0, 99)
local n = cstore(0, 0, 100, "mine.vx")
save("target")
assert(false, "cstore "..n.." old "..dget(1))
CART

# fills the data folder below $1 with the files a full disk must keep
populate() {
  local data=$1/.kelvane/vexa
  mkdir -p "$data/carts" "$data/cstore" "$data/cdata" "$data/backup"
  printf '%s\n-- the old one\n' "$head" >"$data/carts/target.vx"
  printf '%s\n-- the old store\n' "$head" >"$data/cstore/mine.vx"
  printf '%s\n-- an earlier backup\n' "$head" >"$data/backup/target.vx"
  { printf '0000000000070000'; printf '00000000%.0s' $(seq 62); echo; } >"$data/cdata/full.vxd.txt"
  printf 'sessions 41\n' >"$data/config.txt"
}

snapshot() { (cd "$1" && find . -type f ! -name log.txt ! -name filler | sort | while read -r f; do
  echo "$f $(sha1sum <"$f" | cut -c1-40)"; done); }

# runs the cart with HOME=$1 on a full disk ($2: a command that makes it full) and checks
full_disk_run() {
  local home=$1 how=$2 before after out
  before=$(snapshot "$home")
  out=$(export HOME=$home; $how timeout 50 "$vexa" -x "$work/cart.vx" 2>/dev/null)
  after=$(snapshot "$home")
  grep -qx '\*\* cstore 0 old 7' <<<"$out" || fail "$how: cstore on a full disk: $out"
  [ "$before" = "$after" ] || fail "$how: files changed on a full disk:
$(diff <(echo "$before") <(echo "$after"))"
}

# every write refused: a file-size limit of 0 (SIGXFSZ ignored, so writes fail with EFBIG)
no_room() { (trap '' XFSZ; ulimit -f 0; exec "$@"); }
populate "$work/limit"
full_disk_run "$work/limit" no_room

# a real full file system
mkdir "$work/tmpfs"
if mount -t tmpfs -o size=512k tmpfs "$work/tmpfs" 2>/dev/null; then
  mounted=$work/tmpfs
  populate "$work/tmpfs"
  dd if=/dev/zero of="$work/tmpfs/filler" bs=4k 2>/dev/null
  full_disk_run "$work/tmpfs" env
  umount "$work/tmpfs" && mounted=""
else
  echo "tmpfs part skipped: mount not permitted here"
fi

# with room every write happens
populate "$work/room"
data=$work/room/.kelvane/vexa
out=$(HOME=$work/room timeout 50 "$vexa" -x "$work/cart.vx" 2>/dev/null)
grep -qx '\*\* cstore 100 old 7' <<<"$out" || fail "with room: $out"
grep -q -- '-- the new one' "$data/carts/target.vx" || fail "with room: target not written"
grep -q -- '-- the old one' "$data/backup/target.vx" || fail "with room: no backup of the old target"
[ "$(head -c 8 "$data/cdata/full.vxd.txt")" = 00630000 ] || fail "with room: cart data not written"
grep -q '^sessions 42 ' "$data/config.txt" || fail "with room: config.txt not written"
exit 0
