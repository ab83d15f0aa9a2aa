// Script API: registration table and the system functions (frame control, stat, time,
// maths and bits, conversions, memory, menu items, extcmd, first forms of the cart
// commands). Drawing, sound and file commands plug into the table from api_<topic>.cpp.
#include "console/api.h"
#include "console/api_cart.h"
#include "console/api_draw.h"
#include "console/vexa_pause.h"
#include "console/keyconfig.h"

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/disk.h"
#include "console/math.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/math.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "engine/disk.h"
#include "engine/ctext.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

// ---- argument conventions -----------------------------------------------------------

int32_t vx_raw_arg(lua_State* L, int i) {
  int ok = 0;
  lua_Number n = lua_tonumberx(L, i, &ok);
  return ok ? n : 0;
}

int32_t vx_int_arg(lua_State* L, int i) { return vx_raw_arg(L, i) >> 16; }

int vx_bool_arg(lua_State* L, int i) { return lua_toboolean(L, i); }

void vx_push_int(lua_State* L, int32_t v) { lua_pushnumber(L, (lua_Number)((uint32_t)v << 16)); }

void vx_push_raw(lua_State* L, int32_t v) { lua_pushnumber(L, v); }

void draw_help_tip() {}

// ---- frame control ------------------------------------------------------------------

static int vx_printh(lua_State* L) { return 0; }

static int vx_time(lua_State* L) {
  vx_push_raw(L, (int32_t)(((int64_t)pstate.program_frame_counter * 65536) / 30));
  return 1;
}

static int vx_flip(lua_State* L) {
  update_paused_menu();
  pstate.frame_cycles = 0;
  app.api_frame_cycles = 0;
  pstate.cycles_since_yield = 0;
  vexa_read_buttons();
  pstate.frame_in_progress = 0;
  return lua_yield(L, 0);
}

static int vx_holdframe(lua_State* L) {
  pstate.frame_in_progress = 1;
  return 0;
}

static int vx_yield(lua_State* L) { return lua_yield(L, 0); }

static int vx_update_buttons(lua_State* L) {
  pstate.program_frame_counter++;
  vexa_update_buttons();
  return 0;
}

static int vx_update_framerate(lua_State* L) {
  update_frame_rate();
  return 0;
}

static int vx_set_mainloop_exists(lua_State* L) {
  pstate.mainloop_kind = vx_int_arg(L, 1);
  return 0;
}

static int vx_set_fps(lua_State* L) {
  pstate.fps_now = pstate.fps_target = vx_int_arg(L, 1);
  return 0;
}

static int vx_mark_cpu(lua_State* L) {
  int i = vx_int_arg(L, 1);
  if (i < 0) i = 0;
  if (i > 2) i = 2;
  pstate.mark_cycles[i] = pstate.frame_cycles;
  pstate.mark_time[i] = vorn_get_time();
  return 0;
}

static int vx_set_paused(lua_State* L) {
  int n = vx_int_arg(L, 1);
  pstate.program_paused = n;
  vorn_atomic_store(vorn_state.audio_hold, n);
  return 0;
}

static int vx_menuitem_native(lua_State* L) {
  int i = vx_int_arg(L, 1);
  if (i < 1 || i > 5) return 0;
  int t = lua_type(L, 2);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    const char* s = lua_tostring(L, 2);
    snprintf(pstate.menu_label[i], 17, "%s", s ? s : "");
  } else {
    pstate.menu_label[i][0] = 0;
  }
  return 0;
}

static int vx_get_menu_item_selected(lua_State* L) {
  int i = vx_int_arg(L, 1);
  if (i < 1 || i > 5) return 0;
  lua_pushboolean(L, pstate.menu_selected[i]);
  pstate.menu_selected[i] = 0;
  return 1;
}


static int vx_extcmd(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) return 0;
  const char* c = lua_tostring(L, 1);
  if (!strcmp(c, "pause")) {
    // a headless run has no input to close the menu with
    if (pstate.headless) return 0;
    app.pause_menu_open = 1;
    build_paused_menu();
    paused_menu.selection = 0;
  } else if (!strcmp(c, "reset")) {
    int32_t now = vorn_get_time();
    if (pstate.glitch_state == 0 && now - last_quick_load_time > 500) {  // ctrl+R's timer
      pstate.glitch_state = 1;
      last_quick_load_time = now;
    }
  } else if (!strcmp(c, "breadcrumb") || !strcmp(c, "go_back")) {
    if (get_run_chain_filename()) {
      follow_current_breadcrumb();
      return lua_yield(L, 0);
    }
  }
  return 0;
}

// ---- stat ---------------------------------------------------------------------------

static int pause_menu_entries() {
  int k = 3;  // continue, reset cart, quit
  for (int i = 1; i <= 5; i++)
    if (pstate.menu_label[i][0]) k++;
  if (get_run_chain_label()) k++;
  return k;
}

// The devkit notice, once per run, for a cart from the online catalogue or the command line.
static void devkit_notice(const char* text) {
  if (pstate.devkit_notice_shown || (!pstate.lid[0] && !app.auto_load_fn)) return;
  pstate.devkit_notice_shown = 1;
  show_message(text, 2000);
}

static bool devkit_input() { return vexa_peek(&pstate, pstate.ram_cart, 0x5f2d) == 1; }

static int vx_stat(lua_State* L) {
  spend_cpu(16);
  int n = lua_isnoneornil(L, 1) ? 2 : vx_int_arg(L, 1);
  int target = pstate.fps_target < 1 ? 1 : pstate.fps_target;
  int32_t budget = cpu_budget::cycles_per_second / target;
  switch (n) {
    case 0: {
      int64_t used = (int64_t)pstate.charged_bytes + pstate.code_charge;
      if (used > VEXA_MEMORY_PRESSURE) used = VEXA_MEMORY_PRESSURE;
      vx_push_raw(L, (int32_t)((used << 16) / 1024));
      return 1;
    }
    case 1:
      vx_push_raw(L, (int32_t)(((int64_t)pstate.frame_cycles << 16) / budget));
      return 1;
    case 2:
      vx_push_raw(L, (int32_t)(((int64_t)app.api_frame_cycles << 16) / budget));
      return 1;
    case 4:
      lua_pushstring(L, app.clipboard_text ? app.clipboard_text : "");
      return 1;
    case 5: vx_push_int(L, 16); return 1;
    case 6: lua_pushstring(L, pstate.param); return 1;
    case 7: vx_push_int(L, pstate.fps_now); return 1;
    case 8: vx_push_int(L, pstate.fps_target); return 1;
    case 9: vx_push_int(L, vorn_get_fps()); return 1;
    case 10: vx_push_int(L, pstate.fps_penalty); return 1;
    case 12: vx_push_int(L, 23); return 1;
    case 13: vx_push_int(L, 63 - (8 * pause_menu_entries() + 8) / 2); return 1;
    case 14: vx_push_int(L, 104); return 1;
    case 15: vx_push_int(L, 4 * pause_menu_entries() + 68); return 1;
    case 16: case 17: case 18: case 19: case 20: case 21:
    case 22: case 23: case 24: case 25: case 26:
      vx_push_int(L, vexa_stat_sound(n));
      return 1;
    case 30:
    case 31: {
      bool on = devkit_input();
      if (on) devkit_notice("devkit keyboard enabled");
      if (n == 30) {
        lua_pushboolean(L, on && vexa_key_queue_waiting());
        return 1;
      }
      int c = on ? vexa_key_queue_take() : -1;
      char t[2] = {(char)c, 0};
      lua_pushstring(L, c < 0 ? "" : t);
      return 1;
    }
    case 32: case 33: case 34: case 35: case 36: {
      int v = 0;
      if (devkit_input()) {
        devkit_notice("devkit mouse enabled");
        int m[3] = {0, 0, 0};
        vorn_get_mouse(&m[0], &m[1], &m[2]);
        v = n <= 34 ? m[n - 32] : n == 35 ? pstate.wheel_x : pstate.wheel_y;
      }
      vx_push_int(L, v);
      return 1;
    }
    case 80: case 81: case 82: case 83: case 84: case 85:
    case 90: case 91: case 92: case 93: case 94: case 95: {
      vorn_datetime d{};
      vorn_get_datetime(&d, n >= 90);
      int v[6] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
      vx_push_int(L, v[n % 10]);
      return 1;
    }
    case 100: {
      const char* l = get_run_chain_label();
      if (l) lua_pushstring(L, l); else lua_pushnil(L);
      return 1;
    }
    case 101:
      if (pstate.lid[0]) lua_pushstring(L, pstate.lid); else lua_pushnil(L);
      return 1;
    case 104: lua_pushboolean(L, 0); return 1;
    default: vx_push_int(L, 0); return 1;
  }
}

// ---- maths --------------------------------------------------------------------------

static int vx_flr(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_raw(L, (int32_t)((uint32_t)vx_raw_arg(L, 1) & 0xffff0000u));
  return 1;
}

static int vx_ceil(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_raw(L, (int32_t)(((uint32_t)vx_raw_arg(L, 1) + 0xffffu) & 0xffff0000u));
  return 1;
}

static int vx_sgn(lua_State* L) {
  vx_push_raw(L, vx_raw_arg(L, 1) < 0 ? -65536 : 65536);
  return 1;
}

static int vx_abs(lua_State* L) {
  int32_t x = vx_raw_arg(L, 1);
  vx_push_raw(L, x < 0 ? (int32_t)(0u - (uint32_t)x) : x);
  return 1;
}

static int vx_min(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2);
  vx_push_raw(L, a < b ? a : b);
  return 1;
}

static int vx_max(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2);
  vx_push_raw(L, a > b ? a : b);
  return 1;
}

static int vx_mid(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2), c = vx_raw_arg(L, 3);
  int32_t m;
  if ((a <= b && b <= c) || (c <= b && b <= a)) m = b;
  else if ((b <= a && a <= c) || (c <= a && a <= b)) m = a;
  else m = c;
  vx_push_raw(L, m);
  return 1;
}

static int vx_sqrt(lua_State* L) {
  spend_cpu(16);
  vx_push_raw(L, fsqrt(vx_raw_arg(L, 1)));
  return 1;
}

static int vx_sin(lua_State* L) {
  vx_push_raw(L, fsin(vx_raw_arg(L, 1)));
  return 1;
}

static int vx_cos(lua_State* L) {
  vx_push_raw(L, fcos(vx_raw_arg(L, 1)));
  return 1;
}

static int vx_atan2(lua_State* L) {
  vx_push_raw(L, ftan2(vx_raw_arg(L, 1), vx_raw_arg(L, 2)));
  return 1;
}

static int vx_rnd(lua_State* L) {
  spend_cpu(4);
  uint32_t x = lua_gettop(L) == 0 ? 0x10000u : (uint32_t)vx_raw_arg(L, 1);
  vx_push_raw(L, (int32_t)vexa_random(x));
  return 1;
}

static int vx_srand(lua_State* L) {
  vexa_srand((uint32_t)vx_raw_arg(L, 1) & 0x7fffffffu);
  return 0;
}

// ---- bits ---------------------------------------------------------------------------

static void two_arg_refund(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-3);
}

static int vx_band(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) & vx_raw_arg(L, 2));
  return 1;
}

static int vx_bor(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) | vx_raw_arg(L, 2));
  return 1;
}

static int vx_bxor(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) ^ vx_raw_arg(L, 2));
  return 1;
}

static int vx_bnot(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_raw(L, ~vx_raw_arg(L, 1));
  return 1;
}

static int vx_shl(lua_State* L) {
  two_arg_refund(L);
  uint32_t x = (uint32_t)vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  vx_push_raw(L, n > 31 ? 0 : (int32_t)(x << (n & 31)));
  return 1;
}

static int vx_lshr(lua_State* L) {
  two_arg_refund(L);
  uint32_t x = (uint32_t)vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  vx_push_raw(L, n > 31 ? 0 : (int32_t)(x >> (n & 31)));
  return 1;
}

static int vx_shr(lua_State* L) {
  two_arg_refund(L);
  int32_t x = vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  vx_push_raw(L, n >= 32 ? (x < 0 ? -1 : 0) : (x >> (n & 31)));
  return 1;
}

static int vx_rotl(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, (int32_t)vexa_rotl((uint32_t)vx_raw_arg(L, 1), vx_int_arg(L, 2)));
  return 1;
}

static int vx_rotr(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, (int32_t)vexa_rotl((uint32_t)vx_raw_arg(L, 1), 32 - vx_int_arg(L, 2)));
  return 1;
}

// ---- conversions --------------------------------------------------------------------

static int vx_tostr(lua_State* L) {
  int t = lua_type(L, 1);
  if (t == LUA_TSTRING) {
    lua_pushvalue(L, 1);
  } else if (t == LUA_TNUMBER) {
    uint32_t x = (uint32_t)lua_tonumber(L, 1);
    if (vx_bool_arg(L, 2)) {
      char b[32];
      snprintf(b, sizeof b, "0x%04x.%04x", x >> 16, x & 0xffff);
      lua_pushstring(L, b);
    } else {
      lua_pushvalue(L, 1);
      lua_tostring(L, -1);  // the number's decimal text
    }
  } else if (t == LUA_TBOOLEAN) {
    lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
  } else {
    char b[64];
    snprintf(b, sizeof b, "[%s]", lua_typename(L, t));
    lua_pushstring(L, b);
  }
  return 1;
}

static int vx_tonum(lua_State* L) {
  int t = lua_type(L, 1);
  if (t == LUA_TNUMBER) {
    lua_pushvalue(L, 1);
    return 1;
  }
  if (t != LUA_TSTRING) return 0;
  int ok = 0;
  lua_Number n = lua_tonumberx(L, 1, &ok);
  if (!ok) return 0;
  const char* s = lua_tostring(L, 1);
  while (*s == ' ' || *s == '\t') s++;
  if (*s == '-' && n > 0) n = (lua_Number)(0u - (uint32_t)n);
  vx_push_raw(L, n);
  return 1;
}

// ---- memory -------------------------------------------------------------------------

static int vx_peek(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_int(L, vexa_peek(&pstate, pstate.ram_cart, vx_int_arg(L, 1)));
  return 1;
}

static int vx_poke(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-3);
  vexa_poke(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2));
  return 0;
}

static int vx_peek4(lua_State* L) {
  refund_cpu(-2);
  int a = vx_int_arg(L, 1);
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= (uint32_t)vexa_peek(&pstate, pstate.ram_cart, a + i) << (8 * i);
  vx_push_raw(L, (int32_t)v);
  return 1;
}

static int vx_poke4(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-2);
  int a = vx_int_arg(L, 1);
  uint32_t v = (uint32_t)vx_raw_arg(L, 2);
  for (int i = 0; i < 4; i++) vexa_poke(&pstate, pstate.ram_cart, a + i, (int)((v >> (8 * i)) & 255));
  return 0;
}

static int vx_memcpy(lua_State* L) {
  int len = vx_int_arg(L, 3);
  spend_cpu(len + 1);
  vexa_memcpy(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2), len);
  return 0;
}

static int vx_memset(lua_State* L) {
  int len = vx_int_arg(L, 3);
  spend_cpu((len + 1) / 2);
  vexa_memset(&pstate, pstate.ram_cart, vx_int_arg(L, 1), vx_int_arg(L, 2) & 255, len);
  return 0;
}

// ---- buttons (first form; the buttons part fills the arrays) -------------------------

static int vx_btn(lua_State* L) {
  if (lua_gettop(L) == 0) {
    vx_push_int(L, vexa_btn_bits());
    return 1;
  }
  spend_cpu(4);
  int i = vx_int_arg(L, 1), p = vx_int_arg(L, 2);
  if (i < 0) i = 0;
  if (i > 7) i = 7;
  lua_pushboolean(L, p >= 0 && p <= 7 && vexa_btn(i, p));
  return 1;
}

static int vx_btnp(lua_State* L) {
  if (lua_gettop(L) == 0) {
    vx_push_int(L, vexa_btnp_bits());
    return 1;
  }
  spend_cpu(4);
  int i = vx_int_arg(L, 1), p = vx_int_arg(L, 2);
  if (i < 0) i = 0;
  if (i > 7) i = 7;
  lua_pushboolean(L, p >= 0 && p <= 7 && vexa_btnp(i, p));
  return 1;
}

// ---- the table ----------------------------------------------------------------------
// Registration order is the order below. A function of another topic is written as
// `int vx_name(lua_State*)` in console/api_<topic>.cpp, declared in that topic's header and
// included here. The third column says whether the name goes into the tokenizer's list of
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
  init_api_function_names();
  for (const vexa_api_entry* e = vexa_api_table; e->name; e++) {
    lua_pushcclosure(L, e->fn, 0);
    lua_setglobal(L, e->name);
    if (e->recorded) add_api_function_name(e->name);
  }
}
