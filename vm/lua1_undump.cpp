// Precompiled chunks. The reader trusts nothing: every count, size and index is checked against the
// input and against the records it fills, arrays grow only as their elements actually arrive, and
// each function's code is checked before the chunk is handed out.
#include "vm/lua1_undump.h"

#include <string.h>

namespace {

const lu_byte kHeader[LUAC_HEADERSIZE] = {
    0x1B, 'L',  'u',  'a',  // signature
    0x52,                   // version
    0,                      // format
    1,                      // little-endian
    4,                      // int
    8,                      // size_t
    4,                      // instruction
    4,                      // number
    1,                      // numbers are integral
    0x19, 0x93, 0x0D, 0x0A, 0x1A, 0x0A,
};

const int kMaxNesting = 250;

struct LoadState {
  lua_State *L;
  ZIO *z;
  Mbuffer *b;
  const char *name;
  int depth;
};

[[noreturn]] void fail(LoadState *S, const char *why) {
  luaO_pushfstring(S->L, "%s: %s precompiled chunk", S->name, why);
  luaD_throw(S->L, LUA_ERRSYNTAX);
}

void load_block(LoadState *S, void *b, size_t size) {
  if (luaZ_read(S->z, b, size) != 0) fail(S, "truncated");
}

lu_byte load_byte(LoadState *S) {
  int c = zgetc(S->z);
  if (c == EOZ) fail(S, "truncated");
  return (lu_byte)c;
}

uint32_t load_u32(LoadState *S) {
  lu_byte x[4];
  load_block(S, x, 4);
  return (uint32_t)x[0] | ((uint32_t)x[1] << 8) | ((uint32_t)x[2] << 16) | ((uint32_t)x[3] << 24);
}

int load_int(LoadState *S) {
  int x = (int)load_u32(S);
  if (x < 0) fail(S, "corrupted");
  return x;
}

uint64_t load_size(LoadState *S) {
  lu_byte x[8];
  load_block(S, x, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | x[i];
  return v;
}

// A string: its size counting a terminating zero, then the bytes; size 0 is no string.
TString *load_string(LoadState *S) {
  uint64_t size = load_size(S);
  if (size == 0) return NULL;
  if (size > (uint64_t)0x7fffffff) fail(S, "corrupted");
  // read in steps so a huge declared size fails as truncated before it allocates much
  size_t got = 0, want = (size_t)size;
  char *s = NULL;
  while (got < want) {
    size_t step = want - got;
    if (step > 65536) step = 65536;
    s = luaZ_openspace(S->L, S->b, got + step);
    load_block(S, s + got, step);
    got += step;
  }
  return luaS_newlstr(S->L, s, want - 1);
}

// Grows a record's array from *size to at least need elements (at most count), filling new slots.
template <class T>
void grow_to(lua_State *L, T *&v, int &size, int need, int count, T fill) {
  if (need <= size) return;
  int cap = size < 16 ? 16 : size * 2;
  if (cap > count) cap = count;
  if (cap < need) cap = need;
  luaM_reallocvector(L, v, size, cap, T);
  for (int i = size; i < cap; i++) v[i] = fill;
  size = cap;
}

// Whether a function's code stays inside what the function has, so that running it cannot reach
// outside memory: every register below the stack size, every constant, upvalue and nested function
// index inside its table, every jump and skip inside the code, the operand word after LOADKX and
// SETLIST, the jump after each test, the loop step after TFORCALL, only an instruction that takes
// the values up to the stack top after one that leaves them there, VARARG only in a vararg
// function, and a return at the end.
bool code_is_sound(const Proto *f) {
  const Instruction *code = f->code;
  const int n = f->sizecode;
  const int regs = f->maxstacksize;
  const int nk = f->sizek;
  const int nups = f->sizeupvalues;
  if (n == 0 || vx_op(code[n - 1]) != OP_RETURN) return false;
  auto reg = [&](int r) { return r < regs; };
  auto rk = [&](int x) { return ISK(x) ? INDEXK(x) < nk : x < regs; };
  auto inside = [&](int pc, int offset) {
    long t = (long)pc + 1 + offset;
    return t >= 0 && t < n;
  };
  auto next_is = [&](int pc, int op) { return pc + 1 < n && vx_op(code[pc + 1]) == op; };
  bool open_top = false;  // the previous instruction left its values up to the stack top
  for (int pc = 0; pc < n; pc++) {
    const Instruction i = code[pc];
    const int op = vx_op(i), a = vx_a(i), b = vx_b(i), c = vx_c(i);
    if (open_top) {
      // only a call, a return or a list store takes values up to the top
      if ((op != OP_CALL && op != OP_TAILCALL && op != OP_RETURN && op != OP_SETLIST) || b != 0) return false;
    }
    open_top = false;
    bool ok;
    switch (op) {
      case OP_MOVE: ok = reg(a) && reg(b); break;
      case OP_LOADK: ok = reg(a) && vx_bx(i) < nk; break;
      case OP_LOADKX:
        ok = reg(a) && next_is(pc, OP_EXTRAARG) && vx_ax(code[pc + 1]) < nk;
        pc++;  // the operand word
        break;
      case OP_LOADBOOL: ok = reg(a) && (c == 0 || inside(pc, 1)); break;
      case OP_LOADNIL: ok = a + b < regs; break;
      case OP_GETUPVAL:
      case OP_SETUPVAL: ok = reg(a) && b < nups; break;
      case OP_GETTABUP: ok = reg(a) && b < nups && rk(c); break;
      case OP_GETTABLE: ok = reg(a) && reg(b) && rk(c); break;
      case OP_SETTABUP: ok = a < nups && rk(b) && rk(c); break;
      case OP_SETTABLE: ok = reg(a) && rk(b) && rk(c); break;
      case OP_NEWTABLE: ok = reg(a); break;
      case OP_SELF: ok = reg(a + 1) && reg(b) && rk(c); break;
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_MOD:
      case OP_POW: ok = reg(a) && rk(b) && rk(c); break;
      case OP_UNM:
      case OP_NOT:
      case OP_LEN: ok = reg(a) && reg(b); break;
      case OP_CONCAT: ok = reg(a) && b < c && reg(c); break;
      case OP_JMP: ok = a <= regs && inside(pc, vx_sbx(i)); break;  // A - 1 is the first register closed
      case OP_EQ:
      case OP_LT:
      case OP_LE: ok = rk(b) && rk(c) && next_is(pc, OP_JMP); break;
      case OP_TEST: ok = reg(a) && next_is(pc, OP_JMP); break;
      case OP_TESTSET: ok = reg(a) && reg(b) && next_is(pc, OP_JMP); break;
      case OP_CALL:
        ok = reg(a) && (b == 0 || reg(a + b - 1)) && (c == 0 || a + c - 2 < regs);
        open_top = c == 0;
        break;
      case OP_TAILCALL:
        ok = reg(a) && (b == 0 || reg(a + b - 1));
        open_top = true;
        break;
      case OP_RETURN: ok = reg(a) && (b == 0 || a + b - 2 < regs); break;
      case OP_FORLOOP: ok = reg(a + 3) && inside(pc, vx_sbx(i)); break;
      case OP_FORPREP: ok = reg(a + 3) && inside(pc, vx_sbx(i)) && inside(pc, vx_sbx(i) + 1); break;
      case OP_TFORCALL: ok = reg(a + 5) && reg(a + 2 + c) && next_is(pc, OP_TFORLOOP); break;
      case OP_TFORLOOP: ok = reg(a + 1) && inside(pc, vx_sbx(i)); break;
      case OP_SETLIST:
        ok = reg(a) && reg(a + b);
        if (c == 0) {
          ok = ok && next_is(pc, OP_EXTRAARG);
          pc++;  // the operand word
        }
        break;
      case OP_CLOSURE: ok = reg(a) && vx_bx(i) < f->sizep; break;
      case OP_VARARG:
        ok = f->is_vararg && reg(a) && (b == 0 || a + b - 2 < regs);
        open_top = b == 0;
        break;
      default: ok = false; break;  // EXTRAARG on its own, or no opcode at all
    }
    if (!ok) return false;
  }
  return true;
}

void load_function(LoadState *S, Proto *f);

void load_code(LoadState *S, Proto *f) {
  int n = load_int(S);
  for (int i = 0; i < n; i++) {
    grow_to<Instruction>(S->L, f->code, f->sizecode, i + 1, n, 0);
    f->code[i] = (Instruction)load_u32(S);
  }
}

void load_constants(LoadState *S, Proto *f) {
  lua_State *L = S->L;
  int n = load_int(S);
  TValue nil;
  setnilvalue(&nil);
  nil.value_.gc = NULL;
  for (int i = 0; i < n; i++) {
    grow_to<TValue>(L, f->k, f->sizek, i + 1, n, nil);
    TValue *o = &f->k[i];
    int t = load_byte(S);
    switch (t) {
      case LUA_TNIL: setnilvalue(o); break;
      case LUA_TBOOLEAN: setbvalue(o, load_byte(S) != 0); break;
      case LUA_TNUMBER: setnvalue(o, (lua_Number)load_u32(S)); break;
      case LUA_TSTRING: {
        TString *ts = load_string(S);
        if (ts == NULL) fail(S, "corrupted");
        setsvalue2n(L, o, ts);
        luaC_objbarrier(L, f, ts);
        break;
      }
      default: fail(S, "corrupted");
    }
  }
  n = load_int(S);
  if (n > 0 && S->depth >= kMaxNesting) fail(S, "corrupted");
  for (int i = 0; i < n; i++) {
    grow_to<Proto *>(L, f->p, f->sizep, i + 1, n, NULL);
    f->p[i] = luaF_newproto(L);
    luaC_objbarrier(L, f, f->p[i]);
    S->depth++;
    load_function(S, f->p[i]);
    S->depth--;
  }
}

void load_upvalues(LoadState *S, Proto *f) {
  int n = load_int(S);
  if (n > MAXUPVAL) fail(S, "corrupted");
  Upvaldesc none = {NULL, 0, 0};
  for (int i = 0; i < n; i++) {
    grow_to<Upvaldesc>(S->L, f->upvalues, f->sizeupvalues, i + 1, n, none);
    lu_byte instack = load_byte(S);
    lu_byte idx = load_byte(S);
    if (instack > 1) fail(S, "corrupted");
    f->upvalues[i].instack = instack;
    f->upvalues[i].idx = idx;
  }
}

void load_debug(LoadState *S, Proto *f) {
  lua_State *L = S->L;
  f->source = load_string(S);
  if (f->source) luaC_objbarrier(L, f, f->source);
  int n = load_int(S);
  if (n != 0 && n != f->sizecode) fail(S, "corrupted");
  for (int i = 0; i < n; i++) {
    grow_to<int>(L, f->lineinfo, f->sizelineinfo, i + 1, n, 0);
    f->lineinfo[i] = load_int(S);  // a negative line is corrupt
  }
  n = load_int(S);
  LocVar none = {NULL, 0, 0};
  for (int i = 0; i < n; i++) {
    grow_to<LocVar>(L, f->locvars, f->sizelocvars, i + 1, n, none);
    TString *name = load_string(S);
    if (name == NULL) fail(S, "corrupted");  // every local has a name (error messages use it)
    f->locvars[i].varname = name;
    luaC_objbarrier(L, f, name);
    f->locvars[i].startpc = load_int(S);
    f->locvars[i].endpc = load_int(S);
  }
  n = load_int(S);
  if (n > f->sizeupvalues) fail(S, "corrupted");
  for (int i = 0; i < n; i++) {
    TString *name = load_string(S);
    f->upvalues[i].name = name;
    if (name) luaC_objbarrier(L, f, name);
  }
}

void load_function(LoadState *S, Proto *f) {
  f->linedefined = load_int(S);
  f->lastlinedefined = load_int(S);
  f->numparams = load_byte(S);
  f->is_vararg = load_byte(S);
  f->maxstacksize = load_byte(S);
  if (f->numparams > f->maxstacksize || f->is_vararg > 7) fail(S, "corrupted");
  load_code(S, f);
  if (f->sizecode == 0) fail(S, "corrupted");  // a function ends with a return
  load_constants(S, f);
  load_upvalues(S, f);
  // a nested function's upvalues must name registers or upvalues this function has
  for (int i = 0; i < f->sizep; i++) {
    const Proto *c = f->p[i];
    for (int u = 0; u < c->sizeupvalues; u++) {
      const Upvaldesc &d = c->upvalues[u];
      if (d.instack ? d.idx >= f->maxstacksize : d.idx >= f->sizeupvalues) fail(S, "corrupted");
    }
  }
  load_debug(S, f);
  if (!code_is_sound(f)) fail(S, "bad code in");
}

void check_header(LoadState *S) {
  lu_byte h[LUAC_HEADERSIZE];
  h[0] = kHeader[0];  // the caller has taken the first byte
  load_block(S, h + 1, LUAC_HEADERSIZE - 1);
  if (memcmp(h, kHeader, 4) != 0) fail(S, "not a");
  if (memcmp(h, kHeader, 6) != 0) fail(S, "version mismatch in");
  if (memcmp(h, kHeader, LUAC_HEADERSIZE) == 0) return;
  if (memcmp(h, kHeader, 12) == 0) fail(S, "corrupted");
  fail(S, "incompatible");
}

}  // namespace

LClosure *luaU_undump(lua_State *L, ZIO *z, Mbuffer *buff, const char *name) {
  LoadState S;
  if (*name == '@' || *name == '=')
    S.name = name + 1;
  else if (*name == kHeader[0])
    S.name = "binary string";
  else
    S.name = name;
  S.L = L;
  S.z = z;
  S.b = buff;
  S.depth = 0;
  check_header(&S);
  Closure *cl = luaF_newLclosure(L, 1);
  setclLvalue(L, L->top, cl);
  incr_top(L);
  cl->l.p = luaF_newproto(L);
  luaC_objbarrier(L, &cl->l, cl->l.p);
  load_function(&S, cl->l.p);
  if (cl->l.p->sizeupvalues != 1) {
    // the main function gets a closure with as many upvalues as it declares
    Proto *p = cl->l.p;
    cl = luaF_newLclosure(L, p->sizeupvalues);
    cl->l.p = p;
    setclLvalue(L, L->top - 1, cl);
  }
  return &cl->l;
}

void luaU_header(lu_byte *h) { memcpy(h, kHeader, LUAC_HEADERSIZE); }

// ---- writing ----

namespace {

struct DumpState {
  lua_State *L;
  lua_Writer writer;
  void *data;
  int strip;
  int status;
};

void dump_block(DumpState *D, const void *b, size_t size) {
  if (D->status == 0 && size > 0) D->status = D->writer(D->L, b, size, D->data);
}

void dump_byte(DumpState *D, int v) {
  lu_byte x = (lu_byte)v;
  dump_block(D, &x, 1);
}

void dump_u32(DumpState *D, uint32_t v) {
  lu_byte x[4] = {(lu_byte)v, (lu_byte)(v >> 8), (lu_byte)(v >> 16), (lu_byte)(v >> 24)};
  dump_block(D, x, 4);
}

void dump_int(DumpState *D, int v) { dump_u32(D, (uint32_t)v); }

void dump_size(DumpState *D, uint64_t v) {
  lu_byte x[8];
  for (int i = 0; i < 8; i++) x[i] = (lu_byte)(v >> (8 * i));
  dump_block(D, x, 8);
}

void dump_string(DumpState *D, const TString *s) {
  if (s == NULL) {
    dump_size(D, 0);
    return;
  }
  size_t size = s->tsv.len + 1;  // with the terminating zero
  dump_size(D, size);
  dump_block(D, getstr(s), size);
}

void dump_function(DumpState *D, const Proto *f) {
  dump_int(D, f->linedefined);
  dump_int(D, f->lastlinedefined);
  dump_byte(D, f->numparams);
  dump_byte(D, f->is_vararg);
  dump_byte(D, f->maxstacksize);
  dump_int(D, f->sizecode);
  for (int i = 0; i < f->sizecode; i++) dump_u32(D, f->code[i]);
  dump_int(D, f->sizek);
  for (int i = 0; i < f->sizek; i++) {
    const TValue *o = &f->k[i];
    int t = ttypenv(o);
    dump_byte(D, t);
    switch (t) {
      case LUA_TBOOLEAN: dump_byte(D, bvalue(o)); break;
      case LUA_TNUMBER: dump_u32(D, (uint32_t)nvalue(o)); break;
      case LUA_TSTRING: dump_string(D, rawtsvalue(o)); break;
      default: break;
    }
  }
  dump_int(D, f->sizep);
  for (int i = 0; i < f->sizep; i++) dump_function(D, f->p[i]);
  dump_int(D, f->sizeupvalues);
  for (int i = 0; i < f->sizeupvalues; i++) {
    dump_byte(D, f->upvalues[i].instack);
    dump_byte(D, f->upvalues[i].idx);
  }
  dump_string(D, D->strip ? NULL : f->source);
  int n = D->strip ? 0 : f->sizelineinfo;
  dump_int(D, n);
  for (int i = 0; i < n; i++) dump_int(D, f->lineinfo[i]);
  n = D->strip ? 0 : f->sizelocvars;
  dump_int(D, n);
  for (int i = 0; i < n; i++) {
    dump_string(D, f->locvars[i].varname);
    dump_int(D, f->locvars[i].startpc);
    dump_int(D, f->locvars[i].endpc);
  }
  n = D->strip ? 0 : f->sizeupvalues;
  dump_int(D, n);
  for (int i = 0; i < n; i++) dump_string(D, f->upvalues[i].name);
}

}  // namespace

int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip) {
  DumpState D{L, w, data, strip, 0};
  dump_block(&D, kHeader, LUAC_HEADERSIZE);
  dump_function(&D, f);
  return D.status;
}
