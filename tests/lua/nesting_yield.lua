-- a metamethod that recurses without end stops at the native nesting limit, also when the count
-- hook yields inside it (run with vxlua -y 1): the nesting is kept across resumes
local t = setmetatable({}, {__index = function(t, k) return t[k] end})
print(pcall(function() return t.x end))
local s = setmetatable({}, {__index = function(t, k) return t[k .. "x"] end})
print(pcall(function() return s.a end))
local w = setmetatable({}, {__newindex = function(t, k, v) t[k] = v end})
print(pcall(function() w.a = 1 end))
-- deep but finite nesting still works
local depth = 0
local d = setmetatable({}, {__index = function(t, k) depth = depth + 1 if k > 0 then return t[k - 1] end return "bottom" end})
print(d[150], depth)
