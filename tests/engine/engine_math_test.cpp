// Engine maths: fixed point, angles, the random generator, vectors and matrices.
#include <gtest/gtest.h>

#include <thread>

#include "engine/math.h"

namespace {

// Checks the engine's number code against worked values: fixed point with 0x10000 as one, angles
// with 0x10000 as a full turn, the random generator, and float vectors and matrices. Table rows
// hold two inputs and the wanted result, except in the cosine test, where they hold an angle, its
// cosine and its sine. The random tests share one global state, so they seed it before reading
// from it.
struct fixed_case {
  int32_t a, b, want;
};

// The quotient is a * 0x10000 / b, cut toward zero: 1 / 3 is 65536 / 3 = 21845. Results out of
// range stop at plus or minus 0x7fffffff. A zero divisor gives the same limits, with the sign of
// the dividend, and 0 / 0 counts as positive.
TEST(EngineMath, FdivSaturatesAndTruncates) {
  const fixed_case cases[] = {
      {0x10000, 0, 0x7fffffff},
      {-0x10000, 0, -0x7fffffff},  // 0x80000001, not 0x80000000
      {0, 0, 0x7fffffff},
      {30000 << 16, 0x8000, 0x7fffffff},
      {-(30000 << 16), 0x8000, -0x7fffffff},
      {INT32_MIN, 1, -0x7fffffff},
      {1, 3, 21845},
      {-1, 3, -21845},  // toward zero
      {7, -2, -229376},
      {-0x10000, 0x10000, -0x10000},
      {0x30000, 0x20000, 0x18000},
  };
  for (const auto &c : cases) EXPECT_EQ(fdiv(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// The wanted values are the low 32 bits of the 64-bit product shifted right by 16. INT32_MIN
// squared is 2^62, which shifts to 2^46 and leaves zero in those bits.
TEST(EngineMath, FmulWrapsAndFloors) {
  const fixed_case cases[] = {
      {0x10000, 0x10000, 0x10000}, {-1, 1, -1},  // arithmetic shift of the product
      {-0x10000, 0x8000, -0x8000}, {0x7fff0000, 0x20000, static_cast<int32_t>(0xfffe0000u)},
      {INT32_MIN, INT32_MIN, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(fmul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

TEST(EngineMath, CosAndSinAtQuadrantEdges) {
  // Sine is negative at a quarter turn because y grows downward on screen.
  const fixed_case cases[] = {
      // {angle, fcos, fsin}
      {0, 65536, 0},       {0x4000, 0, -65536},     {0x8000, -65536, 0},      {0xc000, 0, 65536},
      {0x10000, 65536, 0}, {0x2000, 46341, -46341}, {0x6000, -46341, -46341}, {-0x4000, 0, 65536},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fcos(c.a), c.b) << std::hex << c.a;
    EXPECT_EQ(fsin(c.a), c.want) << std::hex << c.a;
  }
  // Angles past a full turn wrap around.
  EXPECT_EQ(fcos(0x10000 + 5), fcos(5));
  // Four angle units share a table step: (1 + 2) / 4 is entry 0, (2 + 2) / 4 is entry 1.
  EXPECT_EQ(fcos(1), cos_val[0]);
  EXPECT_EQ(fcos(2), cos_val[1]);
  // the + 2 rounds to the nearest table step
  EXPECT_EQ(fcos(4 * 100 - 3), cos_val[99]);
  EXPECT_EQ(fcos(4 * 100 - 2), cos_val[100]);
  // If these neighbours were equal, the two checks above could not tell which entry was read.
  EXPECT_NE(cos_val[99], cos_val[100]);
}

TEST(EngineMath, TablesEnds) {
  EXPECT_EQ(cos_val[0], 65536);
  // Entry 4096 is the quarter turn itself, 0x4000 / 4, so the table includes its end point.
  EXPECT_EQ(cos_val[4096], 0);
  EXPECT_EQ(atan_val[0], 0);
  EXPECT_EQ(atan_val[2048], 8192);
}

// Results lie in 0 to 0xffff, so a slope of minus one to the lower right is 0xe000 and not
// -0x2000. With x at zero the ratio saturates, and 0, 0 lands on 0x4000 as 0 / 0 saturates upward.
TEST(EngineMath, Ftan2Quadrants) {
  const fixed_case cases[] = {
      {0x10000, 0, 0},
      {0, -0x10000, 0x4000},  // straight up on screen
      {-0x10000, 0, 0x8000},
      {0, 0x10000, 0xc000},
      {0x10000, -0x10000, 0x2000},
      {-0x10000, -0x10000, 0x6000},
      {-0x10000, 0x10000, 0xa000},
      {0x10000, 0x10000, 0xe000},
      {0, 0, 0x4000},
      {1, INT32_MIN, 0xc000},  // -y wraps; the ratio saturates
      {0x10000, -0x7fffffff, 0x4000},
  };
  for (const auto &c : cases) EXPECT_EQ(ftan2(c.a, c.b), c.want) << c.a << ", " << c.b;
}

// Unlike ftan2 the result is signed, and the steepest slopes reach a whole quarter turn.
TEST(EngineMath, FtanBothSidesOfOne) {
  EXPECT_EQ(ftan(0x10000), 0x2000);
  EXPECT_EQ(ftan(-0x10000), -0x2000);
  EXPECT_EQ(ftan(0), 0);
  EXPECT_EQ(ftan(0x7fffffff), 0x4000);
  EXPECT_EQ(ftan(INT32_MIN), -0x4000);
}

uint32_t rotl16(uint32_t v) { return (v << 16) | (v >> 16); }

TEST(EngineMath, RandomSequenceAfterSeedZero) {
  // Seed zero is replaced by 0xdeadbeef. The high word is the low one xor 0xbead29ba, which gives
  // 0x60009755.
  vorn_srand(0);
  uint32_t high, low;
  vorn_random_get_seeds(&high, &low);
  EXPECT_EQ(low, 0xdeadbeefu);
  EXPECT_EQ(high, 0x60009755u);
  uint32_t h = 0x60009755u, l = 0xdeadbeefu;
  for (int i = 0; i < 5; i++) {
    // High must change first, since low then adds the new high. The first step gives 0x97556000 +
    // 0xdeadbeef, which wraps to 0x76031eef.
    h = rotl16(h) + l;
    l += h;
    EXPECT_EQ(vorn_rand(), h) << "step " << i;
  }
  vorn_srand(0);
  EXPECT_EQ(vorn_rand(), rotl16(0x60009755u) + 0xdeadbeefu);
}

TEST(EngineMath, SeedRandomAndSaveSlot) {
  vorn_srand(12345);
  uint32_t high, low;
  vorn_random_get_seeds(&high, &low);
  EXPECT_EQ(low, 12345u);
  EXPECT_EQ(high, 12345u ^ 0xbead29bau);

  vorn_random_get_seeds(&high, &low);
  // A range of zero returns zero without taking a step, so the seeds stay equal.
  EXPECT_EQ(vorn_random(0), 0u);
  uint32_t h2, l2;
  vorn_random_get_seeds(&h2, &l2);
  EXPECT_EQ(h2, high);
  EXPECT_EQ(l2, low);

  vorn_random_save();
  uint32_t a[3], b[3];
  for (auto &v : a) v = vorn_random(1000);
  // Restoring rewinds to the saved seeds, so the same three numbers come out again.
  vorn_random_restore();
  for (auto &v : b) v = vorn_random(1000);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(a[i], b[i]);
    EXPECT_LT(a[i], 1000u);
  }
  vorn_random_set_seeds(5, 7);
  EXPECT_EQ(vorn_rand(), rotl16(5) + 7);
}

// Steps from two threads are never lost or torn: the state ends where the same
// number of steps from one thread ends.
TEST(EngineMath, RandomStepsFromTwoThreadsAreWhole) {
  const int n = 200000;
  vorn_srand(99);
  for (int i = 0; i < 2 * n; i++) vorn_rand();
  uint32_t want_h, want_l;
  vorn_random_get_seeds(&want_h, &want_l);

  vorn_srand(99);
  std::thread t1([&] {
    for (int i = 0; i < n; i++) vorn_rand();
  });
  std::thread t2([&] {
    // A call with a nonzero range takes one step, like vorn_rand, so the total is 2 * n however
    // the threads interleave.
    for (int i = 0; i < n; i++) vorn_random(7);
  });
  t1.join();
  t2.join();
  uint32_t h, l;
  vorn_random_get_seeds(&h, &l);
  EXPECT_EQ(h, want_h);
  EXPECT_EQ(l, want_l);
}

TEST(EngineMath, DistAndMangle) {
  EXPECT_EQ(fdist(3, -4), 5);  // 4 + 3/2
  EXPECT_EQ(fdist(-10, 0), 10);
  EXPECT_EQ(vorn_mangle_int32(1234), vorn_mangle_int32(1234));
  EXPECT_NE(vorn_mangle_int32(1), vorn_mangle_int32(2));
}

TEST(EngineMath, VectorsAndMatrices) {
  vorn_vector z = {0, 0, 0};
  // A vector without length becomes the unit y axis instead of being divided by zero.
  vorn_normalize(&z);
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 1.0f);
  EXPECT_EQ(z.z, 0.0f);

  vorn_vector v = {3, 0, 4};
  vorn_normalize(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);

  vorn_vector ex = {1, 0, 0}, ey = {0, 1, 0}, c;
  vorn_cross_product(&ex, &ey, &c);
  EXPECT_FLOAT_EQ(c.z, 1.0f);

  // a rotation about z with uniform scale 2 and a translation inverts exactly
  vorn_matrix m;
  vorn_vector axis = {0, 0, 5};
  // The axis is normalised in place, so its length of 5 becomes 1.
  vorn_get_vector_rotation_matrix(&m, &axis, 0.7f);
  EXPECT_FLOAT_EQ(axis.z, 1.0f);
  // The first nine values are the rotation and scale, the last three the translation. An inverse
  // that only transposed the nine would return p four times too large.
  for (int i = 0; i < 9; i++) m.m[i] *= 2.0f;
  m.m[9] = 10;
  m.m[10] = -3;
  m.m[11] = 1;
  vorn_vector p = {1.5f, -2.0f, 0.25f}, q, back;
  vorn_apply_matrix(&m, &p, &q);
  vorn_apply_matrix_inverse(&m, &q, &back);
  EXPECT_NEAR(back.x, p.x, 1e-5);
  EXPECT_NEAR(back.y, p.y, 1e-5);
  EXPECT_NEAR(back.z, p.z, 1e-5);

  // identity then m equals m
  vorn_matrix id, prod;
  vorn_get_identity_matrix(&id);
  vorn_matrix_mul(&id, &m, &prod);
  for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(prod.m[i], m.m[i]);
  // a applied first, then b
  vorn_matrix t;
  vorn_get_identity_matrix(&t);
  t.m[9] = 1;
  // The order shows because m rotates and scales: swapped, the shift by 1 along x would be added
  // after m.
  vorn_matrix_mul(&t, &m, &prod);
  vorn_vector s1, s2, s3;
  vorn_apply_matrix(&t, &p, &s1);
  vorn_apply_matrix(&m, &s1, &s2);
  vorn_apply_matrix(&prod, &p, &s3);
  EXPECT_NEAR(s2.x, s3.x, 1e-5);
  EXPECT_NEAR(s2.y, s3.y, 1e-5);
  EXPECT_NEAR(s2.z, s3.z, 1e-5);
}

}  // namespace
