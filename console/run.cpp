// Program runner: the console's script state and its host thread, finaliser budget,
// collections on the host thread, runtime state reset and stopping a program.
#include "console/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/api.h"
#include "console/cart.h"
#include "console/mem.h"
#include "console/run_shared.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_object.h"
#include "vm/lua1_parse.h"

// host: always idle, so protected calls work on it whatever state the program's thread is
// in. cart_resuming is set while the cart's own program runs; any other script code
// (finalisers on the host thread or while the state closes) gets one frame's budget and is
// then stopped.
vexa_runner_state vexa_runner;

static void arm_finaliser_limit(lua_State* L) {
  vexa_runner.finaliser_overrun = false;
  vexa_runner.finaliser_cycles = 0;
  if (L) lua_sethook(L, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
}

void vexa_runner_reset() {
  if (vexa_runner.L0) {
    arm_finaliser_limit(vexa_runner.L0);
    lua_close(vexa_runner.L0);
  }
  free(vexa_runner.running_text);
  vexa_runner = vexa_runner_state{};
}

int vexa_exit_status = 0;

static int32_t saved_camera_x, saved_camera_y;

void copy_cut(char* dst, const char* src, size_t cap) {
  if (!src) src = "";
  snprintf(dst, cap, "%s", src);
}

// A failed headless run ends the process with status 1.
void headless_fail() {
  if (pstate.headless) {
    vexa_exit_status = 1;
    vorn_quit = 1;
  }
}

// ---- script states ------------------------------------------------------------------

static void soft_yield_on_pressure() {
  if (vexa_runner.L0) lua_vexa_soft_yield(vexa_runner.L0);
}

static void install_vm_hooks() {
  lua1_assert_message_hook = vexa_assert_message;
  vexa_set_tab_line_mapping(find_tab_line);
  vexa_alloc_pressure_hook = soft_yield_on_pressure;
  vx_set_cycle_hook(spend_cpu);
}

static int report_panic(lua_State* L) {
  const char* m = lua_tostring(L, -1);
  printf("** script state failed: %s\n", m ? m : "");
  fflush(stdout);
  return 0;
}

void start_lua_machine() {
  install_vm_hooks();
  vexa_runner.host = nullptr;
  vexa_runner.L0 = lua_newstate(vexa_lua_alloc, &pstate);
  if (!vexa_runner.L0) return;
  lua_atpanic(vexa_runner.L0, report_panic);
  add_c_functions(vexa_runner.L0);
  vexa_runner.host = lua_newthread(vexa_runner.L0);
  lua_setfield(vexa_runner.L0, LUA_REGISTRYINDEX, "vexa_host");
  // finalisers run on the host thread under the same budget (an endless one errors out)
  lua_sethook(vexa_runner.host, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
}

void reset_lua_machine() {
  if (vexa_runner.L0) {
    arm_finaliser_limit(vexa_runner.L0);
    lua_close(vexa_runner.L0);
  }
  vexa_runner.finaliser_overrun = false;
  vexa_runner.L0 = nullptr;
  vexa_runner.host = nullptr;
  start_lua_machine();
}

static int gc_call(lua_State* L) {
  int what = (int)lua_tonumber(L, 1);
  lua_pushboolean(L, lua_gc(L, what, 0));
  return 1;
}

// lua_gc(what) on the host thread inside a protected call; errors of finalisers are dropped.
int host_gc(int what) {
  if (!vexa_runner.host) return 0;
  arm_finaliser_limit(vexa_runner.host);
  lua_settop(vexa_runner.host, 0);
  lua_pushcclosure(vexa_runner.host, gc_call, 0);
  lua_pushnumber(vexa_runner.host, what);
  int r = 0;
  if (lua_pcall(vexa_runner.host, 1, 1, 0) == LUA_OK) r = lua_toboolean(vexa_runner.host, -1);
  lua_settop(vexa_runner.host, 0);
  return r;
}

static int fullgc_call(lua_State* L) {
  luaC_fullgc(L, 1);
  return 0;
}

void host_emergency_gc() {
  if (!vexa_runner.host) return;
  arm_finaliser_limit(vexa_runner.host);
  lua_settop(vexa_runner.host, 0);
  lua_pushcclosure(vexa_runner.host, fullgc_call, 0);
  lua_pcall(vexa_runner.host, 0, 0, 0);
  lua_settop(vexa_runner.host, 0);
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
