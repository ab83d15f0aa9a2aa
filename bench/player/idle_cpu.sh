#!/usr/bin/env bash
# idle_cpu.sh [VEXA]: CPU time the player takes while it shows an idle cart in a 640x480 window
# under Xvfb, as a percentage of one core over SECONDS (default 10) after a warm-up, for an idle
# 60 fps cart and an idle 30 fps cart, each through the renderer and with -software_blit 1; then
# the wall time of "vexa -x" on an empty cart beside that of "true" (best of 10).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/vexa}
seconds=${SECONDS_MEASURED:-10}
[ -x "$bin" ] || { echo "idle_cpu.sh: no player at $bin" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "idle_cpu.sh: xvfb-run missing" >&2; exit 2; }
export VEXA_BIN=$bin VEXA_SOURCE=$root
. "$root/tests/scripts/lib/player.sh"
player_work_dir
tick=$(getconf CLK_TCK)

# cpu_ticks PID: user + system time of the process in clock ticks
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# measure NAME CALLBACK [OPTIONS...]: one player on a cart whose callback clears the screen
measure() {
  local name=$1 callback=$2; shift 2
  rm -rf "$work/app"; mkdir -p "$work/app"
  printf 'vexa cartridge\nversion 16\n__lua__\nfunction %s() end\nfunction _draw() cls() end\n' "$callback" |
    player_with_boot_cart idle.vx
  cat >"$work/inner.sh" <<INNER
"$work/app/vexa" -windowed 1 -width 640 -height 480 $* >/dev/null 2>&1 &
pid=\$!
sleep 6   # boot sequence (3.5 s) and the cart's start
a=\$(awk '{ print \$14 + \$15 }' /proc/\$pid/stat)
sleep $seconds
b=\$(awk '{ print \$14 + \$15 }' /proc/\$pid/stat)
kill \$pid; wait \$pid 2>/dev/null
echo \$((b - a))
INNER
  local ticks
  ticks=$(xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/inner.sh" 2>/dev/null | tail -1)
  awk -v t="$ticks" -v hz="$tick" -v s="$seconds" -v n="$name" \
    'BEGIN { printf "%-34s %6.1f%% of one core\n", n, 100 * t / hz / s }'
}

measure "idle 60 fps cart" _update60
measure "idle 30 fps cart" _update
measure "idle 60 fps cart, -software_blit 1" _update60 -software_blit 1
measure "idle 30 fps cart, -software_blit 1" _update -software_blit 1

# best wall time of ten runs of a command, in milliseconds
best_ms() {
  local best=999999 i t0 t1
  for i in $(seq 1 10); do
    t0=$(date +%s%N); "$@" >/dev/null 2>&1; t1=$(date +%s%N)
    t=$(((t1 - t0) / 1000000)); [ "$t" -lt "$best" ] && best=$t
  done
  echo "$best"
}
printf 'vexa cartridge\nversion 16\n__lua__\nx=1\n' >"$work/empty.vx"
printf '%-34s %6d ms\n' "vexa -x on an empty cart" \
  "$(SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy best_ms "$bin" -x "$work/empty.vx")"
printf '%-34s %6d ms\n' "true" "$(best_ms true)"
