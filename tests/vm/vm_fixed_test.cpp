// 16.16 arithmetic routines and the script random generator.
#include "console/math.h"
#include <gtest/gtest.h>

namespace {

// The arithmetic tests compare raw 16.16 integers, where 0x10000 is 1.0, and pin exact results at
// the edges: wrapping, division by zero, rounding and extreme operands. Root and power cases also
// check the cycles charged, which a callback adds to this counter, so it must be zeroed before
// each measured call. The random tests replay the two-word generator by hand and compare its
// global state, which every test reseeds first.
int32_t charged = 0;

}  // namespace

// Observes the cycle charges of fsqrt and vx_fpow.
int32_t spend_cpu(int32_t n) {
  // SquareRoot expects charges without installing a hook, so fsqrt has to reach this function by
  // its linked name; that is why it stands outside the unnamed namespace. Power passes it as a
  // hook instead.
  charged += n;
  return n;
}

namespace {

struct BinCase {
  int32_t a, b, want;
};

TEST(FixedArith, Multiply) {
  // The wrapping case is 32767 * 2 = 65534, whose bits read as -2. The last case multiplies two
  // smallest steps, and the product is too small to represent.
  const BinCase cases[] = {
      {0x10000, 0x10000, 0x10000},
      {0x7FFF0000, 0x20000, (int32_t)0xFFFE0000},  // wraps
      {-0x10000, 0x8000, -0x8000},
      {0x18000, 0x18000, 0x24000},
      {1, 1, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(vx_fmul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

TEST(FixedArith, Divide) {
  // A zero divisor gives the largest magnitude with the dividend's sign, and 0 / 0 counts as
  // positive. 1 / 3 is 21845.33 steps, cut to 0x5555.
  const BinCase cases[] = {
      {0x10000, 0, 0x7FFFFFFF},     {-0x10000, 0, (int32_t)0x80000001},
      {0, 0, 0x7FFFFFFF},           {0x10000, 0x30000, 0x5555},
      {-0x10000, 0x30000, -0x5555},                                             // truncates toward zero
      {0x70000, 0x20000, 0x38000},  {0x7FFFFFFF, 0x8000, (int32_t)0xFFFFFFFE},  // wraps instead of saturating
  };
  for (const auto &c : cases) EXPECT_EQ(vx_fdiv(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(FixedArith, ModuloIgnoresDivisorSign) {
  // Results lie from 0 up to the divisor's magnitude: -5 mod -3 is -5 + 6 = 1. A zero divisor
  // returns the dividend unchanged.
  const BinCase cases[] = {
      {-0x10000, 0x30000, 0x20000},
      {0x50000, -0x30000, 0x20000},
      {-0x50000, -0x30000, 0x10000},
      {0x12345, 0, 0x12345},
      {-0x30000, 0x30000, 0},
      {0x18000, 0x10000, 0x8000},
      {(int32_t)0x80000000, 0x30000, 0x10000},  // -32768 mod 3 = 1, no overflow
      {0x50000, (int32_t)0x80000000, 0x50000},
  };
  for (const auto &c : cases) EXPECT_EQ(vx_fmod(c.a, c.b), c.want) << c.a << " % " << c.b;
}

TEST(FixedArith, SquareRoot) {
  struct Case {
    int32_t x, want, charge;
  };
  // The wanted values are the routine's own approximations: 2.0 gives 92843, while the true root
  // would be about 92682. A more precise method would fail here. Zero and 0x7FFF0000 are answered
  // without a charge.
  const Case cases[] = {
      {0x20000, 92843, 8}, {0x40000, 0x20000, 8}, {0x7FFF0000, 0xB50000, 0},
      {0, 0, 0},           {3, 443, 8},           {1, 0, 8},
      {2, -4, 8},          {0x8000, 46260, 8},    {0x90000, 0x30000, 8},
  };
  for (const auto &c : cases) {
    charged = 0;
    EXPECT_EQ(fsqrt(c.x), c.want) << "sqrt " << c.x;
    EXPECT_EQ(charged, c.charge) << "sqrt " << c.x;
  }
}

TEST(FixedArith, Power) {
  struct Case {
    int32_t a, b, want, charge;
  };
  // The exponent decides the cost: 4 ^ 0.5 charges 16, the whole exponents 8, and an exponent of
  // zero nothing.
  const Case cases[] = {
      {0x20000, 0x30000, 0x80000, 8}, {0x40000, 0x8000, 0x20000, 16}, {0, -0x10000, 0x7FFFFFFF, 8},
      {0x12345, 0, 0x10000, 0},       {0x20000, -0x10000, 0x8000, 8},
  };
  vx_set_cycle_hook(spend_cpu);
  for (const auto &c : cases) {
    charged = 0;
    EXPECT_EQ(vx_fpow(c.a, c.b), c.want) << c.a << " ^ " << c.b;
    EXPECT_EQ(charged, c.charge) << c.a << " ^ " << c.b;
  }
  // the most negative exponent terminates
  (void)vx_fpow(0x20000, (int32_t)0x80000000);
  (void)vx_fpow(-0x20000, (int32_t)0x8000FFFF);
  // without a hook nothing is charged
  vx_set_cycle_hook(nullptr);
  charged = 0;
  EXPECT_EQ(vx_fpow(0x40000, 0x8000), 0x20000);
  EXPECT_EQ(charged, 0);
}

TEST(FixedArith, Rotate) {
  // The counts 0 and 32 must both return the value unchanged, although a plain C++ shift of a
  // 32-bit value by 32 is undefined.
  EXPECT_EQ(vexa_rotl(0x80000001u, 1), 3u);
  EXPECT_EQ(vexa_rotl(0x12345678u, 32), 0x12345678u);
  EXPECT_EQ(vexa_rotl(0x12345678u, 0), 0x12345678u);
  EXPECT_EQ(vexa_rotl(0x12345678u, 4), 0x23456781u);
}

TEST(FixedRandom, SeedZeroMatchesItsStartState) {
  // The second word equals the first xor 0xBEAD29BA, the same relation as in the nonzero seed
  // test, so seed 0 starts as if the seed were 0xDEADBEEF.
  vexa_random_state ref = {0xDEADBEEFu, 0x60009755u};
  for (int i = 0; i < 32; i++) {
    // The order matters: m_low adds the m_high that was just updated. Unsigned wrap-around is part
    // of the sequence.
    ref.m_high = ((ref.m_high << 16) | (ref.m_high >> 16)) + ref.m_low;
    ref.m_low += ref.m_high;
  }
  vexa_srand(0);
  EXPECT_EQ(vexa_random_state_.m_low, ref.m_low);
  EXPECT_EQ(vexa_random_state_.m_high, ref.m_high);
}

TEST(FixedRandom, SequenceAndRange) {
  vexa_srand(1234);
  vexa_random_state start = vexa_random_state_;
  // first step by hand: m_high = rotl16(m_high) + m_low, m_low += m_high
  uint32_t h = ((start.m_high << 16) | (start.m_high >> 16)) + start.m_low;
  EXPECT_EQ(vexa_rand(), h);
  EXPECT_EQ(vexa_random_state_.m_low, start.m_low + h);

  vexa_srand(99);
  uint32_t a[8];
  for (auto &v : a) v = vexa_random(0x10000);
  vexa_srand(99);
  for (auto v : a) {
    EXPECT_EQ(vexa_random(0x10000), v);
    EXPECT_LT(v, 0x10000u);
  }
  // A range of zero must return 0 without advancing the generator, so such a call leaves later
  // values unchanged.
  vexa_random_state before = vexa_random_state_;
  EXPECT_EQ(vexa_random(0), 0u);
  EXPECT_EQ(vexa_random_state_.m_low, before.m_low);
  EXPECT_EQ(vexa_random_state_.m_high, before.m_high);
}

TEST(FixedRandom, NonZeroSeedStartsFromSeed) {
  vexa_random_state ref = {7u, 7u ^ 0xBEAD29BAu};
  for (int i = 0; i < 32; i++) {
    ref.m_high = ((ref.m_high << 16) | (ref.m_high >> 16)) + ref.m_low;
    ref.m_low += ref.m_high;
  }
  vexa_srand(7);
  EXPECT_EQ(vexa_random_state_.m_low, ref.m_low);
  EXPECT_EQ(vexa_random_state_.m_high, ref.m_high);
}

}  // namespace
