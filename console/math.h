#pragma once
// 16.16 fixed-point routines of the console (power, square root, rotation) and the script random
// generator; the product, quotient and remainder are the VM's own (vm/lua1_fixed.h).
// All values are raw 32-bit patterns (1.0 == 0x10000); results wrap modulo 2^32.
#include <cstdint>

#include "vm/lua1_fixed.h"  // vx_fmul, vx_fdiv, vx_fmod (inline) and vx_fpow

int32_t vx_fpow_0110(int32_t a, int32_t b);
int32_t fsqrt(int32_t x);  // charges cycles
uint32_t vexa_rotl(uint32_t x, int n);

// fsqrt and vx_fpow_0110 charge their cycles with spend_cpu(n), the running cart's CPU budget.
int32_t spend_cpu(int32_t n);

struct vexa_random_state {
  uint32_t m_low;
  uint32_t m_high;
};
extern vexa_random_state vexa_random_state_;  // the one generator of the run

void vexa_srand(uint32_t seed);
uint32_t vexa_random(uint32_t n);  // n == 0: 0 without stepping
uint32_t vexa_rand();
