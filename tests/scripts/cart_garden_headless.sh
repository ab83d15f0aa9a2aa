#!/usr/bin/env bash
# The head cart's logic, headless: its data sections are what tools/vxart.py makes of
# data/carts/garden.art, and thousands of frames of random buttons (games started, lost
# and started again) run without an error, with the gardener and the beetles never inside
# a hedge or the pond.
set -u
. "$(dirname "$0")/lib/player.sh"
require_tools python3
player_work_dir
fail() { echo "FAIL: $*"; exit 1; }

python3 "$src/tools/vxart.py" --check "$src/data/carts/garden.art" "$src/data/carts/garden.vx" \
  || fail "garden.vx is out of step with garden.art"

cat >"$work/drive.lua" <<'LUA'
srand(7)
local held = 0
function btn(i) return band(held, shl(1, i)) ~= 0 end
function btnp(i) return btn(i) and rnd(1) < 0.3 end
_init()
local plays, overs = 0, 0
for f = 1, 6000 do
 if f % 6 == 0 then held = flr(rnd(64)) end
 local was = state
 _update()
 if state == "play" and was ~= "play" then plays += 1 end
 if state == "over" and was ~= "over" then overs += 1 end
 if state == "play" then
  assert(not blocked(px, py), "gardener in a wall at "..px..","..py)
  for b in all(beetles) do assert(not blocked(b.x, b.y), "beetle in a wall at "..b.x..","..b.y) end
  assert(lives >= 1 and lives <= 3 and #beetles <= 6 and #seeds <= 3, "counts")
 end
 if f % 5 == 0 then _draw() end
end
assert(false, "done plays "..plays.." overs "..overs)
LUA
cart_with_code "$src/data/carts/garden.vx" "$work/drive.lua" "$work/drive.vx" || fail "splice"
out=$(cd "$build" && SDL_AUDIODRIVER=dummy timeout 300 ./vexa -x "$work/drive.vx" 2>/dev/null)
line=$(printf '%s\n' "$out" | grep '^\*\* done ')
[ -n "$line" ] || fail "the drive did not finish: $out"
read -r _ _ _ plays _ overs <<<"$line"
[ "$plays" -ge 2 ] && [ "$overs" -ge 1 ] || fail "too little play: $line"
echo ok
