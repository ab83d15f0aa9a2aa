// 16.16 fixed-point routines of the console (power, square root, rotation) and the script random generator.
#include "console/math.h"

// Stand-in used when the console's CPU budget is not linked (VM tests, tools).
__attribute__((weak)) int32_t spend_cpu(int32_t n) { return n < 1 ? 1 : n; }

namespace {

// The engine's saturating divide, used by the power function (the engine's multiply is vx_fmul's
// product; this unit is linked without the engine).
int32_t sat_fdiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : (int32_t)0x80000001;
  int64_t q = ((int64_t)a * 65536) / b;
  if (q > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (q < -0x7FFFFFFF) return -0x7FFFFFFF;
  return (int32_t)q;
}

// 64-bit quotient of a 32-bit divisor; a zero divisor gives the largest magnitude with n's sign.
int32_t guarded_div(int64_t n, int32_t d) {
  if (d == 0) return n < 0 ? (int32_t)0x80000001 : 0x7FFFFFFF;
  return (int32_t)(uint32_t)(uint64_t)(n / d);
}

// Square root without the cycle charge; inputs 0 and above 0x7FF8FFFF are handled by callers.
int32_t sqrt_core(int32_t x) {
  bool invert = false;
  int32_t y, s, r;
  if (x <= 0xFFFF) {
    invert = true;
    y = (int32_t)(uint32_t)(uint64_t)(((int64_t)1 << 32) / x);
  } else {
    y = x;
  }
  if (invert && y < 0) {
    s = (int32_t)0xFFFF0000;
    r = (int32_t)((uint32_t)y - 0x10000u);
  } else {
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

void step(vexa_random_state &r) {
  r.m_high = ((r.m_high << 16) | (r.m_high >> 16)) + r.m_low;
  r.m_low += r.m_high;
}

}  // namespace

vexa_random_state vexa_random_state_ = {0x01234567u, 0xDEADBEEFu};

int32_t fsqrt(int32_t x) {
  if (x == 0) return 0;
  if (x > 0x7FF8FFFF) return 0xB50000;
  int32_t r = sqrt_core(x);
  spend_cpu(8);
  return r;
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
  while (f != 0) {
    if (f > 0xFFFF) {
      result = vx_fmul(result, x);
      f -= 0x10000;
    } else {
      if (x == 0) {
      } else if (x > 0x7FF8FFFF) {
        x = 0xB50000;
      } else {
        x = sqrt_core(x);
        spend_cpu(8);
      }
      f <<= 1;
    }
  }
  spend_cpu(8);
  return result;
}

int32_t vx_fpow_0110(int32_t a, int32_t b) {
  int32_t n = b >> 16;
  if (n > 256) n = 256;
  if (n == 0) return 0x10000;
  if (n < 0) return 0;
  int32_t r = a;
  for (int32_t i = 1; i < n; i++) r = vx_fmul(r, a);
  if (n > 1) spend_cpu(2 * n - 2);
  return r;
}

uint32_t vexa_rotl(uint32_t x, int n) {
  n &= 31;
  if (n == 0) return x;
  return (x << n) | (x >> (32 - n));
}

void vexa_srand(uint32_t seed) {
  vexa_random_state &r = vexa_random_state_;
  if (seed != 0) {
    r.m_low = seed;
    r.m_high = seed ^ 0xBEAD29BAu;
  } else {
    r.m_low = 0xDEADBEEFu;
    r.m_high = 0x60009755u;
  }
  for (int i = 0; i < 32; i++) step(r);
}

uint32_t vexa_random(uint32_t n) {
  if (n == 0) return 0;
  step(vexa_random_state_);
  return vexa_random_state_.m_high % n;
}

uint32_t vexa_rand() {
  step(vexa_random_state_);
  return vexa_random_state_.m_high;
}
