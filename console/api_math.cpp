// Maths and bit operations of the script API on 16.16 numbers.
#include "console/api_system.h"

#include "console/api.h"
#include "console/math.h"
#include "console/run.h"
#include "engine/math.h"
#include "vm/lua1_aux.h"

// ---- maths --------------------------------------------------------------------------

int vx_flr(lua_State* L) {
  // The cost adjustment applies to calls with exactly one argument; extra arguments leave the
  // result alone but skip it.
  if (lua_gettop(L) == 1) refund_cpu(-2);
  // Clearing the 16 fraction bits rounds down for negatives too: -1.5 is 0xfffe8000 and becomes
  // 0xfffe0000, or -2.
  vx_push_raw(L, (int32_t)((uint32_t)vx_raw_arg(L, 1) & 0xffff0000u));
  return 1;
}

int vx_ceil(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  // Adding just under 1 before clearing the fraction rounds up: 1.25 is 0x14000, becomes 0x23fff,
  // then 0x20000. Whole numbers stay as they are.
  vx_push_raw(L, (int32_t)(((uint32_t)vx_raw_arg(L, 1) + 0xffffu) & 0xffff0000u));
  return 1;
}

int vx_sgn(lua_State* L) {
  // Zero counts as positive, so the result is 1 or -1 and never 0.
  vx_push_raw(L, vx_raw_arg(L, 1) < 0 ? -65536 : 65536);
  return 1;
}

int vx_abs(lua_State* L) {
  int32_t x = vx_raw_arg(L, 1);
  // Negating in unsigned arithmetic avoids signed overflow; the lowest value, 0x80000000, comes
  // back unchanged.
  vx_push_raw(L, x < 0 ? (int32_t)(0u - (uint32_t)x) : x);
  return 1;
}

int vx_min(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2);
  vx_push_raw(L, a < b ? a : b);
  return 1;
}

int vx_max(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2);
  vx_push_raw(L, a > b ? a : b);
  return 1;
}

int vx_mid(lua_State* L) {
  int32_t a = vx_raw_arg(L, 1), b = vx_raw_arg(L, 2), c = vx_raw_arg(L, 3);
  int32_t m;
  // The inclusive comparisons settle ties here. For 5, 1, 3 neither b nor a lies between the
  // others, so c, 3, is left.
  if ((a <= b && b <= c) || (c <= b && b <= a))
    m = b;
  else if ((b <= a && a <= c) || (c <= a && a <= b))
    m = a;
  else
    m = c;
  vx_push_raw(L, m);
  return 1;
}

int vx_sqrt(lua_State* L) {
  spend_cpu(16);
  vx_push_raw(L, fsqrt(vx_raw_arg(L, 1)));
  return 1;
}

int vx_sin(lua_State* L) {
  vx_push_raw(L, fsin(vx_raw_arg(L, 1)));
  return 1;
}

int vx_cos(lua_State* L) {
  vx_push_raw(L, fcos(vx_raw_arg(L, 1)));
  return 1;
}

int vx_atan2(lua_State* L) {
  vx_push_raw(L, ftan2(vx_raw_arg(L, 1), vx_raw_arg(L, 2)));
  return 1;
}

int vx_rnd(lua_State* L) {
  spend_cpu(4);
  // A call without arguments uses the range 0x10000, which is 1.0.
  uint32_t x = lua_gettop(L) == 0 ? 0x10000u : (uint32_t)vx_raw_arg(L, 1);
  vx_push_raw(L, (int32_t)vexa_random(x));
  return 1;
}

int vx_srand(lua_State* L) {
  // The top bit is dropped, so two seeds that differ only in sign bit start the same sequence.
  vexa_srand((uint32_t)vx_raw_arg(L, 1) & 0x7fffffffu);
  return 0;
}

// ---- bits ---------------------------------------------------------------------------

static void two_arg_refund(lua_State* L) {
  if (lua_gettop(L) == 2) refund_cpu(-3);
}

int vx_band(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) & vx_raw_arg(L, 2));
  return 1;
}

int vx_bor(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) | vx_raw_arg(L, 2));
  return 1;
}

int vx_bxor(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, vx_raw_arg(L, 1) ^ vx_raw_arg(L, 2));
  return 1;
}

int vx_bnot(lua_State* L) {
  if (lua_gettop(L) == 1) refund_cpu(-2);
  vx_push_raw(L, ~vx_raw_arg(L, 1));
  return 1;
}

int vx_shl(lua_State* L) {
  two_arg_refund(L);
  uint32_t x = (uint32_t)vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts answer 0 directly.
  // The mask also keeps negative counts defined: -1 shifts by 31.
  vx_push_raw(L, n > 31 ? 0 : (int32_t)(x << (n & 31)));
  return 1;
}

int vx_lshr(lua_State* L) {
  two_arg_refund(L);
  uint32_t x = (uint32_t)vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  // The value is unsigned here, so zeros come in from the left even for negative numbers.
  vx_push_raw(L, n > 31 ? 0 : (int32_t)(x >> (n & 31)));
  return 1;
}

int vx_shr(lua_State* L) {
  two_arg_refund(L);
  int32_t x = vx_raw_arg(L, 1);
  int n = vx_int_arg(L, 2);
  // The sign bit is copied in: -1.0, 0xffff0000, shifted by 1 is 0xffff8000, or -0.5. From 32 on
  // only sign bits remain, giving raw -1 or 0.
  vx_push_raw(L, n >= 32 ? (x < 0 ? -1 : 0) : (x >> (n & 31)));
  return 1;
}

int vx_rotl(lua_State* L) {
  two_arg_refund(L);
  vx_push_raw(L, (int32_t)vexa_rotl((uint32_t)vx_raw_arg(L, 1), vx_int_arg(L, 2)));
  return 1;
}

int vx_rotr(lua_State* L) {
  two_arg_refund(L);
  // Turning right by n equals turning left by 32 - n, so 8 becomes a left turn by 24.
  vx_push_raw(L, (int32_t)vexa_rotl((uint32_t)vx_raw_arg(L, 1), 32 - vx_int_arg(L, 2)));
  return 1;
}
