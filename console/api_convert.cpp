// Conversions of the script API: tostr and tonum.
#include "console/api_system.h"

#include <cstdio>

#include "console/api.h"
#include "vm/lua1_aux.h"

// Turns script values into text and text into numbers, treating a number as a 32-bit word with 16
// fraction bits, so the hex form of 1.5 is 0x0001.8000, while input that cannot be read as a
// number gives no result.
int vx_tostr(lua_State* L) {
  int t = lua_type(L, 1);
  if (t == LUA_TSTRING) {
    lua_pushvalue(L, 1);
  } else if (t == LUA_TNUMBER) {
    uint32_t x = (uint32_t)lua_tonumber(L, 1);
    if (vx_bool_arg(L, 2)) {
      char b[32];
      snprintf(b, sizeof b, "0x%04x.%04x", x >> 16, x & 0xffff);
      lua_pushstring(L, b);
    } else {
      lua_pushvalue(L, 1);
      lua_tostring(L, -1);  // the number's decimal text
    }
  } else if (t == LUA_TBOOLEAN) {
    lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false");
  } else {
    char b[64];
    snprintf(b, sizeof b, "[%s]", lua_typename(L, t));
    lua_pushstring(L, b);
  }
  return 1;
}

int vx_tonum(lua_State* L) {
  int t = lua_type(L, 1);
  if (t == LUA_TNUMBER) {
    lua_pushvalue(L, 1);
    return 1;
  }
  if (t != LUA_TSTRING) return 0;
  int ok = 0;
  lua_Number n = lua_tonumberx(L, 1, &ok);
  if (!ok) return 0;
  const char* s = lua_tostring(L, 1);
  while (*s == ' ' || *s == '\t') s++;
  // A leading minus whose parsed value still came out positive is applied here, in unsigned
  // arithmetic so that the negation wraps.
  if (*s == '-' && n > 0) n = (lua_Number)(0u - (uint32_t)n);
  vx_push_raw(L, n);
  return 1;
}
