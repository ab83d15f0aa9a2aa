// Engine arithmetic: fixed point, table-driven angles, the engine random generator,
// float vectors and 3 x 4 matrices.
#include "engine/math.h"

#include <atomic>
#include <cmath>

// Provides integer fixed-point and angle functions, a shared random generator and float vector and
// matrix operations. The angle functions fold their input into the range of a small table and
// restore sign or quadrant afterwards. All random calls work on one packed 64-bit state, with a
// second copy for save and restore. The cross product, matrix application and matrix product build
// their result in a local first, so the output may be one of the inputs.
int32_t fmul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 16));
}

int32_t fdiv(int32_t a, int32_t b) {
  // Division by zero saturates by the sign of a, and 0 / 0 gives the positive limit.
  if (b == 0) return a >= 0 ? 0x7fffffff : -0x7fffffff;
  int64_t q = (static_cast<int64_t>(a) * 65536) / b;
  if (q > 0x7fffffff) return 0x7fffffff;
  if (q < -0x7fffffff) return -0x7fffffff;
  return static_cast<int32_t>(q);
}

int32_t fdist(int32_t a, int32_t b) {
  int64_t x = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t y = b < 0 ? -static_cast<int64_t>(b) : b;
  int64_t hi = x > y ? x : y;
  int64_t lo = x > y ? y : x;
  // An estimate without a square root: 300 and 400 give 400 + 150 = 550, where the exact length is
  // 500. The 64-bit magnitudes keep the most negative input from overflowing when negated.
  return static_cast<int32_t>(static_cast<uint32_t>(hi + (lo >> 1)));
}

// Shared body of fcos and fsin: angle already carries the + 2 rounding.
static int32_t cos_lookup(uint32_t angle) {
  uint32_t i = (angle & 0xffff) >> 2;
  // The turn is 16384 steps of 4 units. The second half mirrors the first, and the second quarter
  // is the negated mirror of the first: angle 0xc000 gives step 12288, then 4096, and reads
  // -cos_val[4096].
  if (i >= 8192) i = 16384 - i;
  if (i <= 4095) return cos_val[i];
  return -cos_val[8192 - i];
}

int32_t fcos(int32_t angle) { return cos_lookup(static_cast<uint32_t>(angle) + 2); }

// 0x4002 is a quarter turn plus the rounding 2, and a cosine a quarter turn on is the negated
// sine.
int32_t fsin(int32_t angle) { return cos_lookup(static_cast<uint32_t>(angle) + 0x4002); }

// Angle in turns of a non-negative 16.16 ratio given as its magnitude.
static int32_t atan_of_magnitude(int64_t mag) {
  if (mag <= 0x10000) {
    int64_t i = mag >> 5;
    return atan_val[i > 2048 ? 2048 : i];
  }
  // Above 1.0 the angle is a quarter turn minus that of the reciprocal, which keeps the index
  // within the table. A ratio of 0x20000 has the reciprocal 0x8000, index 1024.
  int64_t i = (static_cast<int64_t>(1) << 32) / mag >> 5;
  return 0x4000 - atan_val[i > 2048 ? 2048 : i];
}

int32_t ftan2(int32_t x, int32_t y) {
  // Negated as unsigned so that the most negative y wraps instead of overflowing.
  int32_t ny = static_cast<int32_t>(0u - static_cast<uint32_t>(y));
  if (x == 0) return ny >= 0 ? 0x4000 : 0xc000;
  int64_t q = (static_cast<int64_t>(ny) * 65536) / x;
  int64_t mag;
  int sign;
  if (q < -0x7fffffff) {
    mag = 0x7fffffff;
    sign = -1;
  } else if (q > 0x7fffffff) {
    mag = 0x7fffffff;
    sign = 1;
  } else {
    mag = q < 0 ? -q : q;
    sign = q < 0 ? -1 : 1;
  }
  int32_t a = sign * atan_of_magnitude(mag);
  // The quotient is the same for opposite directions, so a negative x needs the extra half turn.
  if (x < 0) a += 0x8000;
  return a & 0xffff;
}

int32_t ftan(int32_t t) {
  int64_t mag = t < 0 ? -static_cast<int64_t>(t) : t;
  int32_t a = atan_of_magnitude(mag);
  return t < 0 ? -a : a;
}

// ---- random generator: m_high in the upper 32 bits, m_low in the lower.

namespace {
constexpr uint64_t pack(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }
std::atomic<uint64_t> random_words{pack(0xdeadbeef, 0x01234567)};
std::atomic<uint64_t> random_backup{pack(0xdeadbeef, 0x01234567)};

uint64_t step_words(uint64_t w) {
  uint32_t low = static_cast<uint32_t>(w);
  uint32_t high = static_cast<uint32_t>(w >> 32);
  // Swaps the halves of high and adds low, then adds the new high to low. From high 0x00010002 and
  // low 3 come 0x00020004 and 0x00020007.
  high = ((high << 16) | (high >> 16)) + low;
  low += high;
  return pack(high, low);
}
}  // namespace

uint32_t vorn_rand() {
  uint64_t old = random_words.load(std::memory_order_relaxed);
  uint64_t next = step_words(old);
  // A failed exchange reloads old with the current state, so next has to be computed again. Each
  // successful call thus takes its own step, even with two threads drawing.
  while (!random_words.compare_exchange_weak(old, next, std::memory_order_relaxed)) {
    next = step_words(old);
  }
  return static_cast<uint32_t>(next >> 32);
}

uint32_t vorn_random(uint32_t n) {
  // Returns before the draw, so a range of 0 does not advance the generator.
  if (n == 0) return 0;
  return vorn_rand() % n;
}

void vorn_srand(uint32_t seed) {
  // Each seed leaves at least one word non-zero; a state of two zero words would step to itself
  // and yield 0 forever.
  if (seed != 0)
    random_words.store(pack(seed ^ 0xbead29ba, seed));
  else
    random_words.store(pack(0x60009755, 0xdeadbeef));
}

void vorn_random_save() { random_backup.store(random_words.load()); }

void vorn_random_restore() { random_words.store(random_backup.load()); }

void vorn_random_get_seeds(uint32_t *high, uint32_t *low) {
  uint64_t w = random_words.load();
  if (high) *high = static_cast<uint32_t>(w >> 32);
  if (low) *low = static_cast<uint32_t>(w);
}

void vorn_random_set_seeds(uint32_t high, uint32_t low) { random_words.store(pack(high, low)); }

int32_t vorn_mangle_int32(int32_t v) {
  uint32_t x = static_cast<uint32_t>(v);
  for (int round = 0; round < 2; round++) {
    uint32_t p = (x ^ 0x5bd1u) * (x ^ 0x2c9fu);
    // The signed cast makes the shift copy the sign bit, while the sums and products stay unsigned
    // so that they wrap.
    x = p + static_cast<uint32_t>(static_cast<int32_t>(p) >> 8);
  }
  x += static_cast<uint32_t>(static_cast<int32_t>(x) >> 8);
  return static_cast<int32_t>(x);
}

// ---- vectors and matrices

void vorn_normalize(vorn_vector *v) {
  float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // A zero vector becomes (0, 1, 0), so callers still get a unit length and no division by zero.
  if (len == 0.0f) {
    v->x = 0.0f;
    v->y = 1.0f;
    v->z = 0.0f;
    return;
  }
  v->x /= len;
  v->y /= len;
  v->z /= len;
}

void vorn_cross_product(const vorn_vector *a, const vorn_vector *b, vorn_vector *out) {
  vorn_vector r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
  *out = r;
}

void vorn_apply_matrix(const vorn_matrix *mat, const vorn_vector *v, vorn_vector *out) {
  const float *m = mat->m;
  vorn_vector r = {m[0] * v->x + m[1] * v->y + m[2] * v->z + m[9],
                   m[3] * v->x + m[4] * v->y + m[5] * v->z + m[10],
                   m[6] * v->x + m[7] * v->y + m[8] * v->z + m[11]};
  *out = r;
}

void vorn_apply_matrix_inverse(const vorn_matrix *mat, const vorn_vector *v, vorn_vector *out) {
  const float *m = mat->m;
  float dx = v->x - m[9], dy = v->y - m[10], dz = v->z - m[11];
  // Holds for a rotation with one common scale: the inverse is then the transpose divided by the
  // squared scale, taken from the first column. With scale 2 that is 1/4, and 2 * 1/4 gives the
  // inverse scale 1/2.
  float s = 1.0f / (m[0] * m[0] + m[3] * m[3] + m[6] * m[6]);
  vorn_vector r = {s * (m[0] * dx + m[3] * dy + m[6] * dz), s * (m[1] * dx + m[4] * dy + m[7] * dz),
                   s * (m[2] * dx + m[5] * dy + m[8] * dz)};
  *out = r;
}

void vorn_matrix_mul(const vorn_matrix *a, const vorn_matrix *b, vorn_matrix *out) {
  vorn_matrix r;
  const float *p = a->m;
  const float *q = b->m;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) {
      // The result applies a first and then b, so swapping the arguments changes the outcome. The
      // translation of a passes through b's linear part below.
      r.m[row * 3 + col] = q[row * 3] * p[col] + q[row * 3 + 1] * p[3 + col] + q[row * 3 + 2] * p[6 + col];
    }
    r.m[9 + row] = q[row * 3] * p[9] + q[row * 3 + 1] * p[10] + q[row * 3 + 2] * p[11] + q[9 + row];
  }
  *out = r;
}

void vorn_get_identity_matrix(vorn_matrix *m) {
  for (float &f : m->m) f = 0.0f;
  m->m[0] = m->m[4] = m->m[8] = 1.0f;
}

// Rotation about z, then y, then x (applied to a vector: x first), each axis scaled first.
void vorn_get_transformation_matrix(vorn_matrix *m, const vorn_vector *scale, const vorn_vector *angles,
                                    const vorn_vector *position) {
  float cx = std::cos(angles->x), sx = std::sin(angles->x);
  float cy = std::cos(angles->y), sy = std::sin(angles->y);
  float cz = std::cos(angles->z), sz = std::sin(angles->z);
  float r[9] = {cz * cy,
                cz * sy * sx - sz * cx,
                cz * sy * cx + sz * sx,
                sz * cy,
                sz * sy * sx + cz * cx,
                sz * sy * cx - cz * sx,
                -sy,
                cy * sx,
                cy * cx};
  float s[3] = {scale->x, scale->y, scale->z};
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) m->m[row * 3 + col] = r[row * 3 + col] * s[col];
  m->m[9] = position->x;
  m->m[10] = position->y;
  m->m[11] = position->z;
}

void vorn_get_vector_rotation_matrix(vorn_matrix *m, vorn_vector *axis, float angle) {
  // Changes the caller's axis in place; a zero axis turns into the y axis. The formula below needs
  // unit length, and the angle is in radians.
  vorn_normalize(axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  float x = axis->x, y = axis->y, z = axis->z;
  float r[12] = {t * x * x + c,
                 t * x * y - s * z,
                 t * x * z + s * y,
                 t * x * y + s * z,
                 t * y * y + c,
                 t * y * z - s * x,
                 t * x * z - s * y,
                 t * y * z + s * x,
                 t * z * z + c,
                 0.0f,
                 0.0f,
                 0.0f};
  for (int i = 0; i < 12; i++) m->m[i] = r[i];
}
