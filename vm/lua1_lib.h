#pragma once
// Library functions of the lua1 VM: the ten console globals and the unopened standard libraries.
#include "vm/lua1.h"

// The ten functions the console registers as globals under its own names.
int str_sub(lua_State *L);            // sub
int luaB_pairs(lua_State *L);         // pairs
int luaB_next(lua_State *L);          // the iterator pairs returns
int luaB_type(lua_State *L);          // type
int luaB_assert(lua_State *L);        // assert
int luaB_setmetatable(lua_State *L);  // setmetatable
int luaB_getmetatable(lua_State *L);  // getmetatable
int luaB_cocreate(lua_State *L);      // cocreate
int luaB_coresume(lua_State *L);      // coresume
int luaB_costatus(lua_State *L);      // costatus
int db_traceback(lua_State *L);       // trace

// Resumes co with narg values from L's top; answers the number of results moved to L, or -1 with
// the error value on L's top (coresume and the coroutine library's wrap).
int lua1_auxresume(lua_State *L, lua_State *co, int narg);

// assert hands its message to the host (at most 254 characters kept by the host).
// The console sets this to its vexa_assert_message; null means nobody listens.
typedef void (*lua1_assert_message_fn)(const char *text);
extern lua1_assert_message_fn lua1_assert_message_hook;

// Registers the ten globals (sub, pairs, type, assert, setmetatable, getmetatable, cocreate,
// coresume, costatus, trace) in L's globals table.
void lua1_register_globals(lua_State *L);

// Standard libraries: compiled in, opened by nobody in the player. Each pushes its table.
int luaopen_base(lua_State *L);
int luaopen_coroutine(lua_State *L);
int luaopen_string(lua_State *L);
int luaopen_table(lua_State *L);
int luaopen_math(lua_State *L);
int luaopen_bit32(lua_State *L);
int luaopen_debug(lua_State *L);
// os and package reach the host's files, environment and shell: only a host that trusts its
// scripts (vxlua) opens them.
int luaopen_os(lua_State *L);
int luaopen_package(lua_State *L);  // also sets the global require
// io is not built: this opener exists and opens nothing.
int luaopen_io(lua_State *L);

#define LUA_COLIBNAME "coroutine"
#define LUA_TABLIBNAME "table"
#define LUA_STRLIBNAME "string"
#define LUA_BITLIBNAME "bit32"
#define LUA_MATHLIBNAME "math"
#define LUA_DBLIBNAME "debug"
#define LUA_OSLIBNAME "os"
#define LUA_LOADLIBNAME "package"
