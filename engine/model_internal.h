// Helpers shared by the model sources (model.cpp, model_bone.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mem.h"
#include "engine/model.h"

namespace model_internal {

// A vertex by index; a corner that names no vertex reads the origin.
inline const float* vertex_of(const cmodel* m, uint32_t i) {
  static const float origin[3] = {};
  return i < (uint32_t)m->vertex_count ? m->vertices[i] : origin;
}

template <typename T>
bool resize(T*& array, int n) {
  auto* p = (T*)vorn_realloc(array, (int32_t)(sizeof(T) * (size_t)n));
  if (!p) return false;
  array = p;
  return true;
}

template <typename T>
void release(T*& array) {
  vorn_free(array);
  array = nullptr;
}

// Corner k of a bone polygon, CMODEL_NO_VERTEX when it has fewer corners.
inline uint32_t bone_corner(const cmodel* m, int bone, int k) {
  const cpoly& p = m->polygons[bone];
  return p.count > k ? p.index[k] : CMODEL_NO_VERTEX;
}

// The number of bones the polygon array really holds.
inline int bones_of(const cmodel* m) {
  return m->bone_count < m->polygon_count ? m->bone_count : m->polygon_count;
}

// Whether an engine block holds at least n elements (false for none).
template <typename T>
bool holds(const T* block, int n) {
  return block && ((const vorn_alloc_header*)block - 1)->size >= sizeof(T) * (size_t)n;
}

// After the bone count changed: the derived tables are rebuilt when next needed.
void bones_changed(cmodel* m);

}  // namespace model_internal
