-- and/or/not as values and as conditions
local vals = {false, true, 0, 'a'}
local function show(v) if v == nil then return 'nil' end return tostring(v) end
local out = {}
for i = 0, 4 do
  local a = vals[i]
  for j = 0, 4 do
    local b = vals[j]
    out[#out + 1] = show(a and b) .. '/' .. show(a or b) .. '/' .. show(not a) .. '/' .. show(a and b or 'z')
  end
end
print(table.concat(out, ' '))
local x, y = 3, 5
print(x < y, x > y, x <= 3, x >= 4, x == 3, x ~= 3, not (x == 3))
print(x < y and 'lt' or 'ge', (x > y) == false, nil == false)
local n = nil
print(n and n.field, n or 'default', false or nil, nil and 1)
if not (x > 1 and y > 1) then print('no') else print('yes') end
if x > 10 or y > 4 then print('or-yes') end
while x < y and x ~= 4 do x = x + 1 end
print(x)
-- swaps and multiple assignment evaluation order
local a, b = 1, 2
a, b = b, a
print(a, b)
local t = {10, 20, 30}
local i, j = 1, 3
t[i], t[j] = t[j], t[i]
print(t[1], t[2], t[3])
i, t[i] = 2, 'x'
print(i, t[1], t[2])
-- comparison results stored in tables and passed as arguments
local r = {1 < 2, 2 < 1, 'a' < 'b'}
print(r[1], r[2], r[3], select('#', 1 == 1, 1 == 2))
-- length of tables with a border
local h = {1, 2, 3, nil, 5}
print(#{}, #{nil}, #{1, 2}, #'hello')
