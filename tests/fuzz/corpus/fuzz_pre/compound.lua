a+=1 b-=2 t[i]*=3 t[f(x)][y]/=2 s%=7 -- c+=1
if (a!=b) a+=1 else b-=1
s="x+=1" .. [[ y-=2 ]] q=a~=b
?"hi",1,2
