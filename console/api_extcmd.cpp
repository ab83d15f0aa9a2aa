// extcmd of the script API: pause menu, reset and going back along the run chain.
#include "console/api_system.h"

#include <cstring>

#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_pause.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "vm/lua1_aux.h"

int vx_extcmd(lua_State* L) {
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
    if (pstate.glitch_state == 0 && now - quick_load_timer.last_time > 500) {  // ctrl+R's timer
      pstate.glitch_state = 1;
      quick_load_timer.last_time = now;
    }
  } else if (!strcmp(c, "breadcrumb") || !strcmp(c, "go_back")) {
    if (get_run_chain_filename()) {
      follow_current_breadcrumb();
      return lua_yield(L, 0);
    }
  }
  return 0;
}
