// Number text forms, the arithmetic dispatcher and the message formatter.
#include "vm/lua1_object.h"
#include "tests/support/vm_alloc.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pins down how 16.16 fixed-point numbers are read, written and calculated, comparing raw bits
// where 0x10000 is one. Rows of this type give the return value expected from luaO_str2d and, when
// it succeeds, the raw result. Most tests call the number functions directly on plain values and
// buffers. The last one opens a state, because formatted messages and converted strings are
// created inside it.
struct ReadCase {
  const char *text;
  int ok;
  uint32_t raw;
};

TEST(NumberText, Reads) {
  // Decimal texts out of range end at 0x80000000, whatever their sign. Hex and binary wrap
  // instead: 0x10000 loses its only set bit and reads as 0. Hex digits past the fourth after the
  // point are cut, so 0x1.23456 is 0x12345. A minus before a hex numeral is accepted but leaves
  // the value positive, as the -0x10 row records.
  const ReadCase cases[] = {
      {"0.1", 1, 0x1999},
      {"-0.1", 1, 0xFFFFE667},
      {"-1", 1, 0xFFFF0001},  // one raw unit toward zero
      {"1", 1, 0x10000},
      {"32767", 1, 0x7FFF0000},
      {"32768", 1, 0x80000000},
      {"1e5", 1, 0x80000000},
      {"-32768", 1, 0x80000001},
      {"-40000", 1, 0x80000000},
      {"1e999", 1, 0x80000000},
      {"  12  ", 1, 0xC0000},
      {"0.5e1", 1, 0x50000},
      {"0x.8", 1, 0x8000},
      {"0x1.", 1, 0x10000},
      {"0x.", 0, 0},
      {"0x", 0, 0},
      {"0x1p4", 0, 0},
      {" +0x10 ", 1, 0x100000},
      {"-0x10", 1, 0x100000},
      {"0x12345", 1, 0x23450000},
      {"0x1.23456", 1, 0x12345},
      {"0xffff", 1, 0xFFFF0000},
      {"0x10000", 1, 0},
      {"0x8000", 1, 0x80000000},
      {"0x.1", 1, 0x1000},
      {"0b101.1", 1, 0x58000},
      {"0b", 0, 0},
      {"0b.", 0, 0},
      {"0b1111111111111111", 1, 0xFFFF0000},
      {"1b", 0, 0},
      {"0b.1", 1, 0x8000},
      {"inf", 0, 0},
      {"nan", 0, 0},
      {"1n", 0, 0},
      {"0x1n", 0, 0},
      {"", 0, 0},
      {"   ", 0, 0},
      {"1 2", 0, 0},
      {"abc", 0, 0},
      {"1.5x", 0, 0},
  };
  for (const auto &c : cases) {
    lua_Number n = 12345;
    int ok = luaO_str2d(c.text, strlen(c.text), &n);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    // The value is compared only when the read succeeded as expected, so the table makes no demand
    // on n after a failure.
    if (ok && c.ok) { EXPECT_EQ((uint32_t)n, c.raw) << '"' << c.text << '"'; }
  }
}

// Length alone neither fails nor clamps a numeral. The first text is far below one raw unit and
// reads as 0, with n preset to 5 to prove that it was written; the second has 200 leading zeros
// and is still 12.
TEST(NumberText, LongNumerals) {
  std::string t = "0." + std::string(300, '0') + "1";
  lua_Number n = 5;
  EXPECT_EQ(luaO_str2d(t.c_str(), t.size(), &n), 1);
  EXPECT_EQ(n, 0);
  std::string w = std::string(200, '0') + "12";
  EXPECT_EQ(luaO_str2d(w.c_str(), w.size(), &n), 1);
  EXPECT_EQ(n, 0xC0000);
}

TEST(NumberText, EmbeddedZeroFails) {
  lua_Number n;
  // The length counts the zero byte here, and a zero is not white space that may trail a number.
  // With length 2 the same bytes read as 12.
  EXPECT_EQ(luaO_str2d("12\0", 3, &n), 0);
  EXPECT_EQ(luaO_str2d("12\0", 2, &n), 1);
  EXPECT_EQ(n, 0xC0000);
}

TEST(NumberText, Writes) {
  struct Case {
    uint32_t raw;
    const char *text;
  };
  // Text has at most four decimals, rounded, without trailing zeros. 0x5555 is 0.33332 and gives
  // 0.3333; 0x800 is exactly 0.03125, a tie that goes to the even digit, 0.0312. Rounding may
  // carry to a whole number, so 0x7FFFFFFF prints as 32768, and a tiny negative keeps its sign as
  // -0.
  const Case cases[] = {
      {0x10000, "1"},
      {0x8000, "0.5"},
      {0x1999, "0.1"},
      {0x199a, "0.1"},
      {0x5555, "0.3333"},
      {0x800, "0.0312"},
      {0xFFFF, "1"},
      {0x7FFFFFFF, "32768"},
      {0x80000000, "-32768"},
      {1, "0"},
      {5, "0"},
      {0xFFFFFFFF, "-0"},
      {0xFFFF0000, "-1"},
      {0, "0"},
      {0x7FFF0000, "32767"},
      {0x18000, "1.5"},
      {0xFFFFE667, "-0.1"},
      {0xC0000, "12"},
      {0x100, "0.0039"},
  };
  for (const auto &c : cases) {
    char buf[32];
    int n = vexa_fixed_to_string(buf, (lua_Number)c.raw);
    EXPECT_STREQ(buf, c.text) << std::hex << c.raw;
    EXPECT_EQ(n, (int)strlen(c.text));
  }
}

TEST(NumberArith, Dispatcher) {
  struct Case {
    int op;
    uint32_t a, b, want;
  };
  // Division by zero yields the largest value instead of trapping. The modulo row is 5 by -3 and
  // gives 2, so the result does not take the divisor's sign. An unknown operator gives 0.
  const Case cases[] = {
      {LUA_OPADD, 0x7FFF0000, 0x10000, 0x80000000},  // 32767 + 1 wraps
      {LUA_OPSUB, 0x80000000, 0x10000, 0x7FFF0000},
      {LUA_OPMUL, 0x20000, 0x30000, 0x60000},
      {LUA_OPDIV, 0x10000, 0, 0x7FFFFFFF},
      {LUA_OPMOD, 0x50000, 0xFFFD0000, 0x20000},
      {LUA_OPPOW, 0x20000, 0x30000, 0x80000},
      {LUA_OPUNM, 0x80000000, 0, 0x80000000},  // -(-32768) is -32768
      {LUA_OPUNM, 0x10000, 0, 0xFFFF0000},
      {99, 1, 2, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ((uint32_t)luaO_arith(c.op, (lua_Number)c.a, (lua_Number)c.b), c.want) << c.op;
}

TEST(NumberArith, SetReadsItsValueFirst) {
  TValue v;
  setnvalue(&v, 0x10000);
  // The slot being written is also the operand. The old value must be read before the store,
  // giving 1 * 3 = 3.
  setnvalue(&v, luaO_arith(LUA_OPMUL, nvalue(&v), 0x30000));
  EXPECT_EQ(nvalue(&v), 0x30000);
}

// The one-byte form may round a size up but never down, so space reserved from it is always
// enough. For 100 the accepted range is 100 to 113.
TEST(NumberArith, FloatingByte) {
  for (unsigned x : {0u, 7u, 8u, 15u, 16u, 50u, 100u, 1000u, 65536u}) {
    int back = luaO_fb2int(luaO_int2fb(x));
    EXPECT_GE((unsigned)back, x);
    EXPECT_LE((unsigned)back, x + x / 8 + 1);
  }
  EXPECT_EQ(luaO_ceillog2(1), 0);
  EXPECT_EQ(luaO_ceillog2(2), 1);
  EXPECT_EQ(luaO_ceillog2(3), 2);
  // An exact power of two gives its exponent, and one more moves to the next: 256 gives 8, 257
  // gives 9.
  EXPECT_EQ(luaO_ceillog2(256), 8);
  EXPECT_EQ(luaO_ceillog2(257), 9);
}

TEST(NumberText, ChunkId) {
  char out[LUA_IDSIZE];
  luaO_chunkid(out, "=stdin", LUA_IDSIZE);
  EXPECT_STREQ(out, "stdin");
  luaO_chunkid(out, "@file.lua", LUA_IDSIZE);
  EXPECT_STREQ(out, "file.lua");
  luaO_chunkid(out, "x = 1", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"x = 1\"]");
  luaO_chunkid(out, "x = 1\ny = 2", LUA_IDSIZE);
  EXPECT_STREQ(out, "[string \"x = 1...\"]");
  std::string longname = "@" + std::string(100, 'a') + "tail.lua";
  luaO_chunkid(out, longname.c_str(), LUA_IDSIZE);
  // A long file name keeps its tail behind leading dots and fills the buffer up to the terminating
  // zero. Long source text keeps its head instead.
  EXPECT_EQ(strlen(out), (size_t)LUA_IDSIZE - 1);
  EXPECT_EQ(std::string(out).substr(0, 3), "...");
  std::string longsrc(200, 'b');
  luaO_chunkid(out, longsrc.c_str(), LUA_IDSIZE);
  EXPECT_LT(strlen(out), (size_t)LUA_IDSIZE);
  EXPECT_EQ(std::string(out).substr(strlen(out) - 5), "...\"]");
}

TEST(NumberFormat, IntegersAreRawBits) {
  lua_State *L = lua_newstate(plain_alloc, nullptr);
  ASSERT_NE(L, nullptr);
  // %d expects a 16.16 value, so a plain 3 is 3/65536 and prints as 0. Callers must shift integers
  // left by 16, as the limit message below does.
  EXPECT_STREQ(luaO_pushfstring(L, "%d", 3), "0");
  EXPECT_STREQ(luaO_pushfstring(L, "%d", 3 << 16), "3");
  EXPECT_STREQ(luaO_pushfstring(L, "%f|%s|%c|%%", 0x18000, "x", 'y'), "1.5|x|y|%");
  EXPECT_STREQ(luaO_pushfstring(L, "%s", (const char *)nullptr), "(null)");
  EXPECT_STREQ(luaO_pushfstring(L, "too many %s (limit is %d)", "locals", 200 << 16),
               "too many locals (limit is 200)");
  // luaV_tostring turns a number slot into its text
  setnvalue(L->top, 0x5555);
  L->top++;
  ASSERT_TRUE(luaV_tostring(L, L->top - 1));
  EXPECT_TRUE(ttisstring(L->top - 1));
  EXPECT_STREQ(svalue(L->top - 1), "0.3333");
  // luaV_tonumber refuses texts with an n
  TValue scratch, s;
  setsvalue(L, &s, luaS_new(L, "0x10"));
  // The number converted from the string is reached through the returned pointer; null means the
  // text is not a number.
  const TValue *n = luaV_tonumber(&s, &scratch);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(nvalue(n), 0x100000);
  setsvalue(L, &s, luaS_new(L, "nan"));
  EXPECT_EQ(luaV_tonumber(&s, &scratch), nullptr);
  lua_close(L);
}

}  // namespace
