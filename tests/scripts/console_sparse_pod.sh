#!/usr/bin/env bash
# A data.pod without carts and with empty UI pictures: the window boots and keeps running
# (no head cart to run), and `-x` still runs a cart; a truncated data.pod is refused cleanly.
set -u
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d); trap 'kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
pid=
export HOME=$work/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
mkdir -p "$HOME" "$work/bin"
cp -r "$VEXA_SOURCE/data" "$work/data"
: >"$work/data/carts/carts.txt"
: >"$work/data/ui.txt"
"$VEXA_BUILD/mkpod" "$work/data" "$work/bin/data.pod" || fail "mkpod"
cp "$VEXA_BIN" "$work/bin/vexa"
"$work/bin/vexa" >"$work/out" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || fail "windowed player stopped without a head cart: $(cat "$work/out")"
kill -9 "$pid"; wait "$pid" 2>/dev/null; pid=
out=$(timeout -k 5 30 "$work/bin/vexa" -x "$VEXA_SOURCE/tests/carts/stop_ok.vx" 2>/dev/null); st=$?
[ "$st" = 0 ] || fail "-x with a sparse data.pod: status $st ($out)"
head -c 3000 "$work/bin/data.pod" >"$work/cut.pod" && mv "$work/cut.pod" "$work/bin/data.pod"
out=$(timeout -k 5 30 "$work/bin/vexa" -x "$VEXA_SOURCE/tests/carts/stop_ok.vx" 2>/dev/null); st=$?
[ "$st" = 1 ] || fail "truncated data.pod: status $st"
[ "$out" = "couldn't load $work/bin/data.pod" ] || fail "truncated data.pod: '$out'"
echo ok
