// Voxel maps: a 3D grid of 8-bit cells seen as a stack of 8-bit bitmap slices.
#pragma once

#include <cstdint>

#include "engine/gfx.h"

constexpr int64_t VORN_VOXMAP_MAX_BYTES = 64 * 1024 * 1024;

struct vorn_voxmap {
  int32_t width;
  int32_t height;
  int32_t depth;
  uint8_t* data;         // width * height * depth bytes, slice z at z * width * height
  vorn_bitmap** slices;  // depth slice records, directly behind the record
  uint32_t attr;         // stored by pod files
  int32_t clip[6];       // x0, x1, y0, y1, z0, z1 (upper bounds exclusive)
};

// None for a side below 1 or a map above VORN_VOXMAP_MAX_BYTES.
vorn_voxmap* vorn_create_voxmap(int width, int height, int depth);
int vorn_destroy_voxmap(vorn_voxmap* voxmap);  // accepts none

// The clip box is x0..x1, y0..y1, z0..z1 with exclusive upper bounds; each slice's clip
// rectangle follows it (slices outside it get an empty clip).
void vorn_clear_voxmap(vorn_voxmap* voxmap);
void vorn_putvoxel(vorn_voxmap* voxmap, int x, int y, int z, int value);  // inside the clip box
int vorn_getvoxel(vorn_voxmap* voxmap, int x, int y, int z);              // 0 outside the map
void vorn_set_voxmap_clip(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1);
void vorn_reset_voxmap_clip(vorn_voxmap* voxmap);
// Corners inclusive, in either order.
void vorn_boxfill(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// From the start cell up to the end point, which is not written (a line of equal end
// points writes that one voxel).
void vorn_line3d(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value);
void vorn_box(vorn_voxmap* voxmap, int x0, int y0, int z0, int x1, int y1, int z1, int value);
// Slice by slice at (x, y, z): voxel 0 of the source is see-through; the blit copies it.
void vorn_draw_voxmap(vorn_voxmap* source, vorn_voxmap* destination, int x, int y, int z);
void vorn_blit_voxmap(vorn_voxmap* source, vorn_voxmap* destination, int x, int y, int z);
// A draw through a matrix that is not built: it steps through the depth and draws nothing.
struct vorn_matrix;
void vorn_draw_voxmap_matrix(vorn_voxmap* voxmap, vorn_bitmap* destination, const vorn_matrix* matrix);
