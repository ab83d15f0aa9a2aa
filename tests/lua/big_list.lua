-- a table constructor with more than 32767 positional values stays traversable: the array part
-- keeps the positions 1..32767 and the rest are keyed by the wrapped position (32768 is -32768)
local s = string.rep("a", 16500) .. string.rep("b", 16500)
local big = {string.byte(s, 1, -1)}
local count, a, b, keys = 0, 0, 0, {}
for k, v in pairs(big) do
  count = count + 1
  if v == 97 then a = a + 1 elseif v == 98 then b = b + 1 end
  assert(keys[k] == nil, "key visited twice")
  keys[k] = true
end
print(count == -32536, a, b)
print(big[1], big[16500], big[16501], big[32767], big[-32768], big[-32536], big[-32535])
print(#big == -32536, select("#", table.unpack(big, 32760, 32767)))
-- next hands back every key it gives, also past the array part
local k, n = nil, 0
repeat k = next(big, k) n = n + 1 until k == nil
print(n - 1 == count)
-- a table grown one key at a time past 32767
local t = {}
for i = 1, 32767 do t[i] = i end
t[-32768] = "past"
n = 0
for _ in pairs(t) do n = n + 1 end
print(n == 32768, t[32767], t[-32768])
