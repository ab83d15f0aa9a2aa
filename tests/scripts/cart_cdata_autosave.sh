#!/usr/bin/env bash
# A cart that changed its data and keeps running gets its data file written by the
# runner's periodic save (at most once a second), without stopping.
set -u
. "$(dirname "$0")/lib/player.sh"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
home=$(mktemp -d)
file=$home/.kelvane/vexa/cdata/auto_save.vxd.txt
printf 'vexa cartridge // kelvane.example/vexa\nversion 16\n__lua__\ncartdata("auto_save")\ndset(0, 5)\nwhile true do flip() end\n' >"$home/a.vx"
HOME=$home timeout 120 "$vexa" -x "$home/a.vx" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
PLAYER_PID=$pid
wait_until test -s "$file" || { kill -0 "$pid" 2>/dev/null || echo "the cart stopped"; }
[ -s "$file" ] || { echo "no periodic save"; exit 1; }
kill -0 "$pid" 2>/dev/null || { echo "saved only because the cart stopped"; exit 1; }
[ "$(head -c 8 "$file")" = "00050000" ] || { echo "content: $(head -n1 "$file")"; exit 1; }
exit 0
