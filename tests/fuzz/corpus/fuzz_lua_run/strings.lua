print('a\tb', "q\"q", 'x\65y', '\x41\x42', 'a\z
      b', "line1\
line2")
print([[long
string]], [==[with ]] inside]==], #[[
skipped first newline]])
print(#'\0abc', ('\0x'):len())
print('abc' < 'abd', 'a' < 'ab', '' < 'a', 'Z' < 'a', 'a\0b' < 'a\0c')
local parts = {}
for i = 1, 10 do parts[#parts + 1] = i end
print(table.concat(parts, ' '))
local s = 'x'
for i = 1, 5 do s = s .. s end
print(#s)
print(1 .. 2 .. 3, 'a' .. 1.5 .. 'b')
--[==[ a long
comment ]==] print('after long comment')
--[ not long
print('short comment done')
