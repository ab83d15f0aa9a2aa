// Drawing functions of the script API (registered through vexa_api_table in api.cpp).
#pragma once

struct lua_State;

int vx_cls(lua_State* L);
int vx_pset(lua_State* L);
int vx_pget(lua_State* L);
int vx_cursor(lua_State* L);
int vx_color(lua_State* L);
int vx_pal(lua_State* L);
int vx_palt(lua_State* L);
int vx_clip(lua_State* L);
int vx_camera(lua_State* L);
int vx_fillp(lua_State* L);
int vx_sget(lua_State* L);
int vx_sset(lua_State* L);
int vx_mget(lua_State* L);
int vx_mset(lua_State* L);
int vx_fget(lua_State* L);
int vx_fset(lua_State* L);
int vx_line(lua_State* L);
int vx_rect(lua_State* L);
int vx_rectfill(lua_State* L);
int vx_circ(lua_State* L);
int vx_circfill(lua_State* L);
int vx_spr(lua_State* L);
int vx_sspr(lua_State* L);
int vx_map(lua_State* L);
int vx_print(lua_State* L);

// Area of a rectangle after clipping to the screen (negative sizes turned positive).
int count_pixels(int x, int y, int w, int h);
