-- wrapping 16.16 arithmetic
print(32767 + 1, -32768 - 1, -(-32768), 0x7fff.ffff)
print(1 / 3, 2 / 3, 0.1, 0.5 + 0.25, 3 * 0.5)
print(7 % 3, -7 % 3, 7 % -3, 5.5 % 2)
print(2 ^ 3, 2 ^ 0.5, 10 / 4)
print(1 / 0, -1 / 0, 0 / 0, 5 % 0)
local zero = 0
print(1 / zero, 1 % zero)
print(0x10, 0xff, 0x.8, 0x1.8, 0x10000, 0xffff, 0b101.1, 0b1111111111111111)
print(-1 < 1, 32767.99998 > -32768, 0x8000 < 0)
print(1e2, 1.5e1, .5)
-- string coercion
print('10' + 1, '0x10' * 2, ' 3 ' - 1, 10 .. 20, 1.5 .. '')
print(1 == '1', '1' == '1', #'abc', #'')
print(pcall(function() return 'abc' + 1 end))
print(pcall(function() return 'inf' + 1 end))
print(pcall(function() return '1' < 2 end))
print(tostring(1/3), tonumber('0x1p4'), tonumber('0.1'), tonumber('  12  '))
