-- method calls through metatables
local P = {}
P.__index = P
function P.new(x, y) return setmetatable({x = x, y = y}, P) end
function P:step(d) self.x = (self.x + d) % 1000; self.y = (self.y + self.x) % 1000; return self end
local p = P.new(1, 2)
for r = 1, 400 do for i = 1, 10000 do p:step(3) end end
print(p.x + p.y)
