#!/usr/bin/env bash
# The windowed player under Xvfb: a key press reaches it (ctrl+Q quits at once) and the
# window manager's close request ends the loop ("window closed (14)") with the whole shut-down.
set -u
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "skip: no xvfb-run/xdotool"; exit 0; }
xclose=${VEXA_BUILD:-.}/xclose
[ -x "$xclose" ] || { echo "FAIL: $xclose not built"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export work xclose
export LIB=$(cd "$(dirname "$0")" && pwd)/lib/player.sh PALETTE=$(cd "$(dirname "$0")/../.." && pwd)/data/palette.txt
export SDL_AUDIODRIVER=dummy
unset SDL_VIDEODRIVER

cat >"$work/inner.sh" <<'INNER'
set -u
. "$LIB"
fail() { echo "FAIL: $*"; cat "$log" 2>/dev/null; exit 1; }
# a display that does not answer (two "xvfb-run -a" can pick the same number): try another
xdotool getdisplaygeometry >/dev/null 2>&1 || exit 99
# starts the player on its own data folder; sets pid and win once the window shows the
# boot sequence
start() {
  home=$work/$1; log=$home/log.txt; mkdir -p "$home"
  "$VEXA_BIN" -home "$home" -windowed 1 >"$home/out" 2>&1 &
  pid=$! PLAYER_PID=$!
  win=
  shown() {
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    [ -n "$win" ] && grep -q 'Current renderer\|vorn_set_screen' "$log" 2>/dev/null
  }
  if ! wait_until shown; then
    grep -q '^  Current video driver: x11$' "$log" 2>/dev/null || { kill "$pid" 2>/dev/null; exit 99; }
    fail "no window"
  fi
  WIN=$win GRAB=$home/grab.png
  lit() { grab && awk -v m="$(convert "$GRAB" -format '%[fx:mean]' info:)" 'BEGIN { exit !(m > 0) }'; }
  wait_until lit || fail "the window shows nothing"
}
finish() {
  PLAYER_PID=
  wait_until eval '! kill -0 "$pid" 2>/dev/null' || { kill "$pid"; fail "$1: still running"; }
  wait "$pid"; rc=$?
  [ "$rc" = 0 ] || fail "$1: exit status $rc"
  tail -1 "$log" | grep -qx 'ok' || fail "$1: log does not end with ok"
  grep -q '^  vorn_items_created: ' "$log" || fail "$1: no live-object count"
  [ -f "$home/config.txt" ] || fail "$1: configuration not saved"
}

start keys
xdotool key --window "$win" ctrl+q
finish "ctrl+q"
grep -q 'window closed' "$log" && fail "ctrl+q went through the close event"

start close
"$xclose" "$win" || fail "close request not sent"
finish "close"
grep -q '^window closed (14)$' "$log" || fail "close not logged"
# the close is seen before the shut-down, which runs in order
awk '/^window closed/{c=NR} /^vorn_exit/{e=NR} END{exit !(c && e > c)}' "$log" || fail "order"
for step in cmusic_stop vorn_main_exit vorn_config_save vorn_sound_exit vorn_video_exit \
            vorn_joystick_exit vorn_system_exit; do
  grep -qx "  $step" "$log" || fail "missing $step"
done
echo ok
INNER
for attempt in 1 2 3; do
  xvfb-run -a -s "-screen 0 800x600x24" bash "$work/inner.sh"; st=$?
  [ "$st" = 99 ] || exit "$st"
  echo "display did not answer (attempt $attempt)"
  sleep "$attempt"
done
echo "FAIL: no working display"
exit 1
