#!/usr/bin/env bash
# vexa -x refuses damaged picture carts with "could not load" (never a crash): truncated
# files, pictures of another size, and a newer format version ("future_version: 17").
set -u
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
src=${VEXA_TESTS:?}/carts/cart_picture.vx.png
home=$(mktemp -d); trap 'rm -rf "$home"' EXIT
# writes a plain RGBA PNG whose low bits carry a payload of zeros and the given version
make_png() { # path width height version
  python3 - "$@" <<'PY'
import struct, sys, zlib
path, w, h, version = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
payload = bytearray(32773); payload[32768] = version; payload[32769:32773] = b"\0\x01\x14l"
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        k = y * w + x; b = payload[k] if k < len(payload) else 0
        rows += bytes([0x80 | (b >> 4 & 3), 0x80 | (b >> 2 & 3), 0x80 | (b & 3), 0xfc | (b >> 6 & 3)])
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")
open(path, "wb").write(png)
PY
}
expect() { # file, expected stdout
  out=$(HOME=$home timeout 30 "$vexa" -x "$1" 2>/dev/null); st=$?
  [ "$st" = 1 ] || { echo "$1: exit status $st"; exit 1; }
  [ "$out" = "$2" ] || { echo "$1: got '$out', want '$2'"; exit 1; }
}
size=$(wc -c <"$src")
for cut in 0 8 40 $((size / 2)) $((size - 12)); do
  head -c "$cut" "$src" >"$home/cut$cut.vx.png"
  expect "$home/cut$cut.vx.png" "could not load $home/cut$cut.vx.png"
done
make_png "$home/short.vx.png" 160 204 16
expect "$home/short.vx.png" "could not load $home/short.vx.png"
make_png "$home/wide.vx.png" 161 205 16
expect "$home/wide.vx.png" "could not load $home/wide.vx.png"
make_png "$home/future.vx.png" 160 205 17
expect "$home/future.vx.png" "** future_version: 17
could not load $home/future.vx.png"
# the same picture with version 16 is an (empty) cart that runs
make_png "$home/ok.vx.png" 160 205 16
HOME=$home timeout 30 "$vexa" -x "$home/ok.vx.png" >/dev/null 2>&1 || { echo "version 16 refused"; exit 1; }
exit 0
