// Code generator: instruction encoding, constant folding (never of a division or modulo by
// zero), the constant table, merged runs, tail calls and big constructors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vm/lua1_aux.h"
#include "vm/lua1_object.h"
#include "vm/lua1_opcodes.h"

namespace {

// Compiles text without running it and leaves the function on the stack, which keeps p alive. If
// compilation fails, p stays null, and count and numbers must not be called. Both look at the main
// function alone, not at functions nested in it.
struct Compiled {
  lua_State *L;
  Proto *p = nullptr;
  explicit Compiled(const std::string &text) {
    L = luaL_newstate();
    if (luaL_loadbuffer(L, text.data(), text.size(), "=c") == LUA_OK)
      p = clLvalue(L->top - 1)->p;
    else
      ADD_FAILURE() << lua_tostring(L, -1);
  }
  ~Compiled() { lua_close(L); }
  int count(OpCode op) const {
    int n = 0;
    for (int i = 0; i < p->sizecode; i++) n += vx_op(p->code[i]) == op;
    return n;
  }
  // Returns raw 16.16 values in constant table order, so 1.5 comes back as 0x18000.
  std::vector<lua_Number> numbers() const {
    std::vector<lua_Number> v;
    for (int i = 0; i < p->sizek; i++)
      if (ttisnumber(&p->k[i])) v.push_back(nvalue(&p->k[i]));
    return v;
  }
};

std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

}  // namespace

TEST(VmCode, EncodingFields) {
  // B = 300 would not fit in eight bits, and 511 fills all nine bits of C, so a field that is too
  // narrow or overlaps its neighbour shows up here. C lies below B in the word, at bit 14 against
  // bit 23.
  Instruction i = vx_abc(OP_ADD, 200, 300, 511);
  EXPECT_EQ(vx_op(i), OP_ADD);
  EXPECT_EQ(vx_a(i), 200);
  EXPECT_EQ(vx_b(i), 300);
  EXPECT_EQ(vx_c(i), 511);
  EXPECT_EQ(i, (Instruction)OP_ADD | (200u << 6) | (511u << 14) | (300u << 23));
  // A signed jump is stored with 131071 added: -1 becomes 131070, and the largest Bx, 262143,
  // reads back as 131072.
  Instruction j = vx_asbx(OP_JMP, 0, -1);
  EXPECT_EQ(vx_bx(j), 131070);
  EXPECT_EQ(vx_sbx(j), -1);
  EXPECT_EQ(vx_sbx(vx_abx(OP_JMP, 0, MAXARG_Bx)), 131072);
  EXPECT_EQ(vx_ax(vx_iax(OP_EXTRAARG, MAXARG_Ax)), MAXARG_Ax);
  EXPECT_EQ(NUM_OPCODES, 40);
  EXPECT_STREQ(luaP_opnames[OP_VARARG], "VARARG");
}

TEST(VmCode, FoldsConstantArithmeticButNotDivisionByZero) {
  // Expected values are raw 16.16, so 0x60000 is 6. Folding wraps as the 32-bit number does: 32767
  // + 1 gives 0x80000000, which is -32768. In 1 / (2 - 2) the subtraction folds to 0 first, and
  // the division alone is left.
  struct Case {
    const char *expr;
    int arith_ops;      // arithmetic instructions left
    lua_Number folded;  // the folded constant when arith_ops is 0
  } cases[] = {
      {"2 * 3", 0, 0x60000},
      {"-(5)", 0, (lua_Number)0xFFFB0000},
      {"-1", 0, (lua_Number)0xFFFF0000},
      {"-0x8000", 0, (lua_Number)0x80000000},
      {"32767 + 1", 0, (lua_Number)0x80000000},
      {"7 % 3", 0, 0x10000},
      {"1 / 4", 0, 0x4000},
      {"2 ^ 3", 0, 0x80000},
      {"1 / 0", 1, 0},
      {"1 % 0", 1, 0},
      {"1 / (2 - 2)", 1, 0},
      {"0 / 0", 1, 0},
      {"0 * 0", 0, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.expr);
    Compiled k(std::string("return ") + c.expr);
    int ops = 0;
    for (OpCode op : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_POW, OP_UNM}) ops += k.count(op);
    EXPECT_EQ(ops, c.arith_ops);
    if (c.arith_ops == 0) {
      auto nums = k.numbers();
      // A single number means the operands left no constants behind: 2 * 3 stores 6, but neither 2
      // nor 3.
      ASSERT_EQ(nums.size(), 1u);
      EXPECT_EQ(nums[0], c.folded);
    }
  }
  // the division by zero happens when the program runs, without an error
  lua_State *L = luaL_newstate();
  ASSERT_EQ(luaL_loadstring(L, "return 1 / 0, -1 / 0, 5 % 0"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 3, 0), LUA_OK);
  // Division by zero gives the largest magnitude with the sign of the dividend, and modulo by zero
  // gives back the dividend, here 5.
  EXPECT_EQ(lua_tonumber(L, 1), 0x7FFFFFFF);
  EXPECT_EQ(lua_tonumber(L, 2), (lua_Number)0x80000001);
  EXPECT_EQ(lua_tonumber(L, 3), 0x50000);
  lua_close(L);
}

TEST(VmCode, NotAndComparisonsOfConstants) {
  Compiled a("local x = not nil local y = not 1");
  EXPECT_EQ(a.count(OP_NOT), 0);
  // Unlike arithmetic, these operators keep their instructions even when every operand is a
  // constant.
  Compiled b("return 1 < 2, 'a' .. 'b', #'x'");
  EXPECT_EQ(b.count(OP_LT), 1);
  EXPECT_EQ(b.count(OP_CONCAT), 1);
  EXPECT_EQ(b.count(OP_LEN), 1);
}

TEST(VmCode, ConstantTableKeepsOneOfEach) {
  Compiled a(repeat("x = 'str' y = 7 z = g ", 10));
  int strs = 0, sevens = 0, gs = 0;
  for (int i = 0; i < a.p->sizek; i++) {
    TValue *o = &a.p->k[i];
    if (ttisstring(o) && std::string(svalue(o)) == "str") strs++;
    if (ttisstring(o) && std::string(svalue(o)) == "g") gs++;
    if (ttisnumber(o) && nvalue(o) == 0x70000) sevens++;
  }
  EXPECT_EQ(strs, 1);
  EXPECT_EQ(gs, 1);
  EXPECT_EQ(sevens, 1);
  // the number 0 and a string of four zero bytes are two constants
  Compiled b("x = 0 y = '\\0\\0\\0\\0'");
  // Zero's raw value is also four zero bytes, so a lookup by bytes that ignored the type would
  // merge the two and give 3 constants.
  EXPECT_EQ(b.p->sizek, 2 + 2);  // x y, 0, the string
  int zeros = 0, zstr = 0;
  for (int i = 0; i < b.p->sizek; i++) {
    TValue *o = &b.p->k[i];
    if (ttisnumber(o) && nvalue(o) == 0) zeros++;
    if (ttisstring(o) && tsvalue(o)->len == 4) zstr++;
  }
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(zstr, 1);
}

TEST(VmCode, ManyConstantsGoThroughRegisters) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "x = " + std::to_string(i) + ".5 + y\n";
  Compiled a(text);
  EXPECT_GE(a.p->sizek, 300);
  // the later constants cannot be RK operands: they are loaded with LOADK first
  EXPECT_GT(a.count(OP_LOADK), 0);
  for (int i = 0; i < a.p->sizecode; i++) {
    Instruction in = a.p->code[i];
    // A constant operand has to stay within the RK range; a larger index would spill out of its
    // field.
    if (vx_op(in) == OP_ADD && ISK(vx_b(in))) { EXPECT_LE(INDEXK(vx_b(in)), MAXINDEXRK); }
  }
  lua_State *L = a.L;
  // This drops the compiled function that kept a.p alive, so nothing below may read a.p.
  lua_settop(L, 0);
  ASSERT_EQ(luaL_loadstring(L, ("y = 1\n" + text + "return x").c_str()), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  // The last line run is x = 299.5 + y with y = 1, which makes 300.5.
  EXPECT_EQ(lua_tonumber(L, -1), (299 << 16) + 0x8000 + 0x10000);
}

TEST(VmCode, MergedRunsAndChains) {
  Compiled a("local a local b local c");
  EXPECT_EQ(a.count(OP_LOADNIL), 1);
  Compiled b("local a ::l:: local b");  // a jump target separates the runs
  EXPECT_EQ(b.count(OP_LOADNIL), 2);
  Compiled c("local a, b, c = 'a', 'b', 'c' return a .. b .. c");
  EXPECT_EQ(c.count(OP_CONCAT), 1);
  Compiled d("return f()");
  EXPECT_EQ(d.count(OP_TAILCALL), 1);
  // Parentheses cut the call down to one result, so the caller still has work to do after it and a
  // tail call is not possible.
  Compiled e("return (f())");
  EXPECT_EQ(e.count(OP_TAILCALL), 0);
  EXPECT_EQ(e.count(OP_CALL), 1);
  Compiled f("for i = 1, 2 do end");
  bool step_one = false;
  for (lua_Number n : f.numbers()) step_one |= n == 0x10000;
  EXPECT_TRUE(step_one);
  EXPECT_EQ(vx_op(f.p->code[f.p->sizecode - 1]), OP_RETURN);
}

TEST(VmCode, ConstructorBlocksPast511UseExtraArg) {
  // At 50 items a block this makes 512 full blocks and a last one of 3, so 513 SETLIST
  // instructions. C holds at most 511, which leaves blocks 512 and 513 to carry their number in
  // the next word.
  const int items = 512 * 50 + 3;
  Compiled a("t = {" + repeat("1,", items) + "}");
  int extra = 0, setlists = 0;
  for (int i = 0; i < a.p->sizecode; i++) {
    Instruction in = a.p->code[i];
    if (vx_op(in) == OP_SETLIST) {
      setlists++;
      // C = 0 marks that the block number is in the following instruction, so that word is data
      // for SETLIST and must come directly after it.
      if (vx_c(in) == 0) {
        ASSERT_LT(i + 1, a.p->sizecode);
        EXPECT_EQ(vx_op(a.p->code[i + 1]), OP_EXTRAARG);
        EXPECT_GE(vx_ax(a.p->code[i + 1]), 512);
        extra++;
      }
    }
  }
  EXPECT_EQ(setlists, 513);
  EXPECT_EQ(extra, 2);
  lua_State *L = a.L;
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  // The table was stored in a global so that this second chunk can measure it.
  ASSERT_EQ(luaL_loadstring(L, "return #t"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), (lua_Number)((uint32_t)items << 16));
}

TEST(VmCode, ConstantsPast262143UseLoadKX) {
  // Bx reaches 262144 constants, and 50 more go past it. Because x is a local, its name takes no
  // constant slot, and the numbers alone fill the table.
  const int n = MAXARG_Bx + 1 + 50;
  std::string text = "local x\n";
  text.reserve((size_t)n * 20);
  char buf[48];
  for (int i = 1; i <= n; i++) {  // n distinct raw values
    // Writes i as a raw value, with the high bits as the whole part and the low 16 bits as the
    // fraction: 65537 becomes 0x1.0001. Each i therefore gives its own constant, and none are
    // shared.
    std::snprintf(buf, sizeof buf, "x = 0x%x.%04x\n", i >> 16, i & 0xffff);
    text += buf;
  }
  text += "return x";
  Compiled a(text);
  ASSERT_NE(a.p, nullptr);
  EXPECT_EQ(a.count(OP_LOADKX), n - (MAXARG_Bx + 1));  // indices 0..262143 fit in Bx
  EXPECT_EQ(a.count(OP_EXTRAARG), n - (MAXARG_Bx + 1));
  lua_State *L = a.L;
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  // The last assignment loads the constant with raw value n through LOADKX, so this also proves
  // that the extra word is decoded correctly at run time.
  EXPECT_EQ(lua_tonumber(L, -1), n);
}
