#!/usr/bin/env bash
# The script suites that make no coroutines of their own give the same output when the count hook
# pre-empts them every few instructions (the way the console runs a cart) as when they run straight.
# Each run gets at most 1 GB of memory, so one that nests without end fails instead of eating the
# machine: of address space in a plain build, of resident memory under AddressSanitizer (which
# reserves terabytes of address space for its shadow and cannot start under a 1 GB limit).
set -u
vxlua=${VEXA_BUILD:?}/vxlua
suite=${VEXA_TESTS:?}/lua
[ -x "$vxlua" ] || { echo "no vxlua at $vxlua"; exit 1; }
status=0
out=$(mktemp); trap 'rm -f "$out"' EXIT
if [ "${VEXA_SANITIZE:-OFF}" = ON ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1024"
  limit=unlimited
else
  limit=1048576
fi
for name in arith numtext syntax closures metamethods errors tables strings format libs \
  zero_class order_mixed tonumber_base big_list nesting_yield; do
  for count in 1 7 1000; do
    (ulimit -v $limit; cd "$suite" && "$vxlua" -y "$count" "$name.lua") >"$out" 2>&1
    if ! diff -q "$suite/$name.expected" "$out" >/dev/null; then
      echo "$name differs when pre-empted every $count instructions:"
      diff -u "$suite/$name.expected" "$out" | head -20
      status=1
    fi
  done
done
exit $status
