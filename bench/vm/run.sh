#!/usr/bin/env bash
# run.sh [VXLUA]: times each bench/vm script on vxlua and prints its checksum. When a reference
# interpreter is on the PATH (lua5.2), it runs the scripts too and prints the ratio of times.
set -u
here=$(cd "$(dirname "$0")" && pwd)
vx=${1:-$here/../../build/vxlua}
ref=$(command -v lua5.2 || true)
now() { date +%s%N; }
printf '%-12s %10s %10s %10s %s\n' script vxlua_ms ref_ms ratio checksum
for f in "$here"/*.lua; do
  name=$(basename "$f" .lua)
  t0=$(now); sum=$("$vx" "$f" 2>&1); t1=$(now)
  vms=$(( (t1 - t0) / 1000000 ))
  if [ -n "$ref" ]; then
    t0=$(now); rsum=$("$ref" "$f" 2>&1); t1=$(now)
    rms=$(( (t1 - t0) / 1000000 ))
    ratio=$(awk -v a="$vms" -v b="$rms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
    [ "$rsum" = "$sum" ] || sum="$sum (reference: $rsum)"
  else
    rms=- ratio=-
  fi
  printf '%-12s %10s %10s %10s %s\n' "$name" "$vms" "$rms" "$ratio" "$sum"
done
