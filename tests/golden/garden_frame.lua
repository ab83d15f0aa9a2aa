-- cart: data/carts/garden.vx
-- a frame of the head cart: a fixed seed, the game started, and 40 updates of the
-- gardener walking right and then down, with a dash
function scene()
 srand(5)
 _init()
 start_game()
 local f = 0
 function btn(i) return (f < 20 and i == 1) or (f >= 20 and i == 3) end
 function btnp(i) return f == 24 and i == 5 end
 for n = 1, 40 do f = n _update() end
 _draw()
end
