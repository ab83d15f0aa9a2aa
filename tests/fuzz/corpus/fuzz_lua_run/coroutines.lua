local co = coroutine.create(function(a, b)
  print('start', a, b)
  local c = coroutine.yield(a + b)
  print('got', c)
  local d, e = coroutine.yield(c * 2)
  return d + e, 'done'
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, 3, 4))
print(coroutine.status(co))
print(coroutine.resume(co))
-- generators with wrap
local function range(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local s = 0
for v in range(10) do s = s + v end
print('sum', s)
-- errors inside a coroutine kill it
local bad = coroutine.create(function() local x = nil return x.f end)
print(coroutine.resume(bad))
print(coroutine.status(bad), coroutine.resume(bad))
-- yield across pcall
local pc = coroutine.create(function()
  local ok, v = pcall(function() local r = coroutine.yield(1) error('after ' .. r) end)
  coroutine.yield(ok, v)
  return 'end'
end)
print(coroutine.resume(pc))
print(coroutine.resume(pc, 'two'))
print(coroutine.resume(pc))
-- nested coroutines
local outer = coroutine.create(function()
  local inner = coroutine.create(function() coroutine.yield('in1') return 'in2' end)
  coroutine.yield(select(2, coroutine.resume(inner)))
  coroutine.yield(select(2, coroutine.resume(inner)))
  return coroutine.status(inner)
end)
print(select(2, coroutine.resume(outer)), select(2, coroutine.resume(outer)), select(2, coroutine.resume(outer)))
print(coroutine.isyieldable == nil, type(coroutine.running()), select('#', coroutine.running()))
-- yield from the main program is an error
print(pcall(coroutine.yield, 1))
-- yielding inside metamethods and iterators
local mt = {__index = function(t, k) return coroutine.yield(k) end}
local m = coroutine.create(function() local t = setmetatable({}, mt) return t.foo .. t.bar end)
print(coroutine.resume(m))
print(coroutine.resume(m, 'A'))
print(coroutine.resume(m, 'B'))
