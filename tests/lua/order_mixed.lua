-- "<" and "<=" with operands of different types call the first operand's order metamethod, else
-- the second's; __le falls back to "not __lt" with the operands swapped
local log = {}
local mt = {
  __lt = function(a, b) if log then log[#log + 1] = "lt " .. type(a) .. " " .. type(b) end return true end,
  __le = function(a, b) if log then log[#log + 1] = "le " .. type(a) .. " " .. type(b) end return false end,
}
local o = setmetatable({}, mt)
print(1 < o, o < 1, o <= "a", "a" <= o, o > 2, 2 >= o)
print(table.concat(log, ", "))
log = {}
local lt_only = setmetatable({}, {__lt = function(a, b) if log then log[#log + 1] = type(a) .. "<" .. type(b) end return false end})
print(1 <= lt_only, lt_only <= 1)
print(table.concat(log, ", "))
-- the same results when the count hook yields inside the metamethods (run with vxlua -y too):
-- only a __le emulated through __lt has its result inverted
log = nil
local n, m, k = 0, 0, 0
for i = 1, 50 do
  if 1 <= o then n = n + 1 end
  if i < o then m = m + 1 end
  if 1 <= lt_only then k = k + 1 end
end
print(n, m, k)
print(pcall(function() return 1 < {} end))
print(pcall(function() return {} <= "a" end))
print(pcall(function() return 1 < "2" end))
