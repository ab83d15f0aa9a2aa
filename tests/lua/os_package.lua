-- os and package under vxlua: times are seconds in the raw bits of a number
local sec = 0x0.0001
local hour = 3600 * sec
local day = 24 * hour
local y2k = 10957 * day -- 2000-01-01 00:00:00 UTC

-- dates
for _, f in ipairs{"!%Y-%m-%d %H:%M:%S", "!%c", "!%A %a %B %b %j %p", "!%y %% %Ey %Od [%n]", "!plain"} do
  print(f, os.date(f, y2k))
end
print(os.date("!%H:%M:%S", 0), os.date("!%Y %j %H:%M:%S", y2k + 59 * day + 12 * hour + 7 * sec))
local t = os.date("!*t", y2k + day + 5 * sec)
print(t.year, t.month, t.day, t.hour, t.min, t.sec, t.wday, t.yday, t.isdst)
for _, f in ipairs{"%Q", "%", "%E", "%Ez", "%Oa", "ok %Y %"} do print(f, pcall(os.date, f, 0)) end
print(type(os.date()), type(os.date("*t").year))

-- times: a date table and back, the hour defaulting to noon, missing fields
local noon = os.time{year = 2000, month = 1, day = 1}
print(noon - os.time{year = 2000, month = 1, day = 1, hour = 0} == 12 * hour)
print(os.time(os.date("*t", y2k)) == y2k, os.time(os.date("*t", noon)) == noon)
print(pcall(os.time, {year = 2000, month = 1}))
print(pcall(os.time, {year = 2000, day = 1}))
print(pcall(os.time, 5))
print(type(os.time()), type(os.clock()), os.clock() >= 0)
print(os.difftime(y2k + day, y2k) == day, os.difftime(day) == day, pcall(os.difftime))

-- temporary files, rename and remove with their error results
local a, b = os.tmpname(), os.tmpname()
print(a ~= b, sub(a, 1, 5))
local function named(...)
  local r = {...}
  for i = 1, select("#", ...) do
    if type(r[i]) == "string" then r[i] = r[i]:gsub(a, "A") end
  end
  return table.unpack(r, 1, select("#", ...))
end
print(named(os.rename(a, a .. ".moved")))
print(named(os.rename(a, a .. ".again")))
print(named(os.remove(a)))
print(named(os.remove(a .. ".moved")), os.remove(b))
print(os.rename("/nonexistent-dir/x", "/nonexistent-dir/y"))

-- commands and locales
print(os.execute("exit 3"))
print(os.execute("true"))
print(os.execute("kill -9 $$"))
print(os.execute())
print(os.setlocale(), os.setlocale(nil, "numeric"), os.setlocale("no-such-locale"))
print(pcall(os.setlocale, "C", "colour"))
print(pcall(os.getenv))

-- package: configuration, native libraries refused, searchpath
print(package.config == "/\n;\n?\n!\n-\n", type(package.path), type(package.cpath), #package.searchers)
print(package.loadlib("./lib.so", "luaopen_lib"))
print(pcall(package.loadlib, "./lib.so"))
local here = arg[0]:match("^(.*)/") or "."
print(package.searchpath("os_package", "/nonexistent/?.x;;" .. here .. "/?.lua") == here .. "/os_package.lua")
print(package.searchpath("a.b.c", "/nonexistent/?.lua;/nonexistent/?/init.lua"))
print(package.searchpath("a.b", "/nonexistent/?", "", "_"))
print(package.searchpath("a.b", "/nonexistent/?", ".", "_"))
print(package.searchpath("x", ""))

-- require: preload, the loaded table, a module returning nothing, failures
package.path, package.cpath = "/nonexistent/?.lua", "/nonexistent/?.so"
local loads = 0
package.preload.counter = function(...)
  loads = loads + 1
  print("loader got", ...)
  return {n = loads}
end
package.preload.quiet = function() end
print(require("counter").n, require("counter").n, loads, package.loaded.counter == require "counter")
print(require("quiet"), package.loaded.quiet)
print(require("string") == string, package.loaded.os == os, package.loaded._G == _G)
print(pcall(require, "no.such"))
package.preload.broken = function() error("inside the module") end
print(pcall(require, "broken"))
print(package.loaded.broken)
package.path = 5
print(pcall(require, "nothing"))
package.path = {}
print(pcall(require, "nothing"))
package.searchers = nil
print(pcall(require, "nothing"))
