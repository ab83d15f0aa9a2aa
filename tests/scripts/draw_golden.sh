#!/usr/bin/env bash
# Golden picture: draw_scene.vx draws a still scene with every drawing primitive; the
# player runs it under Xvfb, once per slice of screen memory (-p k reports 112 bytes of
# 0x6000.. as hex), the slices are put back together into a 128x128 picture (grey level =
# colour * 17) and compared with tests/golden/draw_scene.png pixel for pixel.
# DRAW_GOLDEN_WRITE=1 rewrites the reference (review the picture before keeping it).
set -u
src=${VEXA_TESTS:-$(dirname "$0")/..}/golden
bin=${VEXA_BIN:?VEXA_BIN not set}
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run convert compare
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work
cat >"$work/inner.sh" <<'INNER'
set -u
for k in $(seq 0 73); do
  "$VEXA_BIN" -x "$CART" -p "$k" 2>/dev/null | grep -E '^\*\* [0-9a-f]+$' | head -1 | cut -c4- || exit 3
done >"$HOME/hex"
INNER
VEXA_BIN=$bin CART=$src/draw_scene.vx xvfb_retry xvfb-run -a bash "$work/inner.sh"
[ "$st" = 0 ] || { echo "FAIL: inner status $st"; cat "$work/xvfb.err"; exit 1; }
python3 - "$work/hex" "$work/got.pgm" <<'PY' || exit 1
import sys
hexs = "".join(l.strip() for l in open(sys.argv[1]))
data = bytes.fromhex(hexs)
if len(data) != 8192:
    print("FAIL: screen memory has %d bytes, want 8192" % len(data)); sys.exit(1)
rows = []
for y in range(128):
    row = []
    for x in range(128):
        b = data[y * 64 + x // 2]
        row.append(str(((b >> 4) if x & 1 else (b & 15)) * 17))
    rows.append(" ".join(row))
open(sys.argv[2], "w").write("P2\n128 128\n255\n" + "\n".join(rows) + "\n")
PY
if [ "${DRAW_GOLDEN_WRITE:-0}" = 1 ]; then
  convert "$work/got.pgm" -depth 8 "$src/draw_scene.png" && echo "reference written"; exit $?
fi
diff=$(compare -metric AE "$work/got.pgm" "$src/draw_scene.png" null: 2>&1)
if [ "$diff" != 0 ]; then
  echo "FAIL: $diff pixels differ from $src/draw_scene.png"
  cp "$work/got.pgm" "${TMPDIR:-/tmp}/draw_scene_got.pgm" && echo "picture kept in ${TMPDIR:-/tmp}/draw_scene_got.pgm"
  exit 1
fi
echo ok
