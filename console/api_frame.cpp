// Frame control of the script API: flip, time, yields and the main-loop wrapper's calls.
#include "console/api_system.h"

#include "console/api.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"

// Ends and times a script's frames. flip refreshes the pause menu, zeroes the cycle counts,
// samples the buttons and yields the coroutine. The other calls mostly store run settings in
// pstate. In this file the counter behind time advances in update_buttons, not in flip.
int vx_printh(lua_State* L) { return 0; }

int vx_time(lua_State* L) {
  // A 16.16 count of seconds at a fixed 30 steps: frame 45 gives 98304, or 1.5. The product needs
  // 64 bits from frame 32768 on.
  vx_push_raw(L, (int32_t)(((int64_t)pstate.program_frame_counter * 65536) / 30));
  return 1;
}

int vx_flip(lua_State* L) {
  update_paused_menu();
  pstate.frame_cycles = 0;
  app.api_frame_cycles = 0;
  pstate.cycles_since_yield = 0;
  vexa_read_buttons();
  pstate.frame_in_progress = 0;
  return lua_yield(L, 0);
}

int vx_holdframe(lua_State* L) {
  pstate.frame_in_progress = 1;
  return 0;
}

int vx_yield(lua_State* L) { return lua_yield(L, 0); }

int vx_update_buttons(lua_State* L) {
  pstate.program_frame_counter++;
  vexa_update_buttons();
  return 0;
}

int vx_update_framerate(lua_State* L) {
  update_frame_rate();
  return 0;
}

int vx_set_mainloop_exists(lua_State* L) {
  pstate.mainloop_kind = vx_int_arg(L, 1);
  return 0;
}

int vx_set_fps(lua_State* L) {
  pstate.fps_now = pstate.fps_target = vx_int_arg(L, 1);
  return 0;
}

int vx_mark_cpu(lua_State* L) {
  int i = vx_int_arg(L, 1);
  // An index outside 0..2 goes to the nearest slot, so 7 records into slot 2.
  if (i < 0) i = 0;
  if (i > 2) i = 2;
  pstate.mark_cycles[i] = pstate.frame_cycles;
  pstate.mark_time[i] = vorn_get_time();
  return 0;
}

int vx_set_paused(lua_State* L) {
  int n = vx_int_arg(L, 1);
  pstate.program_paused = n;
  vorn_atomic_store(vorn_state.audio_hold, n);
  return 0;
}
