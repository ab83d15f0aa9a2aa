// libFuzzer target: precompiled chunks. The input follows a valid 18-byte header so the fuzzer
// works on the function tree; loading must fail cleanly or succeed, never crash. Loaded functions
// are not run (their bytecode is not verified).
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_undump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static lua_State *L = luaL_newstate();
  static int runs = 0;
  lu_byte header[LUAC_HEADERSIZE];
  luaU_header(header);
  std::string chunk((const char *)header, sizeof header);
  chunk.append((const char *)data, size);
  luaL_loadbufferx(L, chunk.data(), chunk.size(), "=fuzz", "b");
  lua_settop(L, 0);
  if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
