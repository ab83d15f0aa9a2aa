// 16.16 fixed-point power and the square root it is built on.
#include "vm/lua1_fixed.h"

namespace {

// Raises a 16.16 number to a 16.16 power by splitting the exponent's magnitude: squaring covers
// its whole bits, repeated square roots its fraction bits. A negative exponent first swaps the
// base for its saturated reciprocal. The hook is shared by all callers, and a power reports cycles
// through it while it runs.
int32_t (*cycle_hook)(int32_t) = nullptr;

void charge(int32_t cycles) {
  if (cycle_hook) cycle_hook(cycles);
}

// The saturating divide of the power's negative exponents.
int32_t sat_fdiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : (int32_t)0x80000001;
  int64_t q = ((int64_t)a * 65536) / b;
  // For a == 0x10000 and b == 1 the quotient is 2^32, which would wrap to 0 without this clamp.
  if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
  return (int32_t)q;
}

// 64-bit quotient of a 32-bit divisor; a zero divisor gives the largest magnitude with n's sign.
int32_t guarded_div(int64_t n, int32_t d) {
  if (d == 0) return n < 0 ? (int32_t)0x80000001 : 0x7FFFFFFF;
  return (int32_t)(uint32_t)(uint64_t)(n / d);
}

}  // namespace

void vx_set_cycle_hook(int32_t (*hook)(int32_t cycles)) { cycle_hook = hook; }

int32_t vx_fsqrt_core(int32_t x) {
  bool invert = false;
  int32_t y, s, r;
  if (x <= 0xFFFF) {
    invert = true;
    // Below 1.0 the root is taken of the reciprocal: 0.25 becomes 4.0, whose root 2.0 is inverted
    // to 0.5.
    y = (int32_t)(uint32_t)(uint64_t)(((int64_t)1 << 32) / x);
  } else {
    y = x;
  }
  if (invert && y < 0) {
    s = (int32_t)0xFFFF0000;
    r = (int32_t)((uint32_t)y - 0x10000u);
  } else {
    // k ends as the root's whole part, which two corrections refine: y = 2.0 gives s = 1.0, d1 =
    // 0.5, s1 = 1.5, d2 = 0.0833, result about 1.4167.
    int64_t k = 0;
    while (((((k + 1) * 65536) * ((k + 1) * 65536)) >> 16) <= (int64_t)y) k++;
    s = (int32_t)(k * 65536);
    r = (int32_t)((uint32_t)y - (uint32_t)(((int64_t)s * s) >> 16));
  }
  int32_t d1 = guarded_div((int64_t)r * 65536, (int32_t)((uint32_t)s * 2u));
  int32_t s1 = (int32_t)((uint32_t)s + (uint32_t)d1);
  int32_t sq = (int32_t)(uint32_t)(((int64_t)d1 * d1) >> 16);
  int32_t d2 = guarded_div((int64_t)sq * 65536, (int32_t)((uint32_t)s1 * 2u));
  int32_t result = (int32_t)((uint32_t)s1 - (uint32_t)d2);
  if (invert) {
    if (result == 0) return 0x7FFFFFFF;
    result = (int32_t)(uint32_t)(uint64_t)(((int64_t)1 << 32) / result);
  }
  return result;
}

int32_t vx_fpow(int32_t a, int32_t b) {
  if (b == 0) return 0x10000;
  int32_t base;
  uint32_t e;
  if (b < 0) {
    base = sat_fdiv(0x10000, a);
    e = 0u - (uint32_t)b;  // the most negative exponent stays 0x80000000
  } else {
    base = a;
    e = (uint32_t)b;
  }
  int32_t result = 0x10000;
  uint32_t i = e & 0xFFFF0000u;
  int32_t p = base;
  while (i > 0xFFFF) {
    if (i & 0x10000u) result = vx_fmul(result, p);
    i >>= 1;
    p = vx_fmul(p, p);
  }
  uint32_t f = e & 0xFFFF;
  int32_t x = base;
  // A root is taken before each shift, so 0xC000 (0.75) multiplies in base^(1/2), then base^(1/4).
  while (f != 0) {
    if (f > 0xFFFF) {
      result = vx_fmul(result, x);
      f -= 0x10000;
    } else {
      if (x == 0) {
      } else if (x > 0x7FF8FFFF) {
        // From 0x7FF90000 (181 squared) up, the root is held at 181.0 and costs no cycles.
        x = 0xB50000;
      } else {
        x = vx_fsqrt_core(x);
        charge(8);
      }
      f <<= 1;
    }
  }
  charge(8);
  return result;
}
