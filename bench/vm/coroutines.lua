-- coroutine switches
local s = 0
for r = 1, 300 do
  local co = coroutine.wrap(function() for i = 1, 10000 do coroutine.yield(i % 13) end return -1 end)
  while true do
    local v = co()
    if v < 0 then break end
    s = (s + v) % 10007
  end
end
print(s)
