// 3D model and material records: storage, sizing and the derived tables.

#include "engine/model.h"

#include <cmath>
#include <cstring>

#include "engine/mem.h"
#include "engine/vorn.h"

namespace {

void assertion(const char* what) {
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "\nAssertion failed: %s\n", what);
  vorn_debug(vorn_debug_string);
}

void init_poly(cpoly* p) {
  memset(p, 0, sizeof *p);
  p->index = p->inline_index;
  p->pair = p->inline_pair;
  p->capacity = 4;
  p->normal[2] = 1.0f;
}

void free_poly_lists(cpoly* p) {
  if (p->index != p->inline_index) vorn_free(p->index);
  if (p->pair != p->inline_pair) vorn_free(p->pair);
  p->index = p->inline_index;
  p->pair = p->inline_pair;
  p->capacity = 4;
  p->count = 0;
}

// Capacity after growing from have to need (one over grows by a quarter).
int grown(int have, int need, int limit) {
  int64_t n = need == have + 1 ? (int64_t)need * 5 / 4 : need;
  return n > limit ? limit : (int)n;
}

template <typename T>
bool resize(T*& array, int n) {
  auto* p = (T*)vorn_realloc(array, (int32_t)(sizeof(T) * (size_t)n));
  if (!p) return false;
  array = p;
  return true;
}

}  // namespace

cmodel* vorn_create_model() {
  auto* m = (cmodel*)vorn_malloc((int32_t)sizeof(cmodel));
  if (!m) return nullptr;
  memset(m, 0, sizeof *m);
  m->bone_data_size = 16;
  vorn_item_created();
  return m;
}

void vorn_destroy_model(cmodel* model) {
  if (!model) return;
  for (int i = 0; i < model->polygon_count; i++) free_poly_lists(&model->polygons[i]);
  vorn_free(model->vertices);
  vorn_free(model->polygons);
  vorn_free(model->bone_vertices);
  vorn_free(model->vertex_normals);
  vorn_free(model->bone_parent);
  vorn_free(model->bone_order);
  vorn_free(model->bone_matrices);
  vorn_free(model);
  vorn_item_destroyed();
}

bool cmodel_max_vertices(cmodel* model, int n) {
  if (!model || n < 0 || n > CMODEL_MAX_VERTICES) return false;
  if (n <= model->vertex_capacity) return true;
  int cap = grown(model->vertex_capacity, n, CMODEL_MAX_VERTICES);
  if (!resize(model->vertices, cap) || !resize(model->vertex_normals, cap)) {
    assertion("Could not allocate vertex");
    return false;
  }
  if (model->bone_count > 0 || model->bone_vertices) {
    if (!resize(model->bone_vertices, cap)) {
      assertion("Could not allocate bone_vertex");
      return false;
    }
    for (int i = model->vertex_capacity; i < cap; i++) {
      memset(&model->bone_vertices[i], 0, sizeof(cmodel_bone_vertex));
      model->bone_vertices[i].weight = 1.0f;
    }
  }
  for (int i = model->vertex_capacity; i < cap; i++) {
    memset(model->vertices[i], 0, sizeof(float) * 3);
    memset(model->vertex_normals[i], 0, sizeof(float) * 3);
  }
  model->vertex_capacity = cap;
  return true;
}

bool cmodel_max_polygons(cmodel* model, int n) {
  if (!model || n < 0 || n > CMODEL_MAX_POLYGONS) return false;
  if (n <= model->polygon_capacity) return true;
  int cap = grown(model->polygon_capacity, n, CMODEL_MAX_POLYGONS);
  auto* p = (cpoly*)vorn_malloc((int32_t)(sizeof(cpoly) * (size_t)cap));
  if (!p) {
    assertion("Could not allocate poly");
    return false;
  }
  // Inline corner lists point into their own record: re-point after the move.
  for (int i = 0; i < cap; i++) {
    if (i < model->polygon_count) {
      cpoly& src = model->polygons[i];
      p[i] = src;
      if (src.index == src.inline_index) p[i].index = p[i].inline_index;
      if (src.pair == src.inline_pair) p[i].pair = p[i].inline_pair;
    } else {
      init_poly(&p[i]);
    }
  }
  vorn_free(model->polygons);
  model->polygons = p;
  model->polygon_capacity = cap;
  return true;
}

bool cpoly_set_num_vertices(cpoly* polygon, int n) {
  if (!polygon || n < 0 || n > CPOLY_MAX_CORNERS) return false;
  if (n > polygon->capacity) {
    int cap = (n + 1) & ~1;
    auto* index = (uint32_t*)vorn_malloc((int32_t)(sizeof(uint32_t) * (size_t)cap));
    auto* pair = (int32_t(*)[2])vorn_malloc((int32_t)(sizeof(int32_t) * 2 * (size_t)cap));
    if (!index || !pair) {
      vorn_free(index);
      vorn_free(pair);
      return false;
    }
    memcpy(index, polygon->index, sizeof(uint32_t) * (size_t)polygon->count);
    memcpy(pair, polygon->pair, sizeof(int32_t) * 2 * (size_t)polygon->count);
    if (polygon->index != polygon->inline_index) vorn_free(polygon->index);
    if (polygon->pair != polygon->inline_pair) vorn_free(polygon->pair);
    polygon->index = index;
    polygon->pair = pair;
    polygon->capacity = (int16_t)(cap > CPOLY_MAX_CORNERS ? CPOLY_MAX_CORNERS : cap);
  }
  for (int i = polygon->count; i < n; i++) {
    polygon->index[i] = 0;
    polygon->pair[i][0] = polygon->pair[i][1] = 0;
  }
  polygon->count = (int16_t)n;
  return true;
}

namespace {

const float* vertex_of(cmodel* m, uint32_t i) {
  static const float origin[3] = {};
  return i < (uint32_t)m->vertex_count ? m->vertices[i] : origin;
}

void face_normals(cmodel* m) {
  for (int i = 0; i < m->polygon_count; i++) {
    cpoly& p = m->polygons[i];
    if (p.count < 3) {
      p.normal[0] = 0, p.normal[1] = 1, p.normal[2] = 0;
      continue;
    }
    const float *a = vertex_of(m, p.index[0]), *b = vertex_of(m, p.index[1]),
                *c = vertex_of(m, p.index[2]);
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0) n[0] /= len, n[1] /= len, n[2] /= len;
    memcpy(p.normal, n, sizeof n);
  }
}

void bone_parents(cmodel* m) {
  int bones = m->bone_count;
  if (bones <= 0) {
    vorn_free(m->bone_parent);
    vorn_free(m->bone_order);
    m->bone_parent = nullptr;
    m->bone_order = nullptr;
    m->bone_data_size = 16;
    return;
  }
  if (!resize(m->bone_parent, bones) || !resize(m->bone_order, bones)) return;
  for (int b = 0; b < bones; b++) {
    m->bone_parent[b] = -1;
    uint32_t start = m->polygons[b].count > 0 ? m->polygons[b].index[0] : 0;
    for (int o = 0; o < bones; o++)
      if (o != b && m->polygons[o].count > 1 && m->polygons[o].index[1] == start)
        m->bone_parent[b] = o;
  }
  // Roots first, then each bone after its parent (parents forming a loop count as roots).
  int n = 0;
  for (int b = 0; b < bones; b++)
    if (m->bone_parent[b] < 0) m->bone_order[n++] = (uint32_t)b;
  for (int i = 0; i < n && n < bones; i++)
    for (int b = 0; b < bones; b++)
      if (m->bone_parent[b] == (int)m->bone_order[i]) m->bone_order[n++] = (uint32_t)b;
  for (int b = 0; b < bones && n < bones; b++) {
    bool listed = false;
    for (int i = 0; i < n; i++) listed |= m->bone_order[i] == (uint32_t)b;
    if (!listed) m->bone_order[n++] = (uint32_t)b;
  }
  m->bone_data_size = 16 * bones + 16;
}

// Rest-pose positions relative to each bone's start vertex.
void bone_vertices(cmodel* m) {
  if (!m->bone_vertices || m->bone_count <= 0) return;
  for (int v = 0; v < m->vertex_count; v++) {
    cmodel_bone_vertex& bv = m->bone_vertices[v];
    for (int k = 0; k < 2; k++) {
      const cpoly& bone = m->polygons[bv.bone[k] < m->bone_count ? bv.bone[k] : 0];
      const float* origin = vertex_of(m, bone.count > 0 ? bone.index[0] : 0);
      for (int c = 0; c < 3; c++) bv.rel[k][c] = m->vertices[v][c] - origin[c];
    }
  }
}

}  // namespace

void cmodel_decorate(cmodel* model) {
  if (!model) return;
  face_normals(model);
  for (int v = 0; v < model->vertex_count; v++) {
    float* n = model->vertex_normals[v];
    n[0] = n[1] = n[2] = 0;
  }
  for (int i = 0; i < model->polygon_count; i++) {
    const cpoly& p = model->polygons[i];
    for (int k = 0; k < p.count; k++)
      if (p.index[k] < (uint32_t)model->vertex_count)
        for (int c = 0; c < 3; c++) model->vertex_normals[p.index[k]][c] += p.normal[c];
  }
  for (int v = 0; v < model->vertex_count; v++) {
    float* n = model->vertex_normals[v];
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 0.001f) n[0] = 0, n[1] = 1, n[2] = 0, len = 1;
    for (int c = 0; c < 3; c++) n[c] /= len;
  }
  bone_parents(model);
  bone_vertices(model);
}

vorn_material* vorn_create_material() {
  auto* m = (vorn_material*)vorn_malloc((int32_t)sizeof(vorn_material));
  if (!m) return nullptr;
  memset(m, 0, sizeof *m);
  m->colour[0] = 0xFF336699u;
  m->colour[1] = 0xFF606060u;
  vorn_item_created();
  return m;
}

void vorn_destroy_material(vorn_material* material) {
  if (!material) return;
  vorn_free(material);
  vorn_item_destroyed();
}
