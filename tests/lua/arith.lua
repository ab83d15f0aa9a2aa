-- 16.16 arithmetic: wrapping, division and modulo by zero, power
print(1 + 2, 3 - 5, 3 * 4)
print(32767 + 1, -32768 - 1)
print(32767 * 2)
print(7 / 2, -7 / 2, 10 / 4)
print(1 / 3, 2 / 3, 1 / 3 * 3)
print(1 / 0, -1 / 0, 0 / 0)
print(5 % 3, -1 % 3, 5 % -3, 5.5 % 2, 7 % 0)
print(2 ^ 3, 4 ^ 0.5, 2 ^ -1, 5 ^ 0)
print(-(-32768))
local big = 32767
print(-big - 1 == -32768, -(-big - 1))
print(0x.0001, 0x.0001 * -1)
print(-1 < 1, 32767.99998 > 32767, -32768 < 32767)
local x = 10
x = x / 0
print(x)
-- a step of 1/65536 from 32767 to the top of the range ends instead of wrapping
local c = 0
for i = 0x7fff, 0x7fff.ffff, 0x.0001 do c = c + 0x.0001 end
print(c)
for i = 32760, 32767, 5 do print(i) end
for i = 32767, 32767 do print("once", i) end
local n = 0
for i = 0, 0, 0 do n = n + 1 end
print("zero step", n)
for i = 3, 1, -1 do print("down", i) end
for i = 1, 2, 0.5 do print("half", i) end
for i = "1", 3 do print("str", i) end
