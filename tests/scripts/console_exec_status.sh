#!/usr/bin/env bash
# Exit statuses and messages of headless runs that cannot start: a missing cart, a FIFO or
# a folder named as the cart, a missing data.pod, a data.pod that is not a pod; and that a
# good run exits 0 and prints nothing.
set -u
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work/home; mkdir -p "$HOME"

out=$(timeout 30 "$VEXA_BIN" -x "$work/nothing.vx" 2>/dev/null); st=$?
[ "$st" = 1 ] || fail "missing cart: status $st"
[ "$out" = "could not load $work/nothing.vx" ] || fail "missing cart: '$out'"

# a FIFO (no writer ever comes) or a folder is no cart: no waiting, the same message
mkfifo "$work/fifo.vx"; mkdir "$work/folder.vx"
for f in fifo.vx folder.vx; do
  out=$(timeout 30 "$VEXA_BIN" -x "$work/$f" 2>/dev/null); st=$?
  [ "$st" = 1 ] || fail "$f: status $st"
  [ "$out" = "could not load $work/$f" ] || fail "$f: '$out'"
done

mkdir "$work/bin"; cp "$VEXA_BIN" "$work/bin/vexa"
printf 'vexa cartridge\nversion 16\n__lua__\nx=1\n' > "$work/ok.vx"
out=$(timeout 30 "$work/bin/vexa" -x "$work/ok.vx" 2>/dev/null); st=$?
[ "$st" = 1 ] || fail "missing data.pod: status $st"
[ "$out" = "couldn't load $work/bin/data.pod" ] || fail "missing data.pod: '$out'"

head -c 100 /dev/urandom > "$work/bin/data.pod"
out=$(timeout 30 "$work/bin/vexa" -x "$work/ok.vx" 2>/dev/null); st=$?
[ "$st" = 1 ] || fail "broken data.pod: status $st"

out=$(timeout 30 "$VEXA_BIN" -x "$work/ok.vx" 2>/dev/null); st=$?
[ "$st" = 0 ] || fail "good cart: status $st"
[ -z "$out" ] || fail "good cart printed '$out'"

# -p gives the cart its parameter (stat(6))
printf 'vexa cartridge\nversion 16\n__lua__\nassert(false, "param="..stat(6))\n' > "$work/param.vx"
out=$(timeout 30 "$VEXA_BIN" -p hello -x "$work/param.vx" 2>/dev/null | grep '^** param=')
[ "$out" = "** param=hello" ] || fail "parameter: '$out'"

# the console's folders exist in the data folder after a run
for d in carts backup cdata cstore plates bbs bbs/carts bbs/labels; do
  [ -d "$HOME/.kelvane/vexa/$d" ] || fail "folder $d missing"
done
# config.txt keeps console keys given on the command line
timeout 30 "$VEXA_BIN" -gif_scale 4 -x "$work/ok.vx" >/dev/null 2>&1
grep -q '^gif_scale 4$' "$HOME/.kelvane/vexa/config.txt" || fail "gif_scale not saved"
echo ok
