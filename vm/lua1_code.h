// Code generator: expression descriptors -> instructions of one prototype.
#pragma once
#include "vm/lua1_object.h"
#include "vm/lua1_lex.h"

struct BlockCnt;

// Where an expression's value is: VNONRELOC in register info; VLOCAL a local in register info;
// VRELOCABLE made by the instruction at pc info, whose A (target register) is still open; VK the
// constant info; VKNUM the number nval; VINDEXED t[idx] not yet read; VJMP a comparison whose jump
// is at pc info; VCALL and VVARARG the instruction at pc info, result count still open.
enum expkind {
  VVOID,
  VNIL,
  VTRUE,
  VFALSE,
  VK,
  VKNUM,
  VNONRELOC,
  VLOCAL,
  VUPVAL,
  VINDEXED,
  VJMP,
  VRELOCABLE,
  VCALL,
  VVARARG
};

#define vkisvar(k) (VLOCAL <= (k) && (k) <= VINDEXED)
#define vkisinreg(k) ((k) == VNONRELOC || (k) == VLOCAL)

struct expdesc {
  expkind k;
  union {
    struct {
      short idx;   // RK key
      lu_byte t;   // table register or upvalue
      lu_byte vt;  // VLOCAL or VUPVAL: which t is
    } ind;
    int info;
    lua_Number nval;
  } u;
  int t;  // exits when true
  int f;  // exits when false
};

struct FuncState {
  Proto *f;
  Table *h;
  FuncState *prev;
  LexState *ls;
  BlockCnt *bl;
  int pc;
  int lasttarget;  // pc of the last jump target: the instruction before it is not merged with it
  int jpc;         // jumps to pc, patched once the next instruction is emitted
  int nk;
  int np;
  int firstlocal;
  short nlocvars;
  lu_byte nactvar;  // registers 0..nactvar-1 hold the active locals
  lu_byte nups;
  lu_byte freereg;  // first free register; temporaries above nactvar are taken and freed as a stack
};

// A jump list is a chain of JMPs linked through their offsets and ended by NO_JUMP; patching sets
// each offset to the real target.
#define NO_JUMP (-1)

enum BinOpr {
  OPR_ADD,
  OPR_SUB,
  OPR_MUL,
  OPR_DIV,
  OPR_MOD,
  OPR_POW,
  OPR_CONCAT,
  OPR_EQ,
  OPR_LT,
  OPR_LE,
  OPR_NE,
  OPR_GT,
  OPR_GE,
  OPR_AND,
  OPR_OR,
  OPR_NOBINOPR
};

enum UnOpr { OPR_MINUS, OPR_NOT, OPR_LEN, OPR_NOUNOPR };

#define MAXREGS 250

#define getcode(fs, e) ((fs)->f->code[(e)->u.info])
#define luaK_codeAsBx(fs, o, A, sBx) luaK_codeABx(fs, o, A, (sBx) + MAXARG_sBx)
#define luaK_setmultret(fs, e) luaK_setreturns(fs, e, LUA_MULTRET)
#define luaK_jumpto(fs, t) luaK_patchlist(fs, luaK_jump(fs), t)

int luaK_code(FuncState *fs, Instruction i);
int luaK_codeABx(FuncState *fs, OpCode o, int A, unsigned int Bx);
int luaK_codeABC(FuncState *fs, OpCode o, int A, int B, int C);
void luaK_fixline(FuncState *fs, int line);
void luaK_nil(FuncState *fs, int from, int n);
void luaK_reserveregs(FuncState *fs, int n);
void luaK_checkstack(FuncState *fs, int n);
int luaK_stringK(FuncState *fs, TString *s);
int luaK_numberK(FuncState *fs, lua_Number r);
int luaK_codek(FuncState *fs, int reg, int k);
void luaK_dischargevars(FuncState *fs, expdesc *e);
int luaK_exp2anyreg(FuncState *fs, expdesc *e);
void luaK_exp2anyregup(FuncState *fs, expdesc *e);
void luaK_exp2nextreg(FuncState *fs, expdesc *e);
void luaK_exp2val(FuncState *fs, expdesc *e);
int luaK_exp2RK(FuncState *fs, expdesc *e);
void luaK_self(FuncState *fs, expdesc *e, expdesc *key);
void luaK_indexed(FuncState *fs, expdesc *t, expdesc *k);
void luaK_goiftrue(FuncState *fs, expdesc *e);
void luaK_goiffalse(FuncState *fs, expdesc *e);
void luaK_storevar(FuncState *fs, expdesc *var, expdesc *e);
void luaK_setreturns(FuncState *fs, expdesc *e, int nresults);
void luaK_setoneret(FuncState *fs, expdesc *e);
int luaK_jump(FuncState *fs);
void luaK_ret(FuncState *fs, int first, int nret);
void luaK_patchlist(FuncState *fs, int list, int target);
void luaK_patchtohere(FuncState *fs, int list);
void luaK_patchclose(FuncState *fs, int list, int level);
void luaK_concat(FuncState *fs, int *l1, int l2);
int luaK_getlabel(FuncState *fs);
void luaK_prefix(FuncState *fs, UnOpr op, expdesc *v, int line);
void luaK_infix(FuncState *fs, BinOpr op, expdesc *v);
void luaK_posfix(FuncState *fs, BinOpr op, expdesc *v1, expdesc *v2, int line);
void luaK_setlist(FuncState *fs, int base, int nelems, int tostore);
