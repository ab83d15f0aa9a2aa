#pragma once
// 16.16 fixed-point product, quotient and remainder of the script number: one definition, inline,
// for the interpreter, constant folding and the console. Values are raw 32-bit patterns
// (1.0 == 0x10000); results wrap modulo 2^32.
#include <cstdint>

// (a * b) >> 16 on the 64-bit product, low 32 bits.
inline int32_t vx_fmul(int32_t a, int32_t b) { return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * b) >> 16); }

// (a * 65536) / b truncating toward zero, low 32 bits; b == 0 gives the largest magnitude with
// a's sign.
inline int32_t vx_fdiv(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? 0x7FFFFFFF : (int32_t)0x80000001;
  return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * 65536) / b);
}

// a modulo |b| in 0 .. |b| - 1 (b's sign is ignored); b == 0 gives a.
inline int32_t vx_fmod(int32_t a, int32_t b) {
  if (b == 0) return a;
  uint32_t m = b < 0 ? 0u - (uint32_t)b : (uint32_t)b;
  if (a >= 0) return (int32_t)((uint32_t)a % m);
  uint32_t na = 0u - (uint32_t)a;
  return (int32_t)((m - na % m) % m);
}

// a to the power b. It charges its cycles through the hook below.
int32_t vx_fpow(int32_t a, int32_t b);

// Called with the cycles a power costs (8 for each square root it takes, 8 at the end); the
// console charges them to the running cart. Absent (the default): nothing is charged.
void vx_set_cycle_hook(int32_t (*charge)(int32_t cycles));

// Square root without a cycle charge, for 0 < x <= 0x7FF8FFFF.
int32_t vx_fsqrt_core(int32_t x);
