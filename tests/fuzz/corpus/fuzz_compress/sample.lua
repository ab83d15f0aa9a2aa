a += 1 -- c
if (a != b) x -= f(y)
?"hi"
t["k"] *= 2 // note
--[[ long
comment ]] y = 0x1f + 0b101
