-- closures share and keep their upvalues
local function counter()
  local c = 0
  return function() c = c + 1 return c end, function() return c end
end
local inc, get = counter()
local inc2 = counter()
print(inc(), inc(), get(), inc2())
-- each loop pass gets a fresh local
local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
print(fs[1](), fs[2](), fs[3]())
local ws = {}
local j = 0
while j < 3 do j = j + 1 local k = j * 10 ws[j] = function() return k end end
print(ws[1](), ws[3]())
-- nested functions three levels deep, upvalue of upvalue
local function a(x)
  return function(y)
    return function(z) x = x + 1 return x + y + z end
  end
end
local f = a(1)(10)
print(f(100), f(100))
-- recursive local function
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
print(fact(7))
-- method definitions
local obj = {v = 3}
function obj:twice() return self.v * 2 end
function obj.static(x) return x + 1 end
print(obj:twice(), obj.static(4))
-- assignment conflict: the table register is read before it changes
local t = {}
local i = 1
i, t[i] = i + 1, 20
print(i, t[1], t[2])
