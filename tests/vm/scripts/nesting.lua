-- a coroutine left waiting 100 metamethod levels deep keeps that nesting when it is resumed
local deep = setmetatable({}, {__index = function(t, k)
  if k == 0 then coroutine.yield("waiting") return "done" end
  return t[k - 1]
end})
local co = coroutine.create(function() return deep[100] end)
print(coroutine.resume(co))
-- resumed from 120 levels down it would nest 220 deep: refused inside the coroutine
local results
local nest = setmetatable({}, {__index = function(t, k)
  if k == 0 then results = {coroutine.resume(co)} return 0 end
  return t[k - 1]
end})
local _ = nest[120]
print(results[1], results[2], coroutine.status(co))
-- another one resumed from 50 levels down finishes
co = coroutine.create(function() return deep[100] end)
print(coroutine.resume(co))
_ = nest[50]
print(results[1], results[2], coroutine.status(co))
