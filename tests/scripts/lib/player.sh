# Shared steps of the shell tests (windows, players, carts, waits): sourced, not run on its own.

# Skips the test (status 0) when one of the named tools is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool missing"; exit 0; }
  done
}

# Sets build, src and work (a temporary folder, removed at exit unless KEEP is set), and a
# fresh HOME under it; work/app is where the player and its data.pod go.
player_work_dir() {
  [ -n "${VEXA_BIN:-}" ] && [ -x "$VEXA_BIN" ] || { echo "FAIL: VEXA_BIN not set"; exit 1; }
  build=$(dirname "$VEXA_BIN")
  src=${VEXA_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
  work=$(mktemp -d); trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  export HOME=$work/home
  mkdir -p "$HOME" "$work/app"
}

# Puts a player in work/app whose data.pod boots the cart read from stdin, named $1.
player_with_boot_cart() {
  mkdir -p "$work/carts"
  cat >"$work/carts/$1"
  "$build/mkpod" --boot "$work/carts/$1" "$src/data" "$work/app/data.pod" >/dev/null \
    || { echo "FAIL: mkpod"; exit 1; }
  cp "$VEXA_BIN" "$work/app/vexa"
}

# Writes cart $1 to $3 with the program text of file $2 added at the end of its code
# (before the sheet, map and sound sections).
cart_with_code() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
cart, extra, out = sys.argv[1:]
lines = open(cart).read().split("\n")
headers = ("__gfx__", "__label__", "__gff__", "__map__", "__sfx__", "__music__")
start = lines.index("__lua__")
end = next((i for i in range(start, len(lines)) if lines[i].startswith(headers)), len(lines))
add = open(extra).read().rstrip("\n").split("\n")
open(out, "w").write("\n".join(lines[:end] + add + lines[end:]))
PY
}

# Runs the command (an xvfb-run session) up to three times, as two "xvfb-run -a" started at
# the same moment can pick the same display; its stderr goes to work/xvfb.err; sets st.
xvfb_retry() {
  local attempt
  for attempt in 1 2 3; do
    "$@" 2>"$work/xvfb.err"; st=$?
    [ "$st" = 0 ] && break
    sleep $attempt
  done
}

PLAYER_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/player.sh

# Runs work/inner.sh once under xvfb-run on a 640x480 screen, with WORK (work), LIB (this
# file), PALETTE (src's unless set) and any NAME=value given in its environment.
xvfb_inner() {
  env WORK="$work" LIB="$PLAYER_LIB" PALETTE="${PALETTE:-$src/data/palette.txt}" "$@" \
    xvfb-run -a -s "-screen 0 640x480x24" bash "$work/inner.sh"
}

# Runs work/inner.sh as xvfb_inner does, retried as xvfb_retry does; when it fails, prints
# FAIL with the text it left in work/fail (else its status), the last lines of the player's
# output and of xvfb-run's errors, and ends the test with status 1.
xvfb_inner_passes() {
  xvfb_retry xvfb_inner "$@"
  [ "$st" = 0 ] && return 0
  echo "FAIL: $(cat "$work/fail" 2>/dev/null || echo "inner status $st")"
  tail -5 "$work/out" "$work/xvfb.err" 2>/dev/null
  exit 1
}

# ---- waiting for what the player shows, never for a fixed time

# How long a wait may take, in seconds: generous, as test machines are slow and busy.
WAIT_SECONDS=${WAIT_SECONDS:-90}

# Runs the command every 0.1 s until it succeeds; status 1 when WAIT_SECONDS pass first,
# or at once when PLAYER_PID is set and that process has ended.
wait_until() {
  local end=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    [ -z "${PLAYER_PID:-}" ] || kill -0 "$PLAYER_PID" 2>/dev/null || return 1
    sleep 0.1
  done
}

# True when process pid has a window, which goes to WIN.
pid_window() { WIN=$(xdotool search --pid "$pid" 2>/dev/null | head -1); [ -n "$WIN" ]; }

# Starts the player command under SDL's x11 driver, its output going to WORK/out; sets pid
# and PLAYER_PID, points GRAB at WORK/grab.png and waits for the window (WIN). Status 1 when
# none shows in time or the player ends first.
window_player() {
  SDL_VIDEODRIVER=x11 "$@" >"$WORK/out" 2>&1 &
  pid=$! PLAYER_PID=$!
  WIN= GRAB=$WORK/grab.png
  wait_until pid_window
}

# Holds a key or key combination (xdotool names: z, Down, ctrl+s) until the command
# succeeds, then lets it go; the status of the wait.
hold_until() {
  local keys=$1 st
  shift
  xdotool keydown "$keys"
  wait_until "$@"; st=$?
  xdotool keyup "$keys"
  return $st
}

# "srgb(r,g,b)" of palette colour n, as a screen grab shows it.
palette_rgb() {
  awk -v n="$1" '$1 == n { printf "srgb(%d,%d,%d)", $2, $3, $4; exit }' \
    "${PALETTE:-$src/data/palette.txt}"
}

# The console screen inside a grab: console pixel (x, y) is shown SCALE times larger with
# its top left corner at OX, OY of the grabbed picture; WIN is the window to grab (the
# whole screen when empty) and GRAB the file a grab goes to.
SCALE=${SCALE:-1} OX=${OX:-0} OY=${OY:-0} WIN=${WIN:-} GRAB=${GRAB:-}

grab() {  # [file]
  local out=${1:-$GRAB}
  timeout 20 import -window "${WIN:-root}" "$out.tmp.png" 2>/dev/null && mv "$out.tmp.png" "$out"
}

# Colours of console pixels of a grab file: pixels_of file x y [x y ...], one a line.
pixels_of() {
  local file=$1 fmt=""
  shift
  while [ $# -ge 2 ]; do
    fmt="$fmt%[pixel:p{$((OX + $1 * SCALE + SCALE / 2)),$((OY + $2 * SCALE + SCALE / 2))}]\n"
    shift 2
  done
  convert "$file" -format "$fmt" info: 2>/dev/null
}

# True when a fresh grab shows each console pixel x y in palette colour c (triples of
# x y c; a colour written !c means any colour but c).
shows() {
  grab || return 1
  local want=() xy=() c got i=0
  while [ $# -ge 3 ]; do xy+=("$1" "$2"); want+=("$3"); shift 3; done
  while read -r got; do
    c=${want[$i]}
    if [ "${c#!}" != "$c" ]; then
      [ "$got" != "$(palette_rgb "${c#!}")" ] || return 1
    else
      [ "$got" = "$(palette_rgb "$c")" ] || return 1
    fi
    i=$((i + 1))
  done < <(pixels_of "$GRAB" "${xy[@]}")
  [ "$i" = "${#want[@]}" ]
}

# True when the 16-bit samples of the raw audio file $1 from byte $2 on hold at least $3
# bytes, some of them not silent: the player keeps mixing, and something plays.
sounds_after() {
  local size
  size=$(stat -c %s "$1" 2>/dev/null) || return 1
  [ "$size" -ge $(($2 + $3)) ] || return 1
  tail -c +$(($2 + 1)) "$1" | od -An -v -t d2 | awk '{ for (i = 1; i <= NF; i++) if ($i != 0) { on = 1; exit } } END { exit !on }'
}

# ---- the pause menu (n entries: the frame's left edge at 24, the pointer of entry i at
# 25, 69 - (8 n + 8) / 2 + 8 i)

# Prints the selected entry of the open menu of n entries; status 1 when none shows.
menu_selected() {
  local n=$1 i=0 args=() got
  local top=$((69 - (8 * n + 8) / 2))
  for ((i = 0; i < n; i++)); do args+=(26 $((top + 8 * i + 3))); done
  grab || return 1
  i=0
  while read -r got; do
    [ "$got" = "$(palette_rgb 7)" ] && { echo "$i"; return 0; }
    i=$((i + 1))
  done < <(pixels_of "$GRAB" "${args[@]}")
  return 1
}

menu_moved_from() { local s; s=$(menu_selected "$1") && [ "$s" != "$2" ]; }

# Moves the selection of the open menu of n entries to entry i with Up and Down, one
# observed step at a time (a key held past the repeat delay steps further; the next
# round corrects it).
menu_go() {
  local n=$1 want=$2 at key tries=0
  while at=$(menu_selected "$n"); do
    [ "$at" = "$want" ] && return 0
    tries=$((tries + 1)); [ "$tries" -le $((2 * n)) ] || return 1
    key=Down; [ "$at" -gt "$want" ] && key=Up
    hold_until "$key" menu_moved_from "$n" "$at" || return 1
  done
  return 1
}
