-- metamethods
local V = {}
V.__index = V
local function vec(x, y) return setmetatable({x = x, y = y}, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b)
  if type(a) == "number" then return vec(a * b.x, a * b.y) end
  return vec(a.x * b, a.y * b)
end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__tostring = function(a) return "(" .. a.x .. "," .. a.y .. ")" end
V.__concat = function(a, b) return tostring(a) .. tostring(b) end
V.__len = function(a) return 2 end
V.__call = function(self, k) return self[k] end
function V:len2() return self.x * self.x + self.y * self.y end

local a, b = vec(1, 2), vec(3, 4.5)
print(tostring(a + b), tostring(b - a), tostring(a * 2), tostring(2 * a), tostring(-a))
print(a == vec(1, 2), a ~= b, a < b, a <= b, b < a, b >= a)
print(a .. b, a .. "!", "!" .. a)
print(#a, a("y"), b:len2())

-- __index and __newindex chains
local base = {greet = function() return "hi" end}
local mid = setmetatable({}, {__index = base})
local top = setmetatable({}, {__index = mid})
print(top.greet(), rawget(top, "greet"))
local log = {}
local proxy = setmetatable({}, {
  __index = function(t, k) return k .. "?" end,
  __newindex = function(t, k, v) log[#log + 1] = k .. "=" .. tostring(v); rawset(t, k, v) end,
})
print(proxy.foo)
proxy.a = 1
proxy.a = 2 -- present now: no metamethod
print(proxy.a, #log, log[1])
local store = {}
local redirect = setmetatable({}, {__newindex = store})
redirect.z = 26
print(rawget(redirect, "z"), store.z)

-- protected metatable
local locked = setmetatable({}, {__metatable = "locked"})
print(getmetatable(locked))
print(pcall(setmetatable, locked, {}))
local hidden = setmetatable({}, {__metatable = false})
print(getmetatable(hidden))

-- __eq is only called between two tables
local E = {__eq = function() return true end}
local e1, e2 = setmetatable({}, E), setmetatable({}, E)
print(e1 == e2, e1 == 1, rawequal(e1, e2))

-- __index on strings through the string metatable
local s = "hello"
print(s:upper(), ("x"):rep(3), #s)

-- __pairs
local P = setmetatable({}, {__pairs = function(t) return function(_, k) if not k then return 1, "one" end end, t, nil end})
for k, v in pairs(P) do print("pairs", k, v) end
-- __le falls back to not __lt with the operands swapped
local L = {__lt = function(x, y) return x.v < y.v end}
local l1, l2 = setmetatable({v = 1}, L), setmetatable({v = 2}, L)
print(l1 <= l2, l2 <= l1)
-- arithmetic on a table without metamethods fails
print(pcall(function() return {} + 1 end))
