#!/usr/bin/env bash
# SIGHUP (the terminal closes) and SIGTERM end a running player the clean way: it exits 0
# after its shut-down, which writes the cart data the cart changed last and config.txt
# (written at no other time). A player that ignores SIGHUP (started under nohup) keeps
# running.
set -u
. "$(dirname "$0")/lib/player.sh"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
vexa=${VEXA_BIN:?}
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# the cart stores a marker through cstore() once its data is set, then keeps running and
# stores a new count in tick.vx every 10 frames
cat >"$work/c.vx" <<'CART'
vexa cartridge // kelvane.example/vexa
version 16
__lua__
cartdata("signals")
dset(0, 5)
cstore(0, 0, 1, "ready.vx")
local n = 0
while true do
 n += 1
 if n % 10 == 0 then poke(0, flr(n / 10) % 256) cstore(0, 0, 1, "tick.vx") end
 flip()
end
CART

# starts the player with HOME=$1 and waits until the cart is under way
start() {
  local home=$1; shift
  mkdir -p "$home"
  HOME=$home "$@" "$vexa" -x "$work/c.vx" >/dev/null 2>&1 &
  pid=$! PLAYER_PID=$!
  wait_until test -f "$home/.kelvane/vexa/cstore/ready.vx" && return 0
  kill -0 "$pid" 2>/dev/null || fail "the player stopped early"
  fail "the cart did not start"
}

# waits for the player to end; sets st
wait_end() {
  PLAYER_PID=
  wait_until eval '! kill -0 "$pid" 2>/dev/null' || fail "$1: still running"
  wait "$pid"; st=$?; pid=""
}

for sig in HUP TERM; do
  home=$work/$sig
  start "$home" env
  kill -s "$sig" "$pid"
  wait_end "$sig"
  [ "$st" = 0 ] || fail "$sig: status $st"
  [ -f "$home/.kelvane/vexa/config.txt" ] || fail "$sig: no config.txt written at exit"
  [ "$(head -c 8 "$home/.kelvane/vexa/cdata/signals.vxd.txt" 2>/dev/null)" = 00050000 ] ||
    fail "$sig: cart data not written"
done

# an ignored SIGHUP stays ignored
home=$work/nohup
start "$home" nohup
tick=$home/.kelvane/vexa/cstore/tick.vx
wait_until test -f "$tick" || fail "no tick from the cart"
kill -s HUP "$pid"
# the cart stores two more ticks after the signal
before=$(md5sum <"$tick")
changed() { [ "$(md5sum <"$tick" 2>/dev/null)" != "$1" ]; }
wait_until changed "$before" || fail "an ignored SIGHUP ended the player"
before=$(md5sum <"$tick")
wait_until changed "$before" || fail "an ignored SIGHUP ended the player"
kill -0 "$pid" 2>/dev/null || fail "an ignored SIGHUP ended the player"
kill -s TERM "$pid"
wait_end "TERM after HUP"
exit 0
