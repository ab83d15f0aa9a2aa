// Engine arithmetic: 16.16 fixed point, angles in 1/65536 turns, the engine random
// generator and small float vectors and matrices.
#pragma once
#include <cstdint>

// 16.16 fixed point
int32_t fmul(int32_t a, int32_t b);   // (a * b) >> 16, wrapping
int32_t fdiv(int32_t a, int32_t b);   // saturates to 0x80000001 .. 0x7fffffff
int32_t fdist(int32_t a, int32_t b);  // max + min / 2

// Angles: the low 16 bits count, 0x10000 is a full turn; fsin(0x4000) is -1.0.
int32_t fcos(int32_t angle);
int32_t fsin(int32_t angle);
int32_t ftan2(int32_t x, int32_t y);  // angle of (x, -y) in 0..0xffff
int32_t ftan(int32_t t);              // arctangent of a 16.16 ratio, signed turns

extern const int32_t cos_val[4097];
extern const int32_t atan_val[2049];

// Engine random generator. The two words are stepped as one atomic 64-bit value, so the
// main and audio threads can both step it without tearing it.
uint32_t vorn_rand();
uint32_t vorn_random(uint32_t n);
void vorn_srand(uint32_t seed);
void vorn_random_save();
void vorn_random_restore();
void vorn_random_get_seeds(uint32_t *high, uint32_t *low);
void vorn_random_set_seeds(uint32_t high, uint32_t low);
int32_t vorn_mangle_int32(int32_t v);

struct vorn_vector {
  float x, y, z;
};

// m[0..8] rows of the linear part, m[9..11] the translation.
struct vorn_matrix {
  float m[12];
};

void vorn_normalize(vorn_vector *v);
void vorn_cross_product(const vorn_vector *a, const vorn_vector *b, vorn_vector *out);
void vorn_apply_matrix(const vorn_matrix *m, const vorn_vector *v, vorn_vector *out);
void vorn_apply_matrix_inverse(const vorn_matrix *m, const vorn_vector *v, vorn_vector *out);
void vorn_matrix_mul(const vorn_matrix *a, const vorn_matrix *b, vorn_matrix *out);
void vorn_get_identity_matrix(vorn_matrix *m);
void vorn_get_transformation_matrix(vorn_matrix *m, const vorn_vector *scale, const vorn_vector *angles,
                                    const vorn_vector *position);
void vorn_get_vector_rotation_matrix(vorn_matrix *m, vorn_vector *axis, float angle);
