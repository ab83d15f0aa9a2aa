#!/usr/bin/env bash
# Cart data persists between runs in cdata/<id>.vxd.txt: 8 lines of 8 "%08x" groups; a
# file with every group on one line (and stray characters) reads the same.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
file=$home/.kelvane/vexa/cdata/keep_me.vxd.txt
head='vexa cartridge // kelvane.example/vexa
version 16
__lua__'
printf '%s\ncartdata("keep_me")\ndset(0, 1.5) dset(1, -1) dset(9, 0x1234.5678) dset(63, 2)\n' "$head" >"$home/w.vx"
printf '%s\ncartdata("keep_me")\nassert(false, dget(0).." "..dget(1).." "..tostr(dget(9), true).." "..dget(63).." "..dget(2))\n' "$head" >"$home/r.vx"
HOME=$home "$vexa" -x "$home/w.vx" >/dev/null 2>&1
[ -f "$file" ] || { echo "no cart data file"; exit 1; }
[ "$(wc -c <"$file")" -eq 520 ] || { echo "size $(wc -c <"$file")"; exit 1; }
[ "$(wc -l <"$file")" -eq 8 ] || { echo "not 8 lines"; exit 1; }
first=$(head -n 1 "$file")
[ "$first" = "00018000ffff0000000000000000000000000000000000000000000000000000" ] || { echo "line 1: $first"; exit 1; }
[ "$(sed -n 2p "$file" | cut -c9-16)" = "12345678" ] || { echo "value 9 misplaced"; cat "$file"; exit 1; }
want="** 1.5 -1 0x1234.5678 2 0"
out=$(HOME=$home "$vexa" -x "$home/r.vx" 2>/dev/null | sed -n 3p)
[ "$out" = "$want" ] || { echo "read back: $out"; exit 1; }
# all groups on one line, with blanks and capitals
{ tr -d '\n' <"$file" | sed 's/12345678/1234 5678/; s/ffff0000/FFFF0000/'; echo; } >"$file.new"
mv "$file.new" "$file"
out=$(HOME=$home "$vexa" -x "$home/r.vx" 2>/dev/null | sed -n 3p)
[ "$out" = "$want" ] || { echo "one-line file: $out"; exit 1; }
# a short file leaves the missing values 0
printf '00020000' >"$file"
out=$(HOME=$home "$vexa" -x "$home/r.vx" 2>/dev/null | sed -n 3p)
[ "$out" = "** 2 0 0x0000.0000 0 0" ] || { echo "short file: $out"; exit 1; }
exit 0
