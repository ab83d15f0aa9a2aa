// CPU budget: the instruction count hook, charges by API calls and the adaptive frame rate.
#include "console/run.h"

#include <cstring>

#include "console/run_shared.h"
#include "console/vexa.h"
#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_object.h"

static int32_t frame_budget() {
  int r = pstate.fps_now < 1 ? 1 : pstate.fps_now;
  return cpu_budget::cycles_per_second / r;
}

void instruction_limiter(lua_State* L, lua_Debug* ar) {
  if (!vexa_runner.cart_resuming) {
    // a finaliser: it cannot yield, so once over budget every instruction raises until it
    // has unwound (a pcall inside it cannot keep it alive)
    if (vexa_runner.finaliser_overrun) luaL_error(L, "finaliser ran too long");
    vexa_runner.finaliser_cycles += cpu_budget::hook_count;
    if (vexa_runner.finaliser_cycles >= frame_budget()) {
      vexa_runner.finaliser_overrun = true;
      lua_sethook(L, instruction_limiter, LUA_MASKCOUNT, 1);
      luaL_error(L, "finaliser ran too long");
    }
    return;
  }
  pstate.frame_cycles += cpu_budget::hook_count;
  pstate.cycles_since_yield += cpu_budget::hook_count;
  // a signal to end the run: back to the main loop, whose pump shuts down; a slice that a
  // coresume could not hand on (no yield allowed there) ends in the first thread that can yield
  bool stop = vorn_signal_pending || (vexa_slice_over && L->nny == 0);
  if (!stop && pstate.cycles_since_yield >= frame_budget()) {
    pstate.cycles_since_yield = 0;
    stop = true;
  }
  if (!stop) return;
  // in a coroutine the whole program stops: its resumer yields in turn, up to the program
  if (L != vexa_runner.L0) vexa_slice_over = 1;
  lua_yield(L, 0);
}

static int32_t charge(int32_t n, bool api) {
  if (!vexa_runner.L0) return n;
  if (api && n > 0) app.api_frame_cycles += n;
  pstate.frame_cycles += n;
  pstate.cycles_since_yield += n;
  pstate.carried_cycles += n;
  int32_t k = pstate.carried_cycles / 1024;
  if (k >= 1) {
    pstate.carried_cycles -= k * 1024;
    return lua_spend_cpu(vexa_runner.L0, k);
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
    frame_time = (pstate.mark_time[2] - pstate.mark_time[0]) + (app.draw_time > 0 ? app.draw_time : 0) +
                 pstate.fps_penalty + sleep;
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
  if (pstate.fps_now < pstate.fps_target && average >= pstate.fps_target - 2 && capacity <= 0xF7FF &&
      (pstate.fps_target == 30 || frame_time <= 16))
    pstate.fps_now = pstate.fps_target;
}