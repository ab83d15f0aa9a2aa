// bit32 on 16.16 numbers: operands are the integer parts taken as unsigned 16-bit values, results
// are whole numbers.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

const int kBits = 16;
const uint32_t kMask = 0xffffu;

// Only the low 16 bits count, so -1 reads as 0xffff.
uint32_t bits_arg(lua_State *L, int i) { return (uint32_t)luaL_checkunsigned(L, i) & kMask; }

// Stray bits above the 16 are dropped here, so callers may pass unmasked results. A result with
// bit 15 set reads as negative in 16.16: 0xffff comes out as -1.
int push_bits(lua_State *L, uint32_t r) {
  lua_pushnumber(L, (lua_Number)((r & kMask) << 16));
  return 1;
}

uint32_t and_all(lua_State *L) {
  int n = lua_gettop(L);
  // All ones is the neutral start for AND; with no arguments band therefore gives 0xffff and btest
  // gives true.
  uint32_t r = kMask;
  for (int i = 1; i <= n; i++) r &= bits_arg(L, i);
  return r;
}

int b_and(lua_State *L) { return push_bits(L, and_all(L)); }

int b_test(lua_State *L) {
  lua_pushboolean(L, and_all(L) != 0);
  return 1;
}

int b_or(lua_State *L) {
  int n = lua_gettop(L);
  uint32_t r = 0;
  for (int i = 1; i <= n; i++) r |= bits_arg(L, i);
  return push_bits(L, r);
}

int b_xor(lua_State *L) {
  int n = lua_gettop(L);
  uint32_t r = 0;
  for (int i = 1; i <= n; i++) r ^= bits_arg(L, i);
  return push_bits(L, r);
}

int b_not(lua_State *L) { return push_bits(L, ~bits_arg(L, 1)); }

// Positive i shifts left, negative right. Counts of 16 or more are answered with 0 directly,
// because shifting a 32-bit value by 32 or more is undefined.
int shift(lua_State *L, uint32_t r, lua_Integer i) {
  if (i < 0) {
    i = -i;
    r = (i >= kBits) ? 0 : (r >> i);
  } else {
    r = (i >= kBits) ? 0 : (r << i);
  }
  return push_bits(L, r);
}

int b_lshift(lua_State *L) { return shift(L, bits_arg(L, 1), luaL_checkinteger(L, 2)); }
int b_rshift(lua_State *L) { return shift(L, bits_arg(L, 1), -luaL_checkinteger(L, 2)); }

int b_arshift(lua_State *L) {
  uint32_t r = bits_arg(L, 1);
  lua_Integer i = luaL_checkinteger(L, 2);
  // With the sign bit clear, or when moving left, this is a plain shift; the sign flips because
  // shift counts leftward.
  if (i < 0 || !(r & 0x8000u)) return shift(L, r, -i);
  if (i >= kBits) return push_bits(L, kMask);
  // Fills the vacated top bits with ones: 0x8000 by 4 is 0x0800 combined with the inverse of
  // 0x0fff, giving 0xf800 after masking.
  return push_bits(L, (r >> i) | ~(kMask >> i));
}

int rotate(lua_State *L, lua_Integer i) {
  uint32_t r = bits_arg(L, 1);
  // Reduces the count to 0..15, negative ones included: -1 becomes 15, so one step right equals
  // fifteen left.
  i &= (kBits - 1);
  if (i != 0) r = (r << i) | (r >> (kBits - i));
  return push_bits(L, r);
}

int b_lrot(lua_State *L) { return rotate(L, luaL_checkinteger(L, 2)); }
int b_rrot(lua_State *L) { return rotate(L, -luaL_checkinteger(L, 2)); }

// On return the field lies wholly inside the 16 bits: f is 0..15, the width 1..16, and their sum
// at most 16. The width defaults to 1.
int field_args(lua_State *L, int farg, int *width) {
  lua_Integer f = luaL_checkinteger(L, farg);
  lua_Integer w = luaL_optinteger(L, farg + 1, 1);
  luaL_argcheck(L, 0 <= f, farg, "field cannot be negative");
  luaL_argcheck(L, 0 < w, farg + 1, "width must be positive");
  if (f + w > kBits) luaL_error(L, "trying to access non-existent bits");
  *width = (int)w;
  return (int)f;
}

// The guard avoids an undefined shift by 32.
uint32_t low_mask(int w) { return (w >= 32) ? 0xffffffffu : ((1u << w) - 1); }

int b_extract(lua_State *L) {
  uint32_t r = bits_arg(L, 1);
  int w;
  int f = field_args(L, 2, &w);
  return push_bits(L, (r >> f) & low_mask(w));
}

int b_replace(lua_State *L) {
  uint32_t r = bits_arg(L, 1);
  uint32_t v = bits_arg(L, 2);
  int w;
  int f = field_args(L, 3, &w);
  uint32_t m = low_mask(w);
  v &= m;
  // Clears the field, then drops v into it: r = 0xffff, v = 5, f = 4, w = 4 gives 0xff0f | 0x50 =
  // 0xff5f.
  r = (r & ~(m << f)) | (v << f);
  return push_bits(L, r);
}

const luaL_Reg bit_funcs[] = {
    {"arshift", b_arshift}, {"band", b_and},        {"bnot", b_not},        {"bor", b_or},
    {"bxor", b_xor},        {"btest", b_test},      {"extract", b_extract}, {"lrotate", b_lrot},
    {"lshift", b_lshift},   {"replace", b_replace}, {"rrotate", b_rrot},    {"rshift", b_rshift},
    {NULL, NULL},
};

}  // namespace

int luaopen_bit32(lua_State *L) {
  luaL_newlib(L, bit_funcs);
  return 1;
}
