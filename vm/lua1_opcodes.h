// Instruction encoding of the script VM: 32-bit words.
//   opcode bits 0..5, A bits 6..13, C bits 14..22, B bits 23..31,
//   Bx bits 14..31 (unsigned), sBx = Bx - 131071, Ax bits 6..31.
#pragma once
#include <cstdint>

typedef uint32_t Instruction;

// Values run from 0 to 39 and index both luaP_opnames and luaP_opmodes, so moving an entry means
// moving its row in each table.
enum OpCode {
  OP_MOVE,
  OP_LOADK,
  OP_LOADKX,
  OP_LOADBOOL,
  OP_LOADNIL,
  OP_GETUPVAL,
  OP_GETTABUP,
  OP_GETTABLE,
  OP_SETTABUP,
  OP_SETUPVAL,
  OP_SETTABLE,
  OP_NEWTABLE,
  OP_SELF,
  OP_ADD,
  OP_SUB,
  OP_MUL,
  OP_DIV,
  OP_MOD,
  OP_POW,
  OP_UNM,
  OP_NOT,
  OP_LEN,
  OP_CONCAT,
  OP_JMP,
  OP_EQ,
  OP_LT,
  OP_LE,
  OP_TEST,
  OP_TESTSET,
  OP_CALL,
  OP_TAILCALL,
  OP_RETURN,
  OP_FORLOOP,
  OP_FORPREP,
  OP_TFORCALL,
  OP_TFORLOOP,
  OP_SETLIST,
  OP_CLOSURE,
  OP_VARARG,
  OP_EXTRAARG
};
// Holds while OP_EXTRAARG stays last. The 6-bit opcode field has room for 64 values.
#define NUM_OPCODES ((int)OP_EXTRAARG + 1)

enum OpMode { iABC, iABx, iAsBx, iAx };

#define SIZE_OP 6
#define SIZE_A 8
#define SIZE_B 9
#define SIZE_C 9
#define SIZE_Bx 18
#define SIZE_Ax 26
#define POS_OP 0
#define POS_A 6
#define POS_C 14
#define POS_B 23
#define POS_Bx 14
#define POS_Ax 6

#define MAXARG_A 255
#define MAXARG_B 511
#define MAXARG_C 511
#define MAXARG_Bx 262143
#define MAXARG_sBx 131071
#define MAXARG_Ax 67108863

#define NO_REG MAXARG_A
// A 9-bit B or C operand is a register or, with this bit set, a constant index. RKASK turns
// constant 3 into 259 and INDEXK gives 3 back; constants above 255 do not fit this form.
#define BITRK 256
#define ISK(x) (((x)&BITRK) != 0)
#define INDEXK(x) ((int)(x) & ~BITRK)
#define MAXINDEXRK (BITRK - 1)
#define RKASK(x) ((x) | BITRK)

// The table constructor gathers this many list items in registers before one OP_SETLIST stores
// them.
#define LFIELDS_PER_FLUSH 50

inline int vx_op(Instruction i) { return (int)(i & 0x3fu); }
inline int vx_a(Instruction i) { return (int)((i >> POS_A) & 0xffu); }
inline int vx_b(Instruction i) { return (int)((i >> POS_B) & 0x1ffu); }
inline int vx_c(Instruction i) { return (int)((i >> POS_C) & 0x1ffu); }
inline int vx_bx(Instruction i) { return (int)(i >> POS_Bx); }
inline int vx_sbx(Instruction i) { return vx_bx(i) - MAXARG_sBx; }
inline int vx_ax(Instruction i) { return (int)(i >> POS_Ax); }

// The arguments are not masked, so each must fit its field or it spills into a neighbour. ADD with
// A = 1, B = 2 and C = 256 (constant 0) gives 0x0140004D.
inline Instruction vx_abc(int op, int a, int b, int c) {
  return (Instruction)op | ((Instruction)a << POS_A) | ((Instruction)b << POS_B) | ((Instruction)c << POS_C);
}
inline Instruction vx_abx(int op, int a, int bx) {
  return (Instruction)op | ((Instruction)a << POS_A) | ((Instruction)bx << POS_Bx);
}
// The bias lets an unsigned field hold negative jumps: an offset of -1 is stored as 131070.
inline Instruction vx_asbx(int op, int a, int sbx) { return vx_abx(op, a, sbx + MAXARG_sBx); }
inline Instruction vx_iax(int op, int ax) { return (Instruction)op | ((Instruction)ax << POS_Ax); }

inline void vx_set_op(Instruction *i, int v) { *i = (*i & ~0x3fu) | (Instruction)v; }
inline void vx_set_a(Instruction *i, int v) { *i = (*i & ~(0xffu << POS_A)) | ((Instruction)v << POS_A); }
inline void vx_set_b(Instruction *i, int v) { *i = (*i & ~(0x1ffu << POS_B)) | ((Instruction)v << POS_B); }
inline void vx_set_c(Instruction *i, int v) { *i = (*i & ~(0x1ffu << POS_C)) | ((Instruction)v << POS_C); }
// Bx covers both B and C, so the mask keeps just the low 14 bits, opcode and A.
inline void vx_set_bx(Instruction *i, int v) { *i = (*i & 0x3fffu) | ((Instruction)v << POS_Bx); }
inline void vx_set_sbx(Instruction *i, int v) { vx_set_bx(i, v + MAXARG_sBx); }

// Operand kinds per opcode, for the debug scanner and the chunk checker.
enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };

// bits: 0..1 mode, 2..3 C kind, 4..5 B kind, 6 writes A, 7 test
extern const uint8_t luaP_opmodes[NUM_OPCODES];
extern const char *const luaP_opnames[NUM_OPCODES + 1];

// Like the readers below, this needs op below NUM_OPCODES; vx_op can yield values up to 63.
inline OpMode getOpMode(int op) { return (OpMode)(luaP_opmodes[op] & 3); }
inline OpArgMask getBMode(int op) { return (OpArgMask)((luaP_opmodes[op] >> 4) & 3); }
inline OpArgMask getCMode(int op) { return (OpArgMask)((luaP_opmodes[op] >> 2) & 3); }
inline bool testAMode(int op) { return (luaP_opmodes[op] & (1 << 6)) != 0; }
inline bool testTMode(int op) { return (luaP_opmodes[op] & (1 << 7)) != 0; }
