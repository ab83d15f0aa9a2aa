-- table array and hash parts
local s = 0
for r = 1, 600 do
  local a, h = {}, {}
  for i = 1, 10000 do a[i] = i % 251 end
  for i = 1, 2000 do h[i * 7 % 10007 + 10008] = i % 13 end
  for i = 1, #a do s = (s + a[i]) % 10007 end
  for k, v in pairs(h) do s = (s + v) % 10007 end
end
print(s)
