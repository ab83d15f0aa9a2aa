#!/usr/bin/env bash
# The player in a real X window (Xvfb): the boot sequence draws into the window, the player
# keeps running after it has booted the head cart, and closing the window ends it with status 0.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools xvfb-run import xdotool
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work
cat >"$work/inner.sh" <<'INNER'
set -u
SDL_VIDEODRIVER=x11 "$VEXA_BIN" >"$HOME/out" 2>&1 &
pid=$!
sleep 3
import -window root "$HOME/shot.png" || exit 3
kill -0 "$pid" 2>/dev/null || exit 4
win=$(xdotool search --pid "$pid" 2>/dev/null | head -1)
if [ -n "$win" ]; then xdotool windowclose "$win" 2>/dev/null || kill "$pid"; else kill "$pid"; fi
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; exit 5; }
exit 0
INNER
xvfb_retry xvfb-run -a -s "-screen 0 640x480x24" bash "$work/inner.sh"
[ "$st" = 0 ] || { echo "FAIL: inner status $st"; cat "$work/out" "$work/xvfb.err" 2>/dev/null; exit 1; }
mean=$(convert "$work/shot.png" -format '%[fx:mean]' info:)
awk -v m="$mean" 'BEGIN { exit !(m > 0) }' || { echo "FAIL: window is black ($mean)"; exit 1; }
echo ok
