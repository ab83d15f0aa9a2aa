// Any program text compiles to a function or fails with a syntax or memory error, on a
// fresh state with a memory cap: never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"

namespace {

size_t compile_used = 0;
constexpr size_t kCompileCap = 16u << 20;

void *compile_alloc(void *, void *ptr, size_t osize, size_t nsize) {
  if (ptr == nullptr) osize = 0;
  if (nsize == 0) {
    compile_used -= osize;
    free(ptr);
    return nullptr;
  }
  if (nsize > osize && compile_used + (nsize - osize) > kCompileCap) return nullptr;
  void *p = realloc(ptr, nsize);
  if (p) compile_used = compile_used - osize + nsize;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  compile_used = 0;
  lua_State *L = lua_newstate(compile_alloc, nullptr);
  if (!L) return 0;
  int st = luaL_loadbufferx(L, reinterpret_cast<const char *>(data), size, "=fuzz", "t");
  if (st != LUA_OK && st != LUA_ERRSYNTAX && st != LUA_ERRMEM) __builtin_trap();
  if (st != LUA_OK && !lua_isstring(L, -1)) __builtin_trap();
  lua_close(L);
  return 0;
}
