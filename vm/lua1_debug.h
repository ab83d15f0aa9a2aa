// Debug introspection, runtime error raising and tracebacks.
#pragma once
#include "vm/lua1_object.h"

#define pcRel(pc, p) (cast_int((pc) - (p)->code) - 1)
#define getfuncline(f, pc) (((f)->lineinfo) ? (f)->lineinfo[pc] : 0)
#define resethookcount(L) (L->hookcount = L->basehookcount)

// vexa_runtime_line (declared in vm/lua1.h) is defined in lua1_debug.cpp.

[[noreturn]] void luaG_typeerror(lua_State *L, const TValue *o, const char *opname);
[[noreturn]] void luaG_concaterror(lua_State *L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_runerror(lua_State *L, const char *fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State *L);
// The trace step of the instruction fetch: count and line hooks, and the hook yield.
void luaG_traceexec(lua_State *L);
// Current line of a script frame (0 without line information).
int luaG_currentline(CallInfo *ci);
