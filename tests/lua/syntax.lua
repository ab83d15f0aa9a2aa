-- lexical forms: string escapes, long strings, comments, numerals, operator precedence
print("tab\tend", 'single "q"', "\65\066\x43", "a\z
      b", #"\0\0\0", "x\
y")
print([[long
string]], [==[with ]] inside]==], #[[
skipped first newline]])
--[[ a block
comment ]] print("after block comment")
--[==[ another
]==] print("after level-2 comment")
print(2 + 3 * 4 ^ 2 / 8, (2 + 3) * 4, -2 ^ 2, not nil == true, 1 .. 2 .. 3)
print(2 ^ 3 ^ 2 == 2 ^ 9, 7 - 3 - 2, "a" .. "b" == "ab" and "yes" or "no")
print(1 < 2 == true, not 1 == 2, #"abc" + 1, -#"ab")
print(1 and 2, nil and 1, false or "d", nil or false, 0 or 1)
print(3 % -2, -3 % 2, 2 ^ 0.5)
print(load("x = = 1"))
print(load("local a <const> = 1"))
print(load("return 1 +", "=chunk"))
print(load("goto nowhere"))
print(load("::a:: ::a::"))
print(load("break"))
print(load("return 'unfinished"))
print(load("return 0x"))
print(load("return 1e"))
print(load("for i = 1 do end"))
local f = load("local a, b = ... return a * b")
print(f(6, 7))
local env = {x = 5}
print(load("return x", "=env", "t", env)())
print(type(load(function() return nil end)))
local pieces = {"return ", "4", "2"}
local i = 0
print(load(function() i = i + 1 return pieces[i] end)())
