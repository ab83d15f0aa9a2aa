-- backward goto as a loop
local i = 1
::top::
if i < 5 then i = i + 1 goto top end
print('i', i)
-- continue idiom
local out = {}
for k = 1, 5 do
  if k % 2 == 0 then goto continue end
  out[#out + 1] = k
  ::continue::
end
print(table.concat(out, ','))
-- goto out of nested loops
for a = 1, 3 do
  for b = 1, 3 do
    if a * b == 4 then print('found', a, b) goto done end
  end
end
::done::
-- closures made in a goto loop capture fresh locals
local fs = {}
do
  local n = 0
  ::again::
  local c = n
  fs[#fs + 1] = function() return c end
  n = n + 1
  if n < 3 then goto again end
end
print(fs[1](), fs[2](), fs[3]())
-- break inside repeat and while
local r = 0
repeat r = r + 1 if r == 3 then break end until false
local w = 0
while true do w = w + 2 if w > 7 then break end end
print(r, w)
-- a label at the end of a block may follow locals
do
  goto e
  local z = 1
  ::e::
end
print('end label ok')
