#!/usr/bin/env bash
# Builds the script VM and its collector, table and coroutine tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them (the collector stress test among them, and every kept
# fuzz input of the VM's loaders, precompiled chunks run as well as loaded).
set -eu
src=${VEXA_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -I$src"
pids=()
for f in "$src"/vm/*.cpp "$src"/console/math.cpp; do
  g++ $flags -c "$f" -o "$work/$(basename "$f" .cpp).o" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
ar rcs "$work/liblua1.a" "$work"/*.o
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$src/tests/lsan.supp
for t in gc table coro number api_undump fuzz_fixtures; do
  g++ $flags "$src/tests/vm/vm_${t}_test.cpp" "$work/liblua1.a" -lgtest -lgtest_main -lpthread -o "$work/vm_${t}_test"
  "$work/vm_${t}_test" --gtest_brief=1
done
echo "sanitized VM tests passed"
