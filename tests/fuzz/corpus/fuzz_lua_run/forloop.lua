-- n counts passes in halves so that 32769 passes still fit in a number
local function count(a, b, c)
  local n, first, last = 0, nil, nil
  if c then
    for i = a, b, c do n = n + 0.5 first = first or i last = i if n > 30000 then break end end
  else
    for i = a, b do n = n + 0.5 first = first or i last = i if n > 30000 then break end end
  end
  return n, first, last
end
print(count(1, 3))
print(count(3, 1))
print(count(3, 1, -1))
print(count(32767, 32767))
print(count(32760, 32767, 5))
print(count(0x7fff.ff00, 0x7fff.ffff, 0x.0001))
print(count(-32768, 0))
print(count(-32768, -32768, -1))
print(count(-32767, -32768, -1))
print(count(0, 0, 0))
print(count(1, 1, 0))
print(count('1', 3))
print(count(1, 2, 0.25))
print(count(0.1, 0.35, 0.1))
print(pcall(count, {}, 3))
-- the loop variable is a copy: changing it does not change the loop
local seen = {}
for i = 1, 3 do seen[#seen + 1] = i i = i * 10 end
print(table.concat(seen, ','))
-- generic for with a stateful iterator
local function iter(t, k) k = k + 1 if t[k] then return k, t[k] end end
for k, v in iter, {'a', 'b'}, 0 do print(k, v) end
for k, v in pairs({10, 20}) do print(k, v) end
