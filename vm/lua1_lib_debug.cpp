// Debug library over the introspection interface. Lines, counts and levels are whole numbers.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <stdio.h>
#include <string.h>

namespace {

inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

// the registry field holding the script hooks, one per thread
const char kHookKey = 'h';

// Lets a function take an optional thread as first argument. arg is then 1, otherwise 0, and
// callers read their own parameters at arg + 1 onward. The parameters are always on L, while the
// frames inspected belong to the returned thread.
lua_State *get_thread(lua_State *L, int *arg) {
  if (lua_isthread(L, 1)) {
    *arg = 1;
    return lua_tothread(L, 1);
  }
  *arg = 0;
  return L;
}

void set_str(lua_State *L, const char *k, const char *v) {
  lua_pushstring(L, v);
  lua_setfield(L, -2, k);
}

void set_int(lua_State *L, const char *k, int v) {
  lua_pushnumber(L, whole(v));
  lua_setfield(L, -2, k);
}

void set_bool(lua_State *L, const char *k, int v) {
  lua_pushboolean(L, v);
  lua_setfield(L, -2, k);
}

// moves the value on L1's top (or L's, when the same) into the table on L's top under fname
void move_field(lua_State *L, lua_State *L1, const char *fname) {
  // On a shared stack the value sits just under the table, so it is copied to the top and the
  // original removed. With two stacks it only has to be moved across.
  if (L == L1) {
    lua_pushvalue(L, -2);
    lua_remove(L, -3);
  } else {
    lua_xmove(L1, L, 1);
  }
  lua_setfield(L, -2, fname);
}

int d_getinfo(lua_State *L) {
  lua_Debug ar;
  int arg;
  lua_State *L1 = get_thread(L, &arg);
  const char *options = luaL_optstring(L, arg + 2, "flnStu");
  if (lua_isnumber(L, arg + 1)) {
    // A level beyond the stack is an ordinary answer, nil, so scripts can walk levels until they
    // run out.
    if (!lua_getstack(L1, (int)lua_tointeger(L, arg + 1), &ar)) {
      lua_pushnil(L);
      return 1;
    }
  } else if (lua_isfunction(L, arg + 1)) {
    // The leading '>' tells lua_getinfo to take the function from the top of L1's stack instead of
    // using a frame in ar. The new string stays on L's stack, which keeps the options pointer
    // valid.
    lua_pushfstring(L, ">%s", options);
    options = lua_tostring(L, -1);
    lua_pushvalue(L, arg + 1);
    lua_xmove(L, L1, 1);
  } else {
    return luaL_argerror(L, arg + 1, "function or level expected");
  }
  if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
  lua_createtable(L, 0, 2);
  if (strchr(options, 'S')) {
    set_str(L, "source", ar.source);
    set_str(L, "short_src", ar.short_src);
    set_int(L, "linedefined", ar.linedefined);
    set_int(L, "lastlinedefined", ar.lastlinedefined);
    set_str(L, "what", ar.what);
  }
  if (strchr(options, 'l')) set_int(L, "currentline", ar.currentline);
  if (strchr(options, 'u')) {
    set_int(L, "nups", ar.nups);
    set_int(L, "nparams", ar.nparams);
    set_bool(L, "isvararg", ar.isvararg);
  }
  if (strchr(options, 'n')) {
    set_str(L, "name", ar.name);
    set_str(L, "namewhat", ar.namewhat);
  }
  if (strchr(options, 't')) set_bool(L, "istailcall", ar.istailcall);
  // lua_getinfo pushes the function first and the line table second, so the line table is on top
  // and has to be moved first; swapping these two lines would exchange the fields.
  if (strchr(options, 'L')) move_field(L, L1, "activelines");
  if (strchr(options, 'f')) move_field(L, L1, "func");
  return 1;
}

int d_getlocal(lua_State *L) {
  int arg;
  lua_State *L1 = get_thread(L, &arg);
  lua_Debug ar;
  int nvar = (int)luaL_checkinteger(L, arg + 2);
  if (lua_isfunction(L, arg + 1)) {  // parameter names of a function
    lua_pushvalue(L, arg + 1);
    // With no activation record lua_getlocal looks at the function on top of the stack, and only
    // names exist, no values.
    lua_pushstring(L, lua_getlocal(L, NULL, nvar));
    return 1;
  }
  if (!lua_getstack(L1, (int)luaL_checkinteger(L, arg + 1), &ar))
    return luaL_argerror(L, arg + 1, "level out of range");
  const char *name = lua_getlocal(L1, &ar, nvar);
  if (name) {
    // lua_getlocal left the value on L1. After the move L holds value, name and a copy of the
    // value, and the top two are returned as name and value.
    lua_xmove(L1, L, 1);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    return 2;
  }
  lua_pushnil(L);
  return 1;
}

int d_setlocal(lua_State *L) {
  int arg;
  lua_State *L1 = get_thread(L, &arg);
  lua_Debug ar;
  if (!lua_getstack(L1, (int)luaL_checkinteger(L, arg + 1), &ar))
    return luaL_argerror(L, arg + 1, "level out of range");
  luaL_checkany(L, arg + 3);
  // Drops extra arguments so that the new value is on top for the move to L1, where lua_setlocal
  // takes it.
  lua_settop(L, arg + 3);
  lua_xmove(L, L1, 1);
  lua_pushstring(L, lua_setlocal(L1, &ar, (int)luaL_checkinteger(L, arg + 2)));
  return 1;
}

// Shared by getupvalue (get = 1) and setupvalue (get = 0). Reading leaves a value on the stack, so
// the name is inserted below it and two results return; writing consumes the value, so only the
// name returns. An invalid index returns nothing.
int aux_upvalue(lua_State *L, int get) {
  int n = (int)luaL_checkinteger(L, 2);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  const char *name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
  if (name == NULL) return 0;
  lua_pushstring(L, name);
  lua_insert(L, -(get + 1));
  return get + 1;
}

int d_getupvalue(lua_State *L) { return aux_upvalue(L, 1); }

int d_setupvalue(lua_State *L) {
  luaL_checkany(L, 3);
  return aux_upvalue(L, 0);
}

int check_upvalue(lua_State *L, int fidx, int nidx) {
  int n = (int)luaL_checkinteger(L, nidx);
  luaL_argcheck(L, lua_getupvalue(L, fidx, n) != NULL, nidx, "invalid upvalue index");
  // The lookup was only a test of the index, but it pushed the upvalue's value, which must go.
  lua_pop(L, 1);
  return n;
}

int d_upvalueid(lua_State *L) {
  int n = check_upvalue(L, 1, 2);
  // Closures sharing one upvalue give equal ids, so scripts can compare them.
  lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
  return 1;
}

int d_upvaluejoin(lua_State *L) {
  int n1 = check_upvalue(L, 1, 2);
  int n2 = check_upvalue(L, 3, 4);
  // Only Lua closures refer to upvalues that can be shared; a C function holds its values itself.
  luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
  luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
  lua_upvaluejoin(L, 1, n1, 3, n2);
  return 0;
}

int d_getregistry(lua_State *L) {
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  return 1;
}

int d_getmetatable(lua_State *L) {
  luaL_checkany(L, 1);
  // Gives the real metatable without consulting a __metatable field. Nothing is pushed when there
  // is none, so nil is supplied.
  if (!lua_getmetatable(L, 1)) lua_pushnil(L);
  return 1;
}

int d_setmetatable(lua_State *L) {
  int t = lua_type(L, 2);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  // Brings the metatable, or the nil that removes it, to the top. Setting it pops it, leaving the
  // object as the result.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

int d_getuservalue(lua_State *L) {
  if (lua_type(L, 1) != LUA_TUSERDATA)
    lua_pushnil(L);
  else
    lua_getuservalue(L, 1);
  return 1;
}

int d_setuservalue(lua_State *L) {
  if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) luaL_argerror(L, 1, "full userdata expected, got light userdata");
  luaL_checktype(L, 1, LUA_TUSERDATA);
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
  // Turns a missing second argument into nil, so there is a value to pop and the userdata remains
  // as the result.
  lua_settop(L, 2);
  lua_setuservalue(L, 1);
  return 1;
}

// ---- hooks ----

void hook_table(lua_State *L) {
  // Leaves the hook table on L's top, creating it on first use. The address of kHookKey is the
  // registry key, so it cannot collide with a string or number key.
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kHookKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kHookKey);
    lua_createtable(L, 0, 1);  // threads are weak keys
    lua_pushliteral(L, "k");
    // Without this, a hooked coroutine would stay reachable through the table and never be
    // collected.
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
  }
}

void script_hook(lua_State *L, lua_Debug *ar) {
  // Indexed by ar->event, so the order must follow the LUA_HOOK event codes.
  static const char *const names[] = {"call", "return", "line", "count", "tail call"};
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kHookKey);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  // The hook runs on the thread that triggered it, so L itself is the key to that thread's
  // function.
  lua_pushthread(L);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_isfunction(L, -1)) {
    lua_pushstring(L, names[ar->event]);
    // A negative line means none is known; the script then gets nil.
    if (ar->currentline >= 0)
      lua_pushnumber(L, whole(ar->currentline));
    else
      lua_pushnil(L);
    lua_call(L, 2, 0);
  } else {
    lua_pop(L, 1);
  }
}

int make_mask(const char *smask, int count) {
  int mask = 0;
  if (strchr(smask, 'c')) mask |= LUA_MASKCALL;
  if (strchr(smask, 'r')) mask |= LUA_MASKRET;
  if (strchr(smask, 'l')) mask |= LUA_MASKLINE;
  // Count events have no letter of their own; a positive count turns them on.
  if (count > 0) mask |= LUA_MASKCOUNT;
  return mask;
}

// smask needs room for three letters and the terminator. The count event is left out, as gethook
// reports the count separately.
void unmake_mask(int mask, char *smask) {
  int i = 0;
  if (mask & LUA_MASKCALL) smask[i++] = 'c';
  if (mask & LUA_MASKRET) smask[i++] = 'r';
  if (mask & LUA_MASKLINE) smask[i++] = 'l';
  smask[i] = '\0';
}

int d_sethook(lua_State *L) {
  int arg, mask, count;
  lua_Hook func;
  lua_State *L1 = get_thread(L, &arg);
  if (lua_isnoneornil(L, arg + 1)) {
    // Ensures slot arg + 1 exists and is on top. With no arguments it would be empty, the hook
    // table would land there, and the later copy from that slot would pick up the table instead of
    // nil.
    lua_settop(L, arg + 1);
    func = NULL;
    mask = 0;
    count = 0;
  } else {
    const char *smask = luaL_checkstring(L, arg + 2);
    luaL_checktype(L, arg + 1, LUA_TFUNCTION);
    count = (int)luaL_optinteger(L, arg + 3, 0);
    func = script_hook;
    mask = make_mask(smask, count);
  }
  hook_table(L);
  lua_pushthread(L1);
  lua_xmove(L1, L, 1);
  // The stack is now table, thread, function, ready for the raw set at -3. A nil here deletes the
  // thread's entry.
  lua_pushvalue(L, arg + 1);
  lua_rawset(L, -3);
  // Installed after the table is updated, so script_hook finds its function from the first event.
  lua_sethook(L1, func, mask, count);
  return 0;
}

int d_gethook(lua_State *L) {
  int arg;
  lua_State *L1 = get_thread(L, &arg);
  char buff[5];
  int mask = lua_gethookmask(L1);
  lua_Hook hook = lua_gethook(L1);
  if (hook == NULL) {
    lua_pushnil(L);
  } else if (hook != script_hook) {
    lua_pushliteral(L, "external hook");
  } else {
    hook_table(L);
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
  }
  unmake_mask(mask, buff);
  lua_pushstring(L, buff);
  lua_pushnumber(L, whole(lua_gethookcount(L1)));
  return 3;
}

// reads commands from standard input until a line "cont"
int d_debug(lua_State *L) {
  for (;;) {
    char buffer[250];
    fputs("vx_debug> ", stderr);
    fflush(stderr);
    // fgets keeps the newline, so the comparison includes it. End of input also leaves the loop.
    if (fgets(buffer, sizeof buffer, stdin) == NULL || strcmp(buffer, "cont\n") == 0) return 0;
    // The chunk runs only if it compiled; a failure of either step leaves its message on top for
    // printing.
    if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
      fprintf(stderr, "%s\n", lua_tostring(L, -1));
      fflush(stderr);
    }
    // Clears any error message so that each command starts with an empty stack.
    lua_settop(L, 0);
  }
}

const luaL_Reg dblib[] = {
    {"debug", d_debug},
    {"getuservalue", d_getuservalue},
    {"gethook", d_gethook},
    {"getinfo", d_getinfo},
    {"getlocal", d_getlocal},
    {"getregistry", d_getregistry},
    {"getmetatable", d_getmetatable},
    {"getupvalue", d_getupvalue},
    {"upvaluejoin", d_upvaluejoin},
    {"upvalueid", d_upvalueid},
    {"setuservalue", d_setuservalue},
    {"sethook", d_sethook},
    {"setlocal", d_setlocal},
    {"setmetatable", d_setmetatable},
    {"setupvalue", d_setupvalue},
    {"traceback", db_traceback},
    {NULL, NULL},
};

}  // namespace

int luaopen_debug(lua_State *L) {
  luaL_newlib(L, dblib);
  return 1;
}
