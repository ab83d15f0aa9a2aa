// Buttons of the script API: btn and btnp.
#include "console/api_system.h"

#include "console/api.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/p_common.h"
#include "vm/lua1_aux.h"

// ---- buttons (first form; the buttons part fills the arrays) -------------------------

int vx_btn(lua_State* L) {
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

int vx_btnp(lua_State* L) {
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
