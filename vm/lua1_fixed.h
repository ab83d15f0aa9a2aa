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

// a to the power b. It charges CPU cycles, so it lives with the console's fixed-point routines
// (console/math.cpp), which every program linking the VM links too.
int32_t vx_fpow(int32_t a, int32_t b);
