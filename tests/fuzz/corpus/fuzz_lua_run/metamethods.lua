local V = {}
V.__index = V
local function vec(x, y) return setmetatable({x = x, y = y}, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b) if type(a) == 'number' then return vec(a * b.x, a * b.y) end return vec(a.x * b, a.y * b) end
V.__div = function(a, b) return vec(a.x / b, a.y / b) end
V.__mod = function(a, b) return vec(a.x % b, a.y % b) end
V.__pow = function(a, b) return vec(a.x ^ b, a.y ^ b) end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__len = function(a) return a.x + a.y end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__concat = function(a, b)
  local sa = type(a) == 'table' and ('(' .. a.x .. ',' .. a.y .. ')') or a
  local sb = type(b) == 'table' and ('(' .. b.x .. ',' .. b.y .. ')') or b
  return sa .. sb
end
V.__call = function(self, k) return self[k] end
function V:sum() return self.x + self.y end
local a, b = vec(1, 2), vec(3, 5)
print('' .. (a + b), '' .. (b - a), '' .. (a * 2), '' .. (3 * a))
print('' .. (b / 2), '' .. (b % 2), '' .. (a ^ 2), '' .. (-a))
print(#b, a == vec(1, 2), a ~= b, a < b, b <= a, a > b, a >= a)
print(a .. '!', '<' .. a, a .. b)
print(a('y'), a:sum())
-- __le falls back to not __lt with the operands swapped
local L = setmetatable({}, {__lt = function(x, y) return false end})
print(L <= L)
-- __eq is not called for different types or raw-equal values
local eqcalls = 0
local E = {__eq = function() eqcalls = eqcalls + 1 return true end}
local e1, e2 = setmetatable({}, E), setmetatable({}, E)
print(e1 == e2, e1 == e1, e1 == 1, eqcalls)
-- __index chain through tables and a function
local root = setmetatable({}, {__index = function(t, k) return 'root:' .. k end})
local mid = setmetatable({m = 'mid'}, {__index = root})
local leaf = setmetatable({}, {__index = mid})
print(leaf.m, leaf.zz)
-- __newindex to a function and to a table
local store = {}
local proxy = setmetatable({}, {__newindex = store})
proxy.a = 1
print(rawget(proxy, 'a'), store.a)
local logged = {}
local p2 = setmetatable({}, {__newindex = function(t, k, v) logged[#logged + 1] = k rawset(t, k, v) end})
p2.x = 1 p2.x = 2 p2.y = 3
print(table.concat(logged, ','), p2.x)
-- __index on strings through the string table
print(('abc'):upper(), ('x'):rep(3))
-- __call with extra arguments and results
local C = setmetatable({}, {__call = function(self, a, b) return a + b, a * b end})
print(C(3, 4))
