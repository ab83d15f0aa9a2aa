// Voxel maps: a 3D grid of 8-bit cells seen as a stack of 8-bit bitmap slices.
#pragma once

#include <cstdint>

#include "engine/gfx.h"

constexpr int64_t VORN_VOXMAP_MAX_BYTES = 64 * 1024 * 1024;

struct vorn_voxmap {
  int32_t width;
  int32_t height;
  int32_t depth;
  uint8_t* data;          // width * height * depth bytes, slice z at z * width * height
  vorn_bitmap** slices;   // depth slice records, directly behind the record
  uint32_t attr;          // stored by pod files
  int32_t clip[6];        // x0, x1, y0, y1, z0, z1 (upper bounds exclusive)
};

// None for a side below 1 or a map above VORN_VOXMAP_MAX_BYTES.
vorn_voxmap* vorn_create_voxmap(int width, int height, int depth);
int vorn_destroy_voxmap(vorn_voxmap* voxmap);  // accepts none
