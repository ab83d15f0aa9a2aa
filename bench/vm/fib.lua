-- recursive calls
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local s = 0
for r = 1, 300 do s = (s + fib(22)) % 10007 end
print(s)
