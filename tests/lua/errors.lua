-- runtime error messages (script errors carry no position; library errors do) and error values
local function msg(f, ...) local ok, e = pcall(f, ...); return e end
print(msg(function() local x; return x.y end))
print(msg(function() local t = {}; return t.a.b end))
print(msg(function() return undefined_global() end))
print(msg(function() local t = {}; t:nomethod() end))
print(msg(function() local s = "abc"; return s + 1 end))
print(msg(function() local t = {}; return "x" .. t end))
print(msg(function() local n = 5; return #n end))
print(msg(function() return 1 < "2" end))
print(msg(function() return {} < {} end))
print(msg(function() local t = {}; t[nil] = 1 end))
print(msg(function() for i = {}, 3 do end end))
print(msg(function() for i = 1, "x" do end end))
print(msg(function() for i = 1, 2, nil do end end))
local up
print(msg(function() return up.field end))
print(msg(function() return ("x")() end))
-- error values
print(pcall(error))
print(pcall(error, nil))
print(pcall(error, 42))
print(pcall(error, "plain", 0))
print(select('#', pcall(error, {1, 2})), type(select(2, pcall(error, {1, 2}))))
print(msg(function() error("with position") end))
print(msg(function() error("level two", 2) end))
local function thrower() error("from thrower", 2) end
print(msg(function()
  thrower()
end))
print(msg(function() error(42) end))
print(select('#', pcall(error)))
-- library argument errors carry the caller's position
print(msg(function() local r = string.rep(); return r end))
print(msg(function() local r = ("x"):rep({}); return r end))
print(msg(function() local r = string.char(256); return r end))
print(msg(function() local r = setmetatable(1, {}); return r end))
print(msg(function() local r = tostring(); return r end))
print(msg(function() local r = math.floor("a"); return r end))
print(msg(function() local r = string.format("%y", 1); return r end))
-- xpcall with a handler
print(xpcall(function() error("oops", 0) end, function(m) return "handled: " .. m end))
print(xpcall(function(a, b) return a + b end, print, 3, 4))
-- nested pcall
print(pcall(pcall, error, "x"))
-- errors in __tostring, __index are errors of the caller
print(msg(function() return tostring(setmetatable({}, {__tostring = function() error("ts", 0) end})) end))
