// Interpreter loop: runs script frames in place, with 16.16 arithmetic and metamethods.
#include "vm/lua1_vm.h"

#include <cstring>

#include "vm/lua1_debug.h"

// Executes the bytecode of script functions. luaV_execute fetches an instruction, works on
// registers relative to base and on constants in k, and handles the common cases inline; other
// operands go to the luaV_ helpers, which convert values, follow metatables and call handlers
// through call_tm. A script call or return changes ci and restarts at newframe in the same loop,
// without C recursion. The stack may move during calls, so base is read again afterwards and
// result slots are kept as offsets. When a handler yields, luaV_finishOp stores its result and
// settles the interrupted instruction.
#define MAXTAGLOOP 100

namespace {

// Pushes up to four values without a stack check (EXTRA_STACK has room for them); the call may move
// the stack, so the result slot p3 is kept as an offset.
void call_tm(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, TValue *p3, int hasres) {
  ptrdiff_t result = savestack(L, p3);
  setobj2s(L, L->top++, f);
  setobj2s(L, L->top++, p1);
  setobj2s(L, L->top++, p2);
  // With hasres 0, p3 is an input, such as the value being assigned, and goes in as a third
  // argument. Four slots are then pushed and 4 - 0 leads back to the function; with hasres 1 there
  // are three, and 4 - 1 does the same.
  if (!hasres) setobj2s(L, L->top++, p3);
  // a metamethod may yield only when called from script code
  luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
  if (hasres) {
    p3 = restorestack(L, result);
    setobj2s(L, p3, --L->top);
  }
}

int call_bin_tm(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) {
  const TValue *tm = luaT_gettmbyobj(L, p1, event);
  // The right operand is asked only when the left one has no handler. If neither has, 0 is
  // returned with the stack untouched, and the caller chooses the error or another event.
  if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
  if (ttisnil(tm)) return 0;
  call_tm(L, tm, p1, p2, res, 1);
  return 1;
}

// Gives a handler only when both metatables supply the same one; otherwise null, which
// luaV_equalobj_ takes as "not equal".
const TValue *get_equal_tm(lua_State *L, Table *mt1, Table *mt2, TMS event) {
  const TValue *tm1 = fasttm(L, mt1, event);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const TValue *tm2 = fasttm(L, mt2, event);
  if (tm2 == nullptr) return nullptr;
  // The comparison is raw, so that comparing two handlers cannot itself set off another __eq.
  if (luaV_rawequalobj(tm1, tm2)) return tm1;
  return nullptr;
}

// The order metamethod of the first operand, else of the second; -1 when neither has one.
int call_order_tm(lua_State *L, const TValue *p1, const TValue *p2, TMS event) {
  // The result slot is L->top itself: once call_tm has popped the result, top is back at that
  // slot, and the value is read just above the live stack.
  if (!call_bin_tm(L, p1, p2, L->top, event)) return -1;
  return !l_isfalse(L->top);
}

// Byte-wise collation, segment by segment across embedded zeros.
int str_compare(const TString *ls, const TString *rs) {
  const char *l = getstr(ls);
  size_t ll = ls->tsv.len;
  const char *r = getstr(rs);
  size_t lr = rs->tsv.len;
  for (;;) {
    // strcoll stops at the first zero byte, so it compares one segment; 0 means only that the
    // segments up to that zero collate as equal.
    int temp = std::strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = std::strlen(l);
    // The right string ends with this segment. "a\0b" against "a" gives len 1, lr 1 and ll 3, so
    // the left one is longer and counts as greater.
    if (len == lr) return (len == ll) ? 0 : 1;
    if (len == ll) return -1;
    // Steps over the zero as well. For "a\0b" and "a\0c" len goes from 1 to 2, each side keeps one
    // byte, and the next round compares "b" with "c".
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

// The prototype's last closure is reused when it would get exactly the same upvalues.
Closure *cached_closure(Proto *p, UpVal **encup, StkId base) {
  Closure *c = p->cache;
  if (c == nullptr) return nullptr;
  Upvaldesc *uv = p->upvalues;
  for (int i = 0; i < p->sizeupvalues; i++) {
    // Works out which variable a new closure would capture: a register of the running frame, or
    // what the enclosing closure's upvalue refers to. Addresses are compared, not values, so two
    // variables holding equal values do not match. A prototype without upvalues skips the loop and
    // its cached closure is reused each time.
    TValue *v = uv[i].instack ? base + uv[i].idx : encup[uv[i].idx]->v;
    if (c->l.upvals[i]->v != v) return nullptr;
  }
  return c;
}

void push_closure(lua_State *L, Proto *p, UpVal **encup, StkId base, StkId ra) {
  int nup = p->sizeupvalues;
  Upvaldesc *uv = p->upvalues;
  Closure *ncl = luaF_newLclosure(L, nup);
  ncl->l.p = p;
  // Stored in ra before the upvalues are filled in, so that the closure is reachable from the
  // stack while luaF_findupval may allocate.
  setclLvalue(L, ra, ncl);
  for (int i = 0; i < nup; i++) {
    // A register of the enclosing function goes through luaF_findupval, so that closures capturing
    // the same live variable share one upvalue; a variable from further out is shared by copying
    // the encloser's pointer.
    if (uv[i].instack)
      ncl->l.upvals[i] = luaF_findupval(L, base + uv[i].idx);
    else
      ncl->l.upvals[i] = encup[uv[i].idx];
  }
  // The prototype may already be marked when it starts to refer to the new closure, so the
  // collector is told of the link.
  luaC_barrierproto(L, p, ncl);
  p->cache = ncl;
}

// SETLIST: stores the n values above the table in ra at the positions of block c. Kept out of
// the loop, which it would otherwise slow down.
[[gnu::noinline]] void set_list(lua_State *L, StkId ra, int n, int c) {
  if (!ttistable(ra)) luaG_typeerror(L, ra, "index");  // only a damaged chunk gets here
  Table *h = hvalue(ra);
  // Position of the last value: block 1 with n = 3 ends at 3, and block 2 starts one full block
  // later. The sum is done in 64 bits because c can come from a whole operand word, and its
  // product with the block size may not fit an int.
  int64_t last = (int64_t)(c - 1) * LFIELDS_PER_FLUSH + n;
  // Grows the array part once to its final size, instead of step by step as values are stored; the
  // request is capped at MAXASIZE.
  if (last > h->sizearray) luaH_resizearray(L, h, last > MAXASIZE ? MAXASIZE : (int)last);
  // Runs from the last value down to the first, so ra + n and last stay in step until n reaches 0.
  for (; n > 0; n--, last--) {
    TValue *val = ra + n;
    if (last <= MAXASIZE) {
      luaH_setint(L, h, (int)last, val);
    } else {
      // past the array part: the key is the position as a number, which wraps as 32767 + 1
      // does (32768 is -32768)
      TValue key;
      setnvalue(&key, (lua_Number)((uint32_t)last << 16));
      setobj2t(L, luaH_set(L, h, &key), val);
    }
    luaC_barrierback(L, h, val);
  }
}

// Turns a length into a 16.16 number: 5 becomes 5 << 16 = 327680, which reads as 5.0. Only the low
// 16 bits of the length survive, so 32768 reads as -32768 and 65536 as 0.
inline lua_Number shift_len(size_t n) { return (lua_Number)((uint32_t)n << 16); }

}  // namespace

int luaV_equalobj_(lua_State *L, const TValue *t1, const TValue *t2) {
  const TValue *tm;
  // Only the type of t1 is examined, so the caller must have established that both values have the
  // same type.
  switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF: return fvalue(t1) == fvalue(t2);
    // Short strings are interned, so identity settles equality; long strings may exist in several
    // copies and need their contents compared.
    case LUA_TSHRSTR: return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TUSERDATA:
      if (uvalue(t1) == uvalue(t2)) return 1;
      // A null L asks for raw equality: different objects are unequal and no handler is looked
      // for.
      if (L == nullptr) return 0;
      tm = get_equal_tm(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_TTABLE:
      if (hvalue(t1) == hvalue(t2)) return 1;
      if (L == nullptr) return 0;
      tm = get_equal_tm(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
      break;
    default: return gcvalue(t1) == gcvalue(t2);
  }
  if (tm == nullptr) return 0;
  call_tm(L, tm, t1, t2, L->top, 1);
  return !l_isfalse(L->top);
}

int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r) {
  // Both sides have the same 16.16 scale, so comparing the raw integers gives the numeric order. A
  // number and a string are not converted for comparison; such a pair goes on to the handler
  // lookup.
  if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
  if (ttisstring(l) && ttisstring(r)) return str_compare(rawtsvalue(l), rawtsvalue(r)) < 0;
  int res = call_order_tm(L, l, r, TM_LT);
  if (res < 0) luaG_ordererror(L, l, r);
  return res;
}

int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r) {
  if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
  if (ttisstring(l) && ttisstring(r)) return str_compare(rawtsvalue(l), rawtsvalue(r)) <= 0;
  int res = call_order_tm(L, l, r, TM_LE);
  if (res >= 0) return res;
  // Neither operand has __le, so l <= r is worked out as not (r < l): the operands are swapped
  // here and the result is inverted below. luaV_finishOp recognises this same case after a yield,
  // so the two must change together.
  res = call_order_tm(L, r, l, TM_LT);
  if (res < 0) luaG_ordererror(L, l, r);
  return !res;
}

void luaV_gettable(lua_State *L, const TValue *t, TValue *key, StkId val) {
  // Bounds the walk along __index handlers; a chain that leads back to itself ends in an error
  // after 100 steps.
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue *tm;
    if (ttistable(t)) {
      Table *h = hvalue(t);
      const TValue *res = luaH_get(h, key);
      // A nil result is final only when the metatable offers no __index; tm is set by this test
      // and used further down.
      if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
        setobj2s(L, val, res);
        return;
      }
    } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
      luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      call_tm(L, tm, t, key, val, 1);
      return;
    }
    // A handler that is not a function is indexed next with the same key, and its own metatable
    // counts in turn. That is how a chain of __index tables is followed.
    t = tm;
  }
  luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State *L, const TValue *t, TValue *key, StkId val) {
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue *tm;
    if (ttistable(t)) {
      Table *h = hvalue(t);
      // The const is cast away because a slot that already exists is written in place.
      TValue *oldval = const_cast<TValue *>(luaH_get(h, key));
      if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        // luaO_nilobject means the key has no slot at all. A slot that exists but holds nil is
        // reused, without inserting the key a second time.
        if (oldval == luaO_nilobject) oldval = luaH_newkey(L, h, key);
        setobj2t(L, oldval, val);
        // h may serve as a metatable, and the key just written may be an event name. Its flags
        // could still say that the event is absent, so they are reset.
        invalidateTMcache(h);
        luaC_barrierback(L, h, val);
        return;
      }
    } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
      luaG_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      // With hasres 0 the value travels as the third argument, and nothing is stored afterwards.
      call_tm(L, tm, t, key, val, 0);
      return;
    }
    t = tm;
  }
  luaG_runerror(L, "loop in settable");
}

void luaV_concat(lua_State *L, int total) {
  // Folds from the top of the stack downwards, which makes concatenation right associative. Each
  // round replaces the n topmost values by one result, until a single value is left in the lowest
  // slot.
  do {
    StkId top = L->top;
    int n = 2;
    // tostring turns a number into a string in its stack slot, so the branches below can take the
    // right operand to be a string.
    if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring(L, top - 1)) {
      // The handler gets just the two topmost values, and its result overwrites the left one,
      // ready to be the right operand of the next round.
      if (!call_bin_tm(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
    } else if (tsvalue(top - 1)->len == 0) {
      (void)tostring(L, top - 2);
    } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
      setobjs2s(L, top - 2, top - 1);
    } else {
      size_t tl = tsvalue(top - 1)->len;
      int i;
      // Takes in as many further strings and numbers as possible, so that a long chain is copied
      // once instead of once per pair. The first value of another type stops it and is left for a
      // later round.
      for (i = 1; i < total && tostring(L, top - i - 1); i++) {
        size_t l = tsvalue(top - i - 1)->len;
        // Tested before the addition, because tl + l could wrap around and give too small a
        // buffer.
        if (l >= MAX_SIZET - tl) luaG_runerror(L, "string length overflow");
        tl += l;
      }
      char *buffer = luaZ_openspace(L, &G(L)->buff, tl);
      tl = 0;
      n = i;
      // i counts down from the deepest operand to the topmost, so the pieces land in the buffer
      // from left to right.
      do {
        size_t l = tsvalue(top - i)->len;
        std::memcpy(buffer + tl, svalue(top - i), l);
        tl += l;
      } while (--i > 0);
      setsvalue2s(L, top - n, luaS_newlstr(L, buffer, tl));
    }
    // Four strings joined in one round give n = 4, so total drops to 1 and top by 3. After a
    // handler call n is 2, and both drop by 1.
    total -= n - 1;
    L->top -= n - 1;
  } while (total > 1);
}

void luaV_objlen(lua_State *L, StkId ra, const TValue *rb) {
  const TValue *tm;
  switch (ttypenv(rb)) {
    case LUA_TTABLE: {
      Table *h = hvalue(rb);
      tm = fasttm(L, h->metatable, TM_LEN);
      if (tm) break;
      setnvalue(ra, shift_len((size_t)luaH_getn(h)));
      return;
    }
    case LUA_TSTRING: {
      // A string gives its own length without asking for __len.
      lua_Number n = shift_len(tsvalue(rb)->len);  // ra may be rb
      setnvalue(ra, n);
      return;
    }
    default:
      tm = luaT_gettmbyobj(L, rb, TM_LEN);
      if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
      break;
  }
  // call_tm passes two arguments, so the operand is given twice.
  call_tm(L, tm, rb, rb, ra, 1);
}

void luaV_arith(lua_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op) {
  TValue tempb, tempc;
  const TValue *b, *c;
  // Strings that read as numbers are accepted too. c is set only once b has been converted, and
  // both are used only when the whole condition holds.
  if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
    // Maps the event to an operator number by its distance from TM_ADD, so the arithmetic events
    // and the LUA_OP constants have to keep the same order.
    lua_Number res = luaO_arith((int)(op - TM_ADD) + LUA_OPADD, nvalue(b), nvalue(c));
    setnvalue(ra, res);
  } else if (!call_bin_tm(L, rb, rc, ra, op)) {
    luaG_aritherror(L, rb, rc);
  }
}

// Completes the instruction whose metamethod call a yield interrupted; the call's result is on top.
void luaV_finishOp(lua_State *L) {
  CallInfo *ci = L->ci;
  StkId base = ci->u.l.base;
  // savedpc was moved on when the instruction was fetched, so the interrupted one is just before
  // it.
  Instruction inst = *(ci->u.l.savedpc - 1);
  OpCode op = (OpCode)vx_op(inst);
  switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_POW:
    case OP_UNM:
    case OP_LEN:
    case OP_GETTABUP:
    case OP_GETTABLE:
    case OP_SELF: setobjs2s(L, base + vx_a(inst), --L->top); break;
    case OP_LE:
    case OP_LT:
    case OP_EQ: {
      int res = !l_isfalse(L->top - 1);
      L->top--;
      if (op == OP_LE) {
        // __le emulated through __lt (neither operand has __le): the result is inverted
        int b = vx_b(inst), c = vx_c(inst);
        // The operands are found again from the instruction, because the values held by the
        // interrupted C++ code are gone.
        const TValue *rb = ISK(b) ? ci_func(ci)->p->k + INDEXK(b) : base + b;
        const TValue *rc = ISK(c) ? ci_func(ci)->p->k + INDEXK(c) : base + c;
        if (ttisnil(luaT_gettmbyobj(L, rb, TM_LE)) && ttisnil(luaT_gettmbyobj(L, rc, TM_LE))) res = !res;
      }
      // A is the outcome that takes the jump. On a mismatch the JMP that follows is skipped; on a
      // match savedpc still points at it, and it runs as the next instruction.
      if (res != vx_a(inst)) ci->u.l.savedpc++;
      break;
    }
    case OP_CONCAT: {
      // This is where top stood when luaV_concat called the handler, so the two operands were at
      // top - 2 and top - 1.
      StkId top = L->top - 1;
      int b = vx_b(inst);
      // Counts the values still to be joined, with the handler's result as the last. With B = 1
      // and four operands, top is base + 5, so total is 3: registers 1 and 2, and the result put
      // into register 3.
      int total = cast_int(top - 1 - (base + b));
      setobj2s(L, top - 2, top);
      if (total > 1) {
        L->top = top - 1;
        luaV_concat(L, total);
      }
      // With total 1 no joining took place, and L->top - 1 still holds the handler's result. The
      // base is read from ci because luaV_concat may have moved the stack.
      setobj2s(L, ci->u.l.base + vx_a(inst), L->top - 1);
      L->top = ci->top;
      break;
    }
    case OP_TFORCALL: L->top = ci->top; break;
    case OP_CALL:
      // With a fixed number of results top goes back to the frame's limit. With C = 0 it has to
      // stay, since it tells the next instruction where the results end.
      if (vx_c(inst) - 1 >= 0) L->top = ci->top;
      break;
    default: break;
  }
}

#define RA(i) (base + vx_a(i))
#define RB(i) (base + vx_b(i))
#define RC(i) (base + vx_c(i))
#define RKB(i) (ISK(vx_b(i)) ? k + INDEXK(vx_b(i)) : base + vx_b(i))
#define RKC(i) (ISK(vx_c(i)) ? k + INDEXK(vx_c(i)) : base + vx_c(i))

// Wraps whatever can raise, call out, grow the stack or run the collector: base is read again after
// it, since the stack may have moved; ra and other StkId taken before are stale as well.
#define Protect(x)       \
  {                      \
    { x; }               \
    base = ci->u.l.base; \
  }

// top is set to c, just past the live registers, for the step: the collector marks the stack only
// up to top and its atomic step clears the slots above.
#define check_gc(L, c)       \
  {                          \
    Protect(luaC_condGC(L, { \
      L->top = (c);          \
      luaC_step(L);          \
      L->top = ci->top;      \
    }));                     \
  }

// A nonzero A leaves a block with captured locals: upvalues from register A - 1 up are closed.
#define do_jump(ci, i, e)                             \
  {                                                   \
    int a_ = vx_a(i);                                 \
    if (a_ > 0) luaF_close(L, ci->u.l.base + a_ - 1); \
    ci->u.l.savedpc += vx_sbx(i) + (e);               \
  }

// Carries out the JMP behind a test at once, without a separate dispatch. ni_ is read without
// moving savedpc, so the 1 accounts for stepping past the JMP itself.
#define do_next_jump(ci)                \
  {                                     \
    Instruction ni_ = *ci->u.l.savedpc; \
    do_jump(ci, ni_, 1);                \
  }

// Two numbers are computed inline. Anything else, numeric strings included, goes through
// luaV_arith, which may call a handler, so ra must not be used again after this macro.
#define ARITH(opfn, tm)                            \
  {                                                \
    TValue *rb = RKB(i);                           \
    TValue *rc = RKC(i);                           \
    if (ttisnumber(rb) && ttisnumber(rc)) {        \
      lua_Number nb = nvalue(rb), nc = nvalue(rc); \
      setnvalue(ra, opfn(L, nb, nc));              \
    } else {                                       \
      Protect(luaV_arith(L, ra, rb, rc, tm));      \
    }                                              \
  }

// Raw lookup for the loop: short-string keys and whole keys inside the array part directly, the
// rest through luaH_get (same answers).
static inline const TValue *vm_rawget(Table *h, const TValue *key) {
  if (ttisshrstring(key)) {
    TString *ks = rawtsvalue(key);
    Node *n = gnode(h, lmod(ks->tsv.hash, sizenode(h)));
    do {
      // Interned strings make a pointer comparison enough; a key missing from the chain gives
      // luaO_nilobject, which is not a writable slot.
      if (ttisshrstring(gkey(n)) && rawtsvalue(gkey(n)) == ks) return gval(n);
      n = gnext(n);
    } while (n);
    return luaO_nilobject;
  }
  if (ttisnumber(key)) {
    int32_t r = nvalue(key);
    // Key 3.0 is 0x00030000: its fraction bits are zero and idx becomes 2, the third array
    // element. Zero, negative and fractional keys fail the test, and an index past the array goes
    // on to luaH_get.
    if ((r & 0xFFFF) == 0 && r > 0) {
      uint32_t idx = (uint32_t)(r >> 16) - 1u;
      if (idx < (uint32_t)h->sizearray) return &h->array[idx];
    }
  }
  return luaH_get(h, key);
}

// t[key] into val when t is a table holding the key or one without a metatable; else the full path.
#define GET_FAST(t, key, val)                           \
  {                                                     \
    const TValue *t_ = (t);                             \
    TValue *key_ = (key);                               \
    if (ttistable(t_)) {                                \
      Table *h_ = hvalue(t_);                           \
      const TValue *res_ = vm_rawget(h_, key_);         \
      if (!ttisnil(res_) || h_->metatable == nullptr) { \
        setobj2s(L, val, res_);                         \
        vmbreak;                                        \
      }                                                 \
    }                                                   \
    Protect(luaV_gettable(L, t_, key_, val));           \
    vmbreak;                                            \
  }

// t[key] = v when t is a table already holding the key; else the full path.
#define SET_FAST(t, key, v)                                      \
  {                                                              \
    const TValue *t_ = (t);                                      \
    TValue *key_ = (key);                                        \
    TValue *v_ = (v);                                            \
    if (ttistable(t_)) {                                         \
      Table *h_ = hvalue(t_);                                    \
      TValue *slot_ = const_cast<TValue *>(vm_rawget(h_, key_)); \
      if (!ttisnil(slot_)) {                                     \
        setobj2t(L, slot_, v_);                                  \
        invalidateTMcache(h_);                                   \
        luaC_barrierback(L, h_, v_);                             \
        vmbreak;                                                 \
      }                                                          \
    }                                                            \
    Protect(luaV_settable(L, t_, key_, v_));                     \
    vmbreak;                                                     \
  }

// Instruction fetch (with the count and line hooks) and dispatch. GCC and Clang jump straight from
// each handler to the next through a table of label addresses; other compilers use the switch.
#define vmfetch()                                                   \
  {                                                                 \
    i = *(ci->u.l.savedpc++);                                       \
    if ((L->hookmask & (LUA_MASKLINE | LUA_MASKCOUNT)) &&           \
        (--L->hookcount == 0 || (L->hookmask & LUA_MASKLINE))) {    \
      Protect(luaG_traceexec(L));                                   \
    }                                                               \
    ra = RA(i);                                                     \
    lua_assert(base == ci->u.l.base);                               \
    lua_assert(base <= L->top && L->top < L->stack + L->stacksize); \
  }

#if defined(__GNUC__) && !defined(VEXA_VM_SWITCH)
#define VM_THREADED 1
#define vmdispatch(o) goto *dispatch_table[o];
#define vmcase(l) L_##l:
#define vmdefault \
  L_bad_op:
// Fetches and jumps without returning to the top of the loop, so nothing placed after it in a
// handler is reached.
#define vmbreak                     \
  {                                 \
    vmfetch();                      \
    goto *dispatch_table[vx_op(i)]; \
  }
#else
#define vmdispatch(o) switch ((OpCode)(o))
#define vmcase(l) case l:
#define vmdefault default:
// Leaves the switch, and the enclosing for loop then makes the next fetch.
#define vmbreak break
#endif

void luaV_execute(lua_State *L) {
  CallInfo *ci = L->ci;
  LClosure *cl;
  TValue *k;
  StkId base;
#ifdef VM_THREADED
  // Indexed by opcode number, so the labels must stand in the order of the opcode enumeration; the
  // 24 entries after the last opcode lead to the default handler.
  static void *const dispatch_table[64] = {
      &&L_OP_MOVE,     &&L_OP_LOADK,    &&L_OP_LOADKX,   &&L_OP_LOADBOOL, &&L_OP_LOADNIL,  &&L_OP_GETUPVAL,
      &&L_OP_GETTABUP, &&L_OP_GETTABLE, &&L_OP_SETTABUP, &&L_OP_SETUPVAL, &&L_OP_SETTABLE, &&L_OP_NEWTABLE,
      &&L_OP_SELF,     &&L_OP_ADD,      &&L_OP_SUB,      &&L_OP_MUL,      &&L_OP_DIV,      &&L_OP_MOD,
      &&L_OP_POW,      &&L_OP_UNM,      &&L_OP_NOT,      &&L_OP_LEN,      &&L_OP_CONCAT,   &&L_OP_JMP,
      &&L_OP_EQ,       &&L_OP_LT,       &&L_OP_LE,       &&L_OP_TEST,     &&L_OP_TESTSET,  &&L_OP_CALL,
      &&L_OP_TAILCALL, &&L_OP_RETURN,   &&L_OP_FORLOOP,  &&L_OP_FORPREP,  &&L_OP_TFORCALL, &&L_OP_TFORLOOP,
      &&L_OP_SETLIST,  &&L_OP_CLOSURE,  &&L_OP_VARARG,   &&L_OP_EXTRAARG, &&L_bad_op,      &&L_bad_op,
      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,
      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,
      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,
      &&L_bad_op,      &&L_bad_op,      &&L_bad_op,      &&L_bad_op};
  // Checks the number of opcodes, not their order, so reordering them calls for the same change in
  // the table.
  static_assert(NUM_OPCODES == 40, "dispatch table follows the opcode order");
#endif
// cl, k and base are cached for the running frame; base must be reloaded after anything that may
// move the stack (see Protect).
newframe:
  // Whatever the loop caches comes from ci here, so a handler that enters or leaves a frame only
  // has to set ci before jumping to newframe.
  cl = clLvalue(ci->func);
  k = cl->p->k;
  base = ci->u.l.base;
  for (;;) {
    Instruction i;
    StkId ra;
    vmfetch();
    vmdispatch(vx_op(i)) {
      vmcase(OP_MOVE) setobjs2s(L, ra, RB(i));
      vmbreak;
      vmcase(OP_LOADK) setobj2s(L, ra, k + vx_bx(i));
      vmbreak;
      vmcase(OP_LOADKX) {
        // The constant index is in the next word, which is consumed here so that it is not
        // dispatched as an instruction.
        TValue *rb = k + vx_ax(*ci->u.l.savedpc++);
        setobj2s(L, ra, rb);
        vmbreak;
      }
      vmcase(OP_LOADBOOL) setbvalue(ra, vx_b(i));
      // A nonzero C skips the next instruction, so a pair of these can turn a comparison into true
      // or false.
      if (vx_c(i)) ci->u.l.savedpc++;
      vmbreak;
      vmcase(OP_LOADNIL) {
        int b = vx_b(i);
        // B is the number of registers beyond the first: B = 0 clears one, B = 2 clears three.
        do { setnilvalue(ra++); } while (b--);
        vmbreak;
      }
      vmcase(OP_GETUPVAL) setobj2s(L, ra, cl->upvals[vx_b(i)]->v);
      vmbreak;
      // GET_FAST and SET_FAST end each of their paths with vmbreak, which is why none follows
      // here.
      vmcase(OP_GETTABUP) GET_FAST(cl->upvals[vx_b(i)]->v, RKC(i), ra);
      vmcase(OP_GETTABLE) GET_FAST(RB(i), RKC(i), ra);
      vmcase(OP_SETTABUP) SET_FAST(cl->upvals[vx_a(i)]->v, RKB(i), RKC(i));
      vmcase(OP_SETUPVAL) {
        UpVal *uv = cl->upvals[vx_b(i)];
        setobj(L, uv->v, ra);
        // The upvalue may already be marked when it receives a new object, so the collector has to
        // be told.
        luaC_barrier(L, uv, ra);
        vmbreak;
      }
      vmcase(OP_SETTABLE) SET_FAST(ra, RKB(i), RKC(i));
      vmcase(OP_NEWTABLE) {
        int b = vx_b(i);
        int c = vx_c(i);
        Table *t = luaH_new(L);
        // The table is put in its register before it is resized, so that it is reachable while
        // memory is allocated.
        sethvalue(L, ra, t);
        if (b != 0 || c != 0) luaH_resize(L, t, luaO_fb2int(b), luaO_fb2int(c));
        check_gc(L, ra + 1);
        vmbreak;
      }
      vmcase(OP_SELF) {
        StkId rb = RB(i);
        // The object is copied before the method lookup writes ra, because rb may be that same
        // register.
        setobjs2s(L, ra + 1, rb);
        GET_FAST(rb, RKC(i), ra);
      }
      vmcase(OP_ADD) ARITH(luai_numadd, TM_ADD);
      vmbreak;
      vmcase(OP_SUB) ARITH(luai_numsub, TM_SUB);
      vmbreak;
      vmcase(OP_MUL) ARITH(luai_nummul, TM_MUL);
      vmbreak;
      vmcase(OP_DIV) ARITH(luai_numdiv, TM_DIV);
      vmbreak;
      vmcase(OP_MOD) ARITH(luai_nummod, TM_MOD);
      vmbreak;
      vmcase(OP_POW) ARITH(luai_numpow, TM_POW);
      vmbreak;
      vmcase(OP_UNM) {
        TValue *rb = RB(i);
        if (ttisnumber(rb)) {
          lua_Number nb = nvalue(rb);
          setnvalue(ra, luai_numunm(L, nb));
        } else {
          Protect(luaV_arith(L, ra, rb, rb, TM_UNM));
        }
        vmbreak;
      }
      vmcase(OP_NOT) {
        int res = l_isfalse(RB(i));
        setbvalue(ra, res);
        vmbreak;
      }
      vmcase(OP_LEN) Protect(luaV_objlen(L, ra, RB(i)));
      vmbreak;
      vmcase(OP_CONCAT) {
        int b = vx_b(i);
        int c = vx_c(i);
        // luaV_concat works on the topmost values, so top is set just past register C. B = 2 and C
        // = 4 give three operands.
        L->top = base + c + 1;
        Protect(luaV_concat(L, c - b + 1));
        ra = RA(i);
        StkId rb = base + b;
        setobjs2s(L, ra, rb);
        // The operand registers are dead by now. With A = 5 and B = 3 the limit is base + 6, which
        // keeps the result; with A = 1 and B = 3 it is base + 3.
        check_gc(L, (ra >= rb ? ra + 1 : rb));
        // luaV_concat has lowered top, and check_gc puts it back only when a collector step runs.
        L->top = ci->top;
        vmbreak;
      }
      vmcase(OP_JMP) do_jump(ci, i, 0);
      vmbreak;
      vmcase(OP_EQ) {
        TValue *rb = RKB(i);
        TValue *rc = RKC(i);
        // A is the outcome that takes the jump: a mismatch skips the JMP that follows, a match
        // carries it out. The handler has finished by the time savedpc changes, so a yield finds
        // savedpc where luaV_finishOp expects it.
        Protect(if (cast_int(equalobj(L, rb, rc)) != vx_a(i)) ci->u.l.savedpc++; else do_next_jump(ci));
        vmbreak;
      }
      vmcase(OP_LT) if (ttisnumber(RKB(i)) && ttisnumber(RKC(i))) {
        // Comparing two numbers calls nothing, but the jump may still close upvalues; base stays
        // valid, so no Protect is needed.
        if ((nvalue(RKB(i)) < nvalue(RKC(i))) != vx_a(i))
          ci->u.l.savedpc++;
        else
          do_next_jump(ci);
        vmbreak;
      }
      Protect(if (luaV_lessthan(L, RKB(i), RKC(i)) != vx_a(i)) ci->u.l.savedpc++; else do_next_jump(ci));
      vmbreak;
      vmcase(OP_LE) if (ttisnumber(RKB(i)) && ttisnumber(RKC(i))) {
        if ((nvalue(RKB(i)) <= nvalue(RKC(i))) != vx_a(i))
          ci->u.l.savedpc++;
        else
          do_next_jump(ci);
        vmbreak;
      }
      Protect(if (luaV_lessequal(L, RKB(i), RKC(i)) != vx_a(i)) ci->u.l.savedpc++; else do_next_jump(ci));
      vmbreak;
      // C chooses the truth value that jumps: with C = 1 a true value takes the JMP and a false
      // one skips it; with C = 0 it is the other way round.
      vmcase(OP_TEST) if (vx_c(i) ? l_isfalse(ra) : !l_isfalse(ra)) ci->u.l.savedpc++;
      else do_next_jump(ci);
      vmbreak;
      vmcase(OP_TESTSET) {
        TValue *rb = RB(i);
        if (vx_c(i) ? l_isfalse(rb) : !l_isfalse(rb)) {
          ci->u.l.savedpc++;
        } else {
          // The copy is made only when the jump is taken, so the target register keeps its old
          // value otherwise.
          setobjs2s(L, ra, rb);
          do_next_jump(ci);
        }
        vmbreak;
      }
      vmcase(OP_CALL) {
        int b = vx_b(i);
        // C is one more than the number of results: C = 3 asks for two, and C = 0 gives -1, which
        // keeps them all.
        int nresults = vx_c(i) - 1;
        // B counts the function too: B = 3 means two arguments and top at ra + 3. With B = 0 the
        // previous instruction has already left top after the last argument.
        if (b != 0) L->top = ra + b;
        if (ttisLclosure(ra) && !(L->hookmask & LUA_MASKCALL)) {
          Proto *p = clLvalue(ra)->p;
          // A vararg function needs its arguments rearranged, and a nearly full stack has to grow;
          // both are left to luaD_precall.
          if (!p->is_vararg && L->stack_last - L->top > p->maxstacksize) {
            // a script function with room on the stack: its frame is set up here as luaD_precall would
            int n = cast_int(L->top - ra) - 1;
            // Missing arguments become nil: one argument for two parameters gives n = 1, so a
            // single nil is added.
            for (; n < p->numparams; n++) setnilvalue(L->top++);
            ci = next_ci(L);
            ci->nresults = cast(short, nresults);
            ci->func = ra;
            ci->u.l.base = ra + 1;
            ci->top = ra + 1 + p->maxstacksize;
            lua_assert(ci->top <= L->stack_last);
            ci->u.l.savedpc = p->code;
            ci->callstatus = CIST_LUA;
            ci->ncalls = L->nCcalls;
            L->top = ci->top;
            // Placed after the frame is filled in and top covers its registers, since a collector
            // step may walk both.
            luaC_checkGC(L);
            ci = L->ci;
            // Marks the frame as entered from this loop, so that its OP_RETURN continues here
            // instead of leaving luaV_execute.
            ci->callstatus |= CIST_REENTRY;
            goto newframe;
          }
        }
        // A nonzero answer means that a C function has already run and its results are in place;
        // zero means that a script frame is ready to be executed.
        if (luaD_precall(L, ra, nresults)) {
          if (nresults >= 0) L->top = ci->top;
          base = ci->u.l.base;
        } else {
          ci = L->ci;
          ci->callstatus |= CIST_REENTRY;
          goto newframe;
        }
        vmbreak;
      }
      vmcase(OP_TAILCALL) {
        int b = vx_b(i);
        if (b != 0) L->top = ra + b;
        if (luaD_precall(L, ra, LUA_MULTRET)) {
          base = ci->u.l.base;
        } else {
          // move the new frame down over the current one
          CallInfo *nci = L->ci;
          CallInfo *oci = nci->previous;
          StkId nfunc = nci->func;
          StkId ofunc = oci->func;
          StkId lim = nci->u.l.base + getproto(nfunc)->numparams;
          // Open upvalues still point at registers that the copy below overwrites, so they have to
          // take their values first.
          if (cl->p->sizep > 0) luaF_close(L, oci->u.l.base);
          // Copies the function and its fixed parameters. The new frame lies above the old one, so
          // going upwards never overwrites a slot that is still to be read.
          for (int aux = 0; nfunc + aux < lim; aux++) setobjs2s(L, ofunc + aux, nfunc + aux);
          // Keeps the distance between function and base. A vararg function with one parameter and
          // three arguments has its base at nfunc + 4, which becomes ofunc + 4.
          oci->u.l.base = ofunc + (nci->u.l.base - nfunc);
          oci->top = L->top = ofunc + (L->top - nfunc);
          oci->u.l.savedpc = nci->u.l.savedpc;
          oci->callstatus |= CIST_TAIL;
          // The old CallInfo carries on, so a chain of tail calls does not grow. Its CIST_REENTRY
          // bit is kept as well, and decides where the called function returns to.
          ci = L->ci = oci;
          goto newframe;
        }
        vmbreak;
      }
      vmcase(OP_RETURN) {
        int b = vx_b(i);
        // B is one more than the number of results: B = 1 returns none and leaves top at ra; with
        // B = 0 top already marks their end.
        if (b != 0) L->top = ra + b - 1;
        // only a function with nested functions can have open upvalues on its registers
        if (cl->p->sizep > 0) luaF_close(L, base);
        if (!(L->hookmask & (LUA_MASKRET | LUA_MASKLINE))) {
          // no return or line hook: the results move down here as luaD_poscall would
          StkId res = ci->func;
          StkId first = ra;
          int wanted = ci->nresults;
          L->ci = ci->previous;
          int j;
          // With wanted = 3 and two results, j stops at 1 and one nil is added below. With
          // LUA_MULTRET j starts negative and never reaches 0, so the copying ends at top and no
          // nil is added.
          for (j = wanted; j != 0 && first < L->top; j--) setobjs2s(L, res++, first++);
          while (j-- > 0) setnilvalue(res++);
          L->top = res;
          // Zero only for LUA_MULTRET. A fixed count gives a nonzero b, and top is then reset to
          // the caller's limit; otherwise it stays to mark the end of the results.
          b = wanted - LUA_MULTRET;
        } else {
          b = luaD_poscall(L, ra);
        }
        // a frame entered from this loop returns into it; any other ends this luaV_execute
        if (!(ci->callstatus & CIST_REENTRY)) return;
        ci = L->ci;
        if (b) L->top = ci->top;
        goto newframe;
      }
      vmcase(OP_FORLOOP) {
        // the index stops at the edge of the number range instead of wrapping
        int32_t idx = nvalue(ra);
        int32_t limit = nvalue(ra + 1);
        int32_t step = nvalue(ra + 2);
        // Added as unsigned, so that an overflow wraps instead of being undefined.
        int32_t next = (int32_t)((uint32_t)idx + (uint32_t)step);
        bool go;
        // The test against idx catches that wrap: index 32767.0 with step 1.0 gives -32768.0,
        // which is below the limit but not above idx, so the loop ends.
        if (step > 0)
          go = next > idx && next <= limit;
        else if (step < 0)
          go = next < idx && next >= limit;
        else
          go = idx != 0 && next >= limit;
        if (go) {
          ci->u.l.savedpc += vx_sbx(i);
          setnvalue(ra, next);
          // The body sees a copy in ra + 3; assigning to it leaves the real index in ra unchanged.
          setnvalue(ra + 3, next);
        }
        vmbreak;
      }
      vmcase(OP_FORPREP) {
        TValue *init = ra;
        TValue *plimit = ra + 1;
        TValue *pstep = ra + 2;
        TValue tmp;
        const TValue *cv;
        // Numeric strings are accepted. The converted values are written back to their registers,
        // because FORLOOP reads them as numbers without checking.
        if ((cv = luaV_tonumber(init, &tmp)) == nullptr)
          luaG_runerror(L, "'for' initial value must be a number");
        {
          lua_Number v_ = nvalue(cv);
          setnvalue(init, v_);
        }
        if ((cv = luaV_tonumber(plimit, &tmp)) == nullptr) luaG_runerror(L, "'for' limit must be a number");
        {
          lua_Number v_ = nvalue(cv);
          setnvalue(plimit, v_);
        }
        if ((cv = luaV_tonumber(pstep, &tmp)) == nullptr) luaG_runerror(L, "'for' step must be a number");
        {
          lua_Number v_ = nvalue(cv);
          setnvalue(pstep, v_);
        }
        int32_t idx = nvalue(init);
        int32_t limit = nvalue(plimit);
        int32_t step = nvalue(pstep);
        bool go;
        // Tests the starting index itself, so a loop from 1 to 0 with step 1 never enters its
        // body. No step is subtracted beforehand, which could wrap at the edge of the range.
        if (step > 0)
          go = idx <= limit;
        else if (step < 0)
          go = idx >= limit;
        else
          go = idx != 0 && idx >= limit;
        if (go) {
          setnvalue(ra + 3, idx);  // first pass: straight into the body
        } else {
          ci->u.l.savedpc += vx_sbx(i) + 1;  // past the FORLOOP
        }
        vmbreak;
      }
      vmcase(OP_TFORCALL) {
        // The iterator function, its state and the control value are copied to ra + 3 and up,
        // because the call replaces its function and arguments with the results.
        StkId cb = ra + 3;
        setobjs2s(L, cb + 2, ra + 2);
        setobjs2s(L, cb + 1, ra + 1);
        setobjs2s(L, cb, ra);
        L->top = cb + 3;
        Protect(luaD_call(L, cb, vx_c(i), 1));
        L->top = ci->top;
        // Takes the TFORLOOP that follows without vmfetch, so no line or count hook runs for it;
        // ra is recomputed from that instruction.
        i = *(ci->u.l.savedpc++);
        ra = RA(i);
        goto l_tforloop;
      }
      // A value other than nil becomes the new control value and jumps back to the body; nil ends
      // the loop by falling through.
      vmcase(OP_TFORLOOP) l_tforloop : if (!ttisnil(ra + 1)) {
        setobjs2s(L, ra, ra + 1);
        ci->u.l.savedpc += vx_sbx(i);
      }
      vmbreak;
      vmcase(OP_SETLIST) {
        int n = vx_b(i);
        int c = vx_c(i);
        // With B = 0 the values reach up to top; the 1 leaves out the table in ra itself.
        if (n == 0) n = cast_int(L->top - ra) - 1;
        if (c == 0) c = vx_ax(*ci->u.l.savedpc++);
        set_list(L, ra, n, c);
        // An open call or VARARG before this instruction may have left top elsewhere.
        L->top = ci->top;
        vmbreak;
      }
      vmcase(OP_CLOSURE) {
        Proto *p = cl->p->p[vx_bx(i)];
        // Evaluating the same function expression twice can give the same closure, as long as it
        // captures the same variables.
        Closure *ncl = cached_closure(p, cl->upvals, base);
        if (ncl == nullptr)
          push_closure(L, p, cl->upvals, base, ra);
        else
          setclLvalue(L, ra, ncl);
        check_gc(L, ra + 1);
        vmbreak;
      }
      vmcase(OP_VARARG) {
        int b = vx_b(i) - 1;
        // The extra arguments lie just below base. With base at func + 4 and one parameter, n is 4
        // - 1 - 1 = 2, and they sit at base - 2 and base - 1.
        int n = cast_int(base - ci->func) - cl->p->numparams - 1;
        if (b < 0) {
          b = n;
          // The number of values is known only now, so room is ensured here; the stack may move,
          // hence the new ra.
          Protect(luaD_checkstack(L, n));
          ra = RA(i);
          L->top = ra + n;
        }
        // With three values wanted and two present, the third register is set to nil; surplus
        // arguments are left out.
        for (int j = 0; j < b; j++) {
          if (j < n) {
            setobjs2s(L, ra + j, base - n + j);
          } else {
            setnilvalue(ra + j);
          }
        }
        vmbreak;
      }
      // LOADKX and SETLIST consume their own operand word, so one reached by itself has no effect.
      vmcase(OP_EXTRAARG) vmbreak;
      vmdefault vmbreak;
    }
  }
}
