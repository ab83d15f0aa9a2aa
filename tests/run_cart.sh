#!/usr/bin/env bash
# run_cart.sh VEXA CART EXPECTED: runs the cart headless in a fresh home folder; its standard
# output must equal EXPECTED. When <name>.status lies beside EXPECTED, the exit status must
# equal the number in it.
set -u
vexa=$1 cart=$2 expected=$3
home=$(mktemp -d); out=$(mktemp); trap 'rm -rf "$home" "$out"' EXIT
HOME=$home timeout -k 5 50 "$vexa" -x "$cart" >"$out" 2>/dev/null
status=$?
if ! diff -u "$expected" "$out"; then
  echo "output differs (exit status $status)"; exit 1
fi
want=${expected%.expected}.status
if [ -f "$want" ] && [ "$status" != "$(tr -d '[:space:]' <"$want")" ]; then
  echo "exit status $status, expected $(cat "$want")"; exit 1
fi
exit 0
