-- tables: length, traversal order of the array part, table library
local t = {10, 20, 30}
print(#t, t[1], t[3], t[4])
t[#t + 1] = 40
print(#t)
local keys = {}
for k, v in pairs({10, 20}) do keys[#keys + 1] = k .. "=" .. v .. ":" .. type(k) end
print(table.concat(keys, " "))
for i, v in ipairs({"a", "b", nil, "d"}) do print("ipairs", i, v) end
local h = {}
h[1.5] = "frac"; h[0] = "zero"; h[-1] = "neg"; h[32768] = "wrapped"
print(h[1.5], h[0], h[-1], h[-32768])
print(next({}), type(next({5})))

local l = {}
table.insert(l, "a")
table.insert(l, "c")
table.insert(l, 2, "b")
table.insert(l, 1, "z")
print(table.concat(l, ","), #l)
print(table.remove(l, 1), table.concat(l, ","))
print(table.remove(l), table.concat(l, ","))
print(table.remove({}), #l)
print(table.concat({1, 2.5, "x"}, "-"), table.concat({}, "x"), table.concat({1, 2, 3}, ", ", 2, 3))
print(pcall(table.concat, {1, {}, 3}))
print(table.unpack({1, 2, 3}))
print(table.unpack({1, 2, 3}, 2))
print(select('#', table.unpack({}, 1, 3)))
local pk = table.pack(1, nil, 3)
print(pk.n, pk[1], pk[2], pk[3])

local nums = {5, 2, 8, 1, 9, 3, 7, 4, 6, 0}
table.sort(nums)
print(table.concat(nums, " "))
table.sort(nums, function(a, b) return a > b end)
print(table.concat(nums, " "))
local words = {"pear", "apple", "fig", "banana"}
table.sort(words)
print(table.concat(words, " "))
local recs = {{n = 3, s = "c"}, {n = 1, s = "a"}, {n = 2, s = "b"}}
table.sort(recs, function(a, b) return a.n < b.n end)
print(recs[1].s, recs[2].s, recs[3].s)
local many = {}
for i = 1, 200 do many[i] = (i * 37) % 101 end
table.sort(many)
local sorted = true
for i = 2, #many do if many[i - 1] > many[i] then sorted = false end end
print("sorted 200", sorted, many[1], many[200])
print(pcall(table.sort, {3, 1, "x"}))

-- border of a table with holes
local holes = {}
holes[1] = 1; holes[2] = 2; holes[4] = 4
print(#holes == 2 or #holes == 4)
print(rawlen({1, 2}), rawlen("abc"), rawequal(t, t), rawget(t, 1))
-- large array
local big = {}
for i = 1, 1000 do big[i] = i end
print(#big, big[1000])
local sum = 0
for _, v in ipairs(big) do sum = sum + v end
print(sum)
