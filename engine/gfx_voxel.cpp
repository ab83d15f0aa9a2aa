// Voxel maps: record, slice table and voxel block.

#include "engine/gfx_voxel.h"

#include <algorithm>
#include <cstring>

#include "engine/mem.h"

// Stores a box of byte voxels in one contiguous block and lays an 8-bit bitmap record over each z
// slice, so 2D code such as vorn_rectfill and vorn_blit can work on slices while point and line
// code indexes the block directly. The clip box is therefore kept twice, in the map and in its
// slices, and vorn_set_voxmap_clip updates both together. Creation either builds the record, the
// block and every slice or frees what it made and returns null.
vorn_voxmap* vorn_create_voxmap(int width, int height, int depth) {
  if (width < 1 || height < 1 || depth < 1) return nullptr;
  if (width > VORN_BITMAP_MAX_SIDE || height > VORN_BITMAP_MAX_SIDE) return nullptr;
  int64_t slice_bytes = (int64_t)width * height;
  if (slice_bytes * depth > VORN_VOXMAP_MAX_BYTES) return nullptr;
  int64_t record = (int64_t)sizeof(vorn_voxmap) + (int64_t)sizeof(vorn_bitmap*) * depth;
  auto* v = (vorn_voxmap*)vorn_malloc((int32_t)record);
  if (!v) return nullptr;
  // Zeroing leaves slots not yet built as null; the failure path below walks the whole table,
  // whatever slice it stopped at.
  memset(v, 0, (size_t)record);
  v->slices = (vorn_bitmap**)(v + 1);
  v->data = (uint8_t*)vorn_malloc((int32_t)(slice_bytes * depth));
  bool ok = v->data != nullptr;
  if (ok) memset(v->data, 0, (size_t)(slice_bytes * depth));
  // Each slice is a bitmap record with its row table; it points into the voxel block.
  for (int z = 0; ok && z < depth; z++) {
    auto* b = (vorn_bitmap*)vorn_malloc((int32_t)(sizeof(vorn_bitmap) + sizeof(uint8_t*) * (size_t)height));
    if (!b) {
      ok = false;
      break;
    }
    b->width = width;
    b->height = height;
    b->depth = 8;
    // The slice borrows its pixels from the voxel block and owns only its record and row table. It
    // must not go to vorn_destroy_bitmap, which would free a pointer into that block.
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
  // One item is reported for the whole map, not one per slice, matching the single call in
  // vorn_destroy_voxmap.
  vorn_item_created();
  return v;
}

// The slice table sits in the same block as the record, so the slices are freed first and the
// record last.
int vorn_destroy_voxmap(vorn_voxmap* voxmap) {
  if (!voxmap) return 0;
  for (int z = 0; z < voxmap->depth; z++) vorn_free(voxmap->slices[z]);
  vorn_free(voxmap->data);
  vorn_free(voxmap);
  vorn_item_destroyed();
  return 0;
}

// Clears every voxel regardless of the clip box.
void vorn_clear_voxmap(vorn_voxmap* voxmap) {
  if (!voxmap) return;
  memset(voxmap->data, 0, (size_t)voxmap->width * voxmap->height * voxmap->depth);
}

namespace {

// Takes 64-bit coordinates so that vorn_line3d can test positions before any narrowing.
bool in_clip(const vorn_voxmap* v, int64_t x, int64_t y, int64_t z) {
  return x >= v->clip[0] && x < v->clip[1] && y >= v->clip[2] && y < v->clip[3] && z >= v->clip[4] &&
         z < v->clip[5];
}

// Slices follow each other, rows within them: in a 4 x 3 map, (1, 2, 1) is at (1 * 3 + 2) * 4 + 1
// = 21. No bounds are checked, so callers test first.
uint8_t* voxel(vorn_voxmap* v, int64_t x, int64_t y, int64_t z) {
  return v->data + (z * v->height + y) * v->width + x;
}

int clamp_low(int value, int low) { return value < low ? low : value; }
int clamp_high(int value, int high) { return value > high ? high : value; }

}  // namespace

void vorn_putvoxel(vorn_voxmap* voxmap, int x, int y, int z, int value) {
  if (!voxmap || !in_clip(voxmap, x, y, z)) return;
  *voxel(voxmap, x, y, z) = (uint8_t)value;
}

// Reads anywhere in the map, even outside the clip that limits vorn_putvoxel; beyond the map it
// returns 0.
int vorn_getvoxel(vorn_voxmap* voxmap, int x, int y, int z) {
  if (!voxmap || x < 0 || y < 0 || z < 0 || x >= voxmap->width || y >= voxmap->height || z >= voxmap->depth)
    return 0;
  return *voxel(voxmap, x, y, z);
}

void vorn_set_voxmap_clip(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1) {
  if (!voxmap) return;
  int* c = voxmap->clip;
  c[0] = clamp_low(x0, 0), c[1] = clamp_high(x1, voxmap->width);
  c[2] = clamp_low(y0, 0), c[3] = clamp_high(y1, voxmap->height);
  c[4] = clamp_low(z0, 0), c[5] = clamp_high(z1, voxmap->depth);
  for (int z = 0; z < voxmap->depth; z++) {
    vorn_bitmap* s = voxmap->slices[z];
    if (z >= z0 && z < z1) {
      s->clip_x0 = c[0], s->clip_x1 = c[1], s->clip_y0 = c[2], s->clip_y1 = c[3];
    } else {
      // An empty box makes slice-level fills and blits outside z0..z1 draw nothing. z1, like the
      // other upper limits, is exclusive.
      s->clip_x0 = s->clip_x1 = s->clip_y0 = s->clip_y1 = 0;
    }
  }
}

void vorn_reset_voxmap_clip(vorn_voxmap* voxmap) {
  if (!voxmap) return;
  vorn_set_voxmap_clip(voxmap, 0, 0, 0, voxmap->width, voxmap->height, voxmap->depth);
}

// Corners may come in any order and are inclusive. Only z is clipped here; vorn_rectfill clips x
// and y with each slice's own box.
void vorn_boxfill(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
  if (!voxmap) return;
  int lz = clamp_low(z0 < z1 ? z0 : z1, voxmap->clip[4]);
  int hz = clamp_high(z0 < z1 ? z1 : z0, voxmap->clip[5] - 1);
  for (int z = lz; z <= hz; z++) vorn_rectfill(voxmap->slices[z], x0, y0, x1, y1, (uint8_t)value);
}

namespace {

// Ceiling of a / b for b > 0.
int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// Narrows [*first, *end) to the steps k whose cell (p + k * step) >> 16 lies in lo..hi-1.
void narrow(int64_t p, int64_t step, int64_t lo, int64_t hi, int64_t* first, int64_t* end) {
  int64_t a = lo * 65536 - p, b = hi * 65536 - p;  // want a <= k * step < b
  // Without movement on this axis the cell is the same for every step, so either the whole range
  // stays or it becomes empty.
  if (step == 0) {
    if (a > 0 || b <= 0) *end = *first;
    return;
  }
  int64_t k0, k1;
  if (step > 0) {
    // With p = 0, a step of half a cell (32768) and lo..hi = 2..4, k0 is 4 and k1 is 8; steps 4 to
    // 7 land in cells 2, 2, 3, 3.
    k0 = ceil_div(a, step), k1 = ceil_div(b, step);
  } else {  // a <= k step < b  <=>  -b < k (-step) <= -a
    int64_t s = -step;
    // The + 1 accounts for the strict and inclusive sides trading places. From cell 5 moving down
    // one cell per step with lo..hi = 2..4, this gives k0 = 2 and k1 = 4, which are cells 3 and 2.
    k0 = ceil_div(-b + 1, s), k1 = ceil_div(-a + 1, s);
  }
  if (k0 > *first) *first = k0;
  if (k1 < *end) *end = k1;
}

}  // namespace

// Only the steps that land inside the clip box are visited, so a far-reaching line costs
// no more than the cells it crosses.
void vorn_line3d(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
  if (!voxmap) return;
  int64_t d[3] = {(int64_t)x1 - x0, (int64_t)y1 - y0, (int64_t)z1 - z0};
  // Starting at 1 avoids a division by zero and makes a line of no length set its one voxel.
  int64_t n = 1;
  for (int64_t v : d) n = std::max(n, v < 0 ? -v : v);
  int64_t p[3] = {(int64_t)x0 * 65536, (int64_t)y0 * 65536, (int64_t)z0 * 65536};
  int64_t step[3];
  for (int a = 0; a < 3; a++) step[a] = d[a] * 65536 / n;
  // The end is exclusive, so the final point is not drawn: from x = 0 to x = 3 the cells are 0, 1
  // and 2. vorn_box depends on its edges meeting to cover the corners.
  int64_t first = 0, end = n;
  for (int a = 0; a < 3; a++)
    narrow(p[a], step[a], voxmap->clip[2 * a], voxmap->clip[2 * a + 1], &first, &end);
  for (int64_t k = first; k < end; k++) {
    int64_t x = (p[0] + k * step[0]) >> 16, y = (p[1] + k * step[1]) >> 16, z = (p[2] + k * step[2]) >> 16;
    if (in_clip(voxmap, x, y, z)) *voxel(voxmap, x, y, z) = (uint8_t)value;
  }
}

void vorn_box(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value) {
  if (!voxmap) return;
  // Each ring runs head to tail, so every edge supplies the corner that the previous one leaves
  // out. The upright edges omit z1, which the second ring has already drawn.
  for (int z : {z0, z1}) {
    vorn_line3d(voxmap, x0, y0, z, x1, y0, z, value);
    vorn_line3d(voxmap, x1, y0, z, x1, y1, z, value);
    vorn_line3d(voxmap, x1, y1, z, x0, y1, z, value);
    vorn_line3d(voxmap, x0, y1, z, x0, y0, z, value);
  }
  vorn_line3d(voxmap, x0, y0, z0, x0, y0, z1, value);
  vorn_line3d(voxmap, x1, y0, z0, x1, y0, z1, value);
  vorn_line3d(voxmap, x1, y1, z0, x1, y1, z1, value);
  vorn_line3d(voxmap, x0, y1, z0, x0, y1, z1, value);
}

namespace {

typedef void (*slice_copy)(vorn_bitmap*, vorn_bitmap*, int, int, int, int, int, int);

// Places source slice i on destination slice z + i and leaves x and y clipping to the copy
// function passed in.
void copy_slices(vorn_voxmap* source, vorn_voxmap* destination, int x, int y, int z, slice_copy copy) {
  if (!source || !destination || source->depth < 1) return;
  int64_t lo = destination->clip[4], hi = destination->clip[5];
  if (lo - source->depth > z || z >= hi) return;
  for (int i = 0; i < source->depth; i++) {
    int64_t dz = (int64_t)z + i;
    // Keeps dz inside the z clip, which never exceeds the map's depth, so the index into the
    // destination slices stays valid.
    if (dz < lo || dz >= hi) continue;
    copy(source->slices[i], destination->slices[dz], 0, 0, x, y, source->width, source->height);
  }
}

}  // namespace

void vorn_draw_voxmap(vorn_voxmap* source, vorn_voxmap* destination, int x, int y, int z) {
  copy_slices(source, destination, x, y, z, vorn_draw_sprite);
}

// Copies zero voxels as well, overwriting what was there, since vorn_blit between 8-bit slices
// moves whole rows.
void vorn_blit_voxmap(vorn_voxmap* source, vorn_voxmap* destination, int x, int y, int z) {
  copy_slices(source, destination, x, y, z, vorn_blit);
}

void vorn_draw_voxmap_matrix(vorn_voxmap* voxmap, vorn_bitmap* destination, const vorn_matrix* matrix) {
  if (!voxmap || !destination || !matrix || voxmap->depth < 1) return;
  float step = 1.0f / (float)voxmap->depth;
  (void)step;
}
