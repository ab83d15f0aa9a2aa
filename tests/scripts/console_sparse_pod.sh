#!/usr/bin/env bash
# A data.pod without carts and with empty UI pictures: the window boots, prints "head cart
# not found" at the end of the boot sequence and keeps running (Xvfb); `-x` still runs a
# cart; a truncated data.pod is refused cleanly.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run xdotool import convert
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME" "$work/bin"
cp -r "$VEXA_SOURCE/data" "$work/data"
: >"$work/data/carts/carts.txt"
: >"$work/data/ui.txt"
"$VEXA_BUILD/mkpod" "$work/data" "$work/bin/data.pod" || fail "mkpod"
cp "$VEXA_BIN" "$work/bin/vexa"
cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
window_player "$WORK/bin/vexa" -windowed 1 -width 128 -height 128 || exit 3
# the "h" of "head cart not found", the ninth console line
wait_until shows 0 48 6 || { kill "$pid"; exit 4; }
kill -0 "$pid" 2>/dev/null || exit 5
kill -9 "$pid"
exit 0
INNER
PALETTE=$work/data/palette.txt
xvfb_retry xvfb_inner
[ "$st" = 0 ] || fail "windowed player without a head cart: inner status $st: $(cat "$work/out")"
out=$(timeout -k 5 30 "$work/bin/vexa" -x "$VEXA_SOURCE/tests/carts/stop_ok.vx" 2>/dev/null); st=$?
[ "$st" = 0 ] || fail "-x with a sparse data.pod: status $st ($out)"
head -c 3000 "$work/bin/data.pod" >"$work/cut.pod" && mv "$work/cut.pod" "$work/bin/data.pod"
out=$(timeout -k 5 30 "$work/bin/vexa" -x "$VEXA_SOURCE/tests/carts/stop_ok.vx" 2>/dev/null); st=$?
[ "$st" = 1 ] || fail "truncated data.pod: status $st"
[ "$out" = "couldn't load $work/bin/data.pod" ] || fail "truncated data.pod: '$out'"
echo ok
