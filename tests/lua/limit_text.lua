-- limits in messages are plain decimal numbers, also above the 16.16 range
local parts = {}
for i = 1, 300 do parts[i] = string.rep("f=function() end ", 1000) end
local f, msg = load(table.concat(parts))
print(f, (string.gsub(msg, "\n.*", "")))
local locals = {}
for i = 1, 201 do locals[i] = "local v" .. i .. " = " .. i end
print(load(table.concat(locals, "\n")))
