#!/usr/bin/env bash
# The script suites that make no coroutines of their own give the same output when the count hook
# pre-empts them every few instructions (the way the console runs a cart) as when they run straight.
set -u
vxlua=${VEXA_BUILD:?}/vxlua
suite=${VEXA_TESTS:?}/lua
[ -x "$vxlua" ] || { echo "no vxlua at $vxlua"; exit 1; }
status=0
out=$(mktemp); trap 'rm -f "$out"' EXIT
for name in arith numtext syntax closures metamethods errors tables strings format libs; do
  for count in 1 7 1000; do
    (cd "$suite" && "$vxlua" -y "$count" "$name.lua") >"$out" 2>&1
    if ! diff -q "$suite/$name.expected" "$out" >/dev/null; then
      echo "$name differs when pre-empted every $count instructions:"
      diff -u "$suite/$name.expected" "$out" | head -20
      status=1
    fi
  done
done
exit $status
