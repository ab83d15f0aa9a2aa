#!/usr/bin/env bash
# SIGHUP (the terminal closes), SIGTERM and SIGINT end a running player the clean way: its
# shut-down writes the cart data the cart changed last and config.txt (written at no other
# time), then it exits with 128 + the signal's number, headless or in a window. That holds
# for a cart whose frames never end too: one spinning without flip(), one calling folder()
# in a loop, one whose spinning coroutines take every budget yield. A player that ignores
# SIGHUP (started under nohup) keeps running.
set -u
. "$(dirname "$0")/lib/player.sh"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
player_work_dir
vexa=$VEXA_BIN
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# a stand-in for the desktop's opener: nothing real is opened
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# every cart stores a marker through cstore() once its data is set, then runs its loop
cart() {
  printf 'vexa cartridge // kelvane.example/vexa\nversion 16\n__lua__\n'
  printf 'cartdata("signals")\ndset(0, 5)\ncstore(0, 0, 1, "ready.vx")\n'
  cat
}
# ticks: stores a new count in tick.vx every 10 frames
cart >"$work/ticks.vx" <<'CART'
local n = 0
while true do
 n += 1
 if n % 10 == 0 then poke(0, flr(n / 10) % 256) cstore(0, 0, 1, "tick.vx") end
 flip()
end
CART
cart >"$work/spin.vx" <<<'while true do end'
cart >"$work/folder.vx" <<<'while true do folder() end'
cart >"$work/coroutines.vx" <<<'while true do coresume(cocreate(function() while true do end end)) end'

# starts the player with HOME=$1 on the cart $2 (-x unless $3 is "window"), the rest being
# the command that starts it, and waits until the cart is under way
start() {
  local home=$1 c=$2 how=$3; shift 3
  mkdir -p "$home"
  if [ "$how" = window ]; then
    mkdir -p "$work/app.$c"
    "$build/mkpod" --boot "$work/$c.vx" "$src/data" "$work/app.$c/data.pod" >/dev/null ||
      fail "mkpod"
    cp "$vexa" "$work/app.$c/vexa"
    HOME=$home "$@" "$work/app.$c/vexa" -windowed 1 >/dev/null 2>&1 &
  else
    HOME=$home "$@" "$vexa" -x "$work/$c.vx" >/dev/null 2>&1 &
  fi
  pid=$! PLAYER_PID=$!
  wait_until test -f "$home/.kelvane/vexa/cstore/ready.vx" && return 0
  kill -0 "$pid" 2>/dev/null || fail "$c: the player stopped early"
  fail "$c: the cart did not start"
}

# waits for the player to end; sets st
wait_end() {
  PLAYER_PID=
  wait_until eval '! kill -0 "$pid" 2>/dev/null' || fail "$1: still running"
  wait "$pid"; st=$?; pid=""
}

number() { kill -l "$1"; }
for how in x window; do
  for c in ticks spin folder coroutines; do
    [ "$how" = window ] && [ "$c" != spin ] && continue
    for sig in HUP TERM INT; do
      what="$c ($how) $sig"
      home=$work/home.$how.$c.$sig
      # a background job of this script starts with SIGINT ignored: give it the default
      start "$home" "$c" "$how" env --default-signal=INT
      kill -s "$sig" "$pid"
      wait_end "$what"
      [ "$st" = $((128 + $(number "$sig"))) ] || fail "$what: status $st"
      [ -f "$home/.kelvane/vexa/config.txt" ] || fail "$what: no config.txt written at exit"
      [ "$(head -c 8 "$home/.kelvane/vexa/cdata/signals.vxd.txt" 2>/dev/null)" = 00050000 ] ||
        fail "$what: cart data not written"
    done
  done
done

# an ignored SIGHUP stays ignored
home=$work/home.nohup
start "$home" ticks x nohup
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
[ "$st" = 143 ] || fail "TERM after HUP: status $st"
exit 0
