// Program runner: tabs to program text, compile between header and wrapper, run slices,
// error reports and tracebacks, console printing, run chain.
#include "console/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/api.h"
#include "console/cart.h"
#include "console/disk.h"
#include "console/mem.h"
#include "console/pre.h"
#include "console/token.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/math.h"
#include "engine/ctext.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/text.h"
#include "engine/vorn.h"
#include "engine/video.h"
#include "engine/config.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_object.h"
#include "vm/lua1_parse.h"

lua_State* L0 = nullptr;
char global_str[4096];

// A second thread of L0 for the console's own calls into the state (collections, which may
// run a cart's finalisers, and tracebacks): always idle, so protected calls work on it
// whatever state the program's thread is in.
static lua_State* host = nullptr;
// set while the cart's own program runs; any other script code (finalisers on the host
// thread or while the state closes) gets one frame's budget and is then stopped
static bool cart_resuming = false;
static bool finaliser_overrun = false;
static int32_t finaliser_cycles = 0;

static void arm_finaliser_limit(lua_State* L) {
  finaliser_overrun = false;
  finaliser_cycles = 0;
  if (L) lua_sethook(L, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
}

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

int vexa_exit_status = 0;

static char lua_code_buffer[VEXA_CODE_BUFFER];
static char syntax_error_buffer[1024];
static char* nth_line_buffer = nullptr;

static const char* const short_command[21] = {
    "help", "run",  "cls",          "folder",        "reboot",  "shutdown", "ls",
    "dir",  "mkdir", "cd",          "load",          "save",    "install_demos",
    "install_games", "info", "export", "keyconfig", "browse", "import", "login", "logout"};

struct run_chain_entry {
  char file[256];
  char label[32];
  char param[VEXA_PARAM_LEN];
  int32_t pending;
};
static run_chain_entry* run_chain_item = nullptr;  // 2048 entries, made on first use
static int run_chain_items = 0;
static int32_t saved_camera_x, saved_camera_y;

static void copy_cut(char* dst, const char* src, size_t cap) {
  if (!src) src = "";
  snprintf(dst, cap, "%s", src);
}

// A failed headless run ends the process with status 1.
static void headless_fail() {
  if (pstate.headless) {
    vexa_exit_status = 1;
    vorn_quit = 1;
  }
}

// ---- console printing --------------------------------------------------------------

void vexa_print_col(const char* text, int colour) {
  if (!text) text = "";
  if (pstate.headless && pstate.console_mode == VEXA_MODE_PROMPT) {
    printf("** %s\n", text);
    fflush(stdout);
    return;
  }
  vorn_bitmap* screen = pstate.console_screen;
  if (!screen) return;
  int len = (int)strlen(text);
  int extra = len > 32 ? (len + 31) / 32 - 1 : 0;
  for (int i = 0; i < extra; i++) cursor_cr();
  pstate.cursor_y -= 6 * extra;
  int lines = extra + 1;
  vorn_rectfill(screen, 0, pstate.cursor_y, 127, pstate.cursor_y + 6 * lines - 1, 0);
  cpod* font = vexa_console_font();
  vorn_draw_text_ex(screen, text, font, pstate.cursor_x, pstate.cursor_y,
                    VORN_TEXT_COLOUR | VORN_TEXT_WRAP, (uint32_t)colour);
  pstate.cursor_y += 6 * extra;
  cursor_cr();
}

void vexa_print(const char* text) { vexa_print_col(text, 6); }

void vexa_print_2_col(const char* format, int a, int b, int colour) {
  snprintf(global_str, sizeof global_str, format, a, b);
  vexa_print_col(global_str, colour);
}

void vexa_print_2(const char* format, int a, int b) { vexa_print_2_col(format, a, b, 6); }

// ---- tabs ---------------------------------------------------------------------------

static int last_kept_tab() {
  int n = 0;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    bool nonempty = t && t->text && t->text[0];
    if (nonempty || i == pstate.current_tab_index) n = i + 1;
  }
  return n;
}

void merge_code_from_tabs() {
  vexa_cart* cart = pstate.working_cart;
  if (!cart || !cart->code) return;
  int n = last_kept_tab();
  size_t pos = 0;
  const size_t cap = VEXA_CODE_SIZE - 1;
  cart->code[0] = 0;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    const char* s = (t && t->text) ? t->text : "";
    size_t l = strlen(s);
    if (pos + l > cap) l = cap - pos;
    memcpy(cart->code + pos, s, l);
    pos += l;
    if (i < n - 1) {
      const char* sep = "\n-->8\n";
      size_t sl = strlen(sep);
      if (pos + sl > cap) sl = cap - pos;
      memcpy(cart->code + pos, sep, sl);
      pos += sl;
    }
  }
  cart->code[pos] = 0;
}

void split_code_to_tabs() {
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    if (t && t->text) {
      t->text[0] = 0;
      t->cursor = t->sel_start = t->sel_end = 0;
      t->scroll_x = t->scroll_y = 0;
    }
  }
  vexa_cart* cart = pstate.working_cart;
  if (!cart || !cart->code) return;
  const char* p = cart->code;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    // the last tab keeps the whole rest, separators and all, so no code is lost
    const char* sep = i < VEXA_CODE_TABS - 1 ? strstr(p, "\n-->8\n") : nullptr;
    size_t l = sep ? (size_t)(sep - p) : strlen(p);
    ctext* t = pstate.code_tab[i];
    if (t && t->text) {
      if ((int)l > t->capacity) l = (size_t)t->capacity;
      memcpy(t->text, p, l);
      t->text[l] = 0;
    }
    if (!sep) break;
    p = sep + 6;
  }
}

static int count_lines(const char* s) {
  int n = 1;
  for (; *s; s++)
    if (*s == '\n') n++;
  return n;
}

// Lines of each code tab plus its separator line.
static void tab_spans(int* span) {
  for (int t = 0; t < VEXA_CODE_TABS; t++) {
    ctext* f = pstate.code_tab[t];
    span[t] = count_lines((f && f->text) ? f->text : "") + 1;
  }
}

static int line_in_spans(const int* span, int line, int* tab_out) {
  int l = line - 2;
  for (int t = 0; t < VEXA_CODE_TABS; t++) {
    if (l <= span[t]) {
      if (tab_out) *tab_out = t;
      return l;
    }
    l -= span[t];
  }
  if (tab_out) *tab_out = 0;
  return 0;
}

int find_tab_line(int line, int* tab_out) {
  int span[VEXA_CODE_TABS];
  tab_spans(span);
  return line_in_spans(span, line, tab_out);
}

// The running program as it was compiled: load() may replace the working cart and its
// tabs while the program goes on, and its errors still name its own lines.
static char* running_text = nullptr;
static int running_span[VEXA_CODE_TABS];
static int running_lines = 0;

static void keep_running_program(const char* text) {
  free(running_text);
  running_text = strdup(text);
  running_lines = count_lines(text);
  tab_spans(running_span);
}

static int running_tab_line(int line, int* tab_out) {
  return line_in_spans(running_span, line, tab_out);
}

const char* get_nth_line(const char* text, int n) {
  free(nth_line_buffer);
  nth_line_buffer = nullptr;
  if (!text) {
    nth_line_buffer = strdup("");
    return nth_line_buffer;
  }
  const char* p = text;
  if (!*p || n < 1) {
    nth_line_buffer = strdup("<eof>");
    return nth_line_buffer;
  }
  for (int i = 1; i < n; i++) {
    p = strchr(p, '\n');
    if (!p) {
      nth_line_buffer = strdup("<eof>");
      return nth_line_buffer;
    }
    p++;
  }
  const char* e = strchr(p, '\n');
  size_t l = e ? (size_t)(e - p) : strlen(p);
  nth_line_buffer = (char*)malloc(l + 1);
  memcpy(nth_line_buffer, p, l);
  nth_line_buffer[l] = 0;
  return nth_line_buffer;
}

void vexa_assert_message(const char* text) {
  if (!text) {
    pstate.assert_text[0] = 0;
    return;
  }
  snprintf(pstate.assert_text, 255, "%s", text);
}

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

// ---- script states ------------------------------------------------------------------

static void soft_yield_on_pressure() {
  if (L0) lua_vexa_soft_yield(L0);
}

static void install_vm_hooks() {
  lua1_assert_message_hook = vexa_assert_message;
  vexa_set_tab_line_mapping(find_tab_line);
  vexa_alloc_pressure_hook = soft_yield_on_pressure;
}

static int report_panic(lua_State* L) {
  const char* m = lua_tostring(L, -1);
  printf("** script state failed: %s\n", m ? m : "");
  fflush(stdout);
  return 0;
}

void start_lua_machine() {
  install_vm_hooks();
  host = nullptr;
  L0 = lua_newstate(vexa_lua_alloc, &pstate);
  if (!L0) return;
  lua_atpanic(L0, report_panic);
  add_c_functions(L0);
  host = lua_newthread(L0);
  lua_setfield(L0, LUA_REGISTRYINDEX, "vexa_host");
  // finalisers run on the host thread under the same budget (an endless one errors out)
  lua_sethook(host, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
}

void reset_lua_machine() {
  if (L0) {
    arm_finaliser_limit(L0);
    lua_close(L0);
  }
  finaliser_overrun = false;
  L0 = nullptr;
  host = nullptr;
  start_lua_machine();
}

static int gc_call(lua_State* L) {
  int what = (int)lua_tonumber(L, 1);
  lua_pushboolean(L, lua_gc(L, what, 0));
  return 1;
}

// lua_gc(what) on the host thread inside a protected call; errors of finalisers are dropped.
static int host_gc(int what) {
  if (!host) return 0;
  arm_finaliser_limit(host);
  lua_settop(host, 0);
  lua_pushcclosure(host, gc_call, 0);
  lua_pushnumber(host, what);
  int r = 0;
  if (lua_pcall(host, 1, 1, 0) == LUA_OK) r = lua_toboolean(host, -1);
  lua_settop(host, 0);
  return r;
}

static int fullgc_call(lua_State* L) {
  luaC_fullgc(L, 1);
  return 0;
}

static void host_emergency_gc() {
  if (!host) return;
  arm_finaliser_limit(host);
  lua_settop(host, 0);
  lua_pushcclosure(host, fullgc_call, 0);
  lua_pcall(host, 0, 0, 0);
  lua_settop(host, 0);
}

void reset_runtime_state() {
  int32_t cy = pstate.cursor_y;
  for (int a = 0x5f00; a < 0x5f80; a++) vexa_poke(&pstate, pstate.ram_cart, a, 0);
  pstate.cursor_y = cy;
  pstate.cursor_x = 0;
  pstate.pen_colour = 6;
  vexa_reset_draw_state();
  pstate.screen_mode = 0;
  for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
  if (pstate.console_screen) vorn_reset_clip(pstate.console_screen);
  vexa_gpio_open();
  pstate.assert_text[0] = 0;
  pstate.fps_penalty = 0;
  pstate.fps_penalty_time = 0;
  pstate.program_frame_counter = 0;
  pstate.key_queue_count = 0;
}

// ---- stopping -----------------------------------------------------------------------

void suspend_program() {
  if (pstate.glitch_state > 0) return;
  if (pstate.running_cart) {
    vexa_stop_all_audio();
    pstate.program_paused = 0;
    vorn_atomic_store(vorn_state.audio_hold, 0);
    vexa_save_cdata();
    if (vexa_peek(&pstate, pstate.ram_cart, 0x5f2e) != 1)
      for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
    if (vexa_peek(&pstate, pstate.ram_cart, 0x5f44) == 0)
      for (int i = 0; i < 4; i++) vexa_poke(&pstate, pstate.ram_cart, 0x5f40 + i, 0);
  }
  pstate.console_mode = VEXA_MODE_PROMPT;
  pstate.frame_in_progress = 0;
  vexa_get_camera(&saved_camera_x, &saved_camera_y);
  vexa_set_camera(0, 0);
  if (pstate.console_screen) vorn_reset_clip(pstate.console_screen);
  pstate.cursor_x = 0;
  if (pstate.cursor_y < 0) pstate.cursor_y = 0;
  if (pstate.cursor_y > 120) pstate.cursor_y = 120;
  pstate.key_queue_count = 0;
  // a headless run ends with its program, unless a request it made (run again, report an
  // error) is still to be served; serving the error report ends it then
  int p = pstate.pending_command;
  if (pstate.headless && p != VEXA_CMD_RUN && p != VEXA_CMD_STOP_RESET_ERROR) vorn_quit = 1;
}

// ---- error reports ------------------------------------------------------------------

static void move_editor_cursor(int line, int tab) {
  if (tab < 0 || tab >= VEXA_CODE_TABS) return;
  ctext* t = pstate.code_tab[tab];
  set_code_tab(tab);
  if (!t || !t->text || line < 1) return;
  t->cursor = ctext_get_pos_for_line_number(t->text, line - 1);
  t->sel_start = t->sel_end = t->cursor;
  ctext_bound_scrolling_to_cursor(t, 52);
}

static void report_syntax_error(const char* text, int command) {
  const char* source_line = nullptr;
  if (!command) {
    int tab = 0;
    int l = find_tab_line(vexa_last_line_number, &tab);
    bool reached = vexa_last_line_number - 2 >= 1 && l > 0;
    if (!reached) {
      vexa_print_col("syntax error", 14);
    } else {
      move_editor_cursor(l, tab);
      vexa_print_2_col("syntax error line %d (tab %d)", l, tab, 14);
      source_line = get_nth_line(text, vexa_last_line_number - 2);
      vexa_print_col(source_line, 7);
    }
  } else {
    vexa_print_col("syntax error", 14);
  }
  const char* msg = L0 ? lua_tostring(L0, -1) : nullptr;
  if (!msg) msg = "";
  if (strstr(msg, "_end_of_program")) return;
  const char* close = strstr(msg, "to close '");
  if (close) {
    int line = 0, tab = 0;
    const char* at = strstr(msg, "at line ");
    if (at) sscanf(at + 8, "%d (tab %d)", &line, &tab);
    char token[64];
    const char* t0 = close + 10;
    const char* t1 = strchr(t0, '\'');
    size_t tl = t1 ? (size_t)(t1 - t0) : strlen(t0);
    if (tl > sizeof token - 1) tl = sizeof token - 1;
    memcpy(token, t0, tl);
    token[tl] = 0;
    char out[256];
    if (!command)
      snprintf(out, sizeof out, "unclosed %s at line %d (tab %d)\n", token, line, tab);
    else
      snprintf(out, sizeof out, "unclosed %s", token);
    vexa_print_col(out, 6);
    if (line > 0) move_editor_cursor(line, tab);
    return;
  }
  const char* colon = strrchr(msg, ':');
  const char* cut = msg;
  if (colon) cut = strlen(colon) >= 3 ? colon + 2 : "";
  snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "%s", cut);
  if (!strcmp(syntax_error_buffer, "unexpected symbol near 'end'") &&
      !(source_line && strstr(source_line, "end")))
    vexa_print_col("unexpected end of line", 6);
  else
    vexa_print_col(syntax_error_buffer, 6);
}

static void print_traceback() {
  if (!L0 || !host) return;
  // the traceback of the program's thread, built on the host thread
  lua_settop(host, 0);
  lua_pushcclosure(host, db_traceback, 0);
  lua_pushthread(L0);
  lua_xmove(L0, host, 1);
  if (lua_pcall(host, 1, 1, 0) != LUA_OK) {
    lua_settop(host, 0);
    return;
  }
  const char* tb = lua_tostring(host, -1);
  if (!tb) {
    lua_settop(host, 0);
    return;
  }
  char* copy = strdup(tb);
  lua_settop(host, 0);
  char* p = copy;
  for (int n = 0; n < 10 && p && *p; n++) {
    char* e = strchr(p, '\n');
    if (e) *e = 0;
    char line[512];
    snprintf(line, sizeof line, "%s", p);
    p = e ? e + 1 : nullptr;
    if (strstr(line, "stack traceback") || strstr(line, "'_mainloop")) continue;
    const char* c = strchr(line, ':');
    if (!c) continue;
    int at = atoi(c + 1);
    if (at <= 0) continue;
    // lines past the program are the main-loop wrapper's
    if (at > 2 + running_lines) continue;
    int tab = 0;
    int l = running_tab_line(at, &tab);
    const char* fn = strstr(line, "in function '");
    char out[600];
    if (fn) {
      fn += 13;
      const char* q = strchr(fn, '\'');
      int fl = q ? (int)(q - fn) : (int)strlen(fn);
      snprintf(out, sizeof out, "in %.*s line %d (tab %d)", fl, fn, l, tab);
      vexa_print_col(out, 13);
    } else if (strstr(line, "in main chunk")) {
      snprintf(out, sizeof out, "at line %d (tab %d)", l, tab);
      vexa_print_col(out, 13);
    }
  }
  free(copy);
}

static void report_runtime_error() {
  if (!pstate.running_cart) {
    vexa_print_col("runtime error", 14);
  } else if (vexa_runtime_line > 2) {
    const char* src = get_nth_line(running_text ? running_text : "", vexa_runtime_line - 2);
    int tab = 0;
    int l = running_tab_line(vexa_runtime_line, &tab);
    vexa_print_2_col("runtime error line %d tab %d", l, tab, 14);
    if (src) vexa_print_col(src, 7);
    if (l > 0) move_editor_cursor(l, tab);
  }
  const char* m = L0 ? lua_tostring(L0, -1) : nullptr;
  static char work[4192];
  snprintf(work, sizeof work, "%s", m ? m : "");
  if (strstr(work, "-- vexa header")) {
    if (strstr(work, "assertion failed")) {
      vexa_print_col("assertion failed", 6);
      if (pstate.assert_text[0]) vexa_print_col(pstate.assert_text, 7);
    }
  } else if (strcmp(work, "not enough memory") != 0) {
    vexa_print_col(work, 6);
  }
  if (pstate.assert_text[0]) vexa_print_col(pstate.assert_text, 6);
  if (pstate.alloc_failed) {
    pstate.alloc_failed = 0;
  } else if (pstate.running_cart) {
    print_traceback();
  }
}

// ---- running ------------------------------------------------------------------------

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
  if (!L0) start_lua_machine();
  if (!L0) {
    vexa_print_col("out of memory", 6);
    headless_fail();
    return 1;
  }
  lua_reset_call_state_vexa(L0);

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
  snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s%s%s", program_header,
           compat ? " nd=0 " : "", work);

  // command shortcuts
  for (int i = 0; i < 21; i++) {
    const char* name = short_command[i];
    size_t nl = strlen(name);
    if (!strcmp(text, name)) {
      snprintf(lua_code_buffer, sizeof lua_code_buffer, "%s()", name);
    } else if (strlen(text) >= nl + 2 && !strncmp(text, name, nl) && text[nl] == ' ' &&
               text[nl + 1] != '"') {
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
  int st = luaL_loadstring(L0, lua_code_buffer);
  pstate.compiling = 0;
  pstate.code_charge = charge;
  if (st == LUA_OK) {
    lua_setglobal(L0, "_vx_program");
    vexa_block_buttons();
    if (pstate.pending_command == VEXA_CMD_RUN) reset_runtime_state();
    pstate.running_cart = command ? 0 : 1;
    pstate.console_mode = VEXA_MODE_RUNNING;
    return 0;
  }
  pstate.pen_colour = 6;
  report_syntax_error(text, command);
  lua_settop(L0, 0);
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

static void out_of_memory() {
  reset_lua_machine();
  suspend_program();
  vexa_print_col("out of memory", 6);
  headless_fail();
}

static int32_t memory_used() { return pstate.charged_bytes + pstate.code_charge; }

void run_slice() {
  for (int pass = 0; pass < 1024; pass++) {
    if (!L0) return;
    pstate.memory_pressure = 0;
    lua_gc(L0, LUA_GCRESTART, 0);
    int running = lua_gc(L0, LUA_GCISRUNNING, 0);
    if (running) host_gc(LUA_GCCOLLECT);
    if (running && memory_used() > VEXA_MEMORY_PRESSURE) {
      host_gc(LUA_GCCOLLECT);
      if (memory_used() > VEXA_MEMORY_PRESSURE) {
        int32_t before = pstate.charged_bytes;
        if (lua_gc(L0, LUA_GCISRUNNING, 0)) host_emergency_gc();
        vorn_debugf("gc hard collect: %d -> %d\n", before, memory_used());
        if (memory_used() > VEXA_MEMORY_PRESSURE) {
          out_of_memory();
          return;
        }
      }
    }
    lua_gc(L0, LUA_GCSTOP, 0);
    if (pstate.console_mode != VEXA_MODE_RUNNING || pstate.editor_view != 0) return;

    if (lua_status(L0) == LUA_OK) {
      // raw read: a cart's metatable on the globals must not run here
      lua_pushglobaltable(L0);
      lua_pushstring(L0, "_vx_program");
      lua_rawget(L0, -2);
      lua_remove(L0, -2);
    }
    pstate.carried_cycles = 0;
    lua_sethook(L0, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
    finaliser_overrun = false;
    cart_resuming = true;
    int st = lua_resume(L0, nullptr, 0);
    cart_resuming = false;
    if (st == LUA_OK) {
      if (pstate.glitch_state <= 0) suspend_program();
    } else if (st == LUA_YIELD) {
      lua_settop(L0, 0);
    } else if (pstate.glitch_state <= 0) {
      suspend_program();
      report_runtime_error();
      headless_fail();
    }
    if (pstate.cdata_dirty && vorn_get_time() - pstate.last_cdata_save > 1000) {
      vexa_save_cdata();
      pstate.last_cdata_save = vorn_get_time();
    }
    if (!pstate.memory_pressure || pstate.pending_command == VEXA_CMD_RESET_VM || vorn_signal_pending)
      return;
  }
}

// ---- run chain ----------------------------------------------------------------------

void add_run_chain_item(const char* file, const char* label, int pending) {
  printf("run chain items: %d\n", run_chain_items);
  fflush(stdout);
  if (run_chain_items >= 2047) return;
  if (!run_chain_item) run_chain_item = (run_chain_entry*)calloc(2048, sizeof(run_chain_entry));
  if (!run_chain_item) return;
  printf("^add_run_chain_item %s %s %d\n", file ? file : "", label ? label : "", pending);
  fflush(stdout);
  run_chain_entry* e = &run_chain_item[run_chain_items++];
  copy_cut(e->file, file, sizeof e->file);
  copy_cut(e->label, label, sizeof e->label);
  copy_cut(e->param, pstate.param, sizeof e->param);
  e->pending = pending;
}

void reset_run_chain() { run_chain_items = 0; }
void pop_run_chain() {
  if (run_chain_items > 0) run_chain_items--;
}
static run_chain_entry* run_chain_top() {
  return run_chain_items > 0 ? &run_chain_item[run_chain_items - 1] : nullptr;
}
const char* get_run_chain_label() { return run_chain_top() ? run_chain_top()->label : nullptr; }
const char* get_run_chain_filename() { return run_chain_top() ? run_chain_top()->file : nullptr; }
const char* get_run_chain_param_str() { return run_chain_top() ? run_chain_top()->param : nullptr; }
void run_chain_cancel_pending() {
  if (run_chain_top() && run_chain_top()->pending) pop_run_chain();
}
void run_chain_confirm_pending() {
  if (run_chain_top()) run_chain_top()->pending = 0;
}

void follow_current_breadcrumb() {
  run_chain_entry* e = run_chain_top();
  printf("follow_current_breadcrumb: %s\n", e ? e->file : "");
  fflush(stdout);
  if (!e) return;
  load_working_cart(e->file);
  pstate.pending_command = VEXA_CMD_RUN;
  copy_cut(pstate.next_param, e->param, sizeof pstate.next_param);
  pop_run_chain();
  pstate.freeze_countdown = 20;
  app.pause_menu_open = 0;
}

// ---- CPU budget ---------------------------------------------------------------------

static int32_t frame_budget() {
  int r = pstate.fps_now < 1 ? 1 : pstate.fps_now;
  return cpu_budget::cycles_per_second / r;
}

void instruction_limiter(lua_State* L, lua_Debug* ar) {
  if (!cart_resuming) {
    // a finaliser: it cannot yield, so once over budget every instruction raises until it
    // has unwound (a pcall inside it cannot keep it alive)
    if (finaliser_overrun) luaL_error(L, "finaliser ran too long");
    finaliser_cycles += cpu_budget::hook_count;
    if (finaliser_cycles >= frame_budget()) {
      finaliser_overrun = true;
      lua_sethook(L, instruction_limiter, LUA_MASKCOUNT, 1);
      luaL_error(L, "finaliser ran too long");
    }
    return;
  }
  pstate.frame_cycles += cpu_budget::hook_count;
  pstate.cycles_since_yield += cpu_budget::hook_count;
  // a signal to end the run: back to the main loop, whose pump shuts down
  if (vorn_signal_pending) {
    lua_yield(L, 0);
    return;
  }
  if (pstate.cycles_since_yield >= frame_budget()) {
    pstate.cycles_since_yield = 0;
    lua_yield(L, 0);
  }
}

static int32_t charge(int32_t n, bool api) {
  if (!L0) return n;
  if (api && n > 0) app.api_frame_cycles += n;
  pstate.frame_cycles += n;
  pstate.cycles_since_yield += n;
  pstate.carried_cycles += n;
  int32_t k = pstate.carried_cycles / 1024;
  if (k >= 1) {
    pstate.carried_cycles -= k * 1024;
    return lua_spend_cpu(L0, k);
  }
  return n;
}

int32_t spend_cpu(int32_t n) {
  if (n < 1) n = 1;
  return charge(n, true);
}

void refund_cpu(int32_t n) { charge(n, true); }

void spend_cpu_0(int32_t n, int flag) {
  if (flag && n < 0) return;
  charge(n, true);
}

int32_t cycles_2_frame_capacity(int32_t cycles) {
  int t = pstate.fps_target < 1 ? 1 : pstate.fps_target;
  return (int32_t)(((int64_t)cycles * 65536) / (cpu_budget::cycles_per_second / t));
}

void update_frame_rate() {
  memmove(pstate.fps_history, pstate.fps_history + 1, sizeof(int32_t) * 29);
  pstate.fps_history[29] = vorn_get_fps();
  int sum = 0, n = 0;
  for (int i = 0; i < 30; i++)
    if (pstate.fps_history[i]) {
      sum += pstate.fps_history[i];
      n++;
    }
  int average = sum / (n ? n : 1);
  int32_t capacity;
  if (pstate.mark_cycles[2] > pstate.mark_cycles[0]) {
    int32_t c = cycles_2_frame_capacity(pstate.mark_cycles[2] - pstate.mark_cycles[0]);
    pstate.capacity_prev = pstate.capacity_last;
    pstate.capacity_last = c;
    capacity = c;
    if (pstate.capacity_prev && pstate.capacity_prev > capacity) capacity = pstate.capacity_prev;
  } else {
    capacity = 16 << 16;
  }
  int frame_time;
  // marks in the same millisecond: the frame took no measurable time
  if (pstate.mark_time[2] >= pstate.mark_time[0]) {
    int sleep = vorn_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
    frame_time = (pstate.mark_time[2] - pstate.mark_time[0]) +
                 (app.draw_time > 0 ? app.draw_time : 0) + pstate.fps_penalty + sleep;
  } else {
    frame_time = 1000;
  }
  if (app.host_framerate_control == 0) {
    average = 10000;
    frame_time = 0;
  }
  if (app.frame_overrun && pstate.fps_now == pstate.fps_target) {
    app.frame_overrun = 0;
    pstate.fps_now = pstate.fps_target / 2;
    return;
  }
  app.frame_overrun = 0;
  int32_t now = vorn_get_time();
  if (pstate.fps_now == 60 && average <= 57 && pstate.fps_target == 60) {
    pstate.fps_now = 30;
    if (vorn_is_app_active() && now - pstate.fps_penalty_time <= 199 && pstate.fps_penalty < 10)
      pstate.fps_penalty++;
    pstate.fps_penalty_time = now;
    return;
  }
  if (pstate.fps_now < pstate.fps_target && average >= pstate.fps_target - 2 &&
      capacity <= 0xF7FF && (pstate.fps_target == 30 || frame_time <= 16))
    pstate.fps_now = pstate.fps_target;
}
