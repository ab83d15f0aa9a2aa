// Debug introspection: stack levels, names of values, locals, upvalues, runtime errors, tracebacks.
#include "vm/lua1_debug.h"

#include <cstdarg>
#include <cstring>

#include "vm/lua1_aux.h"
#include "vm/lua1_vm.h"

// Written by luaG_runerror when the running function is a script function. An error raised while a
// C function runs leaves the previous value in place.
int32_t vexa_runtime_line = 0;

namespace {

// Null counts as C because lua_getinfo passes null for a function value that is not a closure
// object. Testing it first also keeps cl->c from being read through null.
inline bool no_script_closure(const Closure *cl) { return cl == nullptr || cl->c.tt == LUA_TCCL; }

// savedpc already points past the instruction being executed, so pcRel steps back one to give the
// index of the current instruction. Meaningful only for script frames.
int current_pc(CallInfo *ci) { return pcRel(ci->u.l.savedpc, ci_func(ci)->p); }

int current_line(CallInfo *ci) { return getfuncline(ci_func(ci)->p, current_pc(ci)); }

inline int whole(int n) { return (int)((uint32_t)n << 16); }

const char *upval_name(Proto *p, int uv) {
  TString *s = p->upvalues[uv].name;
  return s ? getstr(s) : "?";
}

// Extra arguments stay below base, after the slots of the fixed parameters. For a function with
// one parameter called with a, b, c, base - func is 4, so n may be 1 or 2, and n = 1 gives func +
// 2, which holds b. In a function without varargs base is func + 1, so each positive n fails the
// test.
const char *find_vararg(CallInfo *ci, int n, StkId *pos) {
  int nparams = clLvalue(ci->func)->p->numparams;
  if (n >= cast_int(ci->u.l.base - ci->func) - nparams) return nullptr;
  *pos = ci->func + nparams + n;
  return "(*vararg)";
}

// Positive n counts slots from base, starting at 1; negative n selects a vararg and works for
// script frames only. *pos is set only when a name is returned, so callers must test the result
// before using it.
const char *find_local(lua_State *L, CallInfo *ci, int n, StkId *pos) {
  const char *name = nullptr;
  StkId base;
  if (isLua(ci)) {
    if (n < 0) return find_vararg(ci, -n, pos);
    base = ci->u.l.base;
    name = luaF_getlocalname(ci_func(ci)->p, n, current_pc(ci));
  } else {
    base = ci->func + 1;
  }
  if (name == nullptr) {
    // A frame's slots end where the next frame's function begins; only the running frame reaches
    // up to L->top. An unnamed slot inside that range is reported as a temporary, which covers
    // every slot of a C function.
    StkId limit = (ci == L->ci) ? L->top : ci->next->func;
    if (limit - base >= n && n > 0)
      name = "(*temporary)";
    else
      return nullptr;
  }
  *pos = base + (n - 1);
  return name;
}

void func_info(lua_Debug *ar, Closure *cl) {
  if (no_script_closure(cl)) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->what = "C";
  } else {
    Proto *p = cl->l.p;
    ar->source = p->source ? getstr(p->source) : "=?";
    ar->linedefined = p->linedefined;
    ar->lastlinedefined = p->lastlinedefined;
    ar->what = (ar->linedefined == 0) ? "main" : "Lua";
  }
  luaO_chunkid(ar->short_src, ar->source, LUA_IDSIZE);
}

// Pushes exactly one value in either case: nil for a C function, otherwise a table whose keys are
// line numbers. Several instructions on one line just set the same key again.
void collect_valid_lines(lua_State *L, Closure *f) {
  if (no_script_closure(f)) {
    setnilvalue(L->top);
    incr_top(L);
    return;
  }
  int *lineinfo = f->l.p->lineinfo;
  Table *t = luaH_new(L);
  // The table goes on the stack before it is filled, because the insertions below can allocate and
  // the collector must be able to reach it.
  sethvalue(L, L->top, t);
  incr_top(L);
  TValue v;
  setbvalue(&v, 1);
  for (int i = 0; i < f->l.p->sizelineinfo; i++) luaH_setint(L, t, lineinfo[i], &v);
}

// Declared ahead because k_name and get_obj_name call each other. Each nested call looks only at
// instructions before the one just found, so the recursion ends.
const char *get_obj_name(Proto *p, int lastpc, int reg, const char **name);

// Names the key operand c of the instruction at pc, which is either a constant or a register.
// Always sets *name, falling back to "?" when the key is not a known string.
void k_name(Proto *p, int pc, int c, const char **name) {
  if (ISK(c)) {
    TValue *kv = &p->k[INDEXK(c)];
    if (ttisstring(kv)) {
      *name = svalue(kv);
      return;
    }
  } else {
    const char *what = get_obj_name(p, pc, c, name);
    // Of the kinds get_obj_name returns, only "constant" starts with c. A key held in a local or
    // field is rejected, since its variable name is not the key's value.
    if (what && *what == 'c') return;  // a string constant in a register
  }
  *name = "?";
}

// Last instruction before lastpc that wrote reg; writes that a forward jump may skip do not count.
int find_set_reg(Proto *p, int lastpc, int reg) {
  int setreg = -1;
  // Highest target of the forward jumps seen so far. Code below it may have been skipped at run
  // time.
  int jmptarget = 0;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[pc];
    int op = vx_op(i);
    int a = vx_a(i);
    bool writes = false;
    switch (op) {
      // One LOADNIL clears a whole range: with A = 2 and B = 1 it writes registers 2 and 3.
      case OP_LOADNIL: writes = a <= reg && reg <= a + vx_b(i); break;
      case OP_TFORCALL: writes = reg >= a + 2; break;
      case OP_CALL:
      // The called function's frame and its results overwrite everything from A upward, so no
      // earlier write to those registers can be relied on.
      case OP_TAILCALL: writes = reg >= a; break;
      case OP_JMP: {
        int dest = pc + 1 + vx_sbx(i);
        // A jump at pc 4 with offset 2 lands on 7, so writes at 5 and 6 are conditional. Jumps
        // past lastpc are ignored: had one been taken, execution would not have reached lastpc
        // this way.
        if (pc < dest && dest <= lastpc && dest > jmptarget) jmptarget = dest;
        break;
      }
      case OP_TEST: writes = reg == a; break;
      default: writes = testAMode(op) && reg == a; break;
    }
    // A conditional write also discards the earlier candidate, because either of the two may have
    // produced the value.
    if (writes) setreg = (pc < jmptarget) ? -1 : pc;
  }
  return setreg;
}

// Explains where the value in reg came from, as seen just before lastpc: an active local's name
// first, otherwise the instruction that loaded it. Returns the kind of name, or null if none can
// be given; *name is to be used only with a non-null result.
const char *get_obj_name(Proto *p, int lastpc, int reg, const char **name) {
  *name = luaF_getlocalname(p, reg + 1, lastpc);
  if (*name) return "local";
  int pc = find_set_reg(p, lastpc, reg);
  if (pc == -1) return nullptr;
  Instruction i = p->code[pc];
  switch (vx_op(i)) {
    case OP_MOVE: {
      int b = vx_b(i);
      // Follows a copy only from a lower register, as when a local is copied to a temporary for a
      // call. The search continues from the copy's own pc, where the source still held that value.
      if (b < vx_a(i)) return get_obj_name(p, pc, b, name);
      break;
    }
    case OP_GETTABUP:
    case OP_GETTABLE: {
      int kc = vx_c(i);
      int t = vx_b(i);
      // The table is a register for GETTABLE and an upvalue for GETTABUP. A global access is just
      // an index into a variable named _ENV, so that name alone separates "global" from "field".
      const char *vn = (vx_op(i) == OP_GETTABLE) ? luaF_getlocalname(p, t + 1, pc) : upval_name(p, t);
      k_name(p, pc, kc, name);
      return (vn && std::strcmp(vn, "_ENV") == 0) ? "global" : "field";
    }
    case OP_GETUPVAL: *name = upval_name(p, vx_b(i)); return "upvalue";
    case OP_LOADK:
    case OP_LOADKX: {
      // LOADKX has no room for the constant's index and keeps it in the instruction that follows.
      int b = (vx_op(i) == OP_LOADK) ? vx_bx(i) : vx_ax(p->code[pc + 1]);
      if (ttisstring(&p->k[b])) {
        *name = svalue(&p->k[b]);
        return "constant";
      }
      break;
    }
    case OP_SELF: k_name(p, pc, vx_c(i), name); return "method";
    default: break;
  }
  return nullptr;
}

// Names the function called from ci by decoding the instruction ci is stopped at. Besides real
// calls, that may be an operation that invoked a metamethod, which is named by its event. ci must
// be a script frame.
const char *get_func_name(lua_State *L, CallInfo *ci, const char **name) {
  Proto *p = ci_func(ci)->p;
  int pc = current_pc(ci);
  Instruction i = p->code[pc];
  TMS tm;
  switch (vx_op(i)) {
    case OP_CALL:
    case OP_TAILCALL: return get_obj_name(p, pc, vx_a(i), name);
    case OP_TFORCALL: *name = "for iterator"; return "for iterator";
    case OP_SELF:
    case OP_GETTABUP:
    case OP_GETTABLE: tm = TM_INDEX; break;
    case OP_SETTABUP:
    case OP_SETTABLE: tm = TM_NEWINDEX; break;
    case OP_EQ: tm = TM_EQ; break;
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    // Relies on the arithmetic opcodes and their events being declared in the same order: OP_MUL
    // is two after OP_ADD, so it maps to TM_ADD + 2.
    case OP_POW: tm = (TMS)(vx_op(i) - OP_ADD + TM_ADD); break;
    case OP_UNM: tm = TM_UNM; break;
    case OP_LEN: tm = TM_LEN; break;
    case OP_LT: tm = TM_LT; break;
    case OP_LE: tm = TM_LE; break;
    case OP_CONCAT: tm = TM_CONCAT; break;
    default: return nullptr;
  }
  *name = getstr(G(L)->tmname[tm]);
  return "metamethod";
}

// Fills the fields of ar selected by the letters in what. f is null for a function that is not a
// closure object, and ci is null when the function is not taken from an active call. An unknown
// letter makes the result 0, but the remaining letters are still handled.
int aux_getinfo(lua_State *L, const char *what, lua_Debug *ar, Closure *f, CallInfo *ci) {
  int status = 1;
  for (; *what; what++) {
    switch (*what) {
      case 'S': func_info(ar, f); break;
      case 'l': ar->currentline = (ci && isLua(ci)) ? current_line(ci) : -1; break;
      case 'u':
        ar->nups = (f == nullptr) ? 0 : f->c.nupvalues;
        if (no_script_closure(f)) {
          ar->isvararg = 1;
          ar->nparams = 0;
        } else {
          ar->isvararg = (char)f->l.p->is_vararg;
          ar->nparams = f->l.p->numparams;
        }
        break;
      case 't': ar->istailcall = ci ? (char)((ci->callstatus & CIST_TAIL) != 0) : 0; break;
      case 'n':
        // The name comes from the caller's current instruction. After a tail call the real
        // caller's frame is gone, so the previous frame would yield a misleading name.
        if (ci && !(ci->callstatus & CIST_TAIL) && isLua(ci->previous))
          ar->namewhat = get_func_name(L, ci->previous, &ar->name);
        else
          ar->namewhat = nullptr;
        if (ar->namewhat == nullptr) {
          ar->namewhat = "";
          ar->name = nullptr;
        }
        break;
      case 'L':
      // Accepted here so that they do not clear status; lua_getinfo pushes their results
      // afterwards.
      case 'f': break;
      default: status = 0;
    }
  }
  return status;
}

// Compares addresses, not values: o matches only if it is the very slot an upvalue refers to.
const char *get_upval_name(CallInfo *ci, const TValue *o, const char **name) {
  LClosure *c = ci_func(ci);
  for (int i = 0; i < c->nupvalues; i++) {
    if (c->upvals[i]->v == o) {
      *name = upval_name(c->p, i);
      return "upvalue";
    }
  }
  return nullptr;
}

bool is_in_stack(CallInfo *ci, const TValue *o) {
  // Walks the slots testing equality because o may point outside the stack, for example to a
  // constant, and ordering unrelated pointers is not defined.
  for (StkId p = ci->u.l.base; p < ci->top; p++)
    if (o == p) return true;
  return false;
}

// Finds upvalue n, counted from 1. C upvalues have no names, so "" means found but unnamed, while
// null means no such upvalue. owner receives the object that holds the value, which a write
// barrier needs: the closure itself for C, the separate UpVal for a script function.
const char *aux_upvalue(StkId fi, int n, TValue **val, GCObject **owner) {
  switch (ttype(fi)) {
    case LUA_TCCL: {
      CClosure *f = clCvalue(fi);
      if (!(1 <= n && n <= f->nupvalues)) return nullptr;
      *val = &f->upvalue[n - 1];
      if (owner) *owner = obj2gco(f);
      return "";
    }
    case LUA_TLCL: {
      LClosure *f = clLvalue(fi);
      Proto *p = f->p;
      if (!(1 <= n && n <= p->sizeupvalues)) return nullptr;
      *val = f->upvals[n - 1]->v;
      if (owner) *owner = obj2gco(f->upvals[n - 1]);
      TString *name = p->upvalues[n - 1].name;
      return name ? getstr(name) : "";
    }
    default: return nullptr;
  }
}

// Stack slot of an acceptable index (as the embedding layer counts them).
TValue *index_to_value(lua_State *L, int idx) {
  CallInfo *ci = L->ci;
  if (idx > 0) {
    TValue *o = ci->func + idx;
    return (o >= L->top) ? const_cast<TValue *>(luaO_nilobject) : o;
  }
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  if (idx == LUA_REGISTRYINDEX) return &G(L)->l_registry;
  // Indices below the registry index address the running C function's own upvalues:
  // LUA_REGISTRYINDEX - 1 becomes 1. A light C function has none.
  idx = LUA_REGISTRYINDEX - idx;
  if (ttislcf(ci->func)) return const_cast<TValue *>(luaO_nilobject);
  CClosure *func = clCvalue(ci->func);
  return (idx <= func->nupvalues) ? &func->upvalue[idx - 1] : const_cast<TValue *>(luaO_nilobject);
}

// Returns the address of the closure's pointer to the upvalue, so that lua_upvaluejoin can
// redirect it. The index must hold a script closure and n must be within its upvalues.
UpVal **get_upvalref(lua_State *L, int fidx, int n, LClosure **pf) {
  StkId fi = index_to_value(L, fidx);
  LClosure *f = clLvalue(fi);
  if (pf) *pf = f;
  return &f->upvals[n - 1];
}

}  // namespace

int luaG_currentline(CallInfo *ci) { return current_line(ci); }

int lua_getstack(lua_State *L, int level, lua_Debug *ar) {
  if (level < 0) return 0;
  CallInfo *ci;
  // Level 0 is the running function and each step moves to its caller. base_ci is the thread's
  // bottom entry, not a call, so reaching it means the level does not exist.
  for (ci = L->ci; level > 0 && ci != &L->base_ci; ci = ci->previous) level--;
  if (level == 0 && ci != &L->base_ci) {
    ar->i_ci = ci;
    return 1;
  }
  return 0;
}

const char *lua_getlocal(lua_State *L, const lua_Debug *ar, int n) {
  if (ar == nullptr) {
    if (!isLfunction(L->top - 1)) return nullptr;
    // Without an activation record only names are available. At pc 0 the active locals are just
    // the parameters.
    return luaF_getlocalname(clLvalue(L->top - 1)->p, n, 0);
  }
  StkId pos = nullptr;
  const char *name = find_local(L, ar->i_ci, n, &pos);
  if (name) {
    setobj2s(L, L->top, pos);
    incr_top(L);
  }
  return name;
}

const char *lua_setlocal(lua_State *L, const lua_Debug *ar, int n) {
  StkId pos = nullptr;
  const char *name = find_local(L, ar->i_ci, n, &pos);
  if (name) setobjs2s(L, pos, L->top - 1);
  // The value is popped even when no such local exists, whereas lua_setupvalue pops only on
  // success.
  L->top--;
  return name;
}

int lua_getinfo(lua_State *L, const char *what, lua_Debug *ar) {
  CallInfo *ci;
  StkId func;
  if (*what == '>') {
    ci = nullptr;
    func = L->top - 1;
    what++;
    // Popping only moves top; func still points at the slot, which stays intact until something is
    // pushed. Option 'f' then puts the function back in the same place.
    L->top--;
  } else {
    ci = ar->i_ci;
    func = ci->func;
  }
  Closure *cl = ttisclosure(func) ? clvalue(func) : nullptr;
  int status = aux_getinfo(L, what, ar, cl, ci);
  if (std::strchr(what, 'f')) {
    setobjs2s(L, L->top, func);
    incr_top(L);
  }
  // Runs after 'f', so when both are requested the line table ends up on top of the function.
  if (std::strchr(what, 'L')) collect_valid_lines(L, cl);
  return status;
}

const char *lua_getupvalue(lua_State *L, int funcindex, int n) {
  TValue *val = nullptr;
  const char *name = aux_upvalue(index_to_value(L, funcindex), n, &val, nullptr);
  if (name) {
    setobj2s(L, L->top, val);
    incr_top(L);
  }
  return name;
}

const char *lua_setupvalue(lua_State *L, int funcindex, int n) {
  TValue *val = nullptr;
  GCObject *owner = nullptr;
  StkId fi = index_to_value(L, funcindex);
  const char *name = aux_upvalue(fi, n, &val, &owner);
  if (name) {
    L->top--;
    setobj(L, val, L->top);
    // An already marked owner may now refer to an unmarked value; without the barrier an
    // incremental collection could free it while in use.
    luaC_barrier(L, owner, L->top);
  }
  return name;
}

// Script closures that share a variable share its UpVal and so return the same pointer. A C
// closure's upvalue is identified by its own slot.
void *lua_upvalueid(lua_State *L, int fidx, int n) {
  StkId fi = index_to_value(L, fidx);
  switch (ttype(fi)) {
    case LUA_TLCL: return *get_upvalref(L, fidx, n, nullptr);
    case LUA_TCCL: {
      CClosure *f = clCvalue(fi);
      return &f->upvalue[n - 1];
    }
    default: return nullptr;
  }
}

void lua_upvaluejoin(lua_State *L, int fidx1, int n1, int fidx2, int n2) {
  LClosure *f1;
  UpVal **up1 = get_upvalref(L, fidx1, n1, &f1);
  UpVal **up2 = get_upvalref(L, fidx2, n2, nullptr);
  *up1 = *up2;
  luaC_objbarrier(L, f1, *up2);
}

// Tries to name the offending value before raising the error. That works only if o is the actual
// upvalue or stack slot, not a copy; otherwise the message gives just the type.
void luaG_typeerror(lua_State *L, const TValue *o, const char *op) {
  const char *t = objtypename(o);
  CallInfo *ci = L->ci;
  const char *name = nullptr;
  const char *kind = nullptr;
  if (isLua(ci)) {
    kind = get_upval_name(ci, o, &name);
    if (!kind && is_in_stack(ci, o))
      kind = get_obj_name(ci_func(ci)->p, current_pc(ci), cast_int(o - ci->u.l.base), &name);
  }
  if (kind) luaG_runerror(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
  luaG_runerror(L, "attempt to %s a %s value", op, t);
}

void luaG_concaterror(lua_State *L, StkId p1, StkId p2) {
  // Strings and numbers can be concatenated, so if the first operand is one of these the second is
  // to blame.
  if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
  luaG_typeerror(L, p1, "concatenate");
}

void luaG_aritherror(lua_State *L, const TValue *p1, const TValue *p2) {
  TValue temp;
  if (luaV_tonumber(p1, &temp) == nullptr) p2 = p1;  // first operand is the culprit
  luaG_typeerror(L, p2, "perform arithmetic on");
}

void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2) {
  const char *t1 = objtypename(p1);
  const char *t2 = objtypename(p2);
  if (std::strcmp(t1, t2) == 0) luaG_runerror(L, "attempt to compare two %s values", t1);
  luaG_runerror(L, "attempt to compare %s with %s", t1, t2);
}

void luaG_errormsg(lua_State *L) {
  if (L->errfunc != 0) {
    // The handler is kept as an offset from the stack base, since the stack may move when it
    // grows.
    StkId errfunc = restorestack(L, L->errfunc);
    if (!ttisfunction(errfunc)) luaD_throw(L, LUA_ERRERR);
    // Slides the message up one slot and puts the handler beneath it, giving the
    // function-then-argument layout luaD_call expects. The single result replaces both and becomes
    // the error value.
    setobjs2s(L, L->top, L->top - 1);
    setobjs2s(L, L->top - 1, errfunc);
    L->top++;
    luaD_call(L, L->top - 2, 1, 0);
  }
  luaD_throw(L, LUA_ERRRUN);
}

void luaG_runerror(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char *msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  CallInfo *ci = L->ci;
  if (isLua(ci)) {
    // script errors carry no location prefix; the line goes to the console
    luaO_pushfstring(L, "%s", msg);
    // Must be set before luaG_errormsg, which does not return.
    vexa_runtime_line = current_line(ci);
  }
  luaG_errormsg(L);
}

// Called before an instruction runs while count or line hooks are active. It fires the due hooks
// and, if one of them yielded, arranges for the same instruction to run after resume.
void luaG_traceexec(lua_State *L) {
  CallInfo *ci = L->ci;
  lu_byte mask = L->hookmask;
  bool counthook = (mask & LUA_MASKCOUNT) && L->hookcount == 0;
  if (counthook) resethookcount(L);
  if (ci->callstatus & CIST_HOOKYIELD) {
    ci->callstatus &= (lu_byte)~CIST_HOOKYIELD;  // resumed: this instruction runs without a hook
    return;
  }
  if (counthook) luaD_hook(L, LUA_HOOKCOUNT, -1);
  if (mask & LUA_MASKLINE) {
    Proto *p = ci_func(ci)->p;
    int npc = pcRel(ci->u.l.savedpc, p);
    int newline = getfuncline(p, npc);
    // A line event fires on function entry, on a jump backwards and on a change of line. The
    // backward test makes a loop written on a single line report each iteration.
    if (npc == 0 || ci->u.l.savedpc <= L->oldpc || newline != getfuncline(p, pcRel(L->oldpc, p)))
      luaD_hook(L, LUA_HOOKLINE, newline);
  }
  L->oldpc = ci->u.l.savedpc;
  if (L->status == LUA_YIELD) {
    // Leaves one step on the counter so that the repeated instruction brings it to zero again and
    // a full interval starts from there.
    if (counthook) L->hookcount = 1;
    ci->u.l.savedpc--;  // re-run this instruction on resume
    ci->callstatus |= CIST_HOOKYIELD;
    ci->func = L->top - 1;
    luaD_throw(L, LUA_YIELD);
  }
}

// ---- traceback ------------------------------------------------------------------------------------

namespace {

// Number of levels of the thread: the first level that does not exist.
int count_levels(lua_State *L) {
  // Doubles le until that level is missing, then bisects. With levels 0 to 4, le goes 1, 2, 4, 8
  // and the search narrows from 4..8 to 5. Level 0 is not probed, so the result is at least 1.
  lua_Debug ar;
  int li = 1, le = 1;
  while (lua_getstack(L, le, &ar)) {
    li = le;
    le *= 2;
  }
  while (li < le) {
    int m = (li + le) / 2;
    if (lua_getstack(L, m, &ar))
      li = m + 1;
    else
      le = m;
  }
  return le;
}

// Looks for the function of ar in the loaded-modules table, two levels deep; pushes its name.
bool push_loaded_name(lua_State *L, lua_Debug *ar) {
  int top = lua_gettop(L);
  lua_getinfo(L, "f", ar);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  bool found = false;
  if (lua_istable(L, -1)) {
    lua_pushnil(L);
    while (!found && lua_next(L, -2)) {
      if (lua_type(L, -2) == LUA_TSTRING) {
        if (lua_rawequal(L, -1, top + 1)) {
          lua_pushvalue(L, -2);
          found = true;
          break;
        }
        if (lua_istable(L, -1)) {
          lua_pushnil(L);
          while (lua_next(L, -2)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, top + 1)) {
              // Stack from the top: function, its key, module table, module name. Hence -2 and -4,
              // giving a name such as string.format. Both keys are known to be strings, so
              // lua_tostring converts nothing that lua_next still needs.
              lua_pushfstring(L, "%s.%s", lua_tostring(L, -4), lua_tostring(L, -2));
              found = true;
              break;
            }
            lua_pop(L, 1);
          }
          if (found) break;
        }
      }
      lua_pop(L, 1);
    }
  }
  if (found) {
    // Moves the name into the slot of the function and drops the rest, so success leaves one extra
    // value and failure leaves none.
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
  } else {
    lua_settop(L, top);
  }
  return found;
}

}  // namespace

void luaL_traceback(lua_State *L, lua_State *L1, const char *msg, int level) {
  lua_Debug ar;
  int top = lua_gettop(L);
  int n = count_levels(L1);
  if (msg) lua_pushfstring(L, "%s\n", msg);
  lua_pushliteral(L, "stack traceback:");
  while (lua_getstack(L1, level, &ar)) {
    // Long stacks lose their middle. With n = 30 and a start at 0, levels 0 to 10 are shown, then
    // 19 to 29. Since n is at least 24, the new level is at least 13 and this branch cannot
    // repeat.
    if (n >= 24 && level == 11) {
      lua_pushliteral(L, "\n\t...");
      level = n - 11;
      continue;
    }
    level++;
    lua_getinfo(L1, "Slnt", &ar);
    lua_pushfstring(L, "\n\t%s:", ar.short_src);
    if (ar.currentline > 0) lua_pushfstring(L, "%d:", whole(ar.currentline));
    lua_pushliteral(L, " in ");
    if (*ar.namewhat != '\0') {
      lua_pushfstring(L, "function '%s'", ar.name);
    } else if (*ar.what == 'm') {
      lua_pushliteral(L, "main chunk");
    } else if (*ar.what == 'C') {
      // The search pushes the function and reads the registry through one state, so it is tried
      // only when the traced thread is also the one building the text.
      if (L == L1 && push_loaded_name(L, &ar)) {
        lua_pushfstring(L, "function '%s'", lua_tostring(L, -1));
        // Drops the bare name from below the formatted text, or the concatenation would include it
        // twice.
        lua_remove(L, -2);
      } else {
        lua_pushliteral(L, "?");
      }
    } else {
      lua_pushfstring(L, "function <%s:%d>", ar.short_src, whole(ar.linedefined));
    }
    if (ar.istailcall) lua_pushliteral(L, "\n\t(...tail calls...)");
    // Joining after each level keeps a single string above top, so stack use does not grow with
    // the depth of the trace.
    lua_concat(L, lua_gettop(L) - top);
  }
  // Joins the message and header when the loop handled no level.
  lua_concat(L, lua_gettop(L) - top);
}
