// Compiling a program: header, preprocessed text and main-loop wrapper, command
// shortcuts, and starting a cart.
#include "console/run.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/cart.h"
#include "console/disk.h"
#include "console/mem.h"
#include "console/pre.h"
#include "console/run_shared.h"
#include "console/token.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/math.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"

const char* const program_header =
    "-- vexa header\n"
    "_pausemenu={} "
    "function menuitem(i,l,f) if i==nil or i<1 or i>5 then return end "
    "_pausemenu[i]={label=l,callback=f} _menuitem(i,l) end "
    "function all(c) if c==nil or #c==0 then return function() end end "
    "local i,v=1,nil "
    "return function() if c[i]==v then i=i+1 end "
    "while c[i]==nil and i<=#c do i=i+1 end v=c[i] return v end end "
    "function foreach(c,f) for v in all(c) do f(v) end end "
    "function count(c) local n=0 for i=1,#c do if c[i]~=nil then n=n+1 end end return n end "
    "function add(c,v) if c==nil then return end c[#c+1]=v return v end "
    "function del(c,v) if c==nil or #c<1 then return end local n=#c "
    "for j=1,n do if c[j]==v then for k=j,n-1 do c[k]=c[k+1] end c[n]=nil return end end end "
    "function loadzzz(a) if _load(a) then return true end return false end "
    "\x8b=0 \x91=1 \x94=2 \x83=3 \x8e=4 \x97=5 \x8f=6\n";

const char* const mainloop_wrapper =
    "\n_end_of_program=1 "
    "if _init then _init() end "
    "_set_mainloop_exists(0) if _mainloop then _set_mainloop_exists(1) end "
    "if _update60 then _set_fps(60) _update=nil else _set_fps(30) end "
    "if not _mainloop and (_draw or _update or _update60) then "
    "_set_mainloop_exists(2) "
    "function _mainloop() while true do "
    "_update_buttons() _startframe() "
    "local r=stat(7) "
    "if r==60 then _mark_cpu(0) _update60() "
    "elseif r==30 and _update60 then _update60() _update_buttons() _mark_cpu(0) _update60() "
    "elseif r==30 and _update then _mark_cpu(0) _update() "
    "elseif r==15 and _update then _update() _update_buttons() _mark_cpu(0) _update() end "
    "_mark_cpu(1) if _draw then _draw() end _mark_cpu(2) flip() _update_framerate() "
    "for i=1,5 do if _get_menu_item_selected(i) then _pausemenu[i].callback() end end "
    "end end end "
    "if _mainloop then _mainloop() end\n";

const char* const command_tail = "\n _end_of_program = 1 \n";

static char lua_code_buffer[VEXA_CODE_BUFFER];

static const char* const short_command[21] = {
    "help", "run",    "cls",       "folder", "reboot", "shutdown",      "ls",
    "dir",  "mkdir",  "cd",        "load",   "save",   "install_demos", "install_games",
    "info", "export", "keyconfig", "browse", "import", "login",         "logout"};

const char* get_lid_from_filename(const char* path) {
  static char lid[1024];
  lid[0] = 0;
  if (!path) return lid;
  const char* end = strstr(path, ".vx");
  if (!end) end = path + strlen(path);
  const char* b = end;
  while (b > path) {
    char c = b[-1];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      b--;
    else
      break;
  }
  size_t l = (size_t)(end - b);
  if (l > sizeof lid - 1) l = sizeof lid - 1;
  memcpy(lid, b, l);
  lid[l] = 0;
  return lid;
}

int run_program(const char* text, int command) {
  pstate.mainloop_kind = VEXA_MAINLOOP_NONE;
  pstate.program_paused = 0;
  vorn_atomic_store(vorn_state.audio_hold, 0);
  if (!pstate.running_cart) vexa_clear_cstore_names();
  if (!text) text = "";
  int tokens = 0;
  if (!command) {
    int len = (int)strlen(text);
    if (len > VEXA_CHAR_LIMIT) {
      vexa_print_col("program exceeds char limit", 6);
      vexa_print_2_col("%d / %d chars\n", len, VEXA_CHAR_LIMIT, 6);
      headless_fail();
      return 1;
    }
    tokens = count_tokens(text);
    if (tokens > VEXA_TOKEN_LIMIT) {
      vexa_print_col("program too large", 6);
      vexa_print_2_col("%d / %d tokens\n", tokens, VEXA_TOKEN_LIMIT, 6);
      headless_fail();
      return 1;
    }
  }
  int32_t charge = command ? 0 : 16 * tokens;
  if (!command) keep_running_program(text);
  if (!vexa_runner.L0) start_lua_machine();
  if (!vexa_runner.L0) {
    vexa_print_col("out of memory", 6);
    headless_fail();
    return 1;
  }
  lua_reset_call_state_vexa(vexa_runner.L0);

  // header, compatibility text, preprocessed program
  static char* work = nullptr;
  const size_t work_size = VEXA_PREPROCESS_SIZE;
  if (!work) work = (char*)malloc(work_size);
  work[0] = 0;
  if (vexa_preprocess(text, work)) {
    // the rewritten text would not fit its buffer
    vexa_print_col("program too large", 6);
    headless_fail();
    return 1;
  }
  work[work_size - 1] = 0;
  const char* tail = command ? command_tail : mainloop_wrapper;
  bool compat = !strcmp(pstate.lid, "19488") || !strcmp(pstate.lid, "10388");
  size_t need = strlen(program_header) + (compat ? 6 : 0) + strlen(work) + strlen(tail) + 1;
  if (need > sizeof lua_code_buffer) {
    vexa_print_col("program too large", 6);
    vexa_print_2_col("%d / %d bytes\n", (int)need, VEXA_CODE_BUFFER, 6);
    headless_fail();
    return 1;
  }
  snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s%s%s", program_header, compat ? " nd=0 " : "", work);

  // command shortcuts
  for (int i = 0; i < 21; i++) {
    const char* name = short_command[i];
    size_t nl = strlen(name);
    if (!strcmp(text, name)) {
      snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s()", name);
    } else if (strlen(text) >= nl + 2 && !strncmp(text, name, nl) && text[nl] == ' ' && text[nl + 1] != '"') {
      snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s(\"%s\")", name, text + nl + 1);
    }
  }
  if (!strcmp(text, "s")) snprintf(lua_code_buffer, sizeof lua_code_buffer, "browse()");
  if (!strcmp(text, "resume")) {
    vexa_block_buttons();
    snprintf(lua_code_buffer, sizeof lua_code_buffer,
             "if (_mainloop) then _mainloop() else print(\"no _mainloop()\") end");
  }
  strncat(lua_code_buffer, tail, sizeof lua_code_buffer - strlen(lua_code_buffer) - 1);

  pstate.compiling = 1;
  int st = luaL_loadstring(vexa_runner.L0, lua_code_buffer);
  pstate.compiling = 0;
  pstate.code_charge = charge;
  if (st == LUA_OK) {
    lua_setglobal(vexa_runner.L0, "_vx_program");
    vexa_block_buttons();
    if (pstate.pending_command == VEXA_CMD_RUN) reset_runtime_state();
    pstate.running_cart = command ? 0 : 1;
    pstate.console_mode = VEXA_MODE_RUNNING;
    return 0;
  }
  pstate.pen_colour = 6;
  report_syntax_error(text, command);
  lua_settop(vexa_runner.L0, 0);
  headless_fail();
  return 1;
}

void run_cart() {
  merge_code_from_tabs();
  copy_cut(pstate.param, pstate.next_param, sizeof pstate.param);
  pstate.next_param[0] = 0;
  pstate.lid[0] = 0;
  pstate.cart_path_below_root[0] = 0;
  pstate.devkit_notice_shown = 0;

  const char* fn = pstate.cart_filename;
  char bbs[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("bbs/", bbs);
  size_t rl = strlen(pstate.root_path);
  if (rl && strstr(fn, pstate.root_path)) {
    copy_cut(pstate.cart_path_below_root, strlen(fn) >= rl ? fn + rl : "",
             sizeof pstate.cart_path_below_root);
  } else if (strstr(fn, bbs)) {
    copy_cut(pstate.lid, get_lid_from_filename(fn), sizeof pstate.lid);
  } else {
    copy_cut(pstate.cart_path_below_root, fn, sizeof pstate.cart_path_below_root);
  }
  pstate.last_stored_filename[0] = 0;

  reset_lua_machine();
  vexa_reload(&pstate, pstate.ram_cart, 0, 0, 0x4300);
  vexa_clear_cdata_id();
  for (int i = 0; i < 6; i++) {
    pstate.menu_label[i][0] = 0;
    pstate.menu_selected[i] = 0;
  }
  vexa_srand((uint32_t)time(nullptr) + (uint32_t)vorn_get_time());
  run_program(pstate.working_cart ? pstate.working_cart->code : "", 0);
  vexa_stop_all_audio();
  for (int i = 0; i < 4; i++) vexa_poke(&pstate, pstate.ram_cart, 0x5f40 + i, 0);
  // a program whose own main chunk loops on flip() never reaches the wrapper's _set_fps:
  // it runs at 30
  pstate.fps_now = 30;
  pstate.fps_target = 30;
  vexa_block_buttons();
}
