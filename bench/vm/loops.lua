-- numeric loops (whole numbers kept inside the 16.16 range)
local s = 0
for r = 1, 2000 do
  for i = 1, 10000 do s = (s * 3 + i % 100) % 10007 end
end
print(s)
