/*
 * Holds the two lookup tables that describe the VM's opcodes: a printable name for each, and a
 * packed byte with its instruction format and operand kinds. Both are indexed by opcode number, so
 * their rows must stand in the same order as the OpCode enum. The M macro packs a row, and inline
 * readers such as getOpMode and getBMode unpack it with matching shifts. The data is constant and
 * needs no set-up call.
 */
#include "vm/lua1_opcodes.h"

// The extra null at index 40 ends the list, so a search by name can stop there.
const char *const luaP_opnames[NUM_OPCODES + 1] = {
    "MOVE",     "LOADK",    "LOADKX",   "LOADBOOL", "LOADNIL", "GETUPVAL", "GETTABUP", "GETTABLE", "SETTABUP",
    "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF",     "ADD",     "SUB",      "MUL",      "DIV",      "MOD",
    "POW",      "UNM",      "NOT",      "LEN",      "CONCAT",  "JMP",      "EQ",       "LT",       "LE",
    "TEST",     "TESTSET",  "CALL",     "TAILCALL", "RETURN",  "FORLOOP",  "FORPREP",  "TFORCALL", "TFORLOOP",
    "SETLIST",  "CLOSURE",  "VARARG",   "EXTRAARG", nullptr};

// ADD packs as (1 << 6) | (3 << 4) | (3 << 2) | 0 = 0x7C.
#define M(t, a, b, c, m) (uint8_t)(((t) << 7) | ((a) << 6) | ((b) << 4) | ((c) << 2) | (m))

// A row missing at the end would still compile and read as zero, that is, as iABC with no
// operands.
const uint8_t luaP_opmodes[NUM_OPCODES] = {
    M(0, 1, OpArgR, OpArgN, iABC),   // MOVE
    M(0, 1, OpArgK, OpArgN, iABx),   // LOADK
    M(0, 1, OpArgN, OpArgN, iABx),   // LOADKX
    M(0, 1, OpArgU, OpArgU, iABC),   // LOADBOOL
    M(0, 1, OpArgU, OpArgN, iABC),   // LOADNIL
    M(0, 1, OpArgU, OpArgN, iABC),   // GETUPVAL
    M(0, 1, OpArgU, OpArgK, iABC),   // GETTABUP
    M(0, 1, OpArgR, OpArgK, iABC),   // GETTABLE
    M(0, 0, OpArgK, OpArgK, iABC),   // SETTABUP
    M(0, 0, OpArgU, OpArgN, iABC),   // SETUPVAL
    M(0, 0, OpArgK, OpArgK, iABC),   // SETTABLE
    M(0, 1, OpArgU, OpArgU, iABC),   // NEWTABLE
    M(0, 1, OpArgR, OpArgK, iABC),   // SELF
    M(0, 1, OpArgK, OpArgK, iABC),   // ADD
    M(0, 1, OpArgK, OpArgK, iABC),   // SUB
    M(0, 1, OpArgK, OpArgK, iABC),   // MUL
    M(0, 1, OpArgK, OpArgK, iABC),   // DIV
    M(0, 1, OpArgK, OpArgK, iABC),   // MOD
    M(0, 1, OpArgK, OpArgK, iABC),   // POW
    M(0, 1, OpArgR, OpArgN, iABC),   // UNM
    M(0, 1, OpArgR, OpArgN, iABC),   // NOT
    M(0, 1, OpArgR, OpArgN, iABC),   // LEN
    M(0, 1, OpArgR, OpArgR, iABC),   // CONCAT
    M(0, 0, OpArgR, OpArgN, iAsBx),  // JMP
    M(1, 0, OpArgK, OpArgK, iABC),   // EQ
    M(1, 0, OpArgK, OpArgK, iABC),   // LT
    M(1, 0, OpArgK, OpArgK, iABC),   // LE
    M(1, 0, OpArgN, OpArgU, iABC),   // TEST
    M(1, 1, OpArgR, OpArgU, iABC),   // TESTSET
    M(0, 1, OpArgU, OpArgU, iABC),   // CALL
    M(0, 1, OpArgU, OpArgU, iABC),   // TAILCALL
    M(0, 0, OpArgU, OpArgN, iABC),   // RETURN
    M(0, 1, OpArgR, OpArgN, iAsBx),  // FORLOOP
    M(0, 1, OpArgR, OpArgN, iAsBx),  // FORPREP
    M(0, 0, OpArgN, OpArgU, iABC),   // TFORCALL
    M(0, 1, OpArgR, OpArgN, iAsBx),  // TFORLOOP
    M(0, 0, OpArgU, OpArgU, iABC),   // SETLIST
    M(0, 1, OpArgU, OpArgN, iABx),   // CLOSURE
    M(0, 1, OpArgU, OpArgN, iABC),   // VARARG
    M(0, 0, OpArgU, OpArgU, iAx),    // EXTRAARG
};
