#!/usr/bin/env bash
# run_expect.sh EXPECTED COMMAND ARGS...: the command's standard output must equal EXPECTED.
set -u
expected=$1; shift
out=$(mktemp); trap 'rm -f "$out"' EXIT
"$@" >"$out" 2>&1
status=$?
if ! diff -u "$expected" "$out"; then
  echo "output differs (exit status $status)"; exit 1
fi
