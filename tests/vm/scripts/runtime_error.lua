print("before")
local t = {}
local function f(x) return x.field.sub end
print(pcall(f, t))
f(t)
print("not reached")
