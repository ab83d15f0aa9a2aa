// The ten library functions the console registers as globals: sub, pairs (with its iterator),
// type, assert, setmetatable, getmetatable, cocreate, coresume, costatus and trace.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_object.h"

#include <string.h>

// Called by luaB_assert with the message text before the error is raised; while it is null that
// step is skipped.
lua1_assert_message_fn lua1_assert_message_hook = nullptr;
// Nonzero makes a successful luaB_coresume yield its own thread before handing over the results,
// provided that thread can yield.
int32_t vexa_slice_over = 0;

namespace {

// coresume's results, kept on the stack above the coroutine while the slice was over; values
// passed by the resume that continues the thread are dropped, as a hook yield drops them
int coresume_after_slice(lua_State *L) {
  int top = 1;
  // The context is the stack top that luaB_coresume gave to lua_yieldk. Trimming to it drops
  // anything pushed since, and slot 1 is the coroutine, so top - 1 values are returned.
  lua_getctx(L, &top);
  lua_settop(L, top);
  return top - 1;
}

// Negative positions count back from the end: with len 5, -1 gives 5, -5 gives 1, and -6 falls
// before the string and gives 0.
size_t rel_position(lua_Integer pos, size_t len) {
  if (pos >= 0) return (size_t)pos;
  if ((size_t)(-pos) > len) return 0;
  return len - (size_t)(-pos) + 1;
}

}  // namespace

int str_sub(lua_State *L) {
  size_t len;
  const char *s = luaL_checklstring(L, 1, &len);
  size_t start = rel_position(luaL_checkinteger(L, 2), len);
  size_t end = rel_position(luaL_optinteger(L, 3, -1), len);
  // Clamping keeps the pointer arithmetic inside the string. For "hello", 2, -2 the range becomes
  // 2 to 4, so three bytes from offset 1 are pushed: "ell". A start past the end yields an empty
  // string.
  if (start < 1) start = 1;
  if (end > len) end = len;
  if (start <= end)
    lua_pushlstring(L, s + start - 1, end - start + 1);
  else
    lua_pushliteral(L, "");
  return 1;
}

int luaB_next(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Supplies nil when no key was passed, which lua_next takes as the start of the traversal.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int luaB_pairs(lua_State *L) {
  if (!luaL_getmetafield(L, 1, "__pairs")) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, luaB_next);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
  } else {
    // The metafield is already on the stack, so only its argument is pushed; the call pads or cuts
    // the results to the three values a generic for expects.
    lua_pushvalue(L, 1);
    lua_call(L, 1, 3);
  }
  return 3;
}

int luaB_type(lua_State *L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, luaL_typename(L, 1));
  return 1;
}

int luaB_assert(lua_State *L) {
  // Success passes every argument through, not just the condition.
  if (lua_toboolean(L, 1)) return lua_gettop(L);
  const char *console_text = "";
  if (lua_gettop(L) >= 2) {
    int t = lua_type(L, 2);
    // Other message types reach the hook as an empty text. The hook has to run first because
    // luaL_error does not return.
    if (t == LUA_TSTRING || t == LUA_TNUMBER) console_text = lua_tostring(L, 2);
  }
  if (lua1_assert_message_hook) lua1_assert_message_hook(console_text);
  if (lua_isnoneornil(L, 2)) return luaL_error(L, "%s", "assertion failed!");
  return luaL_error(L, "%s", luaL_checkstring(L, 2));
}

int luaB_setmetatable(lua_State *L) {
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  // A missing second argument has type LUA_TNONE and is rejected; an explicit nil is accepted and
  // removes the metatable.
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
  // Brings the new metatable to the top, where lua_setmetatable pops it, leaving the table as the
  // result.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int luaB_getmetatable(lua_State *L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // Pushes the __metatable value above the real metatable if the field exists and nothing
  // otherwise, so the top slot is the right answer either way.
  luaL_getmetafield(L, 1, "__metatable");
  return 1;
}

int luaB_cocreate(lua_State *L) {
  luaL_checktype(L, 1, LUA_TFUNCTION);
  lua_State *co = lua_newthread(L);
  lua_pushvalue(L, 1);
  // Moves the function copy onto the new stack and leaves the thread on top of L as the result.
  // That one value is how a fresh coroutine differs from a finished one.
  lua_xmove(L, co, 1);
  return 1;
}

// Returns the number of results moved onto L, or -1 with one error value on top of L.
int lua1_auxresume(lua_State *L, lua_State *co, int narg) {
  if (!lua_checkstack(co, narg)) {
    lua_pushliteral(L, "corolib: too many arguments to resume");
    return -1;
  }
  if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
    lua_pushliteral(L, "corolib: cannot resume dead coroutine");
    return -1;
  }
  lua_xmove(L, co, narg);
  int status = lua_resume(co, L, narg);
  if (status == LUA_OK || status == LUA_YIELD) {
    int nres = lua_gettop(co);
    // The extra slot is for the boolean that luaB_coresume adds.
    if (!lua_checkstack(L, nres + 1)) {
      lua_pop(co, nres);
      lua_pushliteral(L, "corolib: too many results to resume");
      return -1;
    }
    lua_xmove(co, L, nres);
    return nres;
  }
  lua_xmove(co, L, 1);
  return -1;
}

int luaB_coresume(lua_State *L) {
  lua_State *co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  int r = lua1_auxresume(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  // Slides true beneath the results: with r = 2, the stack a, b, true becomes true, a, b.
  lua_insert(L, -(r + 1));
  // Yields no values itself; the results stay on this stack, and the saved top lets
  // coresume_after_slice return them later. A failed resume has already returned above, so it does
  // not yield here.
  if (vexa_slice_over && L->nny == 0) return lua_yieldk(L, 0, lua_gettop(L), coresume_after_slice);
  return r + 1;
}

int luaB_costatus(lua_State *L) {
  lua_State *co = lua_tothread(L, 1);
  luaL_argcheck(L, co, 1, "coroutine expected");
  if (L == co) {
    lua_pushliteral(L, "running");
    return 1;
  }
  switch (lua_status(co)) {
    case LUA_YIELD: lua_pushliteral(L, "suspended"); break;
    case LUA_OK: {
      lua_Debug ar;
      // With status LUA_OK, an active frame means the coroutine has resumed another one. Without a
      // frame, an empty stack means it finished, and a waiting function means it has not started.
      if (lua_getstack(co, 0, &ar) > 0)
        lua_pushliteral(L, "normal");
      else if (lua_gettop(co) == 0)
        lua_pushliteral(L, "dead");
      else
        lua_pushliteral(L, "suspended");
      break;
    }
    default: lua_pushliteral(L, "dead"); break;
  }
  return 1;
}

int db_traceback(lua_State *L) {
  int arg = 0;
  lua_State *L1 = L;
  if (lua_isthread(L, 1)) {
    arg = 1;
    L1 = lua_tothread(L, 1);
  }
  const char *msg = lua_tostring(L, arg + 1);
  // A message that is neither a string, a number nor nil is returned untouched, without a
  // traceback.
  if (msg == NULL && !lua_isnoneornil(L, arg + 1)) {
    lua_pushvalue(L, arg + 1);
    return 1;
  }
  // Level 1 leaves this function out of a trace of its own thread; another thread starts at its
  // level 0.
  int level = (int)luaL_optinteger(L, arg + 2, (L == L1) ? 1 : 0);
  luaL_traceback(L, L1, msg, level);
  return 1;
}

void lua1_register_globals(lua_State *L) {
  static const luaL_Reg globals[] = {
      {"sub", str_sub},
      {"pairs", luaB_pairs},
      {"type", luaB_type},
      {"assert", luaB_assert},
      {"setmetatable", luaB_setmetatable},
      {"getmetatable", luaB_getmetatable},
      {"cocreate", luaB_cocreate},
      {"coresume", luaB_coresume},
      {"costatus", luaB_costatus},
      {"trace", db_traceback},
      {NULL, NULL},
  };
  lua_pushglobaltable(L);
  luaL_setfuncs(L, globals, 0);
  lua_pop(L, 1);
}
