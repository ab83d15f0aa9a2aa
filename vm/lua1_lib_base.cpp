// Base library (opened by no cart): print, tonumber, error, collectgarbage, ipairs, load, loadfile,
// dofile, the raw accessors, select, pcall, xpcall and tostring, with the console globals assert,
// getmetatable, setmetatable, pairs, next and type.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <stdio.h>
#include <string.h>

namespace {

// Integer to 16.16: 3 becomes 0x00030000. The shift is done unsigned so that a negative k is well
// defined (-1 gives 0xffff0000); only the low 16 bits of k survive.
inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

int b_print(lua_State *L) {
  int n = lua_gettop(L);
  // Fetched once and kept on top of the arguments; each turn calls a copy, since lua_call consumes
  // what it calls. A script that replaces the global tostring changes what print writes.
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; i++) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    size_t l;
    const char *s = lua_tolstring(L, -1, &l);
    if (s == NULL) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) fputc('\t', stdout);
    fwrite(s, 1, l, stdout);
    lua_pop(L, 1);
  }
  fputc('\n', stdout);
  fflush(stdout);
  return 0;
}

// White space around a numeral (a zero byte is not).
bool is_blank(char c) { return c != 0 && strchr(" \f\n\r\t\v", c) != NULL; }

int b_tonumber(lua_State *L) {
  if (lua_isnoneornil(L, 2)) {
    int isnum;
    lua_Number n = lua_tonumberx(L, 1, &isnum);
    if (isnum) {
      lua_pushnumber(L, n);
      return 1;
    }
    luaL_checkany(L, 1);
  } else {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    // The end comes from the length, not from a terminator, so a zero byte inside the string makes
    // the numeral invalid instead of cutting it short.
    const char *e = s + l;
    lua_Integer base = luaL_checkinteger(L, 2);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    while (s < e && is_blank(*s)) s++;
    bool neg = false;
    if (s < e && (*s == '-' || *s == '+')) neg = (*s++ == '-');
    // Unsigned, so long input wraps instead of overflowing. "ff" in base 16 runs 0, 15, 15 * 16 +
    // 15 = 255 and is pushed as 0x00ff0000.
    uint32_t acc = 0;
    int digits = 0;
    while (s < e) {
      int c = (unsigned char)*s, d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
      else
        break;
      // A digit too large for the base ends the scan like any foreign character: "19" in base 8
      // stops at the 9, s falls short of e and the result is nil.
      if (d >= base) break;
      acc = acc * (uint32_t)base + (uint32_t)d;
      digits++;
      s++;
    }
    while (s < e && is_blank(*s)) s++;
    // The digit count rejects an empty string or a lone sign, which would otherwise reach the end
    // and pass as 0.
    if (digits > 0 && s == e) {
      if (neg) acc = 0u - acc;
      lua_pushnumber(L, whole((long)acc));
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int b_error(lua_State *L) {
  int level = (int)luaL_optinteger(L, 2, 1);
  lua_settop(L, 1);
  // The position prefix goes only on strings and numbers; a table or other error value is raised
  // untouched, as is everything at level 0.
  if (lua_isstring(L, 1) && level > 0) {
    luaL_where(L, level);
    lua_pushvalue(L, 1);
    lua_concat(L, 2);
  }
  return lua_error(L);
}

int b_collectgarbage(lua_State *L) {
  static const char *const opts[] = {"stop",      "restart",      "collect",     "count",
                                     "step",      "setpause",     "setstepmul",  "setmajorinc",
                                     "isrunning", "generational", "incremental", NULL};
  // Parallel to opts: luaL_checkoption answers an index into that list, so both arrays must keep
  // the same order.
  static const int codes[] = {LUA_GCSTOP,      LUA_GCRESTART,  LUA_GCCOLLECT,    LUA_GCCOUNT,
                              LUA_GCSTEP,      LUA_GCSETPAUSE, LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC,
                              LUA_GCISRUNNING, LUA_GCGEN,      LUA_GCINC};
  int o = codes[luaL_checkoption(L, 1, "collect", opts)];
  int ex = (int)luaL_optinteger(L, 2, 0);
  int res = lua_gc(L, o, ex);
  switch (o) {
    case LUA_GCCOUNT: {
      int b = lua_gc(L, LUA_GCCOUNTB, 0);
      // res is whole kilobytes and b the bytes left over, below 1024. A byte is 1/1024 of a
      // kilobyte, which is 64 in 16.16, hence the shift by 6: 3 KB and 512 bytes give 0x00038000,
      // or 3.5.
      lua_pushnumber(L, (lua_Number)(((uint32_t)res << 16) + ((uint32_t)b << 6)));
      return 1;
    }
    case LUA_GCSTEP:
    case LUA_GCISRUNNING: lua_pushboolean(L, res); return 1;
    default: lua_pushnumber(L, whole(res)); return 1;
  }
}

int b_ipairs_step(lua_State *L) {
  int i = (int)luaL_checkinteger(L, 2) + 1;
  lua_pushnumber(L, whole(i));
  lua_rawgeti(L, 1, i);
  // At the first nil only the top value is returned, which is that nil and not the index, so the
  // for loop ends.
  return lua_isnil(L, -1) ? 1 : 2;
}

int b_ipairs(lua_State *L) {
  // When the metafield exists its function is already on the stack; it gets the object as argument
  // and must supply the whole iterator triple, padded or cut to three values.
  if (!luaL_getmetafield(L, 1, "__ipairs")) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, b_ipairs_step);
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
  } else {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 3);
  }
  return 3;
}

// Expects the loaded function or the error message on top. On success the environment at envidx (0
// for none) becomes the first upvalue; if the function has no upvalue, the unused value is popped
// so the function is on top again. On failure nil is slid under the message.
int load_result(lua_State *L, int status, int envidx) {
  if (status == LUA_OK) {
    if (envidx != 0) {
      lua_pushvalue(L, envidx);
      if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
    }
    return 1;
  }
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int b_loadfile(lua_State *L) {
  const char *fname = luaL_optstring(L, 1, NULL);
  const char *mode = luaL_optstring(L, 2, NULL);
  // Tests for an absent argument, not for nil: an explicit nil is installed as the environment.
  int env = !lua_isnone(L, 3) ? 3 : 0;
  return load_result(L, luaL_loadfilex(L, fname, mode), env);
}

// the reader function's pieces are kept in this stack slot while loading
#define READER_SLOT 5

const char *function_reader(lua_State *L, void *, size_t *size) {
  luaL_checkstack(L, 2, "too many nested functions");
  lua_pushvalue(L, 1);
  lua_call(L, 0, 1);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    *size = 0;
    return NULL;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
  // Storing the piece in a fixed slot keeps the string alive while the loader reads from the
  // returned pointer, and keeps the stack level from growing with each piece.
  lua_replace(L, READER_SLOT);
  return lua_tolstring(L, READER_SLOT, size);
}

int b_load(lua_State *L) {
  size_t l;
  const char *s = lua_tolstring(L, 1, &l);
  const char *mode = luaL_optstring(L, 3, "bt");
  // Must be decided before the lua_settop below, which fills missing slots with nil and would make
  // an absent environment look like an explicit nil.
  int env = !lua_isnone(L, 4) ? 4 : 0;
  int status;
  if (s != NULL) {
    const char *chunkname = luaL_optstring(L, 2, s);
    status = luaL_loadbufferx(L, s, l, chunkname, mode);
  } else {
    const char *chunkname = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, READER_SLOT);
    status = lua_load(L, function_reader, NULL, chunkname, mode);
  }
  return load_result(L, status, env);
}

int dofile_cont(lua_State *L) { return lua_gettop(L) - 1; }

int b_dofile(lua_State *L) {
  const char *fname = luaL_optstring(L, 1, NULL);
  // Exactly one slot stays below the chunk's results, filled with nil if no name was given;
  // dofile_cont relies on it when it subtracts 1.
  lua_settop(L, 1);
  if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
  // The continuation lets the chunk yield: after a resume control enters dofile_cont rather than
  // the next line, and both paths count the results alike.
  lua_callk(L, 0, LUA_MULTRET, 0, dofile_cont);
  return dofile_cont(L);
}

int b_rawequal(lua_State *L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int b_rawlen(lua_State *L) {
  int t = lua_type(L, 1);
  luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
  lua_pushnumber(L, whole((long)lua_rawlen(L, 1)));
  return 1;
}

int b_rawget(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int b_rawset(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  // Pops key and value, leaving the table on top as the result.
  lua_rawset(L, 1);
  return 1;
}

int b_select(lua_State *L) {
  int n = lua_gettop(L);
  if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
    lua_pushnumber(L, whole(n - 1));
    return 1;
  }
  lua_Integer i = luaL_checkinteger(L, 1);
  // n counts the selector too, so select(-1, "a", "b") has n = 3 and i becomes 2; returning 3 - 2
  // = 1 value hands back "b". A position past the end is clamped to n and returns nothing.
  if (i < 0)
    i = n + i;
  else if (i > n)
    i = n;
  luaL_argcheck(L, 1 <= i, 1, "index out of range");
  return n - (int)i;
}

// Slot 1 must be a spare one (pcall's nil or xpcall's handler): the status overwrites it and
// everything above goes back as results. Those results may have filled the stack, so room for one
// more push is checked first.
int finish_pcall(lua_State *L, int ok) {
  if (!lua_checkstack(L, 1)) {
    lua_settop(L, 0);
    lua_pushboolean(L, 0);
    lua_pushstring(L, "stack overflow");
    return 2;
  }
  lua_pushboolean(L, ok);
  lua_replace(L, 1);
  return lua_gettop(L);
}

int pcall_cont(lua_State *L) {
  int status = lua_getctx(L, NULL);
  // In a continuation LUA_YIELD means the call finished normally after a yield; another status
  // means it failed.
  return finish_pcall(L, status == LUA_YIELD);
}

int b_pcall(lua_State *L) {
  luaL_checkany(L, 1);
  lua_pushnil(L);
  lua_insert(L, 1);  // slot for the status
  // Two slots are not arguments: the status slot and the function itself.
  int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcall_cont);
  return finish_pcall(L, status == LUA_OK);
}

int b_xpcall(lua_State *L) {
  int n = lua_gettop(L);
  luaL_argcheck(L, n >= 2, 2, "value expected");
  // put the handler at 1 and the function at 2
  lua_pushvalue(L, 1);
  // From f, h, args, f the copy makes h, h, args, f, and the replace then pops f into slot 2,
  // giving h, f, args.
  lua_copy(L, 2, 1);
  lua_replace(L, 2);
  int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, pcall_cont);
  return finish_pcall(L, status == LUA_OK);
}

int b_tostring(lua_State *L) {
  luaL_checkany(L, 1);
  luaL_tolstring(L, 1, NULL);
  return 1;
}

const luaL_Reg base_funcs[] = {
    {"assert", luaB_assert},
    {"collectgarbage", b_collectgarbage},
    {"dofile", b_dofile},
    {"error", b_error},
    {"getmetatable", luaB_getmetatable},
    {"ipairs", b_ipairs},
    {"loadfile", b_loadfile},
    {"load", b_load},
    {"next", luaB_next},
    {"pairs", luaB_pairs},
    {"pcall", b_pcall},
    {"print", b_print},
    {"rawequal", b_rawequal},
    {"rawlen", b_rawlen},
    {"rawget", b_rawget},
    {"rawset", b_rawset},
    {"select", b_select},
    {"setmetatable", luaB_setmetatable},
    {"tonumber", b_tonumber},
    {"tostring", b_tostring},
    {"type", luaB_type},
    {"xpcall", b_xpcall},
    {NULL, NULL},
};

}  // namespace

int luaopen_base(lua_State *L) {
  // The functions are set directly in the globals table, which is also the value returned.
  lua_pushglobaltable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "_G");
  luaL_setfuncs(L, base_funcs, 0);
  lua_pushliteral(L, LUA_VERSION);
  lua_setfield(L, -2, "_VERSION");
  return 1;
}

int luaopen_io(lua_State *) { return 0; }
