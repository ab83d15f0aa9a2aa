// 16.16 fixed-point routines of the console (power, square root, rotation) and the script random generator.
#include "console/math.h"

namespace {

// Computes on raw 16.16 values and keeps one global two-word generator. A draw steps the generator
// and then reads the high word; seeding sets both words and runs 32 steps, so equal seeds repeat
// the same sequence.
void step(vexa_random_state &r) {
  r.m_high = ((r.m_high << 16) | (r.m_high >> 16)) + r.m_low;
  r.m_low += r.m_high;
}

}  // namespace

vexa_random_state vexa_random_state_ = {0x01234567u, 0xDEADBEEFu};

int32_t fsqrt(int32_t x) {
  if (x == 0) return 0;
  if (x > 0x7FF8FFFF) return 0xB50000;
  int32_t r = vx_fsqrt_core(x);
  spend_cpu(8);
  return r;
}

int32_t vx_fpow_0110(int32_t a, int32_t b) {
  int32_t n = b >> 16;
  // The fraction is dropped, so an exponent of 2.5 gives a * a; the cap bounds the loop.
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
  // Shifting a 32-bit value by 32 is undefined, so 0 returns early.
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
