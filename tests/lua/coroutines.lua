-- coroutines: values in and out, status, wrap, yields across pcall and metamethods
local co = coroutine.create(function(a, b)
  print("start", a, b)
  local c = coroutine.yield(a + b)
  print("got", c)
  local d, e = coroutine.yield(c * 2)
  print("got", d, e)
  return "done", 1
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, "x", "y"))
print(coroutine.status(co))
print(coroutine.resume(co))

local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end return "end" end)
print(gen(), gen(), gen(), gen())

-- yield inside pcall inside a coroutine
local p = coroutine.wrap(function()
  local ok, err = pcall(function()
    coroutine.yield("in pcall")
    error("inner")
  end)
  coroutine.yield(ok, err)
  return "after"
end)
print(p())
print(p())
print(p())

-- yield from a metamethod
local lazy = setmetatable({}, {__index = function(t, k) return coroutine.yield(k) end})
local m = coroutine.wrap(function() return lazy.foo .. "!" end)
print(m())
print(m("bar"))

-- status seen from inside and from a nested coroutine
local outer
outer = coroutine.create(function()
  print("inside", coroutine.status(outer))
  local inner = coroutine.create(function() print("outer is", coroutine.status(outer)) end)
  coroutine.resume(inner)
  print("inner", coroutine.status(inner))
end)
coroutine.resume(outer)
print("outer", coroutine.status(outer))

-- errors
local bad = coroutine.create(function() error("boom") end)
print(coroutine.resume(bad))
print(coroutine.status(bad))
print(coroutine.resume(bad))
local bad2 = coroutine.create(function() error({code = 7}) end)
local ok, val = coroutine.resume(bad2)
print(ok, type(val), val.code)
print(pcall(coroutine.yield, 1))
local _, ismain = coroutine.running()
print("main", ismain)
local self
self = coroutine.create(function() return coroutine.resume(self) end)
print(coroutine.resume(self))
local w = coroutine.wrap(function() error("wrapped") end)
print(pcall(function() local r = w(); return r end))
