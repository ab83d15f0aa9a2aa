// Embedding interface: the stack discipline over the runtime's values.
#include "vm/lua1_object.h"
#include "vm/lua1_undump.h"
#include "vm/lua1_vm.h"
#include "vm/lua1_zio.h"

#include <stdio.h>
#include <string.h>

const char lua_ident[] = "$lua1: a 16.16 fixed-point script VM $";

namespace {

#define GCSTEPSIZE 2400

inline bool isvalid(const TValue *o) { return o != luaO_nilobject; }

#define api_incr_top(L)                                       \
  do {                                                        \
    (L)->top++;                                               \
    api_check(L, (L)->top <= (L)->ci->top, "stack overflow"); \
  } while (0)
#define api_checknelems(L, n) \
  api_check(L, (n) < ((L)->top - (L)->ci->func), "not enough elements in the stack")
#define api_checkvalidindex(L, o) api_check(L, isvalid(o), "invalid index")
// room on the frame for a call's results beyond its arguments
#define api_checkresults(L, na, nr)                                             \
  api_check(L, (nr) == LUA_MULTRET || ((L)->ci->top - (L)->top >= (nr) - (na)), \
            "results from function overflow current stack size")

// Positive indices count up from the frame's func, negative ones down from top; pseudo-indices give
// the registry and the running native closure's upvalues. The address holds only until the next
// call that may move the stack.
TValue *index2addr(lua_State *L, int idx) {
  CallInfo *ci = L->ci;
  if (idx > 0) {
    TValue *o = ci->func + idx;
    api_check(L, idx <= ci->top - (ci->func + 1), "unacceptable index");
    if (o >= L->top) return const_cast<TValue *>(luaO_nilobject);
    return o;
  }
  if (idx > LUA_REGISTRYINDEX) {
    api_check(L, idx != 0 && -idx <= L->top - (ci->func + 1), "invalid index");
    return L->top + idx;
  }
  if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
  // an upvalue of the running native closure
  idx = LUA_REGISTRYINDEX - idx;
  api_check(L, idx <= MAXUPVAL + 1, "upvalue index too large");
  if (ttislcf(ci->func)) return const_cast<TValue *>(luaO_nilobject);  // light functions have none
  CClosure *func = clCvalue(ci->func);
  return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : const_cast<TValue *>(luaO_nilobject);
}

Table *globals_table(lua_State *L) {
  const TValue *gt = luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS);
  return hvalue(gt);
}

void grow_stack_cb(lua_State *L, void *ud) { luaD_growstack(L, *(int *)ud); }

// raw equality without metamethods
bool raw_equal(const TValue *a, const TValue *b) {
  if (rttype(a) != rttype(b)) return false;
  switch (ttype(a)) {
    case LUA_TNIL: return true;
    case LUA_TNUMBER: return nvalue(a) == nvalue(b);
    case LUA_TBOOLEAN: return bvalue(a) == bvalue(b);
    case LUA_TLIGHTUSERDATA: return pvalue(a) == pvalue(b);
    case LUA_TLCF: return fvalue(a) == fvalue(b);
    case LUA_TSHRSTR: return rawtsvalue(a) == rawtsvalue(b);
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(a), rawtsvalue(b)) != 0;
    default: return gcvalue(a) == gcvalue(b);
  }
}

void adjust_results(lua_State *L, int nres) {
  if (nres == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
}

// ---- host calls with no protected caller ----
// An error raised where nothing would catch it (a metamethod, a finaliser or a memory error reached
// from the host's own calls) would end the process. Such calls run protected instead: the error is
// reported through the panic function (or on standard error) and the call leaves the stack as a
// successful one would, with nil for its results (and a null result for those returning pointers).

bool unprotected(lua_State *L) { return L->errorJmp == NULL && G(L)->mainthread->errorJmp == NULL; }

void report_unprotected(lua_State *L, int status) {
  const TValue *err = L->top - 1;
  if (G(L)->panic) {
    G(L)->panic(L);  // the host's reporter; it finds the error value on the top
    return;
  }
  const char *text = ttisstring(err) ? svalue(err) : "(error object is not a string)";
  fprintf(stderr, "unprotected error in call to the script VM (status %d): %s\n", status, text);
  fflush(stderr);
}

template <class F>
struct Thunk {
  F *body;
  static void run(lua_State *L, void *ud) {
    UNUSED(L);
    (*static_cast<Thunk *>(ud)->body)();
  }
};

// Runs body protected; after an error the stack top is `delta` slots from where it was (new slots nil).
// An error jumps over body's own frame, so body may hold no local with a destructor.
template <class F>
int guarded(lua_State *L, int delta, F body) {
  ptrdiff_t entry = savestack(L, L->top);
  Thunk<F> t{&body};
  int status = luaD_pcall(L, Thunk<F>::run, &t, entry, 0);
  if (status != LUA_OK) {
    report_unprotected(L, status);
    L->top = restorestack(L, entry);
    if (delta < 0)
      L->top += delta;
    else
      for (int i = 0; i < delta; i++) setnilvalue(L->top++);
  }
  return status;
}

// Runs body directly when an error would be caught anyway, else guarded.
template <class F>
void host_call(lua_State *L, int delta, F body) {
  if (unprotected(L))
    guarded(L, delta, body);
  else
    body();
}

}  // namespace

// ---- stack ----

int lua_absindex(lua_State *L, int idx) {
  return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : cast_int(L->top - L->ci->func) + idx;
}

int lua_gettop(lua_State *L) { return cast_int(L->top - (L->ci->func + 1)); }

void lua_settop(lua_State *L, int idx) {
  StkId func = L->ci->func;
  if (idx >= 0) {
    api_check(L, idx <= L->stack_last - (func + 1), "new top too large");
    while (L->top < (func + 1) + idx) setnilvalue(L->top++);
    L->top = (func + 1) + idx;
  } else {
    api_check(L, -(idx + 1) <= (L->top - (func + 1)), "invalid new top");
    L->top += idx + 1;
  }
}

void lua_remove(lua_State *L, int idx) {
  StkId p = index2addr(L, idx);
  api_checkvalidindex(L, p);
  while (++p < L->top) setobjs2s(L, p - 1, p);
  L->top--;
}

void lua_insert(lua_State *L, int idx) {
  StkId p = index2addr(L, idx);
  api_checkvalidindex(L, p);
  for (StkId q = L->top; q > p; q--) setobjs2s(L, q, q - 1);
  setobjs2s(L, p, L->top);
}

static void move_to(lua_State *L, TValue *fr, int idx) {
  TValue *to = index2addr(L, idx);
  api_checkvalidindex(L, to);
  setobj(L, to, fr);
  if (idx < LUA_REGISTRYINDEX) luaC_barrier(L, clCvalue(L->ci->func), fr);
}

void lua_replace(lua_State *L, int idx) {
  api_checknelems(L, 1);
  move_to(L, L->top - 1, idx);
  L->top--;
}

void lua_copy(lua_State *L, int fromidx, int toidx) { move_to(L, index2addr(L, fromidx), toidx); }

// Grows the stack under a recovery point of its own: a failed allocation gives 0, not an error.
int lua_checkstack(lua_State *L, int size) {
  CallInfo *ci = L->ci;
  int res;
  if (size < 0) return 0;
  if (L->stack_last - L->top > size) {
    res = 1;
  } else {
    int inuse = cast_int(L->top - L->stack) + EXTRA_STACK;
    if (inuse > LUAI_MAXSTACK - size)
      res = 0;
    else
      res = (luaD_rawrunprotected(L, grow_stack_cb, &size) == LUA_OK);
  }
  if (res && ci->top < L->top + size) ci->top = L->top + size;
  return res;
}

void lua_xmove(lua_State *from, lua_State *to, int n) {
  if (from == to) return;
  api_checknelems(from, n);
  api_check(from, G(from) == G(to), "moving among independent states");
  api_check(from, to->ci->top - to->top >= n, "not enough elements to move");
  from->top -= n;
  for (int i = 0; i < n; i++) {
    setobj2s(to, to->top, from->top + i);
    to->top++;
  }
}

void lua_pushvalue(lua_State *L, int idx) {
  setobj2s(L, L->top, index2addr(L, idx));
  api_incr_top(L);
}

// ---- access ----

int lua_type(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  return isvalid(o) ? ttypenv(o) : LUA_TNONE;
}

const char *lua_typename(lua_State *L, int t) {
  UNUSED(L);
  if (t < LUA_TNONE || t >= LUA_NUMTAGS) return "?";
  return ttypename(t);
}

int lua_iscfunction(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  return ttislcf(o) || ttisCclosure(o);
}

int lua_isnumber(lua_State *L, int idx) {
  TValue n;
  const TValue *o = index2addr(L, idx);
  return tonumber(o, &n);
}

int lua_isstring(lua_State *L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_isuserdata(lua_State *L, int idx) {
  const TValue *o = index2addr(L, idx);
  return ttisuserdata(o) || ttislightuserdata(o);
}

int lua_rawequal(lua_State *L, int index1, int index2) {
  StkId o1 = index2addr(L, index1);
  StkId o2 = index2addr(L, index2);
  return isvalid(o1) && isvalid(o2) && raw_equal(o1, o2);
}

void lua_arith(lua_State *L, int op) {
  api_checknelems(L, op == LUA_OPUNM ? 1 : 2);
  host_call(L, op == LUA_OPUNM ? 0 : -1, [&] {
    if (op == LUA_OPUNM) {  // a fake second operand
      setobjs2s(L, L->top, L->top - 1);
      L->top++;
    }
    StkId o1 = L->top - 2;
    StkId o2 = L->top - 1;
    if (ttisnumber(o1) && ttisnumber(o2)) {
      lua_Number res = luaO_arith(op, nvalue(o1), nvalue(o2));  // setnvalue clears the slot first
      setnvalue(o1, res);
    } else {
      luaV_arith(L, o1, o1, o2, cast(TMS, op - LUA_OPADD + TM_ADD));
    }
    L->top--;
  });
}

int lua_compare(lua_State *L, int index1, int index2, int op) {
  int res = 0;
  host_call(L, 0, [&] {
    StkId o1 = index2addr(L, index1);
    StkId o2 = index2addr(L, index2);
    if (!isvalid(o1) || !isvalid(o2)) return;
    switch (op) {
      case LUA_OPEQ: res = ttisequal(o1, o2) && luaV_equalobj_(L, o1, o2); break;
      case LUA_OPLT: res = luaV_lessthan(L, o1, o2); break;
      case LUA_OPLE: res = luaV_lessequal(L, o1, o2); break;
      default: break;
    }
  });
  return res;
}

lua_Number lua_tonumberx(lua_State *L, int idx, int *isnum) {
  TValue n;
  const TValue *o = index2addr(L, idx);
  if (tonumber(o, &n)) {
    if (isnum) *isnum = 1;
    return nvalue(o);
  }
  if (isnum) *isnum = 0;
  return 0;
}

lua_Integer lua_tointegerx(lua_State *L, int idx, int *isnum) {
  TValue n;
  const TValue *o = index2addr(L, idx);
  if (tonumber(o, &n)) {
    if (isnum) *isnum = 1;
    return (lua_Integer)(nvalue(o) >> 16);
  }
  if (isnum) *isnum = 0;
  return 0;
}

lua_Unsigned lua_tounsignedx(lua_State *L, int idx, int *isnum) {
  TValue n;
  const TValue *o = index2addr(L, idx);
  if (tonumber(o, &n)) {
    if (isnum) *isnum = 1;
    return (lua_Unsigned)(nvalue(o) >> 16);
  }
  if (isnum) *isnum = 0;
  return 0;
}

int lua_toboolean(lua_State *L, int idx) {
  const TValue *o = index2addr(L, idx);
  return !l_isfalse(o);
}

const char *lua_tolstring(lua_State *L, int idx, size_t *len) {
  StkId o = index2addr(L, idx);
  if (!ttisstring(o)) {
    bool converted = false;
    host_call(L, 0, [&] {
      StkId v = index2addr(L, idx);
      if (isvalid(v) && luaV_tostring(L, v)) {
        converted = true;
        luaC_checkGC(L);
      }
    });
    o = index2addr(L, idx);  // the collector may have moved the stack
    if (!converted || !ttisstring(o)) {
      if (len) *len = 0;
      return NULL;
    }
  }
  if (len) *len = tsvalue(o)->len;
  return svalue(o);
}

size_t lua_rawlen(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttypenv(o)) {
    case LUA_TSTRING: return tsvalue(o)->len;
    case LUA_TUSERDATA: return uvalue(o)->len;
    case LUA_TTABLE: return (size_t)luaH_getn(hvalue(o));
    default: return 0;
  }
}

lua_CFunction lua_tocfunction(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttislcf(o)) return fvalue(o);
  if (ttisCclosure(o)) return clCvalue(o)->f;
  return NULL;
}

void *lua_touserdata(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttypenv(o)) {
    case LUA_TUSERDATA: return (rawuvalue(o) + 1);
    case LUA_TLIGHTUSERDATA: return pvalue(o);
    default: return NULL;
  }
}

lua_State *lua_tothread(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  return ttisthread(o) ? thvalue(o) : NULL;
}

const void *lua_topointer(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  switch (ttype(o)) {
    case LUA_TTABLE: return hvalue(o);
    case LUA_TLCL: return clLvalue(o);
    case LUA_TCCL: return clCvalue(o);
    case LUA_TLCF: return cast(void *, cast(size_t, fvalue(o)));
    case LUA_TTHREAD: return thvalue(o);
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return NULL;
  }
}

// ---- push ----

void lua_pushnil(lua_State *L) {
  setnilvalue(L->top);
  api_incr_top(L);
}

void lua_pushnumber(lua_State *L, lua_Number n) {
  setnvalue(L->top, n);
  api_incr_top(L);
}

void lua_pushinteger(lua_State *L, lua_Integer n) {
  setnvalue(L->top, (lua_Number)(uint32_t)n);
  api_incr_top(L);
}

void lua_pushunsigned(lua_State *L, lua_Unsigned u) {
  setnvalue(L->top, (lua_Number)(u << 16));
  api_incr_top(L);
}

const char *lua_pushlstring(lua_State *L, const char *s, size_t len) {
  const char *res = NULL;
  host_call(L, 1, [&] {
    luaC_checkGC(L);
    TString *ts = luaS_newlstr(L, s, len);
    setsvalue2s(L, L->top, ts);
    api_incr_top(L);
    res = getstr(ts);
  });
  return res;
}

const char *lua_pushstring(lua_State *L, const char *s) {
  if (s == NULL) {
    lua_pushnil(L);
    return NULL;
  }
  return lua_pushlstring(L, s, strlen(s));
}

const char *lua_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
  const char *res = NULL;
  va_list args;
  va_copy(args, argp);
  host_call(L, 1, [&] {
    luaC_checkGC(L);
    res = luaO_pushvfstring(L, fmt, args);
  });
  va_end(args);
  return res;
}

const char *lua_pushfstring(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char *ret = lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  return ret;
}

void lua_pushcclosure(lua_State *L, lua_CFunction fn, int n) {
  if (n == 0) {
    setfvalue(L->top, fn);
    api_incr_top(L);
  } else {
    api_checknelems(L, n);
    if (n > MAXUPVAL) n = MAXUPVAL;
    host_call(L, 1 - n, [&] {
      luaC_checkGC(L);
      Closure *cl = luaF_newCclosure(L, n);
      cl->c.f = fn;
      L->top -= n;
      for (int i = n; i-- > 0;) setobj2n(L, &cl->c.upvalue[i], L->top + i);
      setclCvalue(L, L->top, cl);
      api_incr_top(L);
    });
  }
}

void lua_pushboolean(lua_State *L, int b) {
  setbvalue(L->top, (b != 0));
  api_incr_top(L);
}

void lua_pushlightuserdata(lua_State *L, void *p) {
  setpvalue(L->top, p);
  api_incr_top(L);
}

int lua_pushthread(lua_State *L) {
  setthvalue(L, L->top, L);
  api_incr_top(L);
  return (G(L)->mainthread == L);
}

// ---- get ----

void lua_getglobal(lua_State *L, const char *var) {
  host_call(L, 1, [&] {
    TValue gt;
    sethvalue(L, &gt, globals_table(L));
    setsvalue2s(L, L->top, luaS_new(L, var));
    L->top++;
    luaV_gettable(L, &gt, L->top - 1, L->top - 1);
  });
}

void lua_gettable(lua_State *L, int idx) {
  api_checknelems(L, 1);
  host_call(L, 0, [&] {
    StkId t = index2addr(L, idx);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
  });
}

void lua_getfield(lua_State *L, int idx, const char *k) {
  host_call(L, 1, [&] {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top, luaS_new(L, k));
    api_incr_top(L);
    luaV_gettable(L, t, L->top - 1, L->top - 1);
  });
}

void lua_rawget(lua_State *L, int idx) {
  StkId t = index2addr(L, idx);
  api_checknelems(L, 1);
  api_check(L, ttistable(t), "table expected");
  setobj2s(L, L->top - 1, luaH_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State *L, int idx, int n) {
  StkId t = index2addr(L, idx);
  api_check(L, ttistable(t), "table expected");
  setobj2s(L, L->top, luaH_getint(hvalue(t), n));
  api_incr_top(L);
}

void lua_rawgetp(lua_State *L, int idx, const void *p) {
  StkId t = index2addr(L, idx);
  api_check(L, ttistable(t), "table expected");
  TValue k;
  setpvalue(&k, cast(void *, p));
  setobj2s(L, L->top, luaH_get(hvalue(t), &k));
  api_incr_top(L);
}

void lua_createtable(lua_State *L, int narray, int nrec) {
  host_call(L, 1, [&] {
    luaC_checkGC(L);
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    api_incr_top(L);
    if (narray > 0 || nrec > 0) luaH_resize(L, t, narray, nrec);
  });
}

int lua_getmetatable(lua_State *L, int objindex) {
  const TValue *obj = index2addr(L, objindex);
  Table *mt;
  switch (ttypenv(obj)) {
    case LUA_TTABLE: mt = hvalue(obj)->metatable; break;
    case LUA_TUSERDATA: mt = uvalue(obj)->metatable; break;
    default: mt = isvalid(obj) ? G(L)->mt[ttypenv(obj)] : NULL; break;
  }
  if (mt == NULL) return 0;
  sethvalue(L, L->top, mt);
  api_incr_top(L);
  return 1;
}

void lua_getuservalue(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  if (ttisuserdata(o) && uvalue(o)->env) {
    sethvalue(L, L->top, uvalue(o)->env);
  } else {
    setnilvalue(L->top);
  }
  api_incr_top(L);
}

// ---- set ----

void lua_setglobal(lua_State *L, const char *var) {
  api_checknelems(L, 1);
  host_call(L, -1, [&] {
    TValue gt;
    sethvalue(L, &gt, globals_table(L));
    setsvalue2s(L, L->top, luaS_new(L, var));
    L->top++;
    luaV_settable(L, &gt, L->top - 1, L->top - 2);
    L->top -= 2;
  });
}

void lua_settable(lua_State *L, int idx) {
  api_checknelems(L, 2);
  host_call(L, -2, [&] {
    StkId t = index2addr(L, idx);
    luaV_settable(L, t, L->top - 2, L->top - 1);
    L->top -= 2;
  });
}

void lua_setfield(lua_State *L, int idx, const char *k) {
  api_checknelems(L, 1);
  host_call(L, -1, [&] {
    StkId t = index2addr(L, idx);
    setsvalue2s(L, L->top, luaS_new(L, k));
    L->top++;
    luaV_settable(L, t, L->top - 1, L->top - 2);
    L->top -= 2;
  });
}

void lua_rawset(lua_State *L, int idx) {
  api_checknelems(L, 2);
  api_check(L, ttistable(index2addr(L, idx)), "table expected");
  host_call(L, -2, [&] {
    StkId t = index2addr(L, idx);
    setobj2t(L, luaH_set(L, hvalue(t), L->top - 2), L->top - 1);
    invalidateTMcache(hvalue(t));
    luaC_barrierback(L, gcvalue(t), L->top - 1);
    L->top -= 2;
  });
}

void lua_rawseti(lua_State *L, int idx, int n) {
  api_checknelems(L, 1);
  api_check(L, ttistable(index2addr(L, idx)), "table expected");
  host_call(L, -1, [&] {
    StkId t = index2addr(L, idx);
    luaH_setint(L, hvalue(t), n, L->top - 1);
    luaC_barrierback(L, gcvalue(t), L->top - 1);
    L->top--;
  });
}

void lua_rawsetp(lua_State *L, int idx, const void *p) {
  api_checknelems(L, 1);
  api_check(L, ttistable(index2addr(L, idx)), "table expected");
  host_call(L, -1, [&] {
    StkId t = index2addr(L, idx);
    TValue k;
    setpvalue(&k, cast(void *, p));
    setobj2t(L, luaH_set(L, hvalue(t), &k), L->top - 1);
    luaC_barrierback(L, gcvalue(t), L->top - 1);
    L->top--;
  });
}

int lua_setmetatable(lua_State *L, int objindex) {
  TValue *obj = index2addr(L, objindex);
  api_checknelems(L, 1);
  api_check(L, ttisnil(L->top - 1) || ttistable(L->top - 1), "table expected");
  Table *mt = ttisnil(L->top - 1) ? NULL : hvalue(L->top - 1);
  switch (ttypenv(obj)) {
    case LUA_TTABLE:
      hvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrierback(L, gcvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    case LUA_TUSERDATA:
      uvalue(obj)->metatable = mt;
      if (mt) {
        luaC_objbarrier(L, rawuvalue(obj), mt);
        luaC_checkfinalizer(L, gcvalue(obj), mt);
      }
      break;
    default:
      if (isvalid(obj)) G(L)->mt[ttypenv(obj)] = mt;
      break;
  }
  L->top--;
  return 1;
}

void lua_setuservalue(lua_State *L, int idx) {
  StkId o = index2addr(L, idx);
  api_checknelems(L, 1);
  if (ttisuserdata(o)) {
    if (ttisnil(L->top - 1)) {
      uvalue(o)->env = NULL;
    } else if (ttistable(L->top - 1)) {
      uvalue(o)->env = hvalue(L->top - 1);
      luaC_objbarrier(L, gcvalue(o), hvalue(L->top - 1));
    }
  }
  L->top--;
}

// ---- calls ----

int lua_getctx(lua_State *L, int *ctx) {
  if (L->ci->callstatus & CIST_YIELDED) {
    if (ctx) *ctx = L->ci->u.c.ctx;
    return L->ci->u.c.status;
  }
  return LUA_OK;
}

void lua_callk(lua_State *L, int nargs, int nresults, int ctx, lua_CFunction k) {
  api_check(L, k == NULL || !isLua(L->ci), "cannot use continuations inside hooks");
  api_checknelems(L, nargs + 1);
  api_check(L, L->status == LUA_OK, "cannot do calls on non-normal thread");
  api_checkresults(L, nargs, nresults);
  StkId func = L->top - (nargs + 1);
  if (k != NULL && L->nny == 0) {  // a yield may come back through the continuation
    L->ci->u.c.k = k;
    L->ci->u.c.ctx = ctx;
    luaD_call(L, func, nresults, 1);
  } else if (unprotected(L)) {
    int delta = (nresults == LUA_MULTRET ? 0 : nresults) - (nargs + 1);
    guarded(L, delta, [&] { luaD_call(L, L->top - (nargs + 1), nresults, 0); });
  } else {
    luaD_call(L, func, nresults, 0);
  }
  adjust_results(L, nresults);
}

namespace {

struct CallS {
  StkId func;
  int nresults;
};

void f_call(lua_State *L, void *ud) {
  CallS *c = cast(CallS *, ud);
  luaD_call(L, c->func, c->nresults, 0);
}

}  // namespace

// c.func is a raw slot, safe because f_call uses it before anything can move the stack.
int lua_pcallk(lua_State *L, int nargs, int nresults, int errfunc, int ctx, lua_CFunction k) {
  api_check(L, k == NULL || !isLua(L->ci), "cannot use continuations inside hooks");
  api_checknelems(L, nargs + 1);
  api_check(L, L->status == LUA_OK, "cannot do calls on non-normal thread");
  api_checkresults(L, nargs, nresults);
  ptrdiff_t func = 0;
  if (errfunc != 0) {
    StkId o = index2addr(L, errfunc);
    api_checkvalidindex(L, o);
    func = savestack(L, o);
  }
  CallS c;
  c.func = L->top - (nargs + 1);
  int status;
  if (k == NULL || L->nny > 0) {  // a plain protected call
    c.nresults = nresults;
    status = luaD_pcall(L, f_call, &c, savestack(L, c.func), func);
  } else {  // the resume catches errors and finishes through the continuation
    CallInfo *ci = L->ci;
    ci->u.c.k = k;
    ci->u.c.ctx = ctx;
    ci->extra = savestack(L, c.func);
    ci->u.c.old_allowhook = L->allowhook;
    ci->u.c.old_errfunc = L->errfunc;
    L->errfunc = func;
    ci->callstatus |= CIST_YPCALL;
    luaD_call(L, c.func, nresults, 1);
    ci->callstatus &= ~CIST_YPCALL;
    L->errfunc = ci->u.c.old_errfunc;
    status = LUA_OK;
  }
  adjust_results(L, nresults);
  return status;
}

int lua_load(lua_State *L, lua_Reader reader, void *data, const char *chunkname, const char *mode) {
  ZIO z;
  if (!chunkname) chunkname = "?";
  luaZ_init(L, &z, reader, data);
  int status = luaD_protectedparser(L, &z, chunkname, mode);
  if (status == LUA_OK) {
    LClosure *f = clLvalue(L->top - 1);
    if (f->nupvalues == 1) {  // the first upvalue is the globals table
      const TValue *gt = luaH_getint(hvalue(&G(L)->l_registry), LUA_RIDX_GLOBALS);
      setobj(L, f->upvals[0]->v, gt);
      luaC_barrier(L, f->upvals[0], gt);
    }
  }
  return status;
}

int lua_dump(lua_State *L, lua_Writer writer, void *data) {
  api_checknelems(L, 1);
  TValue *o = L->top - 1;
  if (isLfunction(o)) return luaU_dump(L, getproto(o), writer, data, 0);
  return 1;
}

// ---- collector ----

static int gc_body(lua_State *L, int what, int data) {
  int res = 0;
  global_State *g = G(L);
  switch (what) {
    case LUA_GCSTOP: g->gcrunning = 0; break;
    case LUA_GCRESTART:
      luaE_setdebt(g, 0);
      g->gcrunning = 1;
      break;
    case LUA_GCCOLLECT: luaC_fullgc(L, 0); break;
    case LUA_GCCOUNT: res = cast_int(gettotalbytes(g) >> 10); break;
    case LUA_GCCOUNTB: res = cast_int(gettotalbytes(g) & 0x3ff); break;
    case LUA_GCSTEP:
      if (g->gckind == KGC_GEN) {
        res = (g->GCestimate == 0);  // a major collection is due
        luaC_forcestep(L);
      } else {
        l_mem debt = cast(l_mem, data) * 1024 - GCSTEPSIZE;
        if (g->gcrunning) debt += g->GCdebt;
        luaE_setdebt(g, debt);
        luaC_forcestep(L);
        if (g->gcstate == GCSpause) res = 1;  // a cycle finished
      }
      break;
    case LUA_GCSETPAUSE:
      res = g->gcpause;
      g->gcpause = data;
      break;
    case LUA_GCSETMAJORINC:
      res = g->gcmajorinc;
      g->gcmajorinc = data;
      break;
    case LUA_GCSETSTEPMUL:
      res = g->gcstepmul;
      g->gcstepmul = data;
      break;
    case LUA_GCISRUNNING: res = g->gcrunning; break;
    case LUA_GCGEN: luaC_changemode(L, KGC_GEN); break;
    case LUA_GCINC: luaC_changemode(L, KGC_NORMAL); break;
    default: res = -1;
  }
  return res;
}

int lua_gc(lua_State *L, int what, int data) {
  int res = 0;
  // collections run finalisers, which may raise
  host_call(L, 0, [&] { res = gc_body(L, what, data); });
  return res;
}

// ---- misc ----

int lua_error(lua_State *L) {
  api_checknelems(L, 1);
  luaG_errormsg(L);
}

int lua_next(lua_State *L, int idx) {
  int more = 0;
  host_call(L, -1, [&] {
    StkId t = index2addr(L, idx);
    more = luaH_next(L, hvalue(t), L->top - 1);
    if (more)
      api_incr_top(L);
    else
      L->top -= 1;
  });
  return more;
}

void lua_concat(lua_State *L, int n) {
  api_checknelems(L, n);
  host_call(L, n == 0 ? 1 : 1 - n, [&] {
    if (n >= 2) {
      luaC_checkGC(L);
      luaV_concat(L, n);
    } else if (n == 0) {
      setsvalue2s(L, L->top, luaS_newlstr(L, "", 0));
      api_incr_top(L);
    }
  });
}

void lua_len(lua_State *L, int idx) {
  host_call(L, 1, [&] {
    StkId t = index2addr(L, idx);
    luaV_objlen(L, L->top, t);
    api_incr_top(L);
  });
}

void *lua_newuserdata(lua_State *L, size_t size) {
  void *res = NULL;
  host_call(L, 1, [&] {
    luaC_checkGC(L);
    Udata *u = luaS_newudata(L, size, NULL);
    setuvalue(L, L->top, u);
    api_incr_top(L);
    res = u + 1;
  });
  return res;
}
