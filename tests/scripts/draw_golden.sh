#!/usr/bin/env bash
# Golden pictures: tests/golden/<name>.png is the screen drawn by a function scene() of
# the cart tests/golden/<name>.vx, or of the cart named on the first line of
# tests/golden/<name>.lua ("-- cart: <path under the source tree>") with that file added
# to the end of its program. A reporter added to the program draws scene() and, with a run
# parameter k (-p k), reports 112 bytes of screen memory from 0x6000 + 112 k as hex; the
# player runs it under Xvfb once per slice, the slices are put back together into a
# 128x128 picture (grey level = colour * 17) and compared with the reference pixel for
# pixel. The font sheet's glyphs are also checked to be told apart at 1x.
# DRAW_GOLDEN_WRITE=1 rewrites the references (review the pictures before keeping them);
# GOLDEN=<name> checks one picture.
set -u
golden=${VEXA_TESTS:-$(dirname "$0")/..}/golden
root=$(cd "$golden/../.." && pwd)
bin=${VEXA_BIN:?VEXA_BIN not set}
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run convert compare python3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work

cat >"$work/reporter.lua" <<'LUA'
local k = tonum(stat(6))
if k then
 scene()
 local s = ""
 local a0 = 0x6000 + k * 112
 for i = 0, min(111, 0x7fff - a0) do s = s..sub(tostr(peek(a0 + i), true), 5, 6) end
 assert(false, s)
end
LUA

# Writes work/<name>.vx: the case's cart with the reporter at the end of its program.
make_cart() {
  local name=$1 cart
  if [ -f "$golden/$name.vx" ]; then
    cart=$golden/$name.vx
    cp "$work/reporter.lua" "$work/$name.lua"
  else
    cart=$root/$(sed -n '1s/^-- cart: //p' "$golden/$name.lua")
    cat "$golden/$name.lua" "$work/reporter.lua" >"$work/$name.lua"
  fi
  [ -f "$cart" ] || { echo "FAIL: $name: no cart"; exit 1; }
  cart_with_code "$cart" "$work/$name.lua" "$work/$name.vx" || exit 1
}

cat >"$work/inner.sh" <<'INNER'
set -u
for k in $(seq 0 73); do
  "$VEXA_BIN" -x "$CART" -p "$k" 2>/dev/null | grep -E '^\*\* [0-9a-f]+$' | head -1 | cut -c4- || exit 3
done >"$HOME/$NAME.hex"
INNER

to_picture() {  # hex file, pgm file
  python3 - "$1" "$2" <<'PY'
import sys
data = bytes.fromhex("".join(l.strip() for l in open(sys.argv[1])))
if len(data) != 8192:
    print("FAIL: screen memory has %d bytes, want 8192" % len(data)); sys.exit(1)
rows = []
for y in range(128):
    rows.append(" ".join(str(((data[y * 64 + x // 2] >> (4 if x & 1 else 0)) & 15) * 17)
                         for x in range(128)))
open(sys.argv[2], "w").write("P2\n128 128\n255\n" + "\n".join(rows) + "\n")
PY
}

# Every printable glyph of the font sheet differs from every other one, and the pairs a
# reader mixes up differ in at least three pixels.
check_font_sheet() {
  python3 - "$1" <<'PY'
import sys
vals = open(sys.argv[1]).read().split()[4:]
px = [int(v) for v in vals]
def glyph(c):
    x0, y0 = 4 + 8 * ((c - 32) % 16), 4 + 8 * ((c - 32) // 16)
    return tuple(px[(y0 + y) * 128 + x0 + x] for y in range(5) for x in range(3))
g = {c: glyph(c) for c in range(33, 127)}
bad = []
for a in g:
    for b in g:
        if a < b and g[a] == g[b]:
            bad.append("%s and %s are the same glyph" % (chr(a), chr(b)))
for a, b in ["g9", "q9", "gq", "s5", "o0", "l1", "i!", "i|", "z2", "b6", "08", "a9",
             "ad", "hn", "hk", "jJ", "1I"]:
    d = sum(p != q for p, q in zip(g[ord(a)], g[ord(b)]))
    if d < 3:
        bad.append("%s and %s differ in %d pixels" % (a, b, d))
if bad:
    print("FAIL: font sheet: " + "; ".join(bad)); sys.exit(1)
PY
}

fails=0
for case in "$golden"/*.vx "$golden"/*.lua; do
  name=$(basename "${case%.*}")
  ref=$golden/$name.png
  [ -z "${GOLDEN:-}" ] || [ "$GOLDEN" = "$name" ] || continue
  make_cart "$name"
  VEXA_BIN=$bin CART=$work/$name.vx NAME=$name xvfb_retry xvfb-run -a bash "$work/inner.sh"
  [ "$st" = 0 ] || { echo "FAIL: $name: inner status $st"; cat "$work/xvfb.err"; exit 1; }
  to_picture "$work/$name.hex" "$work/$name.pgm" || exit 1
  if [ "$name" = font_sheet ]; then check_font_sheet "$work/$name.pgm" || fails=$((fails + 1)); fi
  if [ "${DRAW_GOLDEN_WRITE:-0}" = 1 ]; then
    convert "$work/$name.pgm" -depth 8 "$ref" && echo "$name: reference written"
    continue
  fi
  diff=$(compare -metric AE "$work/$name.pgm" "$ref" null: 2>&1)
  if [ "$diff" != 0 ]; then
    echo "FAIL: $name: $diff pixels differ from $ref"
    kept=${TMPDIR:-/tmp}/${name}_got.pgm
    cp "$work/$name.pgm" "$kept" && echo "picture kept in $kept"
    fails=$((fails + 1))
  fi
done
[ "$fails" = 0 ] || exit 1
echo ok
