// System functions of the script API, one topic per console/api_<topic>.cpp, registered
// through vexa_api_table in api.cpp.
#pragma once

struct lua_State;

// Frame control (api_frame.cpp).
int vx_printh(lua_State* L);
int vx_time(lua_State* L);
int vx_flip(lua_State* L);
int vx_holdframe(lua_State* L);
int vx_yield(lua_State* L);
int vx_update_buttons(lua_State* L);
int vx_update_framerate(lua_State* L);
int vx_set_mainloop_exists(lua_State* L);
int vx_set_fps(lua_State* L);
int vx_mark_cpu(lua_State* L);
int vx_set_paused(lua_State* L);

// Pause-menu items (api_menu.cpp).
int vx_menuitem_native(lua_State* L);
int vx_get_menu_item_selected(lua_State* L);

// extcmd (api_extcmd.cpp).
int vx_extcmd(lua_State* L);

// stat (api_stat.cpp).
int vx_stat(lua_State* L);

// Maths and bits (api_math.cpp).
int vx_flr(lua_State* L);
int vx_ceil(lua_State* L);
int vx_sgn(lua_State* L);
int vx_abs(lua_State* L);
int vx_min(lua_State* L);
int vx_max(lua_State* L);
int vx_mid(lua_State* L);
int vx_sqrt(lua_State* L);
int vx_sin(lua_State* L);
int vx_cos(lua_State* L);
int vx_atan2(lua_State* L);
int vx_rnd(lua_State* L);
int vx_srand(lua_State* L);
int vx_band(lua_State* L);
int vx_bor(lua_State* L);
int vx_bxor(lua_State* L);
int vx_bnot(lua_State* L);
int vx_shl(lua_State* L);
int vx_lshr(lua_State* L);
int vx_shr(lua_State* L);
int vx_rotl(lua_State* L);
int vx_rotr(lua_State* L);

// Conversions (api_convert.cpp).
int vx_tostr(lua_State* L);
int vx_tonum(lua_State* L);

// Memory (api_mem.cpp).
int vx_peek(lua_State* L);
int vx_poke(lua_State* L);
int vx_peek4(lua_State* L);
int vx_poke4(lua_State* L);
int vx_memcpy(lua_State* L);
int vx_memset(lua_State* L);

// Buttons (api_button.cpp).
int vx_btn(lua_State* L);
int vx_btnp(lua_State* L);
