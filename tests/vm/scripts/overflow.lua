local function deep(n) return deep(n + 1) + 1 end
print(pcall(deep, 1))
local s = setmetatable({}, {__index = function(t, k) return t[k .. "x"] end})
print(pcall(function() return s.a end))
print(select("#", pcall(string.rep, "x", -1)))
