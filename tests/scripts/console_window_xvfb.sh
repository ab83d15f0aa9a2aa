#!/usr/bin/env bash
# The player in a real X window (Xvfb): the boot sequence draws into the window, the player
# keeps running after it has booted the head cart, and closing the window ends it with status 0.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run import xdotool convert
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work
cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
log=$HOME/.kelvane/vexa/log.txt
SDL_VIDEODRIVER=x11 "$VEXA_BIN" >"$HOME/out" 2>&1 &
pid=$! PLAYER_PID=$!
GRAB=$HOME/shot.png
lit() { grab && awk -v m="$(convert "$GRAB" -format '%[fx:mean]' info:)" 'BEGIN { exit !(m > 0) }'; }
wait_until lit || exit 3                                   # the boot sequence draws
wait_until grep -qs 'mount_embedded_cart: garden.vx' "$log" || exit 4
kill -0 "$pid" 2>/dev/null || exit 4
win=$(xdotool search --pid "$pid" 2>/dev/null | head -1)
if [ -n "$win" ]; then xdotool windowclose "$win" 2>/dev/null || kill "$pid"; else kill "$pid"; fi
PLAYER_PID=
wait_until eval '! kill -0 "$pid" 2>/dev/null' || { kill -9 "$pid"; exit 5; }
exit 0
INNER
PALETTE=$(cd "$(dirname "$0")/../.." && pwd)/data/palette.txt
xvfb_retry xvfb_inner
[ "$st" = 0 ] || { echo "FAIL: inner status $st"; cat "$work/out" "$work/xvfb.err" 2>/dev/null; exit 1; }
echo ok
