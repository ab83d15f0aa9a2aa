// stat of the script API: memory, CPU, frame rates, devkit input, dates and run facts.
#include "console/api_system.h"

#include "console/api.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/vexa_pause.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"

// Answers a script's stat(n) through one switch in which every case pushes exactly one value, 0
// for numbers it does not list. CPU use is given as a share of a budget derived from the target
// frame rate. Sound queries go to vexa_stat_sound, and keyboard and mouse answers depend on a byte
// the script sets in memory. The count made here places the pause menu's edges, so it has to
// follow the entries the menu really shows.
static int pause_menu_entries() {
  int k = 3;  // continue, reset cart, quit
  for (int i = 1; i <= 5; i++)
    if (pstate.menu_label[i][0]) k++;
  if (get_run_chain_label()) k++;
  return k;
}

// The devkit notice, once per run, for a cart from the online catalogue or the command line.
static void devkit_notice(const char* text) {
  // Keyboard and mouse share this flag, so whichever is read first uses up the run's one notice.
  if (pstate.devkit_notice_shown || (!pstate.lid[0] && !app.auto_load_fn)) return;
  pstate.devkit_notice_shown = 1;
  show_message(text, 2000);
}

// Exactly 1 turns devkit input on; any other value of the byte leaves it off.
static bool devkit_input() { return vexa_peek(&pstate, pstate.ram_cart, 0x5f2d) == 1; }

int vx_stat(lua_State* L) {
  spend_cpu(16);
  int n = lua_isnoneornil(L, 1) ? 2 : vx_int_arg(L, 1);
  // A target below 1 counts as 1, which keeps the budget division from dividing by zero.
  int target = pstate.fps_target < 1 ? 1 : pstate.fps_target;
  int32_t budget = cpu_budget::cycles_per_second / target;
  switch (n) {
    case 0: {
      int64_t used = (int64_t)pstate.charged_bytes + pstate.code_charge;
      if (used > VEXA_MEMORY_PRESSURE) used = VEXA_MEMORY_PRESSURE;
      // Kilobytes in 16.16: 1536 bytes give 98304, or 1.5. The 64-bit value leaves room for the
      // shift.
      vx_push_raw(L, (int32_t)((used << 16) / 1024));
      return 1;
    }
    // 1.0 means the whole frame budget is used; half the budget gives 0x8000, or 0.5.
    case 1: vx_push_raw(L, (int32_t)(((int64_t)pstate.frame_cycles << 16) / budget)); return 1;
    case 2: vx_push_raw(L, (int32_t)(((int64_t)app.api_frame_cycles << 16) / budget)); return 1;
    case 4: lua_pushstring(L, app.clipboard_text ? app.clipboard_text : ""); return 1;
    case 5: vx_push_int(L, 16); return 1;
    case 6: lua_pushstring(L, pstate.param); return 1;
    case 7: vx_push_int(L, pstate.fps_now); return 1;
    case 8: vx_push_int(L, pstate.fps_target); return 1;
    case 9: vx_push_int(L, vorn_get_fps()); return 1;
    case 10: vx_push_int(L, pstate.fps_penalty); return 1;
    case 12: vx_push_int(L, 23); return 1;
    // The two edges move apart by 4 each per entry: 3 entries give 47 here and 80 in case 15, 4
    // entries give 43 and 84.
    case 13: vx_push_int(L, 63 - (8 * pause_menu_entries() + 8) / 2); return 1;
    case 14: vx_push_int(L, 104); return 1;
    case 15: vx_push_int(L, 4 * pause_menu_entries() + 68); return 1;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26: vx_push_int(L, vexa_stat_sound(n)); return 1;
    case 30:
    case 31: {
      bool on = devkit_input();
      if (on) devkit_notice("devkit keyboard enabled");
      if (n == 30) {
        lua_pushboolean(L, on && vexa_key_queue_waiting());
        return 1;
      }
      // Taking a key removes it from the queue, so each call gets the next one. With devkit input
      // off the queue is left untouched.
      int c = on ? vexa_key_queue_take() : -1;
      char t[2] = {(char)c, 0};
      lua_pushstring(L, c < 0 ? "" : t);
      return 1;
    }
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: {
      int v = 0;
      if (devkit_input()) {
        devkit_notice("devkit mouse enabled");
        int m[3] = {0, 0, 0};
        vorn_get_mouse(&m[0], &m[1], &m[2]);
        // 32..34 index the mouse values just read; the wheel values are those that read_buttons
        // stored in pstate.
        v = n <= 34 ? m[n - 32] : n == 35 ? pstate.wheel_x : pstate.wheel_y;
      }
      vx_push_int(L, v);
      return 1;
    }
    case 80:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 90:
    case 91:
    case 92:
    case 93:
    case 94:
    case 95: {
      vorn_datetime d{};
      vorn_get_datetime(&d, n >= 90);
      int v[6] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
      // The last digit picks the field in both ranges: 83 and 93 both take index 3, the hour. The
      // case labels stop at 5, which keeps the index inside the array.
      vx_push_int(L, v[n % 10]);
      return 1;
    }
    case 100: {
      const char* l = get_run_chain_label();
      if (l)
        lua_pushstring(L, l);
      else
        lua_pushnil(L);
      return 1;
    }
    case 101:
      if (pstate.lid[0])
        lua_pushstring(L, pstate.lid);
      else
        lua_pushnil(L);
      return 1;
    case 104: lua_pushboolean(L, 0); return 1;
    default: vx_push_int(L, 0); return 1;
  }
}
