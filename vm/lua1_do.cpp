// Calls and returns, protected calls and error propagation, coroutines, hooks and the CPU primitives.
#include "vm/lua1_object.h"
#include "vm/lua1_parse.h"
#include "vm/lua1_undump.h"
#include "vm/lua1_zio.h"
#include <cstdlib>
#include <cstring>

int32_t vexa_soft_yield_count = 0;

#define ERRORSTACKSIZE (LUAI_MAXSTACK + 200)

// ---- errors -------------------------------------------------------------------------------------

static void seterrorobj(lua_State *L, int errcode, StkId oldtop) {
  switch (errcode) {
    case LUA_ERRMEM: setsvalue2s(L, oldtop, G(L)->memerrmsg); break;
    case LUA_ERRERR: setsvalue2s(L, oldtop, luaS_newliteral(L, "error in error handling")); break;
    default: setobjs2s(L, oldtop, L->top - 1); break;
  }
  L->top = oldtop + 1;
}

// Jumps to the innermost recovery point; no frame in between is unwound (see lua_longjmp). A thread
// without one dies and passes the error to the main thread's, else to the panic function.
void luaD_throw(lua_State *L, int errcode) {
  if (L->errorJmp) {
    L->errorJmp->status = errcode;
    _longjmp(L->errorJmp->b, 1);
  }
  global_State *g = G(L);
  L->status = cast_byte(errcode);  // the thread is dead
  if (g->mainthread->errorJmp) {
    // pass the error value to the main thread and throw there
    setobjs2s(L, g->mainthread->top, L->top - 1);
    g->mainthread->top++;
    luaD_throw(g->mainthread, errcode);
  }
  if (g->panic) g->panic(L);
  abort();
}

// The only recovery point: its locals are not written after _setjmp, so they hold after the jump.
// nCcalls is restored because the jump skipped the decrements of the calls it left.
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud) {
  unsigned short oldnCcalls = L->nCcalls;
  lua_longjmp lj;
  lj.status = LUA_OK;
  lj.previous = L->errorJmp;
  L->errorJmp = &lj;
  if (_setjmp(lj.b) == 0) (*f)(L, ud);
  L->errorJmp = lj.previous;
  L->nCcalls = oldnCcalls;
  return lj.status;
}

// ---- stack --------------------------------------------------------------------------------------

// Moves every stack pointer the runtime keeps (top, open upvalues, each record's func, top and
// base) to the new block; pointers held by callers are not seen and must be offsets.
static void correctstack(lua_State *L, TValue *oldstack) {
  L->top = (L->top - oldstack) + L->stack;
  for (GCObject *up = L->openupval; up != nullptr; up = gch(up)->next)
    gco2uv(up)->v = (gco2uv(up)->v - oldstack) + L->stack;
  for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous) {
    ci->top = (ci->top - oldstack) + L->stack;
    ci->func = (ci->func - oldstack) + L->stack;
    if (isLua(ci)) ci->u.l.base = (ci->u.l.base - oldstack) + L->stack;
  }
}

void luaD_reallocstack(lua_State *L, int newsize) {
  TValue *oldstack = L->stack;
  int lim = L->stacksize;
  luaM_reallocvector(L, L->stack, L->stacksize, newsize, TValue);
  for (; lim < newsize; lim++) setnilvalue(L->stack + lim);
  L->stacksize = newsize;
  L->stack_last = L->stack + newsize - EXTRA_STACK;
  correctstack(L, oldstack);
  lua_assert(newsize <= LUAI_MAXSTACK || newsize == ERRORSTACKSIZE);
  lua_assert(L->top <= L->stack_last + EXTRA_STACK);
}

// Past LUAI_MAXSTACK the stack grows to ERRORSTACKSIZE, room for the message handler, and an error
// is raised; overflowing again while that error is handled gives LUA_ERRERR.
void luaD_growstack(lua_State *L, int n) {
  int size = L->stacksize;
  if (size > LUAI_MAXSTACK) luaD_throw(L, LUA_ERRERR);  // already handling an overflow
  int needed = cast_int(L->top - L->stack) + n + EXTRA_STACK;
  int newsize = 2 * size;
  if (newsize > LUAI_MAXSTACK) newsize = LUAI_MAXSTACK;
  if (newsize < needed) newsize = needed;
  if (newsize > LUAI_MAXSTACK) {
    luaD_reallocstack(L, ERRORSTACKSIZE);
    luaG_runerror(L, "stack overflow");
  }
  luaD_reallocstack(L, newsize);
}

static int stackinuse(lua_State *L) {
  StkId lim = L->top;
  for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous)
    if (lim < ci->top) lim = ci->top;
  return cast_int(lim - L->stack) + 1;
}

// Keeps every frame's top (and a margin); run by the sweep and after a caught error.
void luaD_shrinkstack(lua_State *L) {
  int inuse = stackinuse(L);
  int goodsize = inuse + (inuse / 8) + 2 * EXTRA_STACK;
  if (goodsize > LUAI_MAXSTACK) goodsize = LUAI_MAXSTACK;
  if (inuse > LUAI_MAXSTACK || goodsize >= L->stacksize) return;
  luaD_reallocstack(L, goodsize);
}

// ---- hooks --------------------------------------------------------------------------------------

// A hook gets LUA_MINSTACK free slots above top and cannot itself be hooked (allowhook); it may
// move the stack, hence the offsets.
void luaD_hook(lua_State *L, int event, int line) {
  lua_Hook hook = L->hook;
  if (hook == nullptr || !L->allowhook) return;
  CallInfo *ci = L->ci;
  ptrdiff_t top = savestack(L, L->top);
  ptrdiff_t ci_top = savestack(L, ci->top);
  lua_Debug ar;
  memset(&ar, 0, sizeof ar);
  ar.event = event;
  ar.currentline = line;
  ar.i_ci = ci;
  luaD_checkstack(L, LUA_MINSTACK);
  ci->top = L->top + LUA_MINSTACK;
  L->allowhook = 0;
  ci->callstatus |= CIST_HOOKED;
  (*hook)(L, &ar);
  L->allowhook = 1;
  ci->top = restorestack(L, ci_top);
  L->top = restorestack(L, top);
  ci->callstatus &= cast_byte(~CIST_HOOKED);
}

static void callhook(lua_State *L, CallInfo *ci) {
  int hook = LUA_HOOKCALL;
  ci->u.l.savedpc++;  // hooks assume the pc is already incremented
  if (isLua(ci->previous) && vx_op(*(ci->previous->u.l.savedpc - 1)) == OP_TAILCALL) {
    ci->callstatus |= CIST_TAIL;
    hook = LUA_HOOKTAILCALL;
  }
  luaD_hook(L, hook, -1);
  ci->u.l.savedpc--;
}

// ---- calls --------------------------------------------------------------------------------------

// A vararg frame: the fixed parameters are copied above the actual arguments and the originals set
// to nil; the extra arguments stay just below base, where VARARG finds them.
static StkId adjust_varargs(lua_State *L, Proto *p, int actual) {
  int nfixargs = p->numparams;
  for (; actual < nfixargs; ++actual) setnilvalue(L->top++);
  StkId fixed = L->top - actual;  // first fixed argument
  StkId base = L->top;            // final position of the first argument
  for (int i = 0; i < nfixargs; i++) {
    setobjs2s(L, L->top++, fixed + i);
    setnilvalue(fixed + i);
  }
  return base;
}

static StkId tryfuncTM(lua_State *L, StkId func) {
  const TValue *tm = luaT_gettmbyobj(L, func, TM_CALL);
  ptrdiff_t funcr = savestack(L, func);
  if (!ttisfunction(tm)) luaG_typeerror(L, func, "call");
  // open a hole below the function: the called value becomes the first argument
  for (StkId p = L->top; p > func; p--) setobjs2s(L, p, p - 1);
  incr_top(L);
  func = restorestack(L, funcr);
  setobj2s(L, func, tm);
  return func;
}

// Starts a call of func with its arguments up to top. A native function runs to its end here
// (returns 1); a script function's new frame becomes L->ci for the caller to run (returns 0). The
// stack may move: func and any other StkId of the caller are stale afterwards.
int luaD_precall(lua_State *L, StkId func, int nresults) {
  lua_CFunction f;
  CallInfo *ci;
  ptrdiff_t funcr = savestack(L, func);
  switch (ttype(func)) {
    case LUA_TLCF: f = fvalue(func); goto Cfunc;
    case LUA_TCCL: {
      f = clCvalue(func)->f;
    Cfunc:
      luaD_checkstack(L, LUA_MINSTACK);
      ci = next_ci(L);
      ci->nresults = cast(short, nresults);
      ci->func = restorestack(L, funcr);
      ci->top = L->top + LUA_MINSTACK;
      lua_assert(ci->top <= L->stack_last);
      ci->callstatus = 0;
      ci->ncalls = L->nCcalls;
      luaC_checkGC(L);
      if (L->hookmask & LUA_MASKCALL) luaD_hook(L, LUA_HOOKCALL, -1);
      int n = (*f)(L);
      api_check(L, n >= 0 && n < L->top - L->ci->func, "not enough elements in the stack");
      luaD_poscall(L, L->top - n);
      return 1;
    }
    case LUA_TLCL: {
      Proto *p = clLvalue(func)->p;
      // a vararg frame starts above a copy of its fixed parameters, missing ones included
      luaD_checkstack(L, p->maxstacksize + (p->is_vararg ? p->numparams : 0));
      func = restorestack(L, funcr);
      int n = cast_int(L->top - func) - 1;  // actual arguments
      for (; n < p->numparams; n++) setnilvalue(L->top++);
      StkId base = (!p->is_vararg) ? func + 1 : adjust_varargs(L, p, n);
      ci = next_ci(L);
      ci->nresults = cast(short, nresults);
      ci->func = func;
      ci->u.l.base = base;
      ci->top = base + p->maxstacksize;
      lua_assert(ci->top <= L->stack_last);
      ci->u.l.savedpc = p->code;
      ci->callstatus = CIST_LUA;
      ci->ncalls = L->nCcalls;
      L->top = ci->top;
      luaC_checkGC(L);
      if (L->hookmask & LUA_MASKCALL) callhook(L, ci);
      return 0;
    }
    default: {
      func = tryfuncTM(L, func);
      return luaD_precall(L, func, nresults);
    }
  }
}

// Pops the frame: its results move down to its func slot, padded with nil to the wanted count, and
// top ends after them. Returns 0 when the caller takes all results (top then tells how many).
int luaD_poscall(lua_State *L, StkId firstResult) {
  CallInfo *ci = L->ci;
  if (L->hookmask & (LUA_MASKRET | LUA_MASKLINE)) {
    if (L->hookmask & LUA_MASKRET) {
      ptrdiff_t fr = savestack(L, firstResult);
      luaD_hook(L, LUA_HOOKRET, -1);
      firstResult = restorestack(L, fr);
    }
    if (ci->previous) L->oldpc = ci->previous->u.l.savedpc;  // caller's pc for the line hook
  }
  StkId res = ci->func;
  int wanted = ci->nresults;
  L->ci = ci = ci->previous;
  int i;
  for (i = wanted; i != 0 && firstResult < L->top; i--) setobjs2s(L, res++, firstResult++);
  while (i-- > 0) setnilvalue(res++);
  L->top = res;
  return (wanted - LUA_MULTRET);
}

// A call that recurses on the C stack (API, metamethods, finalisers). nCcalls bounds the nesting;
// past the limit by an eighth (an error handler overflowing too) it gives up with LUA_ERRERR.
void luaD_call(lua_State *L, StkId func, int nResults, int allowyield) {
  if (++L->nCcalls >= LUAI_MAXCCALLS) {
    if (L->nCcalls == LUAI_MAXCCALLS)
      luaG_runerror(L, "C stack overflow");
    else if (L->nCcalls >= (LUAI_MAXCCALLS + (LUAI_MAXCCALLS >> 3)))
      luaD_throw(L, LUA_ERRERR);
  }
  if (!allowyield) L->nny++;
  if (!luaD_precall(L, func, nResults)) luaV_execute(L);
  if (!allowyield) L->nny--;
  L->nCcalls--;
}

// old_top is an offset: after an error the upvalues above it are closed, the error object goes
// there, and the call record, hook and yield state return to what they were before the call.
int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t old_top, ptrdiff_t ef) {
  CallInfo *old_ci = L->ci;
  lu_byte old_allowhooks = L->allowhook;
  unsigned short old_nny = L->nny;
  ptrdiff_t old_errfunc = L->errfunc;
  L->errfunc = ef;
  int status = luaD_rawrunprotected(L, func, u);
  if (status != LUA_OK) {
    StkId oldtop = restorestack(L, old_top);
    luaF_close(L, oldtop);
    seterrorobj(L, status, oldtop);
    L->ci = old_ci;
    L->allowhook = old_allowhooks;
    L->nny = old_nny;
    luaD_shrinkstack(L);
  }
  L->errfunc = old_errfunc;
  return status;
}

// ---- coroutines ---------------------------------------------------------------------------------

// Completes a native call that was interrupted by a yield, through its continuation.
static void finishCcall(lua_State *L) {
  CallInfo *ci = L->ci;
  if (ci->callstatus & CIST_YPCALL) {
    ci->callstatus &= cast_byte(~CIST_YPCALL);
    L->errfunc = ci->u.c.old_errfunc;
  }
  if (ci->nresults == LUA_MULTRET && L->ci->top < L->top) L->ci->top = L->top;
  if (!(ci->callstatus & CIST_STAT)) ci->u.c.status = LUA_YIELD;
  ci->callstatus |= CIST_YIELDED;
  int n = (*ci->u.c.k)(L);
  api_check(L, n >= 0 && n < L->top - L->ci->func, "not enough elements in the stack");
  luaD_poscall(L, L->top - n);
}

// A yield unwinds the native calls of the thread; the frames it leaves waiting keep their nesting,
// which the thread gets back as each of them continues, so the nesting limit holds across yields.
static void restore_ncalls(lua_State *L) {
  L->nCcalls = L->ci->ncalls;
  if (L->nCcalls >= LUAI_MAXCCALLS) luaG_runerror(L, "C stack overflow");
}

// Moves the nesting kept by the frames waiting in a yield to a resume that begins at another level.
static void rebase_ncalls(lua_State *L, unsigned short base) {
  int delta = (int)base - (int)L->nCbase;
  L->nCbase = base;
  if (delta == 0) return;
  for (CallInfo *ci = L->ci; ci != &L->base_ci; ci = ci->previous) {
    int n = (int)ci->ncalls + delta;
    ci->ncalls = cast(unsigned short, n < 0 ? 0 : n);
  }
}

// Runs the frames left interrupted by a yield until the base record.
static void unroll(lua_State *L, void *ud) {
  UNUSED(ud);
  for (;;) {
    if (L->ci == &L->base_ci) return;
    restore_ncalls(L);
    if (!isLua(L->ci)) {
      finishCcall(L);
    } else {
      luaV_finishOp(L);
      luaV_execute(L);
    }
  }
}

static CallInfo *findpcall(lua_State *L) {
  for (CallInfo *ci = L->ci; ci != nullptr; ci = ci->previous)
    if (ci->callstatus & CIST_YPCALL) return ci;
  return nullptr;
}

// Recovers at the innermost protected call with continuation; 0 when there is none.
static int recover(lua_State *L, int status) {
  CallInfo *ci = findpcall(L);
  if (ci == nullptr) return 0;
  StkId oldtop = restorestack(L, ci->extra);
  luaF_close(L, oldtop);
  seterrorobj(L, status, oldtop);
  L->ci = ci;
  L->allowhook = ci->u.c.old_allowhook;
  L->nny = 0;
  luaD_shrinkstack(L);
  L->errfunc = ci->u.c.old_errfunc;
  ci->callstatus |= CIST_STAT;
  ci->u.c.status = cast_byte(status);
  return 1;
}

[[noreturn]] static void resume_error(lua_State *L, const char *msg, StkId firstArg) {
  L->top = firstArg;
  setsvalue2s(L, L->top, luaS_new(L, msg));
  incr_top(L);
  luaD_throw(L, -1);
}

static void resume(lua_State *L, void *ud) {
  int nCcalls = L->nCcalls;
  StkId firstArg = cast(StkId, ud);
  CallInfo *ci = L->ci;
  if (nCcalls >= LUAI_MAXCCALLS) resume_error(L, "C stack overflow", firstArg);
  if (L->status == LUA_OK) {
    if (ci != &L->base_ci) resume_error(L, "cannot resume non-suspended coroutine", firstArg);
    if (!luaD_precall(L, firstArg - 1, LUA_MULTRET)) luaV_execute(L);
  } else if (L->status != LUA_YIELD) {
    resume_error(L, "cannot resume dead coroutine", firstArg);
  } else {
    lua_assert(L->status == LUA_YIELD);
    L->status = LUA_OK;
    ci->func = restorestack(L, ci->extra);
    restore_ncalls(L);
    if (isLua(ci)) {
      luaV_execute(L);  // yielded inside a hook: continue where it stopped
    } else {
      if (ci->u.c.k != nullptr) {
        ci->u.c.status = LUA_YIELD;
        ci->callstatus |= CIST_YIELDED;
        int n = (*ci->u.c.k)(L);
        api_check(L, n >= 0 && n < L->top - L->ci->func, "not enough elements in the stack");
        firstArg = L->top - n;
      }
      luaD_poscall(L, firstArg);
    }
    unroll(L, nullptr);
  }
}

int lua_resume(lua_State *L, lua_State *from, int nargs) {
  vexa_runtime_line = 0;  // no error of this run reports the line of an earlier one
  api_check(L, nargs >= 0 && nargs < L->top - L->ci->func + (L->status == LUA_OK ? 0 : 1),
            "not enough elements in the stack");
  unsigned short oldnny = L->nny;
  L->nCcalls = (from) ? cast(unsigned short, from->nCcalls + 1) : 1;
  if (L->status == LUA_YIELD)
    rebase_ncalls(L, L->nCcalls);
  else if (L->ci == &L->base_ci)
    L->nCbase = L->nCcalls;  // a fresh start: its frames count from here
  L->nny = 0;
  int status = luaD_rawrunprotected(L, resume, L->top - nargs);
  if (status == -1) {
    status = LUA_ERRRUN;  // an error of the resume itself: the thread is unchanged
  } else {
    while (status != LUA_OK && status != LUA_YIELD) {
      if (recover(L, status)) {
        status = luaD_rawrunprotected(L, unroll, nullptr);
      } else {
        L->status = cast_byte(status);  // dead
        seterrorobj(L, status, L->top);
        L->ci->top = L->top;
        // an error thrown out of a hook must not leave hooks off for a thread the console reuses
        L->allowhook = 1;
        break;
      }
    }
  }
  L->nny = oldnny;
  L->nCcalls--;
  return status;
}

// From native code a yield throws LUA_YIELD to the resume's recovery point: the native frames in
// between lose their C state and can go on only through their continuation k. Inside a hook the
// frame is a script one and the interpreter stops by itself.
int lua_yieldk(lua_State *L, int nresults, int ctx, lua_CFunction k) {
  CallInfo *ci = L->ci;
  if (L->nny > 0) {
    if (L != G(L)->mainthread)
      luaG_runerror(L, "attempt to yield across a C-call boundary");
    else
      luaG_runerror(L, "attempt to yield from outside a coroutine");
  }
  api_check(L, nresults >= 0 && nresults < L->top - ci->func, "not enough elements in the stack");
  L->status = LUA_YIELD;
  ci->extra = savestack(L, ci->func);
  if (isLua(ci)) {  // inside a hook: the trace step unwinds
    lua_assert(ci->callstatus & CIST_HOOKED);
    return 0;
  }
  if ((ci->u.c.k = k) != nullptr) ci->u.c.ctx = ctx;
  ci->func = L->top - nresults - 1;  // protect the stack below the results
  luaD_throw(L, LUA_YIELD);
}

// ---- hooks and the console's CPU primitives ------------------------------------------------------

int lua_sethook(lua_State *L, lua_Hook func, int mask, int count) {
  if (func == nullptr || mask == 0) {
    mask = 0;
    func = nullptr;
  }
  if (L->ci && isLua(L->ci)) L->oldpc = L->ci->u.l.savedpc;
  L->hook = func;
  L->basehookcount = count;
  L->hookcount = count;
  L->hookmask = cast_byte(mask);
  return 1;
}

lua_Hook lua_gethook(lua_State *L) { return L->hook; }
int lua_gethookmask(lua_State *L) { return L->hookmask; }
int lua_gethookcount(lua_State *L) { return L->basehookcount; }

int lua_spend_cpu(lua_State *L, int n) {
  if (vexa_soft_yield_count != 0) {
    L->hookcount = vexa_soft_yield_count;
    vexa_soft_yield_count = 0;
  }
  int64_t left = (int64_t)L->hookcount - n;
  if (left <= 0) left = 1;  // the hook runs at the next instruction at the latest
  if (left > INT32_MAX) left = INT32_MAX;
  L->hookcount = (int)left;
  return L->hookcount;
}

void lua_vexa_soft_yield(lua_State *L) {
  vexa_soft_yield_count = L->hookcount;
  L->hookcount = 1;
}

void lua_reset_call_state_vexa(lua_State *L) {
  L->status = LUA_OK;
  L->ci = &L->base_ci;
}

int lua_get_cpu(lua_State *L) { return L->hookcount; }

lua_Number get_vexa_line(int line) {
  int tab = 0;
  return (lua_Number)((uint32_t)vexa_map_tab_line(line, &tab) << 16);
}

lua_Number get_vexa_tab(int line) {
  int tab = 0;
  vexa_map_tab_line(line, &tab);
  return (lua_Number)((uint32_t)tab << 16);
}

// ---- loading ------------------------------------------------------------------------------------

namespace {

struct SParser {
  ZIO *z;
  Mbuffer buff;
  Dyndata dyd;
  const char *mode;
  const char *name;
};

void checkmode(lua_State *L, const char *mode, const char *x) {
  if (mode && strchr(mode, x[0]) == nullptr) {
    luaO_pushfstring(L, "attempt to load a %s chunk (mode is '%s')", x, mode);
    luaD_throw(L, LUA_ERRSYNTAX);
  }
}

void f_parser(lua_State *L, void *ud) {
  SParser *p = cast(SParser *, ud);
  int c = zgetc(p->z);
  LClosure *cl;
  if (c == LUA_SIGNATURE[0]) {
    checkmode(L, p->mode, "binary");
    cl = luaU_undump(L, p->z, &p->buff, p->name);
  } else {
    checkmode(L, p->mode, "text");
    cl = luaY_parser(L, p->z, &p->buff, &p->dyd, p->name, c);
  }
  for (int i = 0; i < cl->nupvalues; i++) {
    if (cl->upvals[i] != nullptr) continue;
    UpVal *up = luaF_newupval(L);
    cl->upvals[i] = up;
    luaC_objbarrier(L, cl, up);
  }
}

}  // namespace

// The parser's buffer and lists belong to this frame, outside the protected call, so that an error,
// which skips the parser's frames, frees them here instead of leaking them.
int luaD_protectedparser(lua_State *L, ZIO *z, const char *name, const char *mode) {
  SParser p;
  L->nny++;  // no yields while compiling
  p.z = z;
  p.name = name;
  p.mode = mode;
  p.dyd.actvar.arr = nullptr;
  p.dyd.actvar.n = 0;
  p.dyd.actvar.size = 0;
  p.dyd.gt.arr = nullptr;
  p.dyd.gt.n = 0;
  p.dyd.gt.size = 0;
  p.dyd.label.arr = nullptr;
  p.dyd.label.n = 0;
  p.dyd.label.size = 0;
  luaZ_initbuffer(L, &p.buff);
  int status = luaD_pcall(L, f_parser, &p, savestack(L, L->top), L->errfunc);
  luaZ_freebuffer(L, &p.buff);
  luaM_freearray(L, p.dyd.actvar.arr, (size_t)p.dyd.actvar.size);
  luaM_freearray(L, p.dyd.gt.arr, (size_t)p.dyd.gt.size);
  luaM_freearray(L, p.dyd.label.arr, (size_t)p.dyd.label.size);
  L->nny--;
  return status;
}
