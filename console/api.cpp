// Script API: the registration table and the argument conventions. The functions live in
// console/api_<topic>.cpp (frame, stat, math, convert, mem, menu, extcmd, button, draw,
// sound, cart) and plug into the table by name.
#include "console/api.h"
#include "console/api_cart.h"
#include "console/api_draw.h"
#include "console/api_system.h"
#include "console/keyconfig.h"

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

// ---- argument conventions -----------------------------------------------------------

int32_t vx_raw_arg(lua_State* L, int i) {
  // The flag tells a real zero from a failed conversion. Strings that read as numbers convert as
  // well; everything else gives 0, so API functions need no type check for plain numeric
  // arguments.
  int ok = 0;
  lua_Number n = lua_tonumberx(L, i, &ok);
  return ok ? n : 0;
}

// The shift rounds down, not toward zero: 2.5 is 0x28000 and gives 2, while -0.5 is 0xFFFF8000 and
// gives -1.
int32_t vx_int_arg(lua_State* L, int i) { return vx_raw_arg(L, i) >> 16; }

// Lua truth applies, so the number 0 and the empty string both count as true.
int vx_bool_arg(lua_State* L, int i) { return lua_toboolean(L, i); }

// The value goes through unsigned so that shifting a negative number is well defined. Only the low
// 16 bits survive: -1 becomes 0xFFFF0000, and 40000 becomes 0x9C400000, which a script reads as
// -25536.
void vx_push_int(lua_State* L, int32_t v) { lua_pushnumber(L, (lua_Number)((uint32_t)v << 16)); }

// The value must already be in 16.16 form, so 0x8000 reaches the script as 0.5. dget depends on
// this to return stored fractions unchanged.
void vx_push_raw(lua_State* L, int32_t v) { lua_pushnumber(L, v); }

// Does nothing when called.
void draw_help_tip() {}

// ---- the table ----------------------------------------------------------------------
// Registration order is the order below. A function of another topic is written as
// `int vx_name(lua_State*)` in console/api_<topic>.cpp, declared in that topic's header (console/api_system.h for
// the system topics) and included here. The third column says whether the name goes into the tokenizer's list of
// API names.

const vexa_api_entry vexa_api_table[] = {
    {"flip", vx_flip, 1},
    {"camera", vx_camera, 1},
    {"clip", vx_clip, 1},
    {"cls", vx_cls, 1},
    {"folder", vx_folder, 1},
    {"ls", vx_ls, 1},
    {"dir", vx_ls, 1},
    {"cd", vx_cd, 1},
    {"mkdir", vx_mkdir, 1},
    {"install_demos", vx_install_demos, 1},
    {"install_games", vx_install_games, 1},
    {"keyconfig", vx_keyconfig, 1},
    {"browse", vx_browse, 1},
    {"pset", vx_pset, 1},
    {"pget", vx_pget, 1},
    {"color", vx_color, 1},
    {"print", vx_print, 1},
    {"printh", vx_printh, 1},
    {"cursor", vx_cursor, 1},
    {"tonum", vx_tonum, 1},
    {"tostr", vx_tostr, 1},
    {"spr", vx_spr, 1},
    {"sspr", vx_sspr, 1},
    {"rect", vx_rect, 1},
    {"rectfill", vx_rectfill, 1},
    {"circ", vx_circ, 1},
    {"circfill", vx_circfill, 1},
    {"line", vx_line, 1},
    {"pal", vx_pal, 1},
    {"palt", vx_palt, 1},
    {"fillp", vx_fillp, 1},
    {"mapdraw", vx_map, 1},
    {"map", vx_map, 1},
    {"mget", vx_mget, 1},
    {"mset", vx_mset, 1},
    {"fget", vx_fget, 1},
    {"fset", vx_fset, 1},
    {"sget", vx_sget, 1},
    {"sset", vx_sset, 1},
    {"music", vx_music, 1},
    {"sfx", vx_sfx, 1},
    {"peek", vx_peek, 1},
    {"poke", vx_poke, 1},
    {"peek4", vx_peek4, 1},
    {"poke4", vx_poke4, 1},
    {"memcpy", vx_memcpy, 1},
    {"memset", vx_memset, 1},
    {"reload", vx_reload, 1},
    {"cstore", vx_cstore, 1},
    {"rnd", vx_rnd, 1},
    {"srand", vx_srand, 1},
    {"flr", vx_flr, 1},
    {"ceil", vx_ceil, 1},
    {"sgn", vx_sgn, 1},
    {"abs", vx_abs, 1},
    {"min", vx_min, 1},
    {"max", vx_max, 1},
    {"mid", vx_mid, 1},
    {"cos", vx_cos, 1},
    {"sin", vx_sin, 1},
    {"sqrt", vx_sqrt, 1},
    {"atan2", vx_atan2, 1},
    {"band", vx_band, 1},
    {"bor", vx_bor, 1},
    {"bxor", vx_bxor, 1},
    {"bnot", vx_bnot, 1},
    {"shl", vx_shl, 1},
    {"shr", vx_shr, 1},
    {"lshr", vx_lshr, 1},
    {"rotl", vx_rotl, 1},
    {"rotr", vx_rotr, 1},
    {"load", vx_load, 1},
    {"save", vx_save, 1},
    {"run", vx_run, 1},
    {"stop", vx_stop, 1},
    {"reboot", vx_reboot, 1},
    {"shutdown", vx_shutdown, 1},
    {"exit", vx_shutdown, 1},
    {"info", vx_info, 1},
    {"export", vx_export, 1},
    {"import", vx_import, 1},
    {"help", vx_help, 1},
    {"time", vx_time, 1},
    {"t", vx_time, 0},
    {"login", vx_login, 1},
    {"logout", vx_nothing, 1},
    {"bbsreq", vx_nothing, 1},
    {"scoresub", vx_nil_and_zero, 1},
    {"extcmd", vx_extcmd, 1},
    {"radio", vx_nil_and_zero, 0},
    {"btn", vx_btn, 1},
    {"btnp", vx_btnp, 1},
    {"_menuitem", vx_menuitem_native, 0},
    {"cartdata", vx_cartdata, 1},
    {"dget", vx_dget, 1},
    {"dset", vx_dset, 1},
    {"stat", vx_stat, 1},
    {"sub", str_sub, 1},
    {"pairs", luaB_pairs, 1},
    {"type", luaB_type, 1},
    {"assert", luaB_assert, 1},
    {"setmetatable", luaB_setmetatable, 1},
    {"getmetatable", luaB_getmetatable, 1},
    {"cocreate", luaB_cocreate, 1},
    {"coresume", luaB_coresume, 1},
    {"yield", vx_yield, 1},
    {"costatus", luaB_costatus, 1},
    {"trace", db_traceback, 1},
    {"holdframe", vx_holdframe, 0},
    {"_startframe", vx_holdframe, 0},
    {"_get_menu_item_selected", vx_get_menu_item_selected, 0},
    {"_update_buttons", vx_update_buttons, 0},
    {"_update_framerate", vx_update_framerate, 0},
    {"_set_mainloop_exists", vx_set_mainloop_exists, 0},
    {"_set_fps", vx_set_fps, 0},
    {"_mark_cpu", vx_mark_cpu, 0},
    {"_set_paused", vx_set_paused, 0},
    {nullptr, nullptr, 0},
};

void add_c_functions(lua_State* L) {
  // Must come before the loop, which adds names to the list this call prepares.
  init_api_function_names();
  // The null name ends the walk, so an entry placed after it would not be registered. If a name
  // appeared twice, the later entry would replace the earlier global.
  for (const vexa_api_entry* e = vexa_api_table; e->name; e++) {
    // The closure has no upvalues, and setting the global pops it again, so the Lua stack is as
    // deep after each entry as before it. Two names may share one function, as "ls" and "dir" do;
    // each becomes a global of its own.
    lua_pushcclosure(L, e->fn, 0);
    lua_setglobal(L, e->name);
    // Names with 0 in the third column stay callable but are left out of the tokenizer's list,
    // such as "t" and the underscore helpers.
    if (e->recorded) add_api_function_name(e->name);
  }
}
