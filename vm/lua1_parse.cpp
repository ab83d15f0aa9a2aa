// Parser: recursive descent over the token stream, driving the code generator in one pass.
#include "vm/lua1_parse.h"

#include <climits>
#include <cstring>

#include "vm/lua1_code.h"
#include "vm/lua1_lex.h"
#include "vm/lua1_zio.h"

// Raw line of the last statement begun, not mapped to a tab. It is -1 until statement() first runs
// and keeps its value when a syntax error ends the parse.
int32_t vexa_last_line_number = -1;

namespace {

// Identity mapping: the line is returned unchanged and the tab is 0.
int standin_tab_line(int line, int *tab_out) {
  if (tab_out) *tab_out = 0;
  return line;
}

// Shared by all parses and never null, since vexa_set_tab_line_mapping puts the identity mapping
// back when it is given null.
vexa_tab_line_fn tab_line_fn = standin_tab_line;

}  // namespace

void vexa_set_tab_line_mapping(vexa_tab_line_fn fn) { tab_line_fn = fn ? fn : standin_tab_line; }

// tab starts at 0, so a mapper that leaves it untouched still yields a defined number.
int vexa_map_tab_line(int line, int *tab_out) {
  int tab = 0;
  int l = tab_line_fn(line, &tab);
  if (tab_out) *tab_out = tab;
  return l;
}

// One lexical block of the function being parsed. It lives in the stack frame of the function that
// opened it, so leave_block must unlink it before that frame returns.
struct BlockCnt {
  BlockCnt *previous;
  int firstlabel;   // first label of this block in dyd->label
  int firstgoto;    // first pending goto of this block in dyd->gt
  lu_byte nactvar;  // active locals outside the block
  lu_byte upval;    // a local of the block is captured: leaving it must close upvalues
  // Nonzero makes leave_block place an implicit break label at the block's end.
  lu_byte isloop;
};

namespace {

// Active locals per function. The nactvar counters are bytes, so this must stay below 256.
constexpr int MAXVARS = 200;
// Above the 7 of multiplication but below the left 10 of ^, so -x^2 parses as -(x^2).
constexpr int UNARY_PRIORITY = 8;

// Converts an integer to 16.16 fixed point for the %d arguments of luaO_pushfstring: 3 becomes
// 0x30000. Only the low 16 bits of n survive the shift.
inline int whole(int n) { return (int)((uint32_t)n << 16); }

void statement(LexState *ls);
void expr(LexState *ls, expdesc *v);

[[noreturn]] void semantic_error(LexState *ls, const char *msg) {
  ls->t.token = 0;  // no " near" part
  luaX_syntaxerror(ls, msg);
}

[[noreturn]] void error_expected(LexState *ls, int token) {
  luaX_syntaxerror(ls, luaO_pushfstring(ls->L, "%s expected", luaX_token2str(ls, token)));
}

// A linedefined of 0 marks the main chunk. The limit is passed as text because whole() would cut a
// value such as MAX_INT to its low 16 bits.
[[noreturn]] void error_limit(FuncState *fs, int limit, const char *what) {
  lua_State *L = fs->ls->L;
  int line = fs->f->linedefined;
  const char *where;
  if (line == 0) {
    where = "main function";
  } else {
    int tab;
    int tl = vexa_map_tab_line(line, &tab);
    where = luaO_pushfstring(L, "function at line %d (tab %d)", whole(tl), whole(tab));
  }
  luaX_syntaxerror(
      fs->ls, luaO_pushfstring(L, "too many %s (limit is %s) in %s", what, luaO_decimal(limit).text, where));
}

inline void check_limit(FuncState *fs, int v, int l, const char *what) {
  if (v > l) error_limit(fs, l, what);
}

bool test_next(LexState *ls, int c) {
  if (ls->t.token != c) return false;
  luaX_next(ls);
  return true;
}

// Leaves the token in place for callers that still need its seminfo, such as str_checkname.
void check(LexState *ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
}

void check_next(LexState *ls, int c) {
  check(ls, c);
  luaX_next(ls);
}

inline void check_condition(LexState *ls, bool c, const char *msg) {
  if (!c) luaX_syntaxerror(ls, msg);
}

// The longer message names the opening token and its line; when both are on the current line, the
// short one is enough.
void check_match(LexState *ls, int what, int who, int where) {
  if (test_next(ls, what)) return;
  if (where == ls->linenumber) error_expected(ls, what);
  int tab;
  int tl = vexa_map_tab_line(where, &tab);
  luaX_syntaxerror(
      ls, luaO_pushfstring(ls->L, "%s expected (to close %s at line %d (tab %d))", luaX_token2str(ls, what),
                           luaX_token2str(ls, who), whole(tl), whole(tab)));
}

TString *str_checkname(LexState *ls) {
  check(ls, TK_NAME);
  // Must be read before luaX_next replaces the current token.
  TString *ts = ls->t.seminfo.ts;
  luaX_next(ls);
  return ts;
}

void init_exp(expdesc *e, expkind k, int i) {
  // Both jump lists start empty; a leftover value would later be patched as if it were a real
  // jump.
  e->f = e->t = NO_JUMP;
  e->k = k;
  e->u.info = i;
}

void code_string(LexState *ls, expdesc *e, TString *s) { init_exp(e, VK, luaK_stringK(ls->fs, s)); }

void check_name(LexState *ls, expdesc *e) { code_string(ls, e, str_checkname(ls)); }

// Adds a debug record for the local and returns its index in f->locvars. Records outlive their
// scope, while dyd->actvar maps the active locals to them. SHRT_MAX is the cap because actvar
// stores the index as int16_t.
int register_localvar(LexState *ls, TString *name) {
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  int oldsize = f->sizelocvars;
  luaM_growvector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, LocVar, SHRT_MAX, "local variables");
  while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
  f->locvars[fs->nlocvars].varname = name;
  // The collector may already have marked the prototype, so storing a new string in it needs a
  // barrier.
  luaC_objbarrier(ls->L, f, name);
  return fs->nlocvars++;
}

// Declares a local without making it visible: search_var looks below fs->nactvar, which
// adjust_localvars raises later.
void new_localvar(LexState *ls, TString *name) {
  FuncState *fs = ls->fs;
  Dyndata *dyd = ls->dyd;
  int reg = register_localvar(ls, name);
  // actvar is shared by all functions being parsed, so firstlocal is subtracted to count this
  // function's locals alone.
  check_limit(fs, dyd->actvar.n + 1 - fs->firstlocal, MAXVARS, "local variables");
  luaM_growvector(ls->L, dyd->actvar.arr, dyd->actvar.n + 1, dyd->actvar.size, int16_t, MAX_INT,
                  "local variables");
  dyd->actvar.arr[dyd->actvar.n++] = (int16_t)reg;
}

void new_localvar_literal(LexState *ls, const char *name) {
  new_localvar(ls, luaX_newstring(ls, name, std::strlen(name)));
}

// i counts from the function's first local and equals the local's register.
LocVar *get_locvar(FuncState *fs, int i) {
  int idx = fs->ls->dyd->actvar.arr[fs->firstlocal + i];
  return &fs->f->locvars[idx];
}

// Makes the last nvars declared locals visible from the current pc on. With nactvar 2 and nvars 3,
// nactvar becomes 5 and the loop stamps locals 2, 3 and 4.
void adjust_localvars(LexState *ls, int nvars) {
  FuncState *fs = ls->fs;
  fs->nactvar = cast_byte(fs->nactvar + nvars);
  for (; nvars; nvars--) get_locvar(fs, fs->nactvar - nvars)->startpc = fs->pc;
}

// actvar.n drops first, but the loop can still read the removed entries because nothing overwrites
// them in between. endpc is the first instruction at which the local is gone.
void remove_vars(FuncState *fs, int tolevel) {
  fs->ls->dyd->actvar.n -= (fs->nactvar - tolevel);
  while (fs->nactvar > tolevel) get_locvar(fs, --fs->nactvar)->endpc = fs->pc;
}

int search_upvalue(FuncState *fs, TString *name) {
  Upvaldesc *up = fs->f->upvalues;
  for (int i = 0; i < fs->nups; i++)
    if (luaS_eqstr(up[i].name, name)) return i;
  return -1;
}

// v must describe the variable as the enclosing function sees it. With instack set, idx is a
// register of that function; otherwise it is an index into that function's own upvalues.
int new_upvalue(FuncState *fs, TString *name, expdesc *v) {
  Proto *f = fs->f;
  int oldsize = f->sizeupvalues;
  check_limit(fs, fs->nups + 1, MAXUPVAL, "upvalues");
  luaM_growvector(fs->ls->L, f->upvalues, fs->nups, f->sizeupvalues, Upvaldesc, MAXUPVAL, "upvalues");
  while (oldsize < f->sizeupvalues) f->upvalues[oldsize++].name = nullptr;
  f->upvalues[fs->nups].instack = (v->k == VLOCAL);
  f->upvalues[fs->nups].idx = cast_byte(v->u.info);
  f->upvalues[fs->nups].name = name;
  luaC_objbarrier(fs->ls->L, f, name);
  return fs->nups++;
}

// Searches from the newest local down, so a later declaration hides an earlier one of the same
// name.
int search_var(FuncState *fs, TString *n) {
  for (int i = cast_int(fs->nactvar) - 1; i >= 0; i--)
    if (luaS_eqstr(n, get_locvar(fs, i)->varname)) return i;
  return -1;
}

// Finds the block that declared the local: walking outward, the first that began with no more than
// level locals. For level 3 and blocks that began with 5, 2 and 0 locals, the one with 2 is
// marked.
void mark_upval(FuncState *fs, int level) {
  BlockCnt *bl = fs->bl;
  while (bl->nactvar > level) bl = bl->previous;
  bl->upval = 1;
}

// Resolves a name by recursing outward through the enclosing functions. base is true for the
// function that uses the name; a local found with base false is being captured, so its block is
// marked. On the way back, each function in between gets an upvalue. If h inside g reads a local
// of f, g records f's register and h records g's upvalue index.
expkind single_var_aux(FuncState *fs, TString *n, expdesc *var, bool base) {
  if (!fs) return VVOID;
  int v = search_var(fs, n);
  if (v >= 0) {
    init_exp(var, VLOCAL, v);
    if (!base) mark_upval(fs, v);
    return VLOCAL;
  }
  int idx = search_upvalue(fs, n);
  if (idx < 0) {
    if (single_var_aux(fs->prev, n, var, false) == VVOID) return VVOID;
    idx = new_upvalue(fs, n, var);
  }
  init_exp(var, VUPVAL, idx);
  return VUPVAL;
}

void single_var(LexState *ls, expdesc *var) {
  TString *name = str_checkname(ls);
  FuncState *fs = ls->fs;
  // A name found nowhere is a global, coded as a field of the variable named by envn. The second
  // lookup succeeds because main_func registers that name as an upvalue of the main function.
  if (single_var_aux(fs, name, var, true) == VVOID) {
    expdesc key;
    single_var_aux(fs, ls->envn, var, true);
    code_string(ls, &key, name);
    luaK_indexed(fs, var, &key);
  }
}

inline bool has_multret(expkind k) { return k == VCALL || k == VVARARG; }

// Makes nexps expressions fill nvars registers. An open call or vararg at the end supplies the
// shortfall: with 3 variables and 2 expressions, extra goes from 1 to 2, so two results are
// requested and one more register is reserved. In other cases nil fills the gap. Surplus values
// stay in registers for the caller to drop.
void adjust_assign(LexState *ls, int nvars, int nexps, expdesc *e) {
  FuncState *fs = ls->fs;
  int extra = nvars - nexps;
  if (has_multret(e->k)) {
    extra++;
    if (extra < 0) extra = 0;
    luaK_setreturns(fs, e, extra);
    if (extra > 1) luaK_reserveregs(fs, extra - 1);
  } else {
    if (e->k != VVOID) luaK_exp2nextreg(fs, e);
    if (extra > 0) {
      int reg = fs->freereg;
      luaK_reserveregs(fs, extra);
      luaK_nil(fs, reg, extra);
    }
  }
}

// Bounds the parser's recursion on the native stack. A normal return must go through leave_level,
// or the count in L->nCcalls drifts.
void enter_level(LexState *ls) {
  lua_State *L = ls->L;
  ++L->nCcalls;
  check_limit(ls->fs, L->nCcalls, LUAI_MAXCCALLS, "C levels");
}

inline void leave_level(LexState *ls) { ls->L->nCcalls--; }

// Patches pending goto g to the label and removes it from the list. If the goto saw fewer locals
// than the label does, the jump would skip a declaration, and local number gt->nactvar is the
// first one skipped. Later entries move down by one, so a caller scanning the list must look at
// index g again.
void close_goto(LexState *ls, int g, Labeldesc *label) {
  FuncState *fs = ls->fs;
  Labellist *gl = &ls->dyd->gt;
  Labeldesc *gt = &gl->arr[g];
  if (gt->nactvar < label->nactvar) {
    TString *vname = get_locvar(fs, gt->nactvar)->varname;
    int tab;
    int tl = vexa_map_tab_line(gt->line, &tab);
    const char *msg =
        luaO_pushfstring(ls->L, "<goto %s> at line %d (tab %d) jumps into the scope of local '%s'",
                         getstr(gt->name), whole(tl), whole(tab), getstr(vname));
    semantic_error(ls, msg);
  }
  luaK_patchlist(fs, gt->pc, label->pc);
  for (int i = g; i < gl->n - 1; i++) gl->arr[i] = gl->arr[i + 1];
  gl->n--;
}

// Searches the current block's labels, which resolves backward jumps. Enclosing blocks are tried
// when move_gotos_out calls this after the block is left.
bool find_label(LexState *ls, int g) {
  BlockCnt *bl = ls->fs->bl;
  Dyndata *dyd = ls->dyd;
  Labeldesc *gt = &dyd->gt.arr[g];
  for (int i = bl->firstlabel; i < dyd->label.n; i++) {
    Labeldesc *lb = &dyd->label.arr[i];
    if (luaS_eqstr(lb->name, gt->name)) {
      // The jump leaves the scope of some locals, so it must also close upvalues down to the
      // label's level.
      if (gt->nactvar > lb->nactvar && (bl->upval || dyd->label.n > bl->firstlabel))
        luaK_patchclose(ls->fs, gt->pc, lb->nactvar);
      close_goto(ls, g, lb);
      return true;
    }
  }
  return false;
}

int new_label_entry(LexState *ls, Labellist *l, TString *name, int line, int pc) {
  int n = l->n;
  luaM_growvector(ls->L, l->arr, n, l->size, Labeldesc, SHRT_MAX, "labels/gotos");
  l->arr[n].name = name;
  l->arr[n].line = line;
  l->arr[n].nactvar = ls->fs->nactvar;
  l->arr[n].pc = pc;
  l->n++;
  return n;
}

// Resolves forward jumps: a new label claims the matching gotos left pending since the block
// began.
void find_gotos(LexState *ls, Labeldesc *lb) {
  Labellist *gl = &ls->dyd->gt;
  int i = ls->fs->bl->firstgoto;
  while (i < gl->n) {
    if (luaS_eqstr(gl->arr[i].name, lb->name))
      close_goto(ls, i, lb);
    else
      i++;
  }
}

// Expects the outer block to be current already. A goto with 4 active locals that leaves a block
// begun with 2 is lowered to 2, because those inner locals no longer exist at its target. This
// must precede find_label, where close_goto compares the levels.
void move_gotos_out(FuncState *fs, BlockCnt *bl) {
  int i = bl->firstgoto;
  Labellist *gl = &fs->ls->dyd->gt;
  while (i < gl->n) {
    Labeldesc *gt = &gl->arr[i];
    if (gt->nactvar > bl->nactvar) {
      if (bl->upval) luaK_patchclose(fs, gt->pc, bl->nactvar);
      gt->nactvar = bl->nactvar;
    }
    if (!find_label(fs->ls, i)) i++;
  }
}

// Records the list lengths and the local count that leave_block later cuts back to.
void enter_block(FuncState *fs, BlockCnt *bl, lu_byte isloop) {
  bl->isloop = isloop;
  bl->nactvar = fs->nactvar;
  bl->firstlabel = fs->ls->dyd->label.n;
  bl->firstgoto = fs->ls->dyd->gt.n;
  bl->upval = 0;
  bl->previous = fs->bl;
  fs->bl = bl;
}

// The name is a reserved word, so no label written in a script can clash with it.
void break_label(LexState *ls) {
  TString *n = luaS_new(ls->L, "break");
  int l = new_label_entry(ls, &ls->dyd->label, n, 0, ls->fs->pc);
  find_gotos(ls, &ls->dyd->label.arr[l]);
}

[[noreturn]] void undefined_goto(LexState *ls, Labeldesc *gt) {
  int tab;
  int tl = vexa_map_tab_line(gt->line, &tab);
  const char *msg;
  // The reserved name comes from goto_stat, which records a break as a goto.
  if (isreserved(gt->name))
    msg = luaO_pushfstring(ls->L, "<%s> at line %d not inside a loop", getstr(gt->name), whole(tl));
  else
    msg = luaO_pushfstring(ls->L, "no visible label '%s' for <goto> at line %d (tab %d)", getstr(gt->name),
                           whole(tl), whole(tab));
  semantic_error(ls, msg);
}

void leave_block(FuncState *fs) {
  BlockCnt *bl = fs->bl;
  LexState *ls = fs->ls;
  // This jump to the next instruction exists to carry the close operation for captured locals. The
  // function's outermost block needs none, since the return instruction closes upvalues.
  if (bl->previous && bl->upval) {
    int j = luaK_jump(fs);
    luaK_patchclose(fs, j, bl->nactvar);
    luaK_patchtohere(fs, j);
  }
  // Must come before the block is unlinked, because find_gotos starts at the current block's
  // firstgoto.
  if (bl->isloop) break_label(ls);
  fs->bl = bl->previous;
  remove_vars(fs, bl->nactvar);
  // Each active local owns one register, so this releases those of the removed locals and any
  // temporaries.
  fs->freereg = fs->nactvar;
  ls->dyd->label.n = bl->firstlabel;
  // Gotos without a label get another try in the enclosing block; at the outermost block there is
  // nowhere left to look.
  if (bl->previous)
    move_gotos_out(fs, bl);
  else if (bl->firstgoto < ls->dyd->gt.n)
    undefined_goto(ls, &ls->dyd->gt.arr[bl->firstgoto]);
}

// Links the new prototype into its parent at once so the collector can reach it. code_closure
// relies on it being the newest entry, np - 1.
Proto *add_prototype(LexState *ls) {
  lua_State *L = ls->L;
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  if (fs->np >= f->sizep) {
    int oldsize = f->sizep;
    luaM_growvector(L, f->p, fs->np, f->sizep, Proto *, MAXARG_Bx, "functions");
    while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
  }
  Proto *clp = luaF_newproto(L);
  f->p[fs->np++] = clp;
  luaC_objbarrier(L, f, clp);
  return clp;
}

// Runs while the inner function is still current, hence prev: the OP_CLOSURE belongs to the
// enclosing function's code. It must therefore come before close_func.
void code_closure(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs->prev;
  init_exp(v, VRELOCABLE, luaK_codeABx(fs, OP_CLOSURE, 0, fs->np - 1));
  luaK_exp2nextreg(fs, v);
}

// The caller must have set fs->f; the other state that parsing needs starts here.
void open_func(LexState *ls, FuncState *fs, BlockCnt *bl) {
  lua_State *L = ls->L;
  fs->prev = ls->fs;
  fs->ls = ls;
  ls->fs = fs;
  fs->pc = 0;
  fs->lasttarget = 0;
  fs->jpc = NO_JUMP;
  fs->freereg = 0;
  fs->nk = 0;
  fs->np = 0;
  fs->nups = 0;
  fs->nlocvars = 0;
  fs->nactvar = 0;
  fs->firstlocal = ls->dyd->actvar.n;
  fs->bl = nullptr;
  Proto *f = fs->f;
  f->source = ls->source;
  f->maxstacksize = 2;
  fs->h = luaH_new(L);
  // Keeps the constant cache reachable for the collector while the function is parsed; close_func
  // pops it.
  sethvalue2s(L, L->top, fs->h);
  incr_top(L);
  enter_block(fs, bl, 0);
}

// Appends a return even when the source ends with one, ends the outermost block, then trims the
// arrays from grown capacity to used length. The cache is popped last, once the current token's
// string is anchored elsewhere, because luaC_checkGC may free what is unreachable.
void close_func(LexState *ls) {
  lua_State *L = ls->L;
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  luaK_ret(fs, 0, 0);
  leave_block(fs);
  luaM_reallocvector(L, f->code, f->sizecode, fs->pc, Instruction);
  f->sizecode = fs->pc;
  luaM_reallocvector(L, f->lineinfo, f->sizelineinfo, fs->pc, int);
  f->sizelineinfo = fs->pc;
  luaM_reallocvector(L, f->k, f->sizek, fs->nk, TValue);
  f->sizek = fs->nk;
  luaM_reallocvector(L, f->p, f->sizep, fs->np, Proto *);
  f->sizep = fs->np;
  luaM_reallocvector(L, f->locvars, f->sizelocvars, fs->nlocvars, LocVar);
  f->sizelocvars = fs->nlocvars;
  luaM_reallocvector(L, f->upvalues, f->sizeupvalues, fs->nups, Upvaldesc);
  f->sizeupvalues = fs->nups;
  ls->fs = fs->prev;
  // the current token's string was anchored in the closed function's cache: anchor it again
  if (ls->fs != nullptr && (ls->t.token == TK_NAME || ls->t.token == TK_STRING))
    ls->t.seminfo.ts = luaX_newstring(ls, getstr(ls->t.seminfo.ts), ls->t.seminfo.ts->tsv.len);
  L->top--;  // the constant cache
  luaC_checkGC(L);
}

// Callers pass false when they ask whether the block's locals are finished, since the condition
// after until can still see them.
bool block_follow(LexState *ls, bool withuntil) {
  switch (ls->t.token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_EOS: return true;
    case TK_UNTIL: return withuntil;
    default: return false;
  }
}

void statlist(LexState *ls) {
  while (!block_follow(ls, true)) {
    // A return must be the last statement: the list stops here, so anything but a block end after
    // it fails the caller's check.
    if (ls->t.token == TK_RETURN) {
      statement(ls);
      return;
    }
    statement(ls);
  }
}

// Skips the current token without testing it, which lets func_name use it for ':' as well as '.'.
void field_sel(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  expdesc key;
  luaK_exp2anyregup(fs, v);
  luaX_next(ls);
  check_name(ls, &key);
  luaK_indexed(fs, v, &key);
}

void y_index(LexState *ls, expdesc *v) {
  luaX_next(ls);
  expr(ls, v);
  luaK_exp2val(ls->fs, v);
  check_next(ls, ']');
}

// State of one table constructor. v is the newest list item, possibly not yet in a register; t is
// the table; nh and na count keyed and list items; tostore counts list items not yet written by
// OP_SETLIST.
struct ConsControl {
  expdesc v;
  expdesc *t;
  int nh;
  int na;
  int tostore;
};

void rec_field(LexState *ls, ConsControl *cc) {
  FuncState *fs = ls->fs;
  int reg = fs->freereg;
  expdesc key, val;
  if (ls->t.token == TK_NAME) {
    check_limit(fs, cc->nh, MAX_INT, "items in a constructor");
    check_name(ls, &key);
  } else {
    y_index(ls, &key);
  }
  cc->nh++;
  check_next(ls, '=');
  // The key is coded before the value is parsed, so it is evaluated first.
  int rkkey = luaK_exp2RK(fs, &key);
  expr(ls, &val);
  luaK_codeABC(fs, OP_SETTABLE, cc->t->u.info, rkkey, luaK_exp2RK(fs, &val));
  // Drops the temporaries of key and value, so list items waiting in registers stay consecutive.
  fs->freereg = cast_byte(reg);
}

// Moves the previous item to a register once another field is known to follow, and flushes a full
// batch. For 120 list items this writes two batches of 50 and last_list_field writes the other 20.
void close_list_field(FuncState *fs, ConsControl *cc) {
  if (cc->v.k == VVOID) return;
  luaK_exp2nextreg(fs, &cc->v);
  cc->v.k = VVOID;
  if (cc->tostore == LFIELDS_PER_FLUSH) {
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
    cc->tostore = 0;
  }
}

// A call or vararg as last item keeps all its results. Their number is unknown here, so na drops
// by one and the size hint leaves that item out.
void last_list_field(FuncState *fs, ConsControl *cc) {
  if (cc->tostore == 0) return;
  if (has_multret(cc->v.k)) {
    luaK_setmultret(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, LUA_MULTRET);
    cc->na--;
  } else {
    if (cc->v.k != VVOID) luaK_exp2nextreg(fs, &cc->v);
    luaK_setlist(fs, cc->t->u.info, cc->na, cc->tostore);
  }
}

void list_field(LexState *ls, ConsControl *cc) {
  expr(ls, &cc->v);
  check_limit(ls->fs, cc->na, MAX_INT, "items in a constructor");
  cc->na++;
  cc->tostore++;
}

void field(LexState *ls, ConsControl *cc) {
  switch (ls->t.token) {
    case TK_NAME:
      // One token of lookahead tells {x} from {x = 1}.
      if (luaX_lookahead(ls) != '=')
        list_field(ls, cc);
      else
        rec_field(ls, cc);
      break;
    case '[': rec_field(ls, cc); break;
    default: list_field(ls, cc); break;
  }
}

// The item counts are known only at the closing brace, so OP_NEWTABLE is emitted with zero sizes
// and its B and C are filled in at the end. luaO_int2fb packs them, since a 9-bit field cannot
// hold a large count directly.
void constructor(LexState *ls, expdesc *t) {
  FuncState *fs = ls->fs;
  int line = ls->linenumber;
  int pc = luaK_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
  ConsControl cc;
  cc.na = cc.nh = cc.tostore = 0;
  cc.t = t;
  init_exp(t, VRELOCABLE, pc);
  init_exp(&cc.v, VVOID, 0);
  luaK_exp2nextreg(fs, t);
  check_next(ls, '{');
  do {
    if (ls->t.token == '}') break;
    close_list_field(fs, &cc);
    field(ls, &cc);
  } while (test_next(ls, ',') || test_next(ls, ';'));
  check_match(ls, '}', '{', line);
  last_list_field(fs, &cc);
  vx_set_b(&fs->f->code[pc], luaO_int2fb((unsigned)cc.na));
  vx_set_c(&fs->f->code[pc], luaO_int2fb((unsigned)cc.nh));
}

// The loop ends at '...', so nothing but ')' is accepted after it.
void par_list(LexState *ls) {
  FuncState *fs = ls->fs;
  Proto *f = fs->f;
  int nparams = 0;
  f->is_vararg = 0;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
        case TK_NAME:
          new_localvar(ls, str_checkname(ls));
          nparams++;
          break;
        case TK_DOTS:
          luaX_next(ls);
          f->is_vararg = 1;
          break;
        default: luaX_syntaxerror(ls, "<name> or '...' expected");
      }
    } while (!f->is_vararg && test_next(ls, ','));
  }
  adjust_localvars(ls, nparams);
  // Includes the self parameter that body activated for a method.
  f->numparams = fs->nactvar;
  luaK_reserveregs(fs, fs->nactvar);
}

void body(LexState *ls, expdesc *e, bool ismethod, int line) {
  FuncState new_fs;
  BlockCnt bl;
  new_fs.f = add_prototype(ls);
  new_fs.f->linedefined = line;
  open_func(ls, &new_fs, &bl);
  check_next(ls, '(');
  if (ismethod) {
    new_localvar_literal(ls, "self");
    adjust_localvars(ls, 1);
  }
  par_list(ls);
  check_next(ls, ')');
  statlist(ls);
  new_fs.f->lastlinedefined = ls->linenumber;
  check_match(ls, TK_END, TK_FUNCTION, line);
  code_closure(ls, e);
  close_func(ls);
}

// Puts all but the last expression into consecutive registers. The last stays open in v, so the
// caller can decide how many results it should give.
int exp_list(LexState *ls, expdesc *v) {
  int n = 1;
  expr(ls, v);
  while (test_next(ls, ',')) {
    luaK_exp2nextreg(ls->fs, v);
    expr(ls, v);
    n++;
  }
  return n;
}

// The function sits in register base with its arguments right above. With base 5 and freereg 8
// there are 2 arguments and B becomes 3; an open last argument makes B 0. For a method call, the
// self value placed by luaK_self is counted too. C = 2 asks for one result until the context
// changes it.
void func_args(LexState *ls, expdesc *f, int line) {
  FuncState *fs = ls->fs;
  expdesc args;
  switch (ls->t.token) {
    case '(':
      luaX_next(ls);
      if (ls->t.token == ')') {
        args.k = VVOID;
      } else {
        exp_list(ls, &args);
        luaK_setmultret(fs, &args);
      }
      check_match(ls, ')', '(', line);
      break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
      code_string(ls, &args, ls->t.seminfo.ts);
      luaX_next(ls);
      break;
    default: luaX_syntaxerror(ls, "function arguments expected");
  }
  int base = f->u.info;
  int nparams;
  if (has_multret(args.k)) {
    nparams = LUA_MULTRET;
  } else {
    if (args.k != VVOID) luaK_exp2nextreg(fs, &args);
    nparams = fs->freereg - (base + 1);
  }
  init_exp(f, VCALL, luaK_codeABC(fs, OP_CALL, base, nparams + 1, 2));
  luaK_fixline(fs, line);
  // The call replaces the function and its arguments with one result in base.
  fs->freereg = cast_byte(base + 1);
}

void primary_exp(LexState *ls, expdesc *v) {
  switch (ls->t.token) {
    case '(': {
      int line = ls->linenumber;
      luaX_next(ls);
      expr(ls, v);
      check_match(ls, ')', '(', line);
      // Parentheses reduce an expression to one plain value: (f()) yields a single result, and (a)
      // = 1 is refused by assignment.
      luaK_dischargevars(ls->fs, v);
      return;
    }
    case TK_NAME: single_var(ls, v); return;
    default: luaX_syntaxerror(ls, "unexpected symbol");
  }
}

// Each suffix takes v as its operand and writes the result back to it, so a.b(c) builds from left
// to right. Calls are given the line on which the whole expression starts.
void suffixed_exp(LexState *ls, expdesc *v) {
  FuncState *fs = ls->fs;
  int line = ls->linenumber;
  primary_exp(ls, v);
  for (;;) {
    switch (ls->t.token) {
      case '.': field_sel(ls, v); break;
      case '[': {
        expdesc key;
        luaK_exp2anyregup(fs, v);
        y_index(ls, &key);
        luaK_indexed(fs, v, &key);
        break;
      }
      case ':': {
        expdesc key;
        luaX_next(ls);
        check_name(ls, &key);
        luaK_self(fs, v, &key);
        func_args(ls, v, line);
        break;
      }
      case '(':
      case TK_STRING:
      case '{':
        luaK_exp2nextreg(fs, v);
        func_args(ls, v, line);
        break;
      default: return;
    }
  }
}

// The one-token cases break out to the shared luaX_next at the end. Those that return early have
// already consumed their own tokens.
void simple_exp(LexState *ls, expdesc *v) {
  switch (ls->t.token) {
    case TK_NUMBER:
      init_exp(v, VKNUM, 0);
      v->u.nval = ls->t.seminfo.r;
      break;
    case TK_STRING: code_string(ls, v, ls->t.seminfo.ts); break;
    case TK_NIL: init_exp(v, VNIL, 0); break;
    case TK_TRUE: init_exp(v, VTRUE, 0); break;
    case TK_FALSE: init_exp(v, VFALSE, 0); break;
    case TK_DOTS: {
      FuncState *fs = ls->fs;
      check_condition(ls, fs->f->is_vararg, "cannot use '...' outside a vararg function");
      init_exp(v, VVARARG, luaK_codeABC(fs, OP_VARARG, 0, 1, 0));
      break;
    }
    case '{': constructor(ls, v); return;
    case TK_FUNCTION:
      luaX_next(ls);
      body(ls, v, false, ls->linenumber);
      return;
    default: suffixed_exp(ls, v); return;
  }
  luaX_next(ls);
}

UnOpr unary_op(int op) {
  switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    case '#': return OPR_LEN;
    default: return OPR_NOUNOPR;
  }
}

BinOpr binary_op(int op) {
  switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MUL;
    case '/': return OPR_DIV;
    case '%': return OPR_MOD;
    case '^': return OPR_POW;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
  }
}

// Indexed by BinOpr, so the rows must keep that enum's order. An operator is taken if its left
// value exceeds the current limit, and its right value is the limit for its right operand. Equal
// values group to the left; a smaller right value groups to the right, so in a .. b .. c the
// second operator passes 5 > 4 inside the operand of the first.
const struct {
  lu_byte left;
  lu_byte right;
} priority[] = {
    {6, 6},  {6, 6}, {7, 7}, {7, 7}, {7, 7},          // + - * / %
    {10, 9}, {5, 4},                                  // ^ ..
    {3, 3},  {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3},  // == < <= ~= > >=
    {2, 2},  {1, 1}                                   // and or
};

// Parses operators that bind tighter than limit and returns the first one it did not take. In a +
// b * c, the operand of + is parsed with limit 6; * has 7, so b * c is combined before the
// addition is coded.
BinOpr sub_expr(LexState *ls, expdesc *v, int limit) {
  enter_level(ls);
  UnOpr uop = unary_op(ls->t.token);
  if (uop != OPR_NOUNOPR) {
    int line = ls->linenumber;
    luaX_next(ls);
    sub_expr(ls, v, UNARY_PRIORITY);
    luaK_prefix(ls->fs, uop, v, line);
  } else {
    simple_exp(ls, v);
  }
  BinOpr op = binary_op(ls->t.token);
  while (op != OPR_NOBINOPR && priority[op].left > limit) {
    expdesc v2;
    int line = ls->linenumber;
    luaX_next(ls);
    // Must run before the right operand is parsed: it settles the left value and, for and/or,
    // emits the short-circuit jump.
    luaK_infix(ls->fs, op, v);
    BinOpr nextop = sub_expr(ls, &v2, priority[op].right);
    luaK_posfix(ls->fs, op, v, &v2, line);
    op = nextop;
  }
  leave_level(ls);
  return op;
}

void expr(LexState *ls, expdesc *v) { sub_expr(ls, v, 0); }

void block(LexState *ls) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  enter_block(fs, &bl, 0);
  statlist(ls);
  leave_block(fs);
}

// One target of a multiple assignment, linked to the target on its left. Each node lives in a
// caller's frame while assignment recurses.
struct LHS_assign {
  LHS_assign *prev;
  expdesc v;
};

// Targets are stored from last to first, so in t[i], i = 1, 2 the local i changes before t[i] is
// written. Earlier targets that use the variable as table or key are redirected to one copy,
// placed in the next free register before the values are evaluated.
void check_conflict(LexState *ls, LHS_assign *lh, expdesc *v) {
  FuncState *fs = ls->fs;
  int extra = fs->freereg;
  bool conflict = false;
  for (; lh; lh = lh->prev) {
    if (lh->v.k != VINDEXED) continue;
    if (lh->v.u.ind.vt == v->k && lh->v.u.ind.t == v->u.info) {
      conflict = true;
      lh->v.u.ind.vt = VLOCAL;
      lh->v.u.ind.t = cast_byte(extra);
    }
    if (v->k == VLOCAL && lh->v.u.ind.idx == v->u.info) {
      conflict = true;
      lh->v.u.ind.idx = (short)extra;
    }
  }
  if (conflict) {
    OpCode op = (v->k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
    luaK_codeABC(fs, op, extra, v->u.info, 0);
    luaK_reserveregs(fs, 1);
  }
}

// Recurses once per further target and stores while unwinding, each level taking the value in the
// top register. This relies on luaK_storevar releasing that register.
void assignment(LexState *ls, LHS_assign *lh, int nvars) {
  expdesc e;
  check_condition(ls, vkisvar(lh->v.k), "syntax error");
  if (test_next(ls, ',')) {
    LHS_assign nv;
    nv.prev = lh;
    suffixed_exp(ls, &nv.v);
    if (nv.v.k != VINDEXED) check_conflict(ls, lh, &nv.v);
    // This recursion does not pass through enter_level, so the target count is added to the level
    // count here.
    check_limit(ls->fs, nvars + ls->L->nCcalls, LUAI_MAXCCALLS, "C levels");
    assignment(ls, &nv, nvars + 1);
  } else {
    check_next(ls, '=');
    int nexps = exp_list(ls, &e);
    if (nexps != nvars) {
      adjust_assign(ls, nvars, nexps, &e);
      // Surplus values lie on top; dropping them leaves the last target's value at freereg - 1.
      if (nexps > nvars) ls->fs->freereg = cast_byte(ls->fs->freereg - (nexps - nvars));
    } else {
      // With equal counts, the last value can be stored straight from its expression without going
      // through a new register.
      luaK_setoneret(ls->fs, &e);
      luaK_storevar(ls->fs, &lh->v, &e);
      return;
    }
  }
  init_exp(&e, VNONRELOC, ls->fs->freereg - 1);
  luaK_storevar(ls->fs, &lh->v, &e);
}

// Returns the list of jumps taken when the condition fails, for the caller to patch. nil is
// treated as false because both fail.
int cond(LexState *ls) {
  expdesc v;
  expr(ls, &v);
  if (v.k == VNIL) v.k = VFALSE;
  luaK_goiftrue(ls->fs, &v);
  return v.f;
}

// pc is the jump instruction to resolve. A label already seen in this block is patched at once;
// otherwise the entry stays pending for a later label or for move_gotos_out.
void goto_stat(LexState *ls, int pc) {
  int line = ls->linenumber;
  TString *label;
  if (test_next(ls, TK_GOTO)) {
    label = str_checkname(ls);
  } else {
    luaX_next(ls);
    label = luaS_new(ls->L, "break");
  }
  int g = new_label_entry(ls, &ls->dyd->gt, label, line, pc);
  find_label(ls, g);
}

// Compares with the current block's labels, so a nested block may reuse an outer name.
void check_repeated(LexState *ls, FuncState *fs, Labellist *ll, TString *label) {
  for (int i = fs->bl->firstlabel; i < ll->n; i++) {
    if (luaS_eqstr(label, ll->arr[i].name)) {
      int tab;
      int tl = vexa_map_tab_line(ll->arr[i].line, &tab);
      const char *msg = luaO_pushfstring(ls->L, "label '%s' already defined on line %d (tab %d)",
                                         getstr(label), whole(tl), whole(tab));
      semantic_error(ls, msg);
    }
  }
}

void skip_noop_stat(LexState *ls) {
  while (ls->t.token == ';' || ls->t.token == TK_DBCOLON) statement(ls);
}

void label_stat(LexState *ls, TString *label, int line) {
  FuncState *fs = ls->fs;
  Labellist *ll = &ls->dyd->label;
  check_repeated(ls, fs, ll, label);
  check_next(ls, TK_DBCOLON);
  // Kept as an index, because skip_noop_stat can parse more labels and the array may move as it
  // grows.
  int l = new_label_entry(ls, ll, label, line, luaK_getlabel(fs));
  skip_noop_stat(ls);
  if (block_follow(ls, false)) ll->arr[l].nactvar = fs->bl->nactvar;  // end of block: locals are gone
  find_gotos(ls, &ll->arr[l]);
}

// The body has its own block inside the loop block, so its captured locals are closed before the
// jump back to the condition. condexit is patched after leave_block and lands past the loop.
void while_stat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  luaX_next(ls);
  int whileinit = luaK_getlabel(fs);
  int condexit = cond(ls);
  enter_block(fs, &bl, 1);
  check_next(ls, TK_DO);
  block(ls);
  luaK_jumpto(fs, whileinit);
  check_match(ls, TK_END, TK_WHILE, line);
  leave_block(fs);
  luaK_patchtohere(fs, condexit);
}

// bl1 is the loop that break leaves, and bl2 the scope of the body. bl2 stays open while the
// condition is parsed, so the condition can use the body's locals.
void repeat_stat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  int repeat_init = luaK_getlabel(fs);
  BlockCnt bl1, bl2;
  enter_block(fs, &bl1, 1);
  enter_block(fs, &bl2, 0);
  luaX_next(ls);
  statlist(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  int condexit = cond(ls);
  // The jump back must close the captured locals itself, because the close that leave_block emits
  // lies on the path out of the loop.
  if (bl2.upval) luaK_patchclose(fs, condexit, bl2.nactvar);
  leave_block(fs);
  luaK_patchlist(fs, condexit, repeat_init);
  leave_block(fs);
}

void exp1(LexState *ls) {
  expdesc e;
  expr(ls, &e);
  luaK_exp2nextreg(ls->fs, &e);
}

// Registers base to base + 2 hold the three hidden control values, with the declared variables
// above them. Those variables have an inner block of their own, so captured ones are closed at the
// end of every pass and each pass gets fresh ones. The opening jump leads to the loop instruction
// at the bottom, which then decides whether the body runs.
void for_body(LexState *ls, int base, int line, int nvars, bool isnum) {
  BlockCnt bl;
  FuncState *fs = ls->fs;
  adjust_localvars(ls, 3);
  check_next(ls, TK_DO);
  int prep = isnum ? luaK_codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : luaK_jump(fs);
  enter_block(fs, &bl, 0);
  adjust_localvars(ls, nvars);
  luaK_reserveregs(fs, nvars);
  block(ls);
  leave_block(fs);
  luaK_patchtohere(fs, prep);
  int endfor;
  if (isnum) {
    endfor = luaK_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP);
  } else {
    luaK_codeABC(fs, OP_TFORCALL, base, 0, nvars);
    luaK_fixline(fs, line);
    endfor = luaK_codeAsBx(fs, OP_TFORLOOP, base + 2, NO_JUMP);
  }
  // prep + 1 is the first instruction of the body, so the opening jump runs once per loop.
  luaK_patchlist(fs, endfor, prep + 1);
  luaK_fixline(fs, line);
}

void for_num(LexState *ls, TString *varname, int line) {
  FuncState *fs = ls->fs;
  int base = fs->freereg;
  new_localvar_literal(ls, "(for index)");
  new_localvar_literal(ls, "(for limit)");
  new_localvar_literal(ls, "(for step)");
  new_localvar(ls, varname);
  check_next(ls, '=');
  exp1(ls);
  check_next(ls, ',');
  exp1(ls);
  if (test_next(ls, ',')) {
    exp1(ls);
  } else {
    // The default step is 1, which is 0x10000 in 16.16 fixed point.
    luaK_codek(fs, fs->freereg, luaK_numberK(fs, 0x10000));
    luaK_reserveregs(fs, 1);
  }
  for_body(ls, base, line, 1, true);
}

void for_list(LexState *ls, TString *indexname) {
  FuncState *fs = ls->fs;
  expdesc e;
  // Counts the three hidden locals and the first name; for_body receives the number of declared
  // names alone.
  int nvars = 4;
  int base = fs->freereg;
  new_localvar_literal(ls, "(for generator)");
  new_localvar_literal(ls, "(for state)");
  new_localvar_literal(ls, "(for control)");
  new_localvar(ls, indexname);
  while (test_next(ls, ',')) {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  }
  check_next(ls, TK_IN);
  int line = ls->linenumber;
  // Whatever the list gives is adjusted to exactly three values: generator, state and control.
  adjust_assign(ls, 3, exp_list(ls, &e), &e);
  // Room for the generator call, which needs copies of the function and its two arguments.
  luaK_checkstack(fs, 3);
  for_body(ls, base, line, nvars - 3, false);
}

// The loop block opens before the hidden locals are declared, so leaving it removes them and break
// lands after the loop.
void for_stat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  BlockCnt bl;
  enter_block(fs, &bl, 1);
  luaX_next(ls);
  TString *varname = str_checkname(ls);
  switch (ls->t.token) {
    case '=': for_num(ls, varname, line); break;
    case ',':
    case TK_IN: for_list(ls, varname); break;
    default: luaX_syntaxerror(ls, "'=' or 'in' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leave_block(fs);
}

// Parses one condition and its block. jf collects the jumps that skip the block, and escapelist
// gathers the jumps from finished blocks to the end of the whole if.
void test_then_block(LexState *ls, int *escapelist) {
  BlockCnt bl;
  FuncState *fs = ls->fs;
  expdesc v;
  int jf;
  luaX_next(ls);
  expr(ls, &v);
  check_next(ls, TK_THEN);
  if (ls->t.token == TK_GOTO || ls->t.token == TK_BREAK) {
    luaK_goiffalse(fs, &v);
    enter_block(fs, &bl, 0);
    // The conditional jump itself serves as the goto, which saves a jump around a jump. The block
    // must be open first, since the pending entry is resolved through the current block.
    goto_stat(ls, v.t);
    skip_noop_stat(ls);
    if (block_follow(ls, false)) {
      leave_block(fs);
      return;
    }
    jf = luaK_jump(fs);
  } else {
    luaK_goiftrue(fs, &v);
    enter_block(fs, &bl, 0);
    jf = v.f;
  }
  statlist(ls);
  leave_block(fs);
  // Without a following else or elseif, the block simply runs on into the code after the if.
  if (ls->t.token == TK_ELSE || ls->t.token == TK_ELSEIF) luaK_concat(fs, escapelist, luaK_jump(fs));
  luaK_patchtohere(fs, jf);
}

void if_stat(LexState *ls, int line) {
  FuncState *fs = ls->fs;
  int escapelist = NO_JUMP;
  test_then_block(ls, &escapelist);
  while (ls->t.token == TK_ELSEIF) test_then_block(ls, &escapelist);
  if (test_next(ls, TK_ELSE)) block(ls);
  check_match(ls, TK_END, TK_IF, line);
  luaK_patchtohere(fs, escapelist);
}

// The local becomes visible before the body is parsed, so the function can call itself by name.
void local_func(LexState *ls) {
  expdesc b;
  FuncState *fs = ls->fs;
  new_localvar(ls, str_checkname(ls));
  adjust_localvars(ls, 1);
  body(ls, &b, false, ls->linenumber);
  // The closure landed in the new local's register, so b.u.info is also its index. Debug
  // information shows the local only from here on, once it holds the closure.
  get_locvar(fs, b.u.info)->startpc = fs->pc;
}

// The names become visible after the expressions are parsed, so in local x = x the right side
// reads the outer x.
void local_stat(LexState *ls) {
  int nvars = 0;
  int nexps;
  expdesc e;
  do {
    new_localvar(ls, str_checkname(ls));
    nvars++;
  } while (test_next(ls, ','));
  if (test_next(ls, '=')) {
    nexps = exp_list(ls, &e);
  } else {
    e.k = VVOID;
    nexps = 0;
  }
  adjust_assign(ls, nvars, nexps, &e);
  adjust_localvars(ls, nvars);
}

bool func_name(LexState *ls, expdesc *v) {
  bool ismethod = false;
  single_var(ls, v);
  while (ls->t.token == '.') field_sel(ls, v);
  if (ls->t.token == ':') {
    ismethod = true;
    field_sel(ls, v);
  }
  return ismethod;
}

void func_stat(LexState *ls, int line) {
  expdesc v, b;
  luaX_next(ls);
  bool ismethod = func_name(ls, &v);
  body(ls, &b, ismethod, line);
  luaK_storevar(ls->fs, &v, &b);
  // Charges the store to the line where the definition starts, not to the line of its end.
  luaK_fixline(ls->fs, line);
}

void expr_stat(LexState *ls) {
  FuncState *fs = ls->fs;
  LHS_assign v;
  suffixed_exp(ls, &v.v);
  if (ls->t.token == '=' || ls->t.token == ',') {
    v.prev = nullptr;
    assignment(ls, &v, 1);
  } else {
    check_condition(ls, v.v.k == VCALL, "syntax error");
    // C = 1 asks for zero results, as a call statement discards them.
    vx_set_c(&getcode(fs, &v.v), 1);
  }
}

// Several values must sit in consecutive registers; they start at nactvar because a statement
// begins with no temporaries. A single value can be returned from whatever register holds it, so a
// local needs no copy.
void ret_stat(LexState *ls) {
  FuncState *fs = ls->fs;
  expdesc e;
  int first, nret;
  if (block_follow(ls, true) || ls->t.token == ';') {
    first = nret = 0;
  } else {
    nret = exp_list(ls, &e);
    if (has_multret(e.k)) {
      luaK_setmultret(fs, &e);
      // A lone call becomes a tail call; (f()) does not, since the parentheses already made it a
      // plain value.
      if (e.k == VCALL && nret == 1) vx_set_op(&getcode(fs, &e), OP_TAILCALL);
      first = fs->nactvar;
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      first = luaK_exp2anyreg(fs, &e);
    } else {
      luaK_exp2nextreg(fs, &e);
      first = fs->nactvar;
    }
  }
  luaK_ret(fs, first, nret);
  test_next(ls, ';');
}

void statement(LexState *ls) {
  int line = ls->linenumber;
  vexa_last_line_number = line;
  enter_level(ls);
  switch (ls->t.token) {
    case ';': luaX_next(ls); break;
    case TK_IF: if_stat(ls, line); break;
    case TK_WHILE: while_stat(ls, line); break;
    case TK_DO:
      luaX_next(ls);
      block(ls);
      check_match(ls, TK_END, TK_DO, line);
      break;
    case TK_FOR: for_stat(ls, line); break;
    case TK_REPEAT: repeat_stat(ls, line); break;
    case TK_FUNCTION: func_stat(ls, line); break;
    case TK_LOCAL:
      luaX_next(ls);
      if (test_next(ls, TK_FUNCTION))
        local_func(ls);
      else
        local_stat(ls);
      break;
    case TK_DBCOLON:
      luaX_next(ls);
      label_stat(ls, str_checkname(ls), line);
      break;
    case TK_RETURN:
      luaX_next(ls);
      ret_stat(ls);
      break;
    case TK_BREAK:
    case TK_GOTO: goto_stat(ls, luaK_jump(ls->fs)); break;
    default: expr_stat(ls); break;
  }
  ls->fs->freereg = ls->fs->nactvar;  // a statement leaves no temporaries behind
  leave_level(ls);
}

// The main chunk is parsed as a vararg function with one upvalue, the environment, described as
// register 0 of an enclosing function. It is registered before the first token is read, because
// single_var depends on it for globals.
void main_func(LexState *ls, FuncState *fs) {
  BlockCnt bl;
  expdesc v;
  open_func(ls, fs, &bl);
  fs->f->is_vararg = 1;
  init_exp(&v, VLOCAL, 0);
  new_upvalue(fs, ls->envn, &v);
  luaX_next(ls);
  statlist(ls);
  // statlist also stops at a stray end, else or until, which is reported here.
  check(ls, TK_EOS);
  close_func(ls);
}

}  // namespace

// Parses a whole chunk and returns its closure, which stays on the Lua stack. The closure is
// pushed before the prototype is created, so the collector can reach both during the parse. The
// caller owns buff and dyd; resetting the counts empties the lists but keeps their storage for
// reuse. The closure's single upvalue slot matches the one main_func registers.
LClosure *luaY_parser(lua_State *L, Zio *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar) {
  LexState lexstate;
  FuncState funcstate;
  Closure *cl = luaF_newLclosure(L, 1);
  setclLvalue(L, L->top, cl);
  incr_top(L);
  funcstate.f = cl->l.p = luaF_newproto(L);
  funcstate.f->source = luaS_new(L, name);
  lexstate.buff = buff;
  lexstate.dyd = dyd;
  dyd->actvar.n = dyd->gt.n = dyd->label.n = 0;
  luaX_setinput(L, &lexstate, z, funcstate.f->source, firstchar);
  main_func(&lexstate, &funcstate);
  return &cl->l;
}
