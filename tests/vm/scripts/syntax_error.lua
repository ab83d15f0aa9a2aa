print("never runs")
for i = 1, 3 do
  if i then
    x = = 1
  end
end
