// Any program text compiles and runs (bounded by a count hook and a memory cap) to a result or an
// error: never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm_bounds.h"

namespace {

vm_bounds::budget budget;

lua_State *new_state() {
  vm_bounds::hooks = 0;
  lua_State *L = vm_bounds::new_state(budget, 32u << 20);
  if (!L) return nullptr;
  const luaL_Reg libs[] = {{"_G", luaopen_base},
                           {"coroutine", luaopen_coroutine},
                           {"string", luaopen_string},
                           {"table", luaopen_table},
                           {"math", luaopen_math}};
  for (auto &lib : libs) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  lua_pushnil(L);
  lua_setglobal(L, "print");
  return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  // once straight through, bounded by a hook that raises an error
  lua_State *L = new_state();
  if (!L) return 0;
  lua_sethook(L, vm_bounds::limit_hook, LUA_MASKCOUNT, 1000);
  if (luaL_loadbufferx(L, text, size, "=fuzz", "t") == LUA_OK) lua_pcall(L, 0, 0, 0);
  lua_close(L);
  // once as a coroutine pre-empted every few instructions, as the console runs carts
  L = new_state();
  if (!L) return 0;
  lua_State *co = lua_newthread(L);
  if (luaL_loadbufferx(co, text, size, "=fuzz", "t") == LUA_OK) {
    lua_sethook(co, vm_bounds::yield_hook, LUA_MASKCOUNT, 1 + (int)(size % 13));
    for (int r = 0; r < 20000 && lua_resume(co, nullptr, 0) == LUA_YIELD; r++) lua_settop(co, 0);
  }
  lua_close(L);
  return 0;
}
