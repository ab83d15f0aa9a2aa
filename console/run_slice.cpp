// Running a program one slice per console frame, with the memory checks around it.
#include "console/run.h"

#include "console/vexa_hooks.h"
#include "console/run_shared.h"
#include "console/vexa.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// Resumes the cart's thread for one slice, after collecting garbage and checking the memory limit.
// The instruction hook yields the thread when its budget is spent; a finished or failed program is
// suspended unless glitch_state is above 0. Another pass follows only under memory pressure, up to
// 1024 in all.
static void out_of_memory() {
  reset_lua_machine();
  suspend_program();
  vexa_print_col("out of memory", 6);
  headless_fail();
}

static int32_t memory_used() { return pstate.charged_bytes + pstate.code_charge; }

void run_slice() {
  for (int pass = 0; pass < 1024; pass++) {
    if (!vexa_runner.L0) return;
    pstate.memory_pressure = 0;
    lua_gc(vexa_runner.L0, LUA_GCRESTART, 0);
    int running = lua_gc(vexa_runner.L0, LUA_GCISRUNNING, 0);
    if (running) host_gc(LUA_GCCOLLECT);
    if (running && memory_used() > VEXA_MEMORY_PRESSURE) {
      // Objects whose finalisers ran in the first collection can only be freed by a further one.
      host_gc(LUA_GCCOLLECT);
      if (memory_used() > VEXA_MEMORY_PRESSURE) {
        int32_t before = pstate.charged_bytes;
        if (lua_gc(vexa_runner.L0, LUA_GCISRUNNING, 0)) host_emergency_gc();
        vorn_debugf("gc hard collect: %d -> %d\n", before, memory_used());
        if (memory_used() > VEXA_MEMORY_PRESSURE) {
          out_of_memory();
          return;
        }
      }
    }
    lua_gc(vexa_runner.L0, LUA_GCSTOP, 0);
    if (pstate.console_mode != VEXA_MODE_RUNNING || pstate.editor_view != 0) return;

    // LUA_OK means the thread is not suspended in a yield, so the program function has to be
    // pushed; a yielded thread goes on where it stopped.
    if (lua_status(vexa_runner.L0) == LUA_OK) {
      // raw read: a cart's metatable on the globals must not run here
      lua_pushglobaltable(vexa_runner.L0);
      lua_pushstring(vexa_runner.L0, "_vx_program");
      lua_rawget(vexa_runner.L0, -2);
      lua_remove(vexa_runner.L0, -2);
    }
    pstate.carried_cycles = 0;
    // Also puts back the normal count if a finaliser over budget left this thread's hook firing on
    // every instruction.
    lua_sethook(vexa_runner.L0, instruction_limiter, LUA_MASKCOUNT, cpu_budget::hook_count);
    vexa_runner.finaliser_overrun = false;
    // Makes instruction_limiter yield at the budget; when false it treats the running code as a
    // finaliser and raises instead.
    vexa_runner.cart_resuming = true;
    int st = lua_resume(vexa_runner.L0, nullptr, 0);
    vexa_runner.cart_resuming = false;
    vexa_slice_over = 0;
    if (st == LUA_OK) {
      if (pstate.glitch_state <= 0) suspend_program();
    } else if (st == LUA_YIELD) {
      lua_settop(vexa_runner.L0, 0);
    } else if (pstate.glitch_state <= 0) {
      suspend_program();
      report_runtime_error();
      headless_fail();
    }
    if (pstate.cdata_dirty && vorn_get_time() - pstate.last_cdata_save > 1000) {
      vexa_save_cdata();
      pstate.last_cdata_save = vorn_get_time();
    }
    if (!pstate.memory_pressure || pstate.pending_command == VEXA_CMD_RESET_VM || vorn_signal_pending) return;
  }
}
