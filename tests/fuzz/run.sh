#!/usr/bin/env bash
# run.sh DIR SECONDS: runs every fuzzer in DIR for SECONDS each, seeded from tests/fuzz/corpus/<name>/.
# Crashes land in tests/fuzz/crashes/<name>/ to be kept as fixtures.
set -u
dir=$1 secs=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
for f in "$dir"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  [ -d "$here/corpus/$name" ] && cp -r "$here/corpus/$name/." "$corpus/"
  mkdir -p "$here/crashes/$name"
  echo "== $name ($secs s)"
  "$f" -max_total_time="$secs" -artifact_prefix="$here/crashes/$name/" "$corpus" 2>&1 | tail -3 || status=1
  rm -rf "$corpus"
done
exit $status
