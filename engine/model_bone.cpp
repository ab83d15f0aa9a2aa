// 3D models: the skeleton (bone parents and order, bone matrices, skinned vertices).
//
// Bone b is polygon b, from its first corner's vertex to its second's. Its matrix maps
// the bone's own frame to the model: the first axis runs along the bone, scaled by its
// length. A root bone starts at its start vertex, a child at its parent's end; the
// anchor record of a pose then shifts the whole skeleton.

#include <cmath>
#include <cstring>

#include "engine/math.h"
#include "engine/mem.h"
#include "engine/model.h"
#include "engine/model_internal.h"

using model_internal::bone_corner;
using model_internal::bones_of;
using model_internal::holds;
using model_internal::release;
using model_internal::resize;
using model_internal::vertex_of;

namespace {

vorn_matrix* matrix_of(cmodel* m, int bone) { return (vorn_matrix*)m->bone_matrices[bone]; }

void append_subtree(const int32_t* first_child, const int32_t* next_sibling, uint8_t* listed, uint32_t* order,
                    int* n, int head) {
  for (; head < *n; head++)
    for (int c = first_child[order[head]]; c >= 0; c = next_sibling[c])
      if (!listed[c]) {
        listed[c] = 1;
        order[(*n)++] = (uint32_t)c;
      }
}

}  // namespace

// Linear in bones and vertices: the bones ending at each vertex are indexed once.
void cmodel_calculate_bone_parents(cmodel* model) {
  if (!model) return;
  int bones = bones_of(model);
  if (bones <= 0) {
    release(model->bone_parent);
    release(model->bone_order);
    model->bone_data_size = 16;
    return;
  }
  model->bone_data_size = 16 * bones + 16;
  int vertices = model->vertex_count;
  // last[v] / previous[v]: the last and the one-before-last bone ending at vertex v;
  // first_child / next_sibling: each bone's children in ascending order.
  int64_t words = 2 * (int64_t)vertices + 2 * (int64_t)bones;
  auto* scratch = (int32_t*)vorn_malloc((int32_t)(sizeof(int32_t) * words + bones));
  if (!scratch || !resize(model->bone_parent, bones) || !resize(model->bone_order, bones)) {
    vorn_free(scratch);
    release(model->bone_parent);
    release(model->bone_order);
    return;
  }
  int32_t *last = scratch, *previous = last + vertices, *first_child = previous + vertices,
          *next_sibling = first_child + bones;
  auto* listed = (uint8_t*)(next_sibling + bones);
  for (int v = 0; v < vertices; v++) last[v] = previous[v] = -1;
  for (int b = 0; b < bones; b++) {
    uint32_t end = bone_corner(model, b, 1);
    if (end < (uint32_t)vertices) previous[end] = last[end], last[end] = b;
  }
  for (int b = 0; b < bones; b++) {
    uint32_t start = bone_corner(model, b, 0);
    int parent = -1;
    if (start < (uint32_t)vertices) parent = last[start] == b ? previous[start] : last[start];
    model->bone_parent[b] = parent;
    first_child[b] = -1;
    listed[b] = 0;
  }
  for (int b = bones - 1; b >= 0; b--) {
    int p = model->bone_parent[b];
    next_sibling[b] = -1;
    if (p >= 0) next_sibling[b] = first_child[p], first_child[p] = b;
  }
  // Roots first, then each bone after its parent; bones on a loop of parents follow.
  int n = 0;
  for (int b = 0; b < bones; b++)
    if (model->bone_parent[b] < 0) listed[b] = 1, model->bone_order[n++] = (uint32_t)b;
  append_subtree(first_child, next_sibling, listed, model->bone_order, &n, 0);
  for (int b = 0; b < bones && n < bones; b++)
    if (!listed[b]) {
      listed[b] = 1;
      int head = n;
      model->bone_order[n++] = (uint32_t)b;
      append_subtree(first_child, next_sibling, listed, model->bone_order, &n, head);
    }
  vorn_free(scratch);
}

void cmodel_calculate_matrices(cmodel* model, const float* pose) {
  if (!model || !pose) return;
  int bones = bones_of(model);
  if (bones <= 0) return;
  // Tables left from another bone count are rebuilt.
  if (!holds(model->bone_parent, bones) || !holds(model->bone_order, bones))
    cmodel_calculate_bone_parents(model);
  if (!holds(model->bone_parent, bones) || !holds(model->bone_order, bones)) return;
  if (!holds(model->bone_matrices, bones) && !resize(model->bone_matrices, bones)) return;
  for (int b = 0; b < bones; b++) {
    const float* p = pose + 4 * b;
    vorn_vector scale = {p[3], p[3], p[3]}, angles = {p[0], p[1], p[2]};
    const float* start = vertex_of(model, bone_corner(model, b, 0));
    vorn_vector position = {start[0], start[1], start[2]};
    vorn_get_transformation_matrix(matrix_of(model, b), &scale, &angles, &position);
  }
  // In bone order a child starts at its parent's end.
  for (int i = 0; i < bones; i++) {
    int b = (int)model->bone_order[i];
    if (b < 0 || b >= bones) continue;
    int parent = model->bone_parent[b];
    if (parent < 0 || parent >= bones) continue;
    const float* q = model->bone_matrices[parent];
    float* m = model->bone_matrices[b];
    m[9] = q[9] + q[0], m[10] = q[10] + q[3], m[11] = q[11] + q[6];
  }
  const float* anchor = pose + 4 * bones;
  float named = anchor[3];
  if (!(std::fabs(named) < (float)bones)) return;  // no such bone (or not a number)
  bool at_end = named < 0;
  const float* m = model->bone_matrices[(int)std::fabs(named)];
  float point[3] = {m[9], m[10], m[11]};
  if (at_end) point[0] += m[0], point[1] += m[3], point[2] += m[6];
  float shift[3] = {anchor[0] - point[0], anchor[1] - point[1], anchor[2] - point[2]};
  for (int b = 0; b < bones; b++)
    for (int c = 0; c < 3; c++) model->bone_matrices[b][9 + c] += shift[c];
}

void cmodel_rest_pose(cmodel* model, float* pose) {
  if (!model || !pose) return;
  int bones = bones_of(model);
  for (int b = 0; b < bones; b++) {
    const float* s = vertex_of(model, bone_corner(model, b, 0));
    const float* e = vertex_of(model, bone_corner(model, b, 1));
    float d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    float* p = pose + 4 * b;
    p[0] = 0;                                                        // about the bone itself
    p[1] = std::atan2(-d[2], std::sqrt(d[0] * d[0] + d[1] * d[1]));  // out of the xy plane
    p[2] = std::atan2(d[1], d[0]);                                   // within the xy plane
    p[3] = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  float* anchor = pose + 4 * (bones > 0 ? bones : 0);
  const float* root =
      bones > 0 ? vertex_of(model, bone_corner(model, 0, 0)) : vertex_of(model, CMODEL_NO_VERTEX);
  anchor[0] = root[0], anchor[1] = root[1], anchor[2] = root[2], anchor[3] = 0;
}

void cmodel_calculate_bone_vertices(cmodel* model, const float* pose) {
  if (!model || !pose || !holds(model->bone_vertices, model->vertex_count)) return;
  int bones = bones_of(model);
  if (bones <= 0) return;
  cmodel_calculate_matrices(model, pose);
  if (!holds(model->bone_matrices, bones)) return;
  for (int v = 0; v < model->vertex_count; v++) {
    cmodel_bone_vertex& bv = model->bone_vertices[v];
    vorn_vector at = {model->vertices[v][0], model->vertices[v][1], model->vertices[v][2]};
    for (int k = 0; k < 2; k++) {
      if (bv.bone[k] >= bones) bv.bone[k] = (uint16_t)(bones - 1);
      const vorn_matrix* m = matrix_of(model, bv.bone[k]);
      vorn_vector rel = {0, 0, 0};
      // a bone of no length holds its vertices at its start
      if (m->m[0] * m->m[0] + m->m[3] * m->m[3] + m->m[6] * m->m[6] > 0)
        vorn_apply_matrix_inverse(m, &at, &rel);
      bv.rel[k][0] = rel.x, bv.rel[k][1] = rel.y, bv.rel[k][2] = rel.z;
    }
  }
}

void cmodel_evaluate_bone_vertices(cmodel* model, float (*out)[3]) {
  if (!model || !out) return;
  int bones = bones_of(model);
  if (bones <= 0 || !holds(model->bone_vertices, model->vertex_count) ||
      !holds(model->bone_matrices, bones)) {
    if (model->vertex_count > 0)
      memcpy(out, model->vertices, sizeof(float) * 3 * (size_t)model->vertex_count);
    return;
  }
  for (int v = 0; v < model->vertex_count; v++) {
    const cmodel_bone_vertex& bv = model->bone_vertices[v];
    vorn_vector p[2];
    for (int k = 0; k < 2; k++) {
      int b = bv.bone[k] < bones ? bv.bone[k] : bones - 1;
      vorn_vector rel = {bv.rel[k][0], bv.rel[k][1], bv.rel[k][2]};
      vorn_apply_matrix(matrix_of(model, b), &rel, &p[k]);
    }
    float w = bv.weight;
    out[v][0] = w * p[0].x + (1 - w) * p[1].x;
    out[v][1] = w * p[0].y + (1 - w) * p[1].y;
    out[v][2] = w * p[0].z + (1 - w) * p[1].z;
  }
}

int cmodel_get_bone_dat_index(cmodel* model, int bone) {
  (void)model;
  return bone * 4;
}
