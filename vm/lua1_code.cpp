// Code generator: emits instructions, manages registers, constants and jump lists.
#include "vm/lua1_code.h"

#include <cstring>

#include "vm/lua1_parse.h"
#include "vm/lua1_vm.h"

namespace {

// The lists can only be equal when both are empty, since no jump is in two lists at once.
inline bool has_jumps(const expdesc *e) { return e->t != e->f; }

// Pending jumps rule out folding, because the value could then come from elsewhere.
inline bool is_numeral(const expdesc *e) { return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP; }

// A list of unpatched jumps is threaded through their own offset fields: each offset leads to the
// next jump, and NO_JUMP ends the list. Offsets count from the following instruction, so offset 4
// at pc 10 means 15.
int jump_target_of(FuncState *fs, int pc) {
  int off = vx_sbx(fs->f->code[pc]);
  return off == NO_JUMP ? NO_JUMP : (pc + 1) + off;
}

void set_jump(FuncState *fs, int pc, int dest) {
  Instruction *j = &fs->f->code[pc];
  int off = dest - (pc + 1);
  if (off > MAXARG_sBx || off < -MAXARG_sBx) luaX_syntaxerror(fs->ls, "control structure too long");
  vx_set_sbx(j, off);
}

// The instruction that decides a jump: the test before it, or the jump itself.
Instruction *jump_control(FuncState *fs, int pc) {
  Instruction *p = &fs->f->code[pc];
  // A conditional jump is emitted as a test with its JMP right behind it, so the test is found at
  // pc - 1.
  if (pc >= 1 && testTMode(vx_op(*(p - 1)))) return p - 1;
  return p;
}

// True when some jump of the list does not come from a TESTSET (so it needs a value).
bool needs_value(FuncState *fs, int list) {
  for (; list != NO_JUMP; list = jump_target_of(fs, list))
    if (vx_op(*jump_control(fs, list)) != OP_TESTSET) return true;
  return false;
}

// Settles a TESTSET once the wanted register is known. If the value is unwanted or already in reg,
// a plain TEST does, as there is nothing to copy. Returns false for other tests, whose jumps carry
// no value.
bool patch_test_reg(FuncState *fs, int node, int reg) {
  Instruction *i = jump_control(fs, node);
  if (vx_op(*i) != OP_TESTSET) return false;
  if (reg != NO_REG && reg != vx_b(*i))
    vx_set_a(i, reg);
  else
    *i = vx_abc(OP_TEST, vx_b(*i), 0, vx_c(*i));
  return true;
}

void remove_values(FuncState *fs, int list) {
  for (; list != NO_JUMP; list = jump_target_of(fs, list)) patch_test_reg(fs, list, NO_REG);
}

// A jump decided by a TESTSET goes to vtarget with its value stored into reg (it turns into a TEST
// when no value is wanted or the value is in reg already); any other jump goes to dtarget.
void patch_list_aux(FuncState *fs, int list, int vtarget, int reg, int dtarget) {
  while (list != NO_JUMP) {
    // Read before set_jump, which overwrites the link with the final offset.
    int next = jump_target_of(fs, list);
    if (patch_test_reg(fs, list, reg))
      set_jump(fs, list, vtarget);
    else
      set_jump(fs, list, dtarget);
    list = next;
  }
}

// jpc lists the jumps aimed at the next instruction. luaK_code calls this before it stores
// anything, while pc is still that instruction's index.
void discharge_jpc(FuncState *fs) {
  patch_list_aux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
  fs->jpc = NO_JUMP;
}

// Returns the index of the JMP; nothing may come between it and the test, or jump_control would
// not find the test.
int cond_jump(FuncState *fs, OpCode op, int a, int b, int c) {
  luaK_codeABC(fs, op, a, b, c);
  return luaK_jump(fs);
}

// Only a temporary is freed, and it must be the last register taken (freed in reverse order).
void free_reg(FuncState *fs, int reg) {
  // Constants and active locals own no temporary, so they are left alone.
  if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

void free_exp(FuncState *fs, expdesc *e) {
  if (e->k == VNONRELOC) free_reg(fs, e->u.info);
}

// fs->h maps each constant to its index in f->k (stored as the raw number), so equal constants
// share a slot; the table also keeps the function's strings alive while it is compiled.
int add_constant(FuncState *fs, TValue *key, TValue *v) {
  lua_State *L = fs->ls->L;
  Proto *f = fs->f;
  TValue *slot = luaH_set(L, fs->h, key);
  // A key seen for the first time gets a nil slot and falls through to the append below.
  if (ttisnumber(slot)) {
    int idx = (int)nvalue(slot);
    if (idx >= 0 && idx < fs->nk && ttype(&f->k[idx]) == ttype(v) && luaV_rawequalobj(&f->k[idx], v))
      return idx;
  }
  int oldsize = f->sizek;
  int k = fs->nk;
  // Stored without the fixed-point shift and read back the same way above.
  setnvalue(slot, (lua_Number)k);
  luaM_growvector(L, f->k, k, f->sizek, TValue, MAXARG_Ax, "constants");
  while (oldsize < f->sizek) setnilvalue(&f->k[oldsize++]);
  setobj(L, &f->k[k], v);
  fs->nk++;
  // f may already have been marked by the collector, which must then be told of the new value.
  luaC_barrier(L, f, v);
  return k;
}

int bool_constant(FuncState *fs, int b) {
  TValue o;
  setbvalue(&o, b);
  return add_constant(fs, &o, &o);
}

// nil cannot be a table key, so the table fs->h stands in for it; no constant is a table, so
// nothing else uses that key.
int nil_constant(FuncState *fs) {
  TValue k, v;
  setnilvalue(&v);
  sethvalue(fs->ls->L, &k, fs->h);
  return add_constant(fs, &k, &v);
}

void discharge_to_reg(FuncState *fs, expdesc *e, int reg) {
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: luaK_nil(fs, reg, 1); break;
    case VFALSE:
    case VTRUE: luaK_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: luaK_codek(fs, reg, e->u.info); break;
    case VKNUM: luaK_codek(fs, reg, luaK_numberK(fs, e->u.nval)); break;
    // The instruction is already emitted with its target left open; filling in A is enough and
    // saves a MOVE.
    case VRELOCABLE: vx_set_a(&getcode(fs, e), reg); break;
    case VNONRELOC:
      if (reg != e->u.info) luaK_codeABC(fs, OP_MOVE, reg, e->u.info, 0);
      break;
    default: return;  // VVOID or VJMP: nothing to do
  }
  e->u.info = reg;
  e->k = VNONRELOC;
}

void discharge_to_anyreg(FuncState *fs, expdesc *e) {
  if (e->k != VNONRELOC) {
    luaK_reserveregs(fs, 1);
    discharge_to_reg(fs, e, fs->freereg - 1);
  }
}

// Marked as a label because jumps will land here. A nonzero jump makes LOADBOOL skip the
// instruction after it.
int code_label(FuncState *fs, int a, int b, int jump) {
  luaK_getlabel(fs);
  return luaK_codeABC(fs, OP_LOADBOOL, a, b, jump);
}

// Brings the value and both jump lists together in reg. For x = a < b the code is LT, a JMP to the
// true load, LOADBOOL false that skips one instruction, then LOADBOOL true. If each jump comes
// from a TESTSET, the two loads are left out.
void exp_to_reg(FuncState *fs, expdesc *e, int reg) {
  discharge_to_reg(fs, e, reg);
  // A comparison jumps when it holds, so its JMP belongs to the true list.
  if (e->k == VJMP) luaK_concat(fs, &e->t, e->u.info);
  if (has_jumps(e)) {
    int pos_false = NO_JUMP, pos_true = NO_JUMP;
    if (needs_value(fs, e->t) || needs_value(fs, e->f)) {
      // A plain value is in reg already and has to jump over the two loads.
      int skip = (e->k == VJMP) ? NO_JUMP : luaK_jump(fs);
      pos_false = code_label(fs, reg, 0, 1);
      pos_true = code_label(fs, reg, 1, 0);
      luaK_patchtohere(fs, skip);
    }
    int end = luaK_getlabel(fs);
    patch_list_aux(fs, e->f, end, reg, pos_false);
    patch_list_aux(fs, e->t, end, reg, pos_true);
  }
  e->f = e->t = NO_JUMP;
  e->u.info = reg;
  e->k = VNONRELOC;
}

// A comparison keeps its expected outcome in A, so flipping A reverses the jump. This suits only
// jumps made by code_compare; TEST and TESTSET use A differently.
void invert_jump(FuncState *fs, expdesc *e) {
  Instruction *pc = jump_control(fs, e->u.info);
  vx_set_a(pc, !vx_a(*pc));
}

// Emits a jump taken when the truth of e equals cond, and returns its index.
int jump_on_cond(FuncState *fs, expdesc *e, int cond) {
  if (e->k == VRELOCABLE) {
    Instruction ie = getcode(fs, e);
    if (vx_op(ie) == OP_NOT) {
      fs->pc--;  // drop the NOT and test its operand the other way round
      return cond_jump(fs, OP_TEST, vx_b(ie), 0, !cond);
    }
  }
  discharge_to_anyreg(fs, e);
  free_exp(fs, e);
  // The target stays NO_REG until patch_test_reg learns whether the value is wanted, and where.
  return cond_jump(fs, OP_TESTSET, NO_REG, e->u.info, cond);
}

void code_not(FuncState *fs, expdesc *e) {
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VNIL:
    case VFALSE: e->k = VTRUE; break;
    // Numbers count as true, 0 included, so not of a constant is false.
    case VK:
    case VKNUM:
    case VTRUE: e->k = VFALSE; break;
    case VJMP: invert_jump(fs, e); break;
    case VRELOCABLE:
    case VNONRELOC:
      discharge_to_anyreg(fs, e);
      free_exp(fs, e);
      e->u.info = luaK_codeABC(fs, OP_NOT, 0, e->u.info, 0);
      e->k = VRELOCABLE;
      break;
    default: break;
  }
  // Negation turns the true exits into false ones. The operand's own values are no longer wanted,
  // so each TESTSET in both lists becomes a TEST.
  int tmp = e->f;
  e->f = e->t;
  e->t = tmp;
  remove_values(fs, e->f);
  remove_values(fs, e->t);
}

bool fold_constants(OpCode op, expdesc *e1, expdesc *e2) {
  if (op < OP_ADD || op > OP_UNM) return false;
  if (!is_numeral(e1) || !is_numeral(e2)) return false;
  // Left to run time rather than folded.
  if ((op == OP_DIV || op == OP_MOD) && e2->u.nval == 0) return false;
  // Relies on the opcodes from OP_ADD to OP_UNM having the same order as the LUA_OP codes.
  e1->u.nval = luaO_arith((int)(op - OP_ADD), e1->u.nval, e2->u.nval);
  return true;
}

void code_arith(FuncState *fs, OpCode op, expdesc *e1, expdesc *e2, int line) {
  if (fold_constants(op, e1, e2)) return;
  // Unary operators have no second operand, and the field stays 0.
  int o2 = (op != OP_UNM && op != OP_LEN) ? luaK_exp2RK(fs, e2) : 0;
  int o1 = luaK_exp2RK(fs, e1);
  if (o1 > o2) {  // the higher register was taken last: free it first
    free_exp(fs, e1);
    free_exp(fs, e2);
  } else {
    free_exp(fs, e2);
    free_exp(fs, e1);
  }
  // The target register stays open until the result's use is known.
  e1->u.info = luaK_codeABC(fs, op, 0, o1, o2);
  e1->k = VRELOCABLE;
  luaK_fixline(fs, line);
}

void code_compare(FuncState *fs, OpCode op, int cond, expdesc *e1, expdesc *e2) {
  int o1 = luaK_exp2RK(fs, e1);
  int o2 = luaK_exp2RK(fs, e2);
  free_exp(fs, e2);
  free_exp(fs, e1);
  // There are no opcodes for > and >=, so the operands are swapped: a > b arrives as OP_LT with
  // cond 0 and is emitted as b < a with cond 1. Only OP_EQ keeps cond 0, for ~=.
  if (cond == 0 && op != OP_EQ) {
    int t = o1;
    o1 = o2;
    o2 = t;
    cond = 1;
  }
  e1->u.info = cond_jump(fs, op, cond, o1, o2);
  e1->k = VJMP;
}

}  // namespace

// The jumps pending to this point join the new JMP's list, so that they go where it goes.
int luaK_jump(FuncState *fs) {
  int pending = fs->jpc;
  // Emptied before the emit, or luaK_code would patch the pending jumps to land on this JMP.
  fs->jpc = NO_JUMP;
  int j = luaK_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
  luaK_concat(fs, &j, pending);
  return j;
}

// The count is stored plus one, so LUA_MULTRET (-1) becomes 0, which means everything up to the
// top.
void luaK_ret(FuncState *fs, int first, int nret) { luaK_codeABC(fs, OP_RETURN, first, nret + 1, 0); }

int luaK_getlabel(FuncState *fs) {
  // Tells luaK_nil that a jump may land here, so it must not merge across this point.
  fs->lasttarget = fs->pc;
  return fs->pc;
}

void luaK_patchlist(FuncState *fs, int list, int target) {
  if (target == fs->pc)
    luaK_patchtohere(fs, list);
  else
    patch_list_aux(fs, list, target, NO_REG, target);
}

void luaK_patchclose(FuncState *fs, int list, int level) {
  // A JMP closes upvalues from level A - 1 upwards, so 0 is kept for closing nothing.
  level++;
  while (list != NO_JUMP) {
    int next = jump_target_of(fs, list);
    vx_set_a(&fs->f->code[list], level);
    list = next;
  }
}

// The target is the next instruction, which does not exist yet: the list waits in jpc.
void luaK_patchtohere(FuncState *fs, int list) {
  luaK_getlabel(fs);
  luaK_concat(fs, &fs->jpc, list);
}

void luaK_concat(FuncState *fs, int *l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  // Walks to the last jump of the first list and makes its link lead to the head of the second.
  int list = *l1;
  int next;
  while ((next = jump_target_of(fs, list)) != NO_JUMP) list = next;
  set_jump(fs, list, l2);
}

// Both arrays may move as they grow, so a pointer into the code must not be kept across a call.
int luaK_code(FuncState *fs, Instruction i) {
  Proto *f = fs->f;
  discharge_jpc(fs);
  luaM_growvector(fs->ls->L, f->code, fs->pc, f->sizecode, Instruction, MAX_INT, "opcodes");
  f->code[fs->pc] = i;
  luaM_growvector(fs->ls->L, f->lineinfo, fs->pc, f->sizelineinfo, int, MAX_INT, "opcodes");
  f->lineinfo[fs->pc] = fs->ls->lastline;
  return fs->pc++;
}

int luaK_codeABC(FuncState *fs, OpCode o, int a, int b, int c) { return luaK_code(fs, vx_abc(o, a, b, c)); }

int luaK_codeABx(FuncState *fs, OpCode o, int a, unsigned int bx) {
  return luaK_code(fs, vx_abx(o, a, (int)bx));
}

// An index too large for LOADK goes into an EXTRAARG directly after LOADKX; the two must stay
// adjacent.
int luaK_codek(FuncState *fs, int reg, int k) {
  if (k <= MAXARG_Bx) return luaK_codeABx(fs, OP_LOADK, reg, k);
  int p = luaK_codeABx(fs, OP_LOADKX, reg, 0);
  luaK_code(fs, vx_iax(OP_EXTRAARG, k));
  return p;
}

// Merges with a LOADNIL just before it when the ranges touch, unless a jump may land in between.
void luaK_nil(FuncState *fs, int from, int n) {
  int last = from + n - 1;
  if (fs->pc > fs->lasttarget && fs->pc > 0) {
    Instruction *prev = &fs->f->code[fs->pc - 1];
    if (vx_op(*prev) == OP_LOADNIL) {
      int pfrom = vx_a(*prev);
      int plast = pfrom + vx_b(*prev);
      // B holds the count minus one. If registers 2 to 3 are already cleared and 4 is asked for, 4
      // <= 3 + 1 holds, and the old instruction becomes A 2, B 2.
      if ((pfrom <= from && from <= plast + 1) || (from <= pfrom && pfrom <= last + 1)) {
        if (pfrom < from) from = pfrom;
        if (plast > last) last = plast;
        vx_set_a(prev, from);
        vx_set_b(prev, last - from);
        return;
      }
    }
  }
  luaK_codeABC(fs, OP_LOADNIL, from, n - 1, 0);
}

// Raises the recorded frame size to the highest need so far; it is not lowered when registers are
// freed.
void luaK_checkstack(FuncState *fs, int n) {
  int need = fs->freereg + n;
  if (need > fs->f->maxstacksize) {
    if (need >= MAXREGS) luaX_syntaxerror(fs->ls, "function or expression too complex");
    fs->f->maxstacksize = cast_byte(need);
  }
}

void luaK_reserveregs(FuncState *fs, int n) {
  luaK_checkstack(fs, n);
  fs->freereg = cast_byte(fs->freereg + n);
}

int luaK_stringK(FuncState *fs, TString *s) {
  TValue o;
  setsvalue(fs->ls->L, &o, s);
  return add_constant(fs, &o, &o);
}

int luaK_numberK(FuncState *fs, lua_Number r) {
  TValue o;
  setnvalue(&o, r);
  if (r == 0) {
    // 0 has its own key: four zero bytes, so it never collides with a table index
    lua_State *L = fs->ls->L;
    char bits[sizeof(lua_Number)];
    std::memcpy(bits, &r, sizeof r);
    TValue key;
    // The string is put on the stack because add_constant may allocate, and the collector could
    // otherwise free it.
    setsvalue(L, L->top, luaS_newlstr(L, bits, sizeof bits));
    incr_top(L);
    setobj(L, &key, L->top - 1);
    int k = add_constant(fs, &key, &o);
    L->top--;
    return k;
  }
  return add_constant(fs, &o, &o);
}

void luaK_setreturns(FuncState *fs, expdesc *e, int nresults) {
  if (e->k == VCALL) {
    vx_set_c(&getcode(fs, e), nresults + 1);
  } else if (e->k == VVARARG) {
    vx_set_b(&getcode(fs, e), nresults + 1);
    // An open vararg list is written from the first free register on, so its target is fixed at
    // once.
    vx_set_a(&getcode(fs, e), fs->freereg);
    luaK_reserveregs(fs, 1);
  }
}

void luaK_setoneret(FuncState *fs, expdesc *e) {
  if (e->k == VCALL) {
    // A call leaves its result in the register that held the function, so it cannot be redirected.
    // A vararg can: B 2 asks for one value and A stays open.
    e->k = VNONRELOC;
    e->u.info = vx_a(getcode(fs, e));
  } else if (e->k == VVARARG) {
    vx_set_b(&getcode(fs, e), 2);
    e->k = VRELOCABLE;
  }
}

// Turns a variable into a value. A local already is one, since its info is its register; upvalues
// and table fields need a load whose target stays open.
void luaK_dischargevars(FuncState *fs, expdesc *e) {
  switch (e->k) {
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
      e->u.info = luaK_codeABC(fs, OP_GETUPVAL, 0, e->u.info, 0);
      e->k = VRELOCABLE;
      break;
    case VINDEXED: {
      OpCode op = OP_GETTABUP;
      // The key was evaluated after the table, so its register is released first.
      free_reg(fs, e->u.ind.idx);
      if (e->u.ind.vt == VLOCAL) {
        free_reg(fs, e->u.ind.t);
        op = OP_GETTABLE;
      }
      e->u.info = luaK_codeABC(fs, op, 0, e->u.ind.t, e->u.ind.idx);
      e->k = VRELOCABLE;
      break;
    }
    case VVARARG:
    case VCALL: luaK_setoneret(fs, e); break;
    default: break;
  }
}

void luaK_exp2nextreg(FuncState *fs, expdesc *e) {
  luaK_dischargevars(fs, e);
  // Freed before the reserve so that a value in the top temporary gets the same register back and
  // needs no MOVE.
  free_exp(fs, e);
  luaK_reserveregs(fs, 1);
  exp_to_reg(fs, e, fs->freereg - 1);
}

int luaK_exp2anyreg(FuncState *fs, expdesc *e) {
  luaK_dischargevars(fs, e);
  if (e->k == VNONRELOC) {
    if (!has_jumps(e)) return e->u.info;
    // A local's register must not receive the results of the jumps, as that would overwrite the
    // variable; such an expression goes to a new register instead.
    if (e->u.info >= fs->nactvar) {
      exp_to_reg(fs, e, e->u.info);
      return e->u.info;
    }
  }
  luaK_exp2nextreg(fs, e);
  return e->u.info;
}

void luaK_exp2anyregup(FuncState *fs, expdesc *e) {
  // An upvalue without jumps can stay where it is, because OP_GETTABUP and OP_SETTABUP index it
  // directly.
  if (e->k != VUPVAL || has_jumps(e)) luaK_exp2anyreg(fs, e);
}

void luaK_exp2val(FuncState *fs, expdesc *e) {
  if (has_jumps(e))
    luaK_exp2anyreg(fs, e);
  else
    luaK_dischargevars(fs, e);
}

int luaK_exp2RK(FuncState *fs, expdesc *e) {
  luaK_exp2val(fs, e);
  switch (e->k) {
    case VTRUE:
    case VFALSE:
    case VNIL:
      // Tested before adding, so that even a new constant at index nk fits the operand field;
      // beyond that the value goes through a register.
      if (fs->nk <= MAXINDEXRK) {
        e->u.info = (e->k == VNIL) ? nil_constant(fs) : bool_constant(fs, e->k == VTRUE);
        e->k = VK;
        return RKASK(e->u.info);
      }
      break;
    case VKNUM:
      e->u.info = luaK_numberK(fs, e->u.nval);
      e->k = VK;
      [[fallthrough]];
    case VK:
      if (e->u.info <= MAXINDEXRK) return RKASK(e->u.info);
      break;
    default: break;
  }
  return luaK_exp2anyreg(fs, e);
}

void luaK_storevar(FuncState *fs, expdesc *var, expdesc *ex) {
  switch (var->k) {
    case VLOCAL:
      // The right side is built straight in the local's register, so its temporary is released
      // first.
      free_exp(fs, ex);
      exp_to_reg(fs, ex, var->u.info);
      return;
    case VUPVAL: {
      int e = luaK_exp2anyreg(fs, ex);
      luaK_codeABC(fs, OP_SETUPVAL, e, var->u.info, 0);
      break;
    }
    case VINDEXED: {
      OpCode op = (var->u.ind.vt == VLOCAL) ? OP_SETTABLE : OP_SETTABUP;
      int e = luaK_exp2RK(fs, ex);
      luaK_codeABC(fs, op, var->u.ind.t, var->u.ind.idx, e);
      break;
    }
    default: break;
  }
  free_exp(fs, ex);
}

void luaK_self(FuncState *fs, expdesc *e, expdesc *key) {
  luaK_exp2anyreg(fs, e);
  // Remembered before e is redirected to the new pair: OP_SELF puts the function in the first
  // register and the object in the second, as the first argument.
  int ereg = e->u.info;
  free_exp(fs, e);
  e->u.info = fs->freereg;
  e->k = VNONRELOC;
  luaK_reserveregs(fs, 2);
  luaK_codeABC(fs, OP_SELF, e->u.info, ereg, luaK_exp2RK(fs, key));
  free_exp(fs, key);
}

// Code that follows runs when e is true. False exits gather in e->f, while jumps already waiting
// in e->t land right here. A constant that counts as true needs no jump.
void luaK_goiftrue(FuncState *fs, expdesc *e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    case VJMP:
      invert_jump(fs, e);
      pc = e->u.info;
      break;
    case VK:
    case VKNUM:
    case VTRUE: pc = NO_JUMP; break;
    default: pc = jump_on_cond(fs, e, 0); break;
  }
  luaK_concat(fs, &e->f, pc);
  luaK_patchtohere(fs, e->t);
  e->t = NO_JUMP;
}

void luaK_goiffalse(FuncState *fs, expdesc *e) {
  int pc;
  luaK_dischargevars(fs, e);
  switch (e->k) {
    // A comparison already jumps when true, so nothing has to be inverted here.
    case VJMP: pc = e->u.info; break;
    case VNIL:
    case VFALSE: pc = NO_JUMP; break;
    default: pc = jump_on_cond(fs, e, 1); break;
  }
  luaK_concat(fs, &e->t, pc);
  luaK_patchtohere(fs, e->f);
  e->f = NO_JUMP;
}

void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k) {
  t->u.ind.t = cast_byte(t->u.info);
  t->u.ind.idx = (short)luaK_exp2RK(fs, k);
  // The kind of table is kept because it later decides between the register and the upvalue form
  // of the instruction.
  t->u.ind.vt = (t->k == VUPVAL) ? VUPVAL : VLOCAL;
  t->k = VINDEXED;
}

void luaK_prefix(FuncState *fs, UnOpr op, expdesc *e, int line) {
  expdesc zero;
  zero.t = zero.f = NO_JUMP;
  zero.k = VKNUM;
  zero.u.nval = 0;
  switch (op) {
    case OPR_MINUS:
      if (is_numeral(e))
        e->u.nval = luaO_arith(LUA_OPUNM, e->u.nval, 0);
      else {
        // OP_UNM and OP_LEN take a register, not a constant, so the operand is loaded first.
        luaK_exp2anyreg(fs, e);
        code_arith(fs, OP_UNM, e, &zero, line);
      }
      break;
    case OPR_NOT: code_not(fs, e); break;
    case OPR_LEN:
      luaK_exp2anyreg(fs, e);
      code_arith(fs, OP_LEN, e, &zero, line);
      break;
    default: break;
  }
}

// Runs after the left operand is parsed and before the right one, so the left must be settled now,
// ahead of any code for the right.
void luaK_infix(FuncState *fs, BinOpr op, expdesc *v) {
  switch (op) {
    case OPR_AND: luaK_goiftrue(fs, v); break;
    case OPR_OR: luaK_goiffalse(fs, v); break;
    // OP_CONCAT joins a run of neighbouring registers, so each operand needs its own place in
    // sequence.
    case OPR_CONCAT: luaK_exp2nextreg(fs, v); break;
    case OPR_ADD:
    case OPR_SUB:
    case OPR_MUL:
    case OPR_DIV:
    case OPR_MOD:
    case OPR_POW:
      // A numeral is kept as it is, so that luaK_posfix can still fold it.
      if (!is_numeral(v)) luaK_exp2RK(fs, v);
      break;
    default: luaK_exp2RK(fs, v); break;
  }
}

void luaK_posfix(FuncState *fs, BinOpr op, expdesc *e1, expdesc *e2, int line) {
  switch (op) {
    case OPR_AND:
      luaK_dischargevars(fs, e2);
      // If either operand is false, the whole is false, so the false exits join. The true list of
      // e1 was emptied by luaK_goiftrue.
      luaK_concat(fs, &e2->f, e1->f);
      *e1 = *e2;
      break;
    case OPR_OR:
      luaK_dischargevars(fs, e2);
      luaK_concat(fs, &e2->t, e1->t);
      *e1 = *e2;
      break;
    case OPR_CONCAT:
      luaK_exp2val(fs, e2);
      // Concatenation groups to the right, so in a .. b .. c the code for b .. c exists already;
      // moving its start down to the register of a makes one instruction for all three.
      if (e2->k == VRELOCABLE && vx_op(getcode(fs, e2)) == OP_CONCAT) {
        free_exp(fs, e1);
        vx_set_b(&getcode(fs, e2), e1->u.info);
        e1->k = VRELOCABLE;
        e1->u.info = e2->u.info;
      } else {
        luaK_exp2nextreg(fs, e2);
        code_arith(fs, OP_CONCAT, e1, e2, line);
      }
      break;
    case OPR_ADD:
    case OPR_SUB:
    case OPR_MUL:
    case OPR_DIV:
    case OPR_MOD:
    case OPR_POW: code_arith(fs, (OpCode)(op - OPR_ADD + OP_ADD), e1, e2, line); break;
    case OPR_EQ:
    case OPR_LT:
    case OPR_LE: code_compare(fs, (OpCode)(op - OPR_EQ + OP_EQ), 1, e1, e2); break;
    case OPR_NE: code_compare(fs, OP_EQ, 0, e1, e2); break;
    case OPR_GT:
    // Relies on NE, GT, GE following one another as EQ, LT, LE do: OPR_GT maps to OP_LT, with cond
    // 0 asking for the swap.
    case OPR_GE: code_compare(fs, (OpCode)(op - OPR_NE + OP_EQ), 0, e1, e2); break;
    default: break;
  }
}

// Replaces the line of the newest instruction, so that an error is reported at the operator and
// not at the last token read.
void luaK_fixline(FuncState *fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

void luaK_setlist(FuncState *fs, int base, int nelems, int tostore) {
  // Batches are numbered from 1: with 50 fields per flush, 120 elements give 119 / 50 + 1 = 3.
  int c = (nelems - 1) / LFIELDS_PER_FLUSH + 1;
  int b = (tostore == LUA_MULTRET) ? 0 : tostore;
  if (c <= MAXARG_C) {
    luaK_codeABC(fs, OP_SETLIST, base, b, c);
  } else if (c <= MAXARG_Ax) {
    // A C of 0 says that the batch number is in the EXTRAARG that follows.
    luaK_codeABC(fs, OP_SETLIST, base, b, 0);
    luaK_code(fs, vx_iax(OP_EXTRAARG, c));
  } else {
    luaX_syntaxerror(fs->ls, "constructor too long");
  }
  // The stored values are used up; only the table at base keeps its register.
  fs->freereg = cast_byte(base + 1);
}
