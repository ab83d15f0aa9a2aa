#!/usr/bin/env bash
# run.sh DIR SECONDS: runs every fuzzer in DIR for SECONDS each, seeded from tests/fuzz/corpus/<name>/
# (the script fuzzers also from the script test suites).
# Crashes, leaks and hangs land in tests/fuzz/crashes/<name>/; once the fault is mended, keep them
# there as fixtures (tests/<area>/<area>_fuzz_fixtures_test.cpp feeds them to the same loader).
# Exits 1 when any fuzzer found something.
set -u
dir=$1 secs=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
# leaks inside system libraries (tests/lsan.supp) are not the fuzzed code's
export LSAN_OPTIONS=suppressions=$here/../lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
for f in "$dir"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$corpus/"
  case $name in fuzz_lua_*) cp "$here"/../vm/scripts/*.lua "$here"/../lua/*.lua "$corpus/" ;; esac
  mkdir -p "$here/crashes/$name"
  echo "== $name ($secs s)"
  "$f" -max_total_time="$secs" -timeout=30 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$here/crashes/$name/" "$corpus" > "$corpus.log" 2>&1
  rc=$?
  tail -3 "$corpus.log"
  if [ $rc -ne 0 ]; then
    status=1
    grep -m1 -E 'ERROR|SUMMARY|deadly|timeout|leak' "$corpus.log"
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
