#!/usr/bin/env bash
# run.sh [VXLUA [REF]]: times each bench/vm script on vxlua and on the reference interpreter (lua5.2
# unless REF is given), best of RUNS runs each (default 3) in CPU time, and prints both times, the ratio
# vxlua/reference (lower is better) and the checksum. A checksum that differs is shown and makes the
# exit status 1. Measure a release build: cmake -B build-perf -DCMAKE_BUILD_TYPE=Release.
# COUNT=1 counts executed machine instructions under valgrind (callgrind) instead of timing: slow,
# but the same on an idle and a busy machine (the columns then hold millions of instructions).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=${RUNS:-3}

vx=${1:-}
if [ -z "$vx" ]; then
  for c in "$root/build-perf/vxlua" "$root/build/vxlua"; do
    [ -x "$c" ] && { vx=$c; break; }
  done
fi
if [ -z "$vx" ] || [ ! -x "$vx" ]; then
  echo "run.sh: no vxlua binary (give its path as the first argument)" >&2
  exit 2
fi
ref=${2:-$(command -v lua5.2 || true)}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# cpu_ms PROGRAM SCRIPT: sets ms (CPU milliseconds, user + system: steadier than wall time on a
# busy machine) and writes the program's output to $tmp/out.
cpu_ms() {
  local t u s
  if [ "${COUNT:-0}" = 1 ]; then
    t=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" 2>&1 >"$tmp/out" |
        awk '/refs:/ { gsub(",", "", $NF); print $NF }')
    ms=$(( ${t:-0} / 1000000 ))
    return
  fi
  t=$( { TIMEFORMAT='%3U %3S'; time "$1" "$2" >"$tmp/out" 2>&1; } 2>&1 )
  read -r u s <<<"$t"
  ms=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1000 + 0.5 }')
}

status=0
if [ "${COUNT:-0}" = 1 ]; then
  runs=1
  printf '%-12s %10s %10s %8s  %s\n' script vxlua_Minstr ref_Minstr ratio checksum
else
  printf '%-12s %10s %10s %8s  %s\n' script vxlua_ms ref_ms ratio checksum
fi
for f in "$here"/*.lua; do
  name=$(basename "$f" .lua)
  # the two interpreters take turns, so a change in the machine's load hits both alike
  vms= rms= sum= rsum=
  for ((i = 0; i < runs; i++)); do
    cpu_ms "$vx" "$f"
    sum=$(cat "$tmp/out")
    if [ -z "$vms" ] || [ "$ms" -lt "$vms" ]; then vms=$ms; fi
    if [ -n "$ref" ]; then
      cpu_ms "$ref" "$f"
      rsum=$(cat "$tmp/out")
      if [ -z "$rms" ] || [ "$ms" -lt "$rms" ]; then rms=$ms; fi
    fi
  done
  if [ -n "$ref" ]; then
    ratio=$(awk -v a="$vms" -v b="$rms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    if [ "$rsum" != "$sum" ]; then
      sum="$sum (reference: $rsum)"
      status=1
    fi
  else
    rms=- ratio=-
  fi
  printf '%-12s %10s %10s %8s  %s\n' "$name" "$vms" "$rms" "$ratio" "$sum"
done
exit $status
