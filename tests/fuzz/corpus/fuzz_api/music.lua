for a=0x3100,0x31ff do poke(a,rnd(256)) end for a=0x3200,0x42ff do poke(a,rnd(256)) end
poke(0x5f40,15,15,15,15) music(0,0,15) sfx(5,-2) sfx(70,0,100,-1) music(63,-5,255)
