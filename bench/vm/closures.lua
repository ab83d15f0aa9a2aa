-- closures and upvalues
local s = 0
for r = 1, 280 do
  for i = 1, 10000 do
    local f = function(x) return x + i % 5 end
    s = (s + f(1)) % 10007
  end
end
print(s)
