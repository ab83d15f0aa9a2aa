// Coroutine library (opened by no cart): create, resume and status are the console globals
// cocreate, coresume and costatus; running, wrap and yield.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

int co_running(lua_State *L) {
  int ismain = lua_pushthread(L);
  lua_pushboolean(L, ismain);
  return 2;
}

int co_wrap_step(lua_State *L) {
  lua_State *co = lua_tothread(L, lua_upvalueindex(1));
  int r = lua1_auxresume(L, co, lua_gettop(L));
  if (r < 0) {
    if (lua_isstring(L, -1)) {
      luaL_where(L, 1);
      lua_insert(L, -2);
      lua_concat(L, 2);
    }
    return lua_error(L);
  }
  return r;
}

int co_wrap(lua_State *L) {
  luaB_cocreate(L);
  lua_pushcclosure(L, co_wrap_step, 1);
  return 1;
}

int co_yield_values(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

const luaL_Reg co_funcs[] = {
    {"create", luaB_cocreate},
    {"resume", luaB_coresume},
    {"running", co_running},
    {"status", luaB_costatus},
    {"wrap", co_wrap},
    {"yield", co_yield_values},
    {NULL, NULL},
};

}  // namespace

int luaopen_coroutine(lua_State *L) {
  luaL_newlib(L, co_funcs);
  return 1;
}
