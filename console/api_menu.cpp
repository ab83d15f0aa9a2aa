// Pause-menu items of the script API: labels set by menuitem and the selections it reads.
#include "console/api_system.h"

#include <cstdio>

#include "console/api.h"
#include "console/vexa.h"
#include "vm/lua1_aux.h"

int vx_menuitem_native(lua_State* L) {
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

int vx_get_menu_item_selected(lua_State* L) {
  int i = vx_int_arg(L, 1);
  if (i < 1 || i > 5) return 0;
  lua_pushboolean(L, pstate.menu_selected[i]);
  pstate.menu_selected[i] = 0;
  return 1;
}
