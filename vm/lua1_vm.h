// Interpreter loop and the value operations with metamethods.
#pragma once
#include "vm/lua1_object.h"

// Equality goes through the two macros, which test ttisequal first and call the function only when
// it holds; the other operations are called directly.
int luaV_equalobj_(lua_State *L, const TValue *t1, const TValue *t2);
// With a null state there is nothing to run a metamethod on, so the comparison stays raw. t1 and
// t2 can be evaluated twice, so pass expressions without side effects.
#define luaV_rawequalobj(t1, t2) (ttisequal(t1, t2) && luaV_equalobj_(nullptr, t1, t2))
#define equalobj(L, o1, o2) (ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2))

int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r);
int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r);
void luaV_gettable(lua_State *L, const TValue *t, TValue *key, StkId val);
void luaV_settable(lua_State *L, const TValue *t, TValue *key, StkId val);
// Completes an instruction that a yield inside a metamethod interrupted, before luaV_execute
// continues with the next one.
void luaV_finishOp(lua_State *L);
void luaV_execute(lua_State *L);
void luaV_concat(lua_State *L, int total);
void luaV_arith(lua_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op);
void luaV_objlen(lua_State *L, StkId ra, const TValue *rb);
