-- string building and string-keyed tables
local s = 0
for r = 1, 600 do
  local parts, keyed = {}, {}
  for i = 1, 2000 do
    local k = "key" .. (i % 300)
    keyed[k] = (keyed[k] or 0) + 1
    parts[#parts + 1] = k
  end
  local text = table.concat(parts, ",")
  s = (s + #text + keyed.key7) % 10007
end
print(s)
