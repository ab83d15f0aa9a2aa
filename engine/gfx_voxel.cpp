// Voxel maps: record, slice table and voxel block.

#include "engine/gfx_voxel.h"

#include <cstring>

#include "engine/mem.h"

vorn_voxmap* vorn_create_voxmap(int width, int height, int depth) {
  if (width < 1 || height < 1 || depth < 1) return nullptr;
  if (width > VORN_BITMAP_MAX_SIDE || height > VORN_BITMAP_MAX_SIDE) return nullptr;
  int64_t slice_bytes = (int64_t)width * height;
  if (slice_bytes * depth > VORN_VOXMAP_MAX_BYTES) return nullptr;
  int64_t record = (int64_t)sizeof(vorn_voxmap) + (int64_t)sizeof(vorn_bitmap*) * depth;
  auto* v = (vorn_voxmap*)vorn_malloc((int32_t)record);
  if (!v) return nullptr;
  memset(v, 0, (size_t)record);
  v->slices = (vorn_bitmap**)(v + 1);
  v->data = (uint8_t*)vorn_malloc((int32_t)(slice_bytes * depth));
  bool ok = v->data != nullptr;
  if (ok) memset(v->data, 0, (size_t)(slice_bytes * depth));
  // Each slice is a bitmap record with its row table; it points into the voxel block.
  for (int z = 0; ok && z < depth; z++) {
    auto* b = (vorn_bitmap*)vorn_malloc(
        (int32_t)(sizeof(vorn_bitmap) + sizeof(uint8_t*) * (size_t)height));
    if (!b) {
      ok = false;
      break;
    }
    b->width = width;
    b->height = height;
    b->depth = 8;
    b->data = v->data + z * slice_bytes;
    b->rows = (uint8_t**)(b + 1);
    for (int y = 0; y < height; y++) b->rows[y] = b->data + (int64_t)y * width;
    b->attr = 0;
    b->clip_x0 = 0;
    b->clip_x1 = width;
    b->clip_y0 = 0;
    b->clip_y1 = height;
    v->slices[z] = b;
  }
  v->width = width;
  v->height = height;
  v->depth = depth;
  v->clip[0] = 0, v->clip[1] = width, v->clip[2] = 0, v->clip[3] = height;
  v->clip[4] = 0, v->clip[5] = depth;
  if (!ok) {
    for (int z = 0; z < depth; z++) vorn_free(v->slices[z]);
    vorn_free(v->data);
    vorn_free(v);
    return nullptr;
  }
  vorn_item_created();
  return v;
}

int vorn_destroy_voxmap(vorn_voxmap* voxmap) {
  if (!voxmap) return 0;
  for (int z = 0; z < voxmap->depth; z++) vorn_free(voxmap->slices[z]);
  vorn_free(voxmap->data);
  vorn_free(voxmap);
  vorn_item_destroyed();
  return 0;
}
