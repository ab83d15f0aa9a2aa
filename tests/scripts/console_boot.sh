#!/usr/bin/env bash
# The windowed player boots: after the boot sequence it mounts every cart of data.pod on the
# virtual disk, runs the head cart and keeps running until it is closed.
set -u
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }
work=$(mktemp -d); trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work; log=$HOME/.kelvane/vexa/log.txt
"$VEXA_BIN" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  grep -q 'mount_embedded_cart: orbit.vx' "$log" 2>/dev/null && break
  sleep 0.1
done
grep -q '@ mount_embedded_cart: garden.vx [0-9a-f]\{40\}' "$log" || fail "head cart not mounted"
grep -q '@ mount_embedded_cart: orbit.vx [0-9a-f]\{40\}' "$log" || fail "second cart not mounted"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "player stopped by itself"
kill "$pid"; wait "$pid" 2>/dev/null
echo ok
