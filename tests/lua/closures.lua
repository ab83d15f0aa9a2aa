-- closures, upvalues, varargs, select, goto
local function counter()
  local n = 0
  return function() n = n + 1; return n end, function() return n end
end
local inc, get = counter()
inc(); inc()
print(get(), inc(), get())

local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
print(fs[1](), fs[2](), fs[3]())

local acc = {}
local j = 1
while j <= 3 do
  local k = j * 10
  acc[j] = function() k = k + 1; return k end
  j = j + 1
end
print(acc[1](), acc[1](), acc[2](), acc[3]())

local function va(...)
  return select('#', ...), ...
end
print(va())
print(va(nil, nil))
print(va(1, 2, 3))
print(select(2, "a", "b", "c"))
print(select(-1, "a", "b", "c"))
print((va(1, 2, 3)))
local function pack2(...) return {...}, select('#', ...) end
local t, n = pack2(1, nil, 3)
print(n, t[1], t[2], t[3])
local function tail(n) if n == 0 then return "bottom" end return tail(n - 1) end
print(tail(10000))
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(20))

-- goto: continue and breaking out of nested loops
for i = 1, 5 do
  if i % 2 == 0 then goto continue end
  print("odd", i)
  ::continue::
end
for a = 1, 3 do
  for b = 1, 3 do
    if a * b == 4 then
      print("found", a, b)
      goto out
    end
  end
end
::out::
do
  local i = 1
  ::top::
  if i <= 3 then
    i = i + 1
    goto top
  end
  print("loop via goto", i)
end

-- multiple assignment evaluates before assigning
local p, q = 1, 2
p, q = q, p
print(p, q)
local r = {1, 2}
r[1], r[2] = r[2], r[1]
print(r[1], r[2])
-- methods and varargs in the middle of a list
local obj = {v = 5}
function obj:get(d) return self.v + (d or 0) end
print(obj:get(), obj:get(2), obj.get(obj, 3))
print(va(1, 2), va(3))
