#!/usr/bin/env bash
# folder() hands the carts folder to the desktop's opener, charges 4096 cycles like the other
# file commands, and opens at most one folder a second: a burst of calls in one frame starts
# one opener. A stand-in opener on PATH records each start on the player's standard output;
# the pipe closes only when the player and every opener it started have ended.
set -u
fail() { echo "FAIL: $*"; echo "$out"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export HOME=$work/home; mkdir -p "$HOME" "$work/bin"
printf '#!/bin/sh\necho "opener: $*"\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# the cycles of one call as seen by stat(2), then a burst of 20 calls in the next frame
cat >"$work/c.vx" <<'CART'
vexa cartridge
version 16
__lua__
flip() local base = stat(2)
flip() folder() local one = stat(2)
flip() for i = 1, 20 do folder() end
assert(false, "api " .. shl(one - base, 16))
CART
out=$(timeout 60 "$VEXA_BIN" -x "$work/c.vx" 2>/dev/null | cat)
# stat(2) is a 16.16 fraction of the 139810-cycle frame: its raw units back into cycles,
# allowing for its rounding
raw=$(echo "$out" | sed -n 's/^\*\* api //p')
cycles=$(( ${raw:-0} * 139810 / 65536 ))
[ "$cycles" -ge 4090 ] && [ "$cycles" -le 4100 ] || fail "folder() charged about $cycles cycles"
opens=$(echo "$out" | grep -c '^opener: ')
[ "$opens" = 1 ] || fail "$opens openers for 21 calls"
[ "$(echo "$out" | sed -n 's/^opener: //p')" = "$HOME/.kelvane/vexa/carts/" ] ||
  fail "the opener was not given the carts folder"
exit 0
