-- bit32 (16-bit operands, whole results), math, select, tostring/tonumber, collectgarbage, weak tables
print(bit32.band(0xff, 0x0f), bit32.bor(1, 2, 4), bit32.bxor(5, 3), bit32.bnot(0), bit32.bnot(0xff00))
print(bit32.lshift(1, 4), bit32.rshift(0x100, 4), bit32.lshift(1, 16), bit32.arshift(0x8000, 1), bit32.arshift(0x4000, 1))
print(bit32.lrotate(0x8001, 1), bit32.rrotate(1, 1), bit32.extract(0xabcd, 4, 4), bit32.replace(0, 0xf, 8, 4))
print(bit32.btest(1, 2), bit32.btest(3, 2), bit32.band(-1), bit32.band(1.75, 3))
print(pcall(bit32.extract, 1, 15, 2))
print(math.floor(2.5), math.floor(-2.5), math.ceil(2.25), math.ceil(-2.25), math.abs(-3), math.abs(-32768))
print(math.max(1, 5, 3), math.min(4, -2, 0), math.huge, -math.huge, math.pi)
print(math.sqrt(16), math.sqrt(2), math.fmod(7, 3), math.fmod(-7, 3), math.modf(3.25))
print(math.modf(-3.25))
print(math.sin(0), math.cos(0), math.floor(math.deg(math.pi) + 0.5), math.exp(0), math.log(1))
print(math.log(8, 2), math.log(100, 10), math.pow(2, 10), math.ldexp(1, 3), math.frexp(8))
math.randomseed(7)
local ok = true
for i = 1, 200 do
  local r, s = math.random(), math.random(3, 5)
  if r < 0 or r >= 1 or s < 3 or s > 5 or s % 1 ~= 0 then ok = false end
end
print("random in range", ok, pcall(math.random, 5, 1))
print(tostring(12.5), tostring(nil), tostring(false), tonumber(nil), tonumber("10", 2))
print(select("#"), select("#", nil, nil, nil), pcall(select, 0))
print(type(collectgarbage("count")), collectgarbage("isrunning"), collectgarbage())
local weak = setmetatable({}, {__mode = "k"})
local key = {}
weak[key] = "v"
weak[{}] = "gone"
collectgarbage()
local n = 0
for k, v in pairs(weak) do n = n + 1 end
print("weak keys left", n, weak[key])
local wv = setmetatable({}, {__mode = "v"})
wv[1] = {}
wv[2] = key
collectgarbage()
print("weak values", wv[1], wv[2] == key)
local order = {}
do
  local a = setmetatable({}, {__gc = function() order[#order + 1] = "a" end})
  local b = setmetatable({}, {__gc = function() order[#order + 1] = "b" end})
end
collectgarbage()
print("finalisers", table.concat(order, ","))
-- long strings compare by contents
local s1 = string.rep("x", 50)
local s2 = string.rep("x", 49) .. "x"
print(s1 == s2, #s1, s1 < s2 .. "y")
-- string.dump and load round trip inside a script
local dumped = string.dump(function(x) return x * 3 end)
print(#dumped > 18, load(dumped, "d", "b")(1.5), load(dumped, "d", "t"))
