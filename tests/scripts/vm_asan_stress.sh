#!/usr/bin/env bash
# Builds the script VM and its collector, table and coroutine tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them (the collector stress test among them, and every kept
# fuzz input of the VM's loaders, precompiled chunks run as well as loaded). A sanitizer build
# (VEXA_SANITIZE) runs these very tests itself, so there it has nothing to add.
# VEXA_JOBS compilers at a time (tests/CMakeLists.txt reserves as many of ctest's slots).
set -eu
if [ "${VEXA_SANITIZE:-OFF}" = ON ]; then
  echo "the sanitizer build runs the VM tests sanitized itself"
  exit 77
fi
src=${VEXA_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
jobs=${VEXA_JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -I$src"
export flags work
printf '%s\0' "$src"/vm/*.cpp "$src"/console/math.cpp |
  xargs -0 -P "$jobs" -I{} sh -c 'g++ $flags -c "$1" -o "$work/$(basename "$1" .cpp).o"' sh {}
ar rcs "$work/liblua1.a" "$work"/*.o
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$src/tests/lsan.supp
for t in gc table coro number api_undump fuzz_fixtures; do
  g++ $flags "$src/tests/vm/vm_${t}_test.cpp" "$work/liblua1.a" -lgtest -lgtest_main -lpthread -o "$work/vm_${t}_test"
  "$work/vm_${t}_test" --gtest_brief=1
done
echo "sanitized VM tests passed"
