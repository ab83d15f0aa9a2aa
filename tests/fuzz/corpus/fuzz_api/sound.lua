sfx(63,3,31,32) sfx(-1,-1) sfx(0,5) sfx(64) music(63,1000,15) music(-1,0) music(100)
poke(0x3200,255,255,255,255) sfx(0,0,-5,300) x=stat(16)+stat(20)+stat(24)+stat(26)
