// 3D model and material records: vertices, polygons and their corner lists, normals.

#include "engine/model.h"

#include <cmath>
#include <cstring>

#include "engine/math.h"
#include "engine/mem.h"
#include "engine/model_internal.h"
#include "engine/vorn.h"

using model_internal::bones_of;
using model_internal::release;
using model_internal::resize;
using model_internal::vertex_of;

namespace {

// Builds and edits models whose vertices, polygons and per-vertex bone data sit in arrays that
// grow on demand. A polygon created with two corners is a bone and is kept at the front of the
// polygon array, so adding or deleting one can renumber other polygons. Corner lists lie inside
// the polygon record or in their own blocks, which is why records move through move_poly. When the
// bone count changes, bones_changed drops the derived tables, and cmodel_decorate works out
// normals, bone parents and bone vertices again.
void init_poly(cpoly* p) {
  memset(p, 0, sizeof *p);
  p->index = p->inline_index;
  p->pair = p->inline_pair;
  p->capacity = 4;
  p->normal[2] = 1.0f;
}

void free_poly_lists(cpoly* p) {
  // Shared lists belong to another record, so only the pointers are dropped. Either way the
  // polygon ends up empty with its inline lists, ready for reuse.
  if (!p->shared) {
    if (p->index != p->inline_index) vorn_free(p->index);
    if (p->pair != p->inline_pair) vorn_free(p->pair);
  }
  p->index = p->inline_index;
  p->pair = p->inline_pair;
  p->capacity = 4;
  p->count = 0;
  p->shared = 0;
}

// A record copy that keeps inline lists pointing into their own record.
void move_poly(cpoly* dst, const cpoly* src) {
  if (dst == src) return;
  bool inline_index = src->index == src->inline_index, inline_pair = src->pair == src->inline_pair;
  // Lists outside the record are not duplicated: both records now point at the same blocks, so the
  // caller must overwrite, reset or discard the source without freeing its lists.
  memcpy(dst, src, sizeof *dst);
  if (inline_index) dst->index = dst->inline_index;
  if (inline_pair) dst->pair = dst->inline_pair;
}

// Owned lists of cap corners holding a copy of the polygon's corners.
bool owned_copy(const cpoly* p, int cap, uint32_t** index, int32_t (**pair)[2]) {
  *index = (uint32_t*)vorn_malloc((int32_t)(sizeof(uint32_t) * (size_t)cap));
  *pair = (int32_t(*)[2])vorn_malloc((int32_t)(sizeof(int32_t) * 2 * (size_t)cap));
  // One of the two may have succeeded; vorn_free accepts null, so both can be passed.
  if (!*index || !*pair) {
    vorn_free(*index);
    vorn_free(*pair);
    return false;
  }
  memcpy(*index, p->index, sizeof(uint32_t) * (size_t)p->count);
  memcpy(*pair, p->pair, sizeof(int32_t) * 2 * (size_t)p->count);
  return true;
}

// Capacity after growing from have to need (one over grows by a quarter).
int grown(int have, int need, int limit) {
  // Growing by one leaves spare room, so 100 to 101 gives 126, while a larger jump gets just what
  // it needs. At tiny sizes there is no spare: 0 to 1 gives 1.
  int64_t n = need == have + 1 ? (int64_t)need * 5 / 4 : need;
  return n > limit ? limit : (int)n;
}

void default_bone_vertex(cmodel_bone_vertex* bv) {
  memset(bv, 0, sizeof *bv);
  bv->weight = 1.0f;
}

// The bone-vertex table exists exactly while the model has bones.
bool sync_bone_vertices(cmodel* m) {
  if (m->bone_count <= 0) {
    release(m->bone_vertices);
    return true;
  }
  // With no vertex storage yet there is nothing to size the table by; cmodel_max_vertices creates
  // it later because bone_count is already above 0.
  if (m->bone_vertices || m->vertex_capacity == 0) return true;
  if (!resize(m->bone_vertices, m->vertex_capacity)) {
    vorn_assertion_failed("Could not allocate bone_vertex");
    return false;
  }
  for (int i = 0; i < m->vertex_capacity; i++) default_bone_vertex(&m->bone_vertices[i]);
  return true;
}

}  // namespace

void model_internal::bones_changed(cmodel* m) {
  release(m->bone_parent);
  release(m->bone_order);
  release(m->bone_matrices);
  // The byte size of a pose buffer, 16 for each bone and 16 more: 3 bones give 64.
  m->bone_data_size = 16 * (bones_of(m) > 0 ? bones_of(m) : 0) + 16;
  sync_bone_vertices(m);
}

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
  // Slots past polygon_count own no list blocks, because deleting and clearing reset them, so the
  // walk can stop at the count.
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
    vorn_assertion_failed("Could not allocate vertex");
    return false;
  }
  if (model->bone_count > 0 || model->bone_vertices) {
    if (!resize(model->bone_vertices, cap)) {
      vorn_assertion_failed("Could not allocate bone_vertex");
      return false;
    }
    for (int i = model->vertex_capacity; i < cap; i++) default_bone_vertex(&model->bone_vertices[i]);
  }
  for (int i = model->vertex_capacity; i < cap; i++) {
    memset(model->vertices[i], 0, sizeof(float) * 3);
    memset(model->vertex_normals[i], 0, sizeof(float) * 3);
  }
  // Raised last, so that after a failed resize it does not claim more room than every table has.
  model->vertex_capacity = cap;
  return true;
}

bool cmodel_max_polygons(cmodel* model, int n) {
  if (!model || n < 0 || n > CMODEL_MAX_POLYGONS) return false;
  if (n <= model->polygon_capacity) return true;
  int cap = grown(model->polygon_capacity, n, CMODEL_MAX_POLYGONS);
  // A fresh block instead of a realloc: move_poly has to compare each list pointer with its old
  // record to tell inline lists from separate ones. Pointers to polygons taken before this call
  // are invalid afterwards.
  auto* p = (cpoly*)vorn_malloc((int32_t)(sizeof(cpoly) * (size_t)cap));
  if (!p) {
    vorn_assertion_failed("Could not allocate poly");
    return false;
  }
  for (int i = 0; i < cap; i++) {
    if (i < model->polygon_count)
      move_poly(&p[i], &model->polygons[i]);
    else
      init_poly(&p[i]);
  }
  // Frees the old records but not their corner lists, which the new records now own.
  vorn_free(model->polygons);
  model->polygons = p;
  model->polygon_capacity = cap;
  return true;
}

int cmodel_new_vertex(cmodel* model, float x, float y, float z) {
  if (!model || !cmodel_max_vertices(model, model->vertex_count + 1)) return -1;
  int i = model->vertex_count;
  model->vertices[i][0] = x, model->vertices[i][1] = y, model->vertices[i][2] = z;
  memset(model->vertex_normals[i], 0, sizeof(float) * 3);
  // The slot may still hold the weights of a vertex deleted earlier.
  if (model->bone_vertices) default_bone_vertex(&model->bone_vertices[i]);
  model->vertex_count = i + 1;
  return i;
}

int cmodel_new_polygon(cmodel* model, int corners) {
  if (!model || corners < 0 || corners > CPOLY_MAX_CORNERS) return -1;
  if (!cmodel_max_polygons(model, model->polygon_count + 1)) return -1;
  int i = model->polygon_count;
  cpoly* p = &model->polygons[i];
  init_poly(p);
  if (!cpoly_set_num_vertices(p, corners)) return -1;
  // Counted only once its corners are set, so a failure leaves the model's polygons as they were.
  model->polygon_count = i + 1;
  if (corners != 2) return i;
  // A bone joins the bones at the front; the polygon in its place moves to the end.
  int b = bones_of(model);
  // With 2 bones among 5 polygons, the new bone starts at 5 and swaps with polygon 2. The call
  // then returns 2, and the old polygon 2 is found at 5.
  if (b != i) {
    cpoly bone;
    move_poly(&bone, p);
    move_poly(p, &model->polygons[b]);
    move_poly(&model->polygons[b], &bone);
  }
  model->bone_count = b + 1;
  model_internal::bones_changed(model);
  return b;
}

namespace {

int new_polygon_with(cmodel* model, const int* corners, int n) {
  int i = cmodel_new_polygon(model, n);
  if (i < 0) return -1;
  for (int k = 0; k < n; k++) model->polygons[i].index[k] = (uint32_t)corners[k];
  return i;
}

}  // namespace

int cmodel_new_triangle(cmodel* model, int a, int b, int c) {
  const int corners[] = {a, b, c};
  return new_polygon_with(model, corners, 3);
}

int cmodel_new_quad(cmodel* model, int a, int b, int c, int d) {
  const int corners[] = {a, b, c, d};
  return new_polygon_with(model, corners, 4);
}

void cmodel_delete_polygon(cmodel* model, int index) {
  if (!model || index < 0 || index >= model->polygon_count) return;
  cpoly* polys = model->polygons;
  free_poly_lists(&polys[index]);
  int hole = index;
  int bones = bones_of(model);
  if (index < bones) {
    // The last bone fills the gap so that bones stay at the front.
    int last_bone = bones - 1;
    move_poly(&polys[index], &polys[last_bone]);
    // Bone numbers follow the move. Deleting bone 1 of 4 turns 3 into 1, and vertices that used
    // bone 1 fall back to bone 0.
    for (int v = 0; model->bone_vertices && v < model->vertex_count; v++)
      for (uint16_t& b : model->bone_vertices[v].bone) {
        if (b == index)
          b = 0;
        else if (b == last_bone)
          b = (uint16_t)index;
      }
    // The gap is now where the last bone was, and the last polygon fills it. With 4 bones among 10
    // polygons, deleting 1 moves polygon 3 to 1 and polygon 9 to 3.
    hole = last_bone;
    model->bone_count = bones - 1;
    model_internal::bones_changed(model);
  }
  int last = model->polygon_count - 1;
  if (hole != last) move_poly(&polys[hole], &polys[last]);
  // Reset without freeing, since any separate lists were either freed above or now belong to the
  // record that was moved.
  init_poly(&polys[last]);
  model->polygon_count = last;
}

void cmodel_delete_vertex(cmodel* model, int index) {
  if (!model || index < 0 || index >= model->vertex_count) return;
  int last = model->vertex_count - 1;
  memcpy(model->vertices[index], model->vertices[last], sizeof(float) * 3);
  memcpy(model->vertex_normals[index], model->vertex_normals[last], sizeof(float) * 3);
  if (model->bone_vertices) model->bone_vertices[index] = model->bone_vertices[last];
  for (int i = 0; i < model->polygon_count; i++) {
    cpoly& p = model->polygons[i];
    for (int k = 0; k < p.count; k++) {
      // Tested first so that deleting the last vertex, where index equals last, marks its corners
      // as missing instead of keeping the number.
      if (p.index[k] == (uint32_t)index)
        p.index[k] = CMODEL_NO_VERTEX;
      else if (p.index[k] == (uint32_t)last)
        p.index[k] = (uint32_t)index;
    }
  }
  model->vertex_count = last;
}

void cmodel_clear(cmodel* model) {
  if (!model) return;
  for (int i = 0; i < model->polygon_count; i++) free_poly_lists(&model->polygons[i]);
  // Only the counts drop; the vertex and polygon storage stays for reuse.
  model->vertex_count = 0;
  model->polygon_count = 0;
  model->bone_count = 0;
  model_internal::bones_changed(model);
}

cpoly* vorn_create_poly(int corners) {
  auto* p = (cpoly*)vorn_malloc((int32_t)sizeof(cpoly));
  if (!p) return nullptr;
  init_poly(p);
  if (!cpoly_set_num_vertices(p, corners)) {
    vorn_free(p);
    return nullptr;
  }
  vorn_item_created();
  return p;
}

void vorn_destroy_cpoly(cpoly* polygon) {
  if (!polygon) return;
  free_poly_lists(polygon);
  vorn_free(polygon);
  vorn_item_destroyed();
}

bool cpoly_set_num_vertices(cpoly* polygon, int n) {
  if (!polygon || n < 0 || n > CPOLY_MAX_CORNERS) return false;
  if (n > polygon->capacity) {
    // Rounds up to an even number, so 5 corners get room for 6 and 7 get room for 8.
    int cap = (n + 1) & ~1;
    uint32_t* index;
    int32_t(*pair)[2];
    if (!owned_copy(polygon, cap, &index, &pair)) return false;
    // Saved because free_poly_lists sets the count to 0. That call also clears the shared mark, so
    // a polygon that borrowed its lists owns the new ones after growing.
    int16_t count = polygon->count;
    free_poly_lists(polygon);
    polygon->count = count;
    polygon->index = index;
    polygon->pair = pair;
    polygon->capacity = (int16_t)(cap > CPOLY_MAX_CORNERS ? CPOLY_MAX_CORNERS : cap);
  }
  // Corners added again after shrinking are zeroed too, so old values do not come back.
  for (int i = polygon->count; i < n; i++) {
    polygon->index[i] = 0;
    polygon->pair[i][0] = polygon->pair[i][1] = 0;
  }
  polygon->count = (int16_t)n;
  return true;
}

bool cpoly_copy(cpoly* destination, const cpoly* source, int share) {
  if (!destination || !source || destination == source) return false;
  // Reads the old list pointers, so the destination must be an initialised polygon. If the
  // allocation below fails, it is left empty.
  free_poly_lists(destination);
  bool inline_lists = source->index == source->inline_index && source->pair == source->inline_pair;
  // Inline lists are copied even when sharing is asked for, because they are part of the source
  // record.
  if (inline_lists) {
    move_poly(destination, source);
    destination->shared = 0;
    return true;
  }
  // The copy borrows the lists without any count of users, so it is valid only until the source
  // frees or regrows them.
  if (share) {
    memcpy(destination, source, sizeof *destination);
    destination->shared = 1;
    return true;
  }
  uint32_t* index;
  int32_t(*pair)[2];
  if (!owned_copy(source, source->capacity, &index, &pair)) return false;
  memcpy(destination, source, sizeof *destination);
  destination->index = index;
  destination->pair = pair;
  destination->shared = 0;
  return true;
}

void cmodel_calculate_normals(cmodel* model) {
  if (!model) return;
  for (int i = 0; i < model->polygon_count; i++) {
    cpoly& p = model->polygons[i];
    if (p.count < 3) {
      p.normal[0] = 0, p.normal[1] = 1, p.normal[2] = 0;
      continue;
    }
    const float *a = vertex_of(model, p.index[0]), *b = vertex_of(model, p.index[1]),
                *c = vertex_of(model, p.index[2]);
    // Both edges run towards b, and only the first three corners count. For a (1,0,0), b (0,0,0)
    // and c (0,1,0) the normal is (0,0,1); corners on one line give (0,1,0) through
    // vorn_normalize.
    vorn_vector u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    vorn_vector v = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
    vorn_vector n;
    vorn_cross_product(&u, &v, &n);
    vorn_normalize(&n);
    p.normal[0] = n.x, p.normal[1] = n.y, p.normal[2] = n.z;
  }
}

void cmodel_calculate_vertex_normals(cmodel* model) {
  if (!model) return;
  for (int v = 0; v < model->vertex_count; v++) memset(model->vertex_normals[v], 0, sizeof(float) * 3);
  // Sums the stored polygon normals, so cmodel_calculate_normals has to run first. Each polygon
  // weighs the same whatever its area, and corners without a valid vertex are skipped.
  for (int i = 0; i < model->polygon_count; i++) {
    const cpoly& p = model->polygons[i];
    for (int k = 0; k < p.count; k++)
      if (p.index[k] < (uint32_t)model->vertex_count)
        for (int c = 0; c < 3; c++) model->vertex_normals[p.index[k]][c] += p.normal[c];
  }
  for (int v = 0; v < model->vertex_count; v++) {
    float* s = model->vertex_normals[v];
    vorn_vector n = {s[0], s[1], s[2]};
    // Normals that nearly cancel out, or a vertex no polygon uses, give no usable direction, so
    // the normal points along y.
    if (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) < 0.001f) n = {0, 1, 0};
    vorn_normalize(&n);
    s[0] = n.x, s[1] = n.y, s[2] = n.z;
  }
}

void cmodel_decorate(cmodel* model) {
  if (!model) return;
  cmodel_calculate_normals(model);
  cmodel_calculate_vertex_normals(model);
  cmodel_calculate_bone_parents(model);
  if (bones_of(model) <= 0 || !model->bone_vertices) return;
  // The rest pose is needed only to compute the bone vertices, so its buffer is freed at the end.
  auto* pose = (float*)vorn_malloc(model->bone_data_size);
  if (!pose) return;
  cmodel_rest_pose(model, pose);
  cmodel_calculate_bone_vertices(model, pose);
  vorn_free(pose);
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
