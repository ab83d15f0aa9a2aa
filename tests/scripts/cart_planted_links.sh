#!/usr/bin/env bash
# Links planted in the data folder are never written through: cart data ("cdata/"),
# backups ("backup/"), config.txt, log.txt and sdl_controllers.txt linking to a file
# outside, or dangling into the outside folder. Each write replaces the link by a file of
# its own; nothing outside changes and nothing is created there. Cart data is never read
# through a link either.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
data=$home/.kelvane/vexa
out=$home/outside
mkdir -p "$data/carts" "$data/cdata" "$data/backup" "$out"
head='vexa cartridge // kelvane.example/vexa
version 16
__lua__'
for f in cdata backup config log; do echo "outside $f" >"$out/$f.txt"; done
ln -s "$out/cdata.txt" "$data/cdata/onto_file.vxd.txt"
ln -s "$out/made_by_cdata" "$data/cdata/dangling.vxd.txt"
printf '00070000%.0s' 1 2 3 4 5 6 7 8 >"$out/peek.txt"
ln -s "$out/peek.txt" "$data/cdata/peek.vxd.txt"
ln -s "$out/backup.txt" "$data/backup/target.vx"
ln -s "$out/made_by_backup" "$data/backup/other.vx"
ln -s "$out/config.txt" "$data/config.txt"
ln -s "$out/log.txt" "$data/log.txt"
ln -s "$out/made_by_pad" "$data/sdl_controllers.txt"
printf '%s\n-- old target\n' "$head" >"$data/carts/target.vx"
printf '%s\n-- old other\n' "$head" >"$data/carts/other.vx"

snapshot() { (cd "$out" && find . | sort | while read -r f; do
  echo "$f $({ sha1sum <"$f"; } 2>/dev/null | cut -c1-40)"; done); }
before=$(snapshot)
# one cart data id per run: the first run writes through the link to a file, the second
# through the dangling one
for run in "onto_file target" "dangling other"; do
  set -- $run
  printf '%s\ncartdata("%s") dset(0, 1)\nsave("%s")\n' "$head" "$1" "$2" >"$home/c.vx"
  HOME=$home timeout 50 "$vexa" -x "$home/c.vx" >/dev/null 2>&1
done
# a read through the link would copy value 0 of the outside file into value 1
printf '%s\ncartdata("peek") dset(1, dget(0))\n' "$head" >"$home/c.vx"
HOME=$home timeout 50 "$vexa" -x "$home/c.vx" >/dev/null 2>&1
after=$(snapshot)
[ "$before" = "$after" ] || fail "the outside folder changed:
$(diff <(echo "$before") <(echo "$after"))"

# the writes happened, each into a file of its own in the data folder
for f in cdata/onto_file.vxd.txt cdata/dangling.vxd.txt backup/target.vx backup/other.vx \
         config.txt log.txt sdl_controllers.txt; do
  [ -f "$data/$f" ] && [ ! -L "$data/$f" ] || fail "$f is not a file of its own"
done
[ "$(head -c 8 "$data/cdata/onto_file.vxd.txt")" = 00010000 ] || fail "cart data not written"
[ -f "$data/cdata/peek.vxd.txt" ] && [ ! -L "$data/cdata/peek.vxd.txt" ] || fail "peek is not a file of its own"
[ "$(head -c 16 "$data/cdata/peek.vxd.txt")" = 0000000000000000 ] || fail "cart data read through a link"
grep -q -- '-- old target' "$data/backup/target.vx" || fail "backup not written"
grep -q -- '-- old other' "$data/backup/other.vx" || fail "backup not written"
grep -q '^sessions ' "$data/config.txt" || fail "config.txt not written"
exit 0
