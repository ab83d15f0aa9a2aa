#!/usr/bin/env bash
# The windowed player boots: after the boot sequence it mounts every cart of data.pod on the
# virtual disk, runs the head cart (its song is heard through SDL's disk audio driver after
# the boot sound has ended) and keeps running until it is closed.
set -u
. "$(dirname "$0")/lib/player.sh"
fail() { echo "FAIL: $*"; [ -f "$log" ] && cat "$log"; exit 1; }
work=$(mktemp -d); trap 'kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work; log=$HOME/.kelvane/vexa/log.txt
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/out.raw "$VEXA_BIN" >"$work/out" 2>&1 &
pid=$! PLAYER_PID=$!
wait_until grep -qs 'mount_embedded_cart: orbit.vx' "$log" || fail "carts not mounted"
grep -q '@ mount_embedded_cart: garden.vx [0-9a-f]\{40\}' "$log" || fail "head cart not mounted"
grep -q '@ mount_embedded_cart: orbit.vx [0-9a-f]\{40\}' "$log" || fail "second cart not mounted"
# a second of audio (22050 16-bit samples) past the mount, and some of it sounding
mounted=$(stat -c %s "$work/out.raw" 2>/dev/null || echo 0)
wait_until sounds_after "$work/out.raw" $((mounted + 44100)) 44100 || fail "no song from the head cart"
kill -0 "$pid" 2>/dev/null || fail "player stopped by itself"
kill "$pid"; wait "$pid" 2>/dev/null
echo ok
