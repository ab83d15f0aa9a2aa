#!/usr/bin/env bash
# Picture carts saved by a headless cart are 8-bit RGBA PNG files (colour type 6), also when
# the picture holds few colours (an almost empty cart), and they load back.
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
cat >"$home/saver.vx" <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
save("pic.vx.png")
CART
HOME=$home timeout 30 "$vexa" -x "$home/saver.vx" >/dev/null 2>&1
pic=$home/.kelvane/vexa/carts/pic.vx.png
[ -f "$pic" ] || { echo "FAIL: no picture cart written"; exit 1; }
# IHDR: bit depth at byte 24, colour type at byte 25
read -r depth type < <(od -An -tu1 -j24 -N2 "$pic")
[ "$depth" = 8 ] && [ "$type" = 6 ] || { echo "FAIL: bit depth $depth, colour type $type"; exit 1; }
out=$(HOME=$home timeout 30 "$vexa" -x "$pic" 2>/dev/null); st=$?
[ "$st" = 0 ] || { echo "FAIL: the picture cart did not run (status $st): $out"; exit 1; }
echo ok
