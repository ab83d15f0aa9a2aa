local function count(...) return select('#', ...) end
print(count(), count(nil), count(1, nil, nil))
local function pass(...) return ... end
print(pass(1, 2, 3))
print((pass(1, 2, 3)))
local function tail(...) return pass(...) end
print(tail('a', 'b'))
local function firsts(a, b, ...) return b, a, ... end
print(firsts(1))
print(firsts(1, 2, 3, 4))
local t = {pass(1, 2, 3), pass(4, 5, 6)}
print(#t, t[1], t[2], t[4])
local u = {pass(1, 2, 3), (pass(4, 5, 6))}
print(#u)
local x, y, z = pass(9)
print(x, y, z)
local p, q = 1
print(p, q)
local function multi() return 1, 2 end
local m = {multi(), multi(), n = multi()}
print(#m, m.n)
print(select(2, 'a', 'b', 'c'))
print(select(-1, 'a', 'b', 'c'))
