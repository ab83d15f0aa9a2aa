function _update() x+=dx y+=dy if (x<0 or x>127) dx*=-1 if (y<0 or y>127) dy*=-1 end
for i=1,10 do v[i]+=v[i-1] w[i].n-=1 end // comment
