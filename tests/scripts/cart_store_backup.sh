#!/usr/bin/env bash
# cstore() without a file writes the cart's own store ("cstore/__<hash>.vx") and the
# working cart; loading the cart again lays the store over it. save() over another
# existing cart file leaves a backup of that file in "backup/"; .vx and .vx.png saves
# load back equal.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
data=$home/.kelvane/vexa
head='vexa cartridge // kelvane.example/vexa
version 16
__lua__'
printf '%s\nlocal first = peek(0x20)\npoke(0x20, 0x5a) poke(0x3241, 7)\nlocal n = cstore()\nassert(false, "first "..first.." stored "..n)\n' "$head" >"$home/s.vx"
out=$(HOME=$home "$vexa" -x "$home/s.vx" 2>/dev/null | sed -n 3p)
[ "$out" = "** first 0 stored 17152" ] || { echo "run 1: $out"; exit 1; }
store=$(ls "$data/cstore/" | grep '^__[0-9a-f]\{40\}\.vx$')
[ -n "$store" ] || { echo "no own store file"; ls "$data/cstore"; exit 1; }
out=$(HOME=$home "$vexa" -x "$home/s.vx" 2>/dev/null | sed -n 3p)
[ "$out" = "** first 90 stored 17152" ] || { echo "run 2 (overlay): $out"; exit 1; }
[ "$(ls "$data/cstore/" | grep -c '^__')" = 1 ] || { echo "store name changed"; exit 1; }

# saving over an existing cart file keeps a backup of it
mkdir -p "$data/carts"
printf '%s\n-- the old one\n' "$head" >"$data/carts/target.vx"
cat >"$home/n.vx" <<CART
$head
-- the new one
save("target") save("again.vx") save("pic.png")
local s = 0
for a = 0, 0x42ff do s = (s + peek(a) * (a % 251 + 1)) % 32000 end
assert(false, "sum "..s)
__gfx__
0123456789abcdef
fedcba9876543210
__gff__
0102030405
CART
HOME=$home "$vexa" -x "$home/n.vx" >/dev/null 2>&1
grep -q -- '-- the old one' "$data/backup/target.vx" || { echo "no backup"; exit 1; }
grep -q -- '-- the new one' "$data/carts/target.vx" || { echo "not saved"; exit 1; }
[ -f "$data/carts/pic.vx.png" ] || { echo "no picture cart (.vx put before .png)"; ls "$data/carts"; exit 1; }
# the text and picture forms read back as the same cart
want=$(HOME=$home "$vexa" -x "$home/n.vx" 2>/dev/null | sed -n 3p)
case $want in "** sum "[1-9]*) ;; *) echo "source run: $want"; exit 1;; esac
for f in again.vx pic.vx.png; do
  got=$(HOME=$home "$vexa" -x "$data/carts/$f" 2>/dev/null | sed -n 3p)
  [ "$got" = "$want" ] || { echo "$f: $got, source: $want"; exit 1; }
done
exit 0
