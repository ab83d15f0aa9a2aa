// Any program text compiles to a function or fails with a syntax or memory error, on a
// fresh state with a memory cap: never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vm_bounds::budget budget;
  lua_State *L = vm_bounds::new_state(budget, 16u << 20);
  if (!L) return 0;
  int st = luaL_loadbufferx(L, reinterpret_cast<const char *>(data), size, "=fuzz", "t");
  if (st != LUA_OK && st != LUA_ERRSYNTAX && st != LUA_ERRMEM) __builtin_trap();
  if (st != LUA_OK && !lua_isstring(L, -1)) __builtin_trap();
  lua_close(L);
  return 0;
}
