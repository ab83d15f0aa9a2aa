// libFuzzer target: precompiled chunks. The input follows a valid 18-byte header so the fuzzer
// works on the function tree. Loading must fail cleanly or succeed, never crash; a chunk that
// loads is run, straight through under a count hook that ends it and as a coroutine that the
// hook pre-empts, to a result or an error.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_undump.h"
#include "vm_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vm_bounds::budget budget;
  lu_byte header[LUAC_HEADERSIZE];
  luaU_header(header);
  std::string chunk((const char *)header, sizeof header);
  chunk.append((const char *)data, size);
  lua_State *L = vm_bounds::new_state(budget, 32u << 20);
  if (!L) return 0;
  luaL_requiref(L, "_G", luaopen_base, 1);
  lua_settop(L, 0);
  lua_pushnil(L);
  lua_setglobal(L, "print");
  if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=fuzz", "b") == LUA_OK) {
    lua_pushvalue(L, 1);
    vm_bounds::hooks = 0;
    lua_sethook(L, vm_bounds::limit_hook, LUA_MASKCOUNT, 1000);
    lua_pcall(L, 0, 0, 0);
    lua_sethook(L, nullptr, 0, 0);
    lua_settop(L, 1);
    lua_State *co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_sethook(co, vm_bounds::yield_hook, LUA_MASKCOUNT, 1 + (int)(size % 7));
    for (int r = 0; r < 2000 && lua_resume(co, nullptr, 0) == LUA_YIELD; r++) lua_settop(co, 0);
  }
  lua_close(L);
  return 0;
}
