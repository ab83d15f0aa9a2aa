// Voxel maps: clip box and slice clips, box fill, 3D lines and boxes, drawing one map into another.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <tuple>

#include "engine/gfx.h"
#include "engine/gfx_voxel.h"
#include "engine/math.h"
#include "engine/vorn.h"

namespace {

using cell = std::tuple<int, int, int>;

// Collects every voxel that is not 0. Reads ignore the clip box, so a write that wrongly escaped
// it would be found too; tests have to write values other than 0 to be seen here.
std::set<cell> written(vorn_voxmap* v) {
  std::set<cell> s;
  for (int z = 0; z < v->depth; z++)
    for (int y = 0; y < v->height; y++)
      for (int x = 0; x < v->width; x++)
        if (vorn_getvoxel(v, x, y, z)) s.insert({x, y, z});
  return s;
}

TEST(Voxmap, PutAndGetFollowTheClipBoxAndTheMap) {
  vorn_voxmap* v = vorn_create_voxmap(4, 4, 4);
  vorn_putvoxel(v, 1, 2, 3, 9);
  EXPECT_EQ(vorn_getvoxel(v, 1, 2, 3), 9);
  // Voxels lie x first, then y, then z: (3 * 4 + 2) * 4 + 1 = 57 for the voxel at 1, 2, 3.
  EXPECT_EQ(v->data[(3 * 4 + 2) * 4 + 1], 9);
  EXPECT_EQ(v->slices[3]->rows[2][1], 9);  // the slice is a view of the voxel block
  vorn_set_voxmap_clip(v, 0, 0, 0, 2, 4, 4);
  // The upper bounds of the clip box are exclusive, so x = 2 is already outside a box with x1 = 2.
  vorn_putvoxel(v, 2, 0, 0, 5);  // outside the clip box: not written
  EXPECT_EQ(vorn_getvoxel(v, 2, 0, 0), 0);
  vorn_reset_voxmap_clip(v);
  vorn_putvoxel(v, 2, 0, 0, 5);
  vorn_set_voxmap_clip(v, 0, 0, 0, 1, 1, 1);
  EXPECT_EQ(vorn_getvoxel(v, 2, 0, 0), 5);  // reads ignore the clip box
  for (auto [x, y, z] : {cell{-1, 0, 0}, cell{4, 0, 0}, cell{0, -1, 0}, cell{0, 4, 0}, cell{0, 0, 4},
                         cell{INT_MIN, INT_MAX, 0}})
    EXPECT_EQ(vorn_getvoxel(v, x, y, z), 0);
  vorn_putvoxel(v, INT_MAX, INT_MAX, INT_MAX, 1);
  // The clip box is still the single voxel at the origin, while the set voxels lie outside it:
  // clearing has to empty the whole map regardless of the clip.
  vorn_clear_voxmap(v);
  EXPECT_TRUE(written(v).empty());
  vorn_putvoxel(nullptr, 0, 0, 0, 1);
  EXPECT_EQ(vorn_getvoxel(nullptr, 0, 0, 0), 0);
  vorn_clear_voxmap(nullptr);
  vorn_destroy_voxmap(v);
}

TEST(Voxmap, ClipBoxAndSliceClips) {
  struct clip_case {
    int x0, y0, z0, x1, y1, z1;
    // Stored as x0, x1, y0, y1, z0, z1, whereas the call takes the low corner first and then the
    // high one.
    int box[6];         // the clamped clip box
    int slice_rect[4];  // x0, x1, y0, y1 of the slices inside z0..z1
  };
  const clip_case cases[] = {
      {0, 0, 2, 8, 8, 4, {0, 8, 0, 8, 2, 4}, {0, 8, 0, 8}},
      {-5, -5, -5, 50, 50, 50, {0, 8, 0, 8, 0, 8}, {0, 8, 0, 8}},
      {2, 3, 1, 5, 6, 2, {2, 5, 3, 6, 1, 2}, {2, 5, 3, 6}},
      {0, 0, 6, 8, 8, 3, {0, 8, 0, 8, 6, 3}, {0, 0, 0, 0}},  // empty z range
  };
  vorn_voxmap* v = vorn_create_voxmap(8, 8, 8);
  for (const clip_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z0) + ".." + std::to_string(c.z1));
    vorn_set_voxmap_clip(v, c.x0, c.y0, c.z0, c.x1, c.y1, c.z1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(v->clip[i], c.box[i]) << i;
    for (int z = 0; z < 8; z++) {
      vorn_bitmap* s = v->slices[z];
      // Slices outside the z range get an empty rectangle, so drawing into them as plain bitmaps
      // is clipped away as well. With z 6 to 3 no slice is inside and all eight are empty.
      bool in = z >= c.z0 && z < c.z1;
      EXPECT_EQ(s->clip_x0, in ? c.slice_rect[0] : 0) << z;
      EXPECT_EQ(s->clip_x1, in ? c.slice_rect[1] : 0) << z;
      EXPECT_EQ(s->clip_y0, in ? c.slice_rect[2] : 0) << z;
      EXPECT_EQ(s->clip_y1, in ? c.slice_rect[3] : 0) << z;
    }
  }
  vorn_reset_voxmap_clip(v);
  EXPECT_EQ(v->clip[5], 8);
  EXPECT_EQ(v->slices[7]->clip_x1, 8);
  EXPECT_EQ(v->slices[0]->clip_y1, 8);
  vorn_destroy_voxmap(v);
}

TEST(Voxmap, BoxFillSlices) {
  struct fill_case {
    const char* what;
    int clip[6];  // x0, y0, z0, x1, y1, z1 as given to the clip call
    int box[6];   // the fill corners
    int cells;    // voxels written
    int lowest_z, highest_z;
  };
  // Fill corners are inclusive and may come in either order: 3, 3, 5 to 1, 2, 4 covers 3 * 2 * 2 =
  // 12 voxels. The clip's ends are exclusive, so x from 2 to 4 leaves two voxels of a row of
  // eight.
  const fill_case cases[] = {
      {"whole map under a z clip", {0, 0, 2, 8, 8, 4}, {0, 0, 0, 7, 7, 7}, 2 * 64, 2, 3},
      {"corners in either order", {0, 0, 0, 8, 8, 8}, {3, 3, 5, 1, 2, 4}, 3 * 2 * 2, 4, 5},
      {"inclusive corners of one cell", {0, 0, 0, 8, 8, 8}, {6, 6, 6, 6, 6, 6}, 1, 6, 6},
      {"far outside in x and z", {0, 0, 0, 8, 8, 8}, {-100, 0, -100, 100, 0, 100}, 8 * 8, 0, 7},
      {"x clip narrows every slice", {2, 0, 0, 4, 8, 8}, {0, 0, 1, 7, 0, 1}, 2, 1, 1},
      {"box beyond the clip", {0, 0, 0, 8, 8, 3}, {0, 0, 5, 7, 7, 7}, 0, -1, -1},
  };
  for (const fill_case& c : cases) {
    SCOPED_TRACE(c.what);
    vorn_voxmap* v = vorn_create_voxmap(8, 8, 8);
    vorn_set_voxmap_clip(v, c.clip[0], c.clip[1], c.clip[2], c.clip[3], c.clip[4], c.clip[5]);
    vorn_boxfill(v, c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5], 7);
    std::set<cell> s = written(v);
    EXPECT_EQ((int)s.size(), c.cells);
    // The last case writes nothing, and s.begin() could not be read then.
    if (!s.empty()) {
      int lo = 99, hi = -1;
      for (auto [x, y, z] : s) lo = std::min(lo, z), hi = std::max(hi, z);
      EXPECT_EQ(lo, c.lowest_z);
      EXPECT_EQ(hi, c.highest_z);
      // A filled box has the same x and y in each of its slices, so the position of any written
      // cell must also be filled in the lowest slice.
      EXPECT_EQ(vorn_getvoxel(v, std::get<0>(*s.begin()), std::get<1>(*s.begin()), lo), 7);
    }
    vorn_destroy_voxmap(v);
  }
  vorn_boxfill(nullptr, 0, 0, 0, 1, 1, 1, 1);
}

TEST(Voxmap, Line3dStopsBeforeItsEndPoint) {
  struct line_case {
    int from[3], to[3];
    std::set<cell> cells;
  };
  // The longest axis sets the number of steps and the others are floored. From the origin to 0, 4,
  // 2 there are four steps with z at 0, 0.5, 1 and 1.5, which gives 0, 0, 1, 1.
  const line_case cases[] = {
      {{0, 0, 0}, {3, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {{3, 0, 0}, {0, 0, 0}, {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
      {{2, 2, 2}, {2, 2, 2}, {{2, 2, 2}}},  // equal end points: that one voxel
      {{0, 0, 0}, {2, 2, 2}, {{0, 0, 0}, {1, 1, 1}}},
      {{0, 0, 0}, {0, 4, 2}, {{0, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 3, 1}}},
      // starts outside the map: only the cells inside are written
      {{-2, 1, 1}, {3, 1, 1}, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}}},
      // going down from 0 the cells floor below 0 at once
      {{0, 0, 0}, {0, -3, 0}, {{0, 0, 0}}},
  };
  for (const line_case& c : cases) {
    vorn_voxmap* v = vorn_create_voxmap(8, 8, 8);
    vorn_line3d(v, c.from[0], c.from[1], c.from[2], c.to[0], c.to[1], c.to[2], 3);
    // Comparing whole sets catches extra voxels as well as missing ones.
    EXPECT_EQ(written(v), c.cells) << c.from[0] << "," << c.from[1] << "," << c.from[2] << " to " << c.to[0]
                                   << "," << c.to[1] << "," << c.to[2];
    vorn_destroy_voxmap(v);
  }
}

TEST(Voxmap, FarReachingLinesWriteOnlyTheCellsInTheClipBox) {
  vorn_voxmap* v = vorn_create_voxmap(8, 8, 8);
  // a line across the whole int range returns at once and crosses the map's x axis
  vorn_line3d(v, INT_MIN, 3, 3, INT_MAX, 3, 3, 1);
  std::set<cell> s = written(v);
  // The distance from INT_MIN to INT_MAX does not fit in an int, so the line must be cut to the
  // map without counting its steps in one.
  EXPECT_EQ((int)s.size(), 8);
  for (auto [x, y, z] : s) EXPECT_TRUE(y == 3 && z == 3);
  vorn_clear_voxmap(v);
  vorn_set_voxmap_clip(v, 2, 2, 2, 5, 5, 5);
  vorn_line3d(v, -1000000, -1000000, -1000000, 1000000, 1000000, 1000000, 1);
  // The diagonal passes through cells with three equal coordinates, and the exclusive clip end of
  // 5 leaves 2, 3 and 4.
  EXPECT_EQ(written(v), (std::set<cell>{{2, 2, 2}, {3, 3, 3}, {4, 4, 4}}));
  vorn_clear_voxmap(v);
  vorn_line3d(v, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, 1);
  // The same cells in the opposite direction, now with the extreme coordinates on all three axes.
  EXPECT_EQ(written(v), (std::set<cell>{{2, 2, 2}, {3, 3, 3}, {4, 4, 4}}));
  vorn_destroy_voxmap(v);
}

TEST(Voxmap, WireBox) {
  vorn_voxmap* v = vorn_create_voxmap(8, 8, 8);
  vorn_box(v, 1, 1, 1, 4, 4, 4, 2);
  std::set<cell> s = written(v);
  // twelve edges of three cells each (every edge stops before its end), corners shared
  for (auto [x, y, z] : s) {
    // Counts the axes on which the voxel lies at an end of the box. An edge has at least two such
    // axes and a corner three; a voxel with one would be inside a face, which a wire box leaves
    // empty.
    int on_face = (x == 1 || x == 4) + (y == 1 || y == 4) + (z == 1 || z == 4);
    EXPECT_GE(on_face, 2) << x << y << z;
  }
  EXPECT_TRUE(s.count({1, 1, 1}) && s.count({4, 4, 4}) && s.count({4, 1, 1}) && s.count({1, 4, 4}));
  EXPECT_FALSE(s.count({2, 2, 2}));
  // Eight shared corners and two inner voxels on each of the twelve edges: 32.
  EXPECT_EQ((int)s.size(), 8 + 12 * 2);
  vorn_box(nullptr, 0, 0, 0, 1, 1, 1, 1);
  vorn_destroy_voxmap(v);
}

TEST(Voxmap, DrawAndBlitOneMapIntoAnother) {
  vorn_voxmap* src = vorn_create_voxmap(2, 2, 3);
  for (int z = 0; z < 3; z++) vorn_putvoxel(src, 0, 0, z, (uint8_t)(10 + z));  // (1, *, z) stay 0
  struct draw_case {
    const char* what;
    bool blit;
    int at[3];
    int clip_z0, clip_z1;
    int slices_touched;
  };
  // The source is three slices deep. Placed at z = 5 it covers 5, 6 and 7, and a clip ending at 6
  // leaves one; placed at -2 it covers -2, -1 and 0, and only its last slice lands in the map.
  const draw_case cases[] = {
      {"inside", false, {1, 1, 1}, 0, 8, 3},
      {"under a z clip", false, {1, 1, 1}, 2, 3, 1},
      {"partly before the map", false, {1, 1, -2}, 0, 8, 1},
      {"wholly before the clip box", false, {1, 1, -3}, 0, 8, 0},
      {"at the clip box's end", false, {1, 1, 8}, 0, 8, 0},
      {"blit", true, {1, 1, 1}, 0, 8, 3},
      {"blit under a z clip", true, {1, 1, 5}, 0, 6, 1},
  };
  for (const draw_case& c : cases) {
    SCOPED_TRACE(c.what);
    vorn_voxmap* dst = vorn_create_voxmap(8, 8, 8);
    // A background of 1 tells an untouched voxel from a 0 copied out of the source.
    for (int i = 0; i < 8 * 8 * 8; i++) dst->data[i] = 1;
    vorn_set_voxmap_clip(dst, 0, 0, c.clip_z0, 8, 8, c.clip_z1);
    if (c.blit)
      vorn_blit_voxmap(src, dst, c.at[0], c.at[1], c.at[2]);
    else
      vorn_draw_voxmap(src, dst, c.at[0], c.at[1], c.at[2]);
    int touched = 0;
    for (int z = 0; z < 8; z++) {
      // The source slice that falls on z. For a map placed at -2, z = 0 shows slice 2 and so the
      // value 12.
      int i = z - c.at[2];
      bool drawn = vorn_getvoxel(dst, c.at[0], c.at[1], z) != 1;
      touched += drawn;
      if (drawn) {
        EXPECT_EQ(vorn_getvoxel(dst, c.at[0], c.at[1], z), 10 + i);
        // voxel 0 of the source: see-through for a draw, copied by a blit
        EXPECT_EQ(vorn_getvoxel(dst, c.at[0] + 1, c.at[1], z), c.blit ? 0 : 1);
      }
      EXPECT_EQ(vorn_getvoxel(dst, c.at[0] + 2, c.at[1], z), 1);  // beyond the source's width
    }
    EXPECT_EQ(touched, c.slices_touched);
    vorn_destroy_voxmap(dst);
  }
  vorn_draw_voxmap(src, nullptr, 0, 0, 0);
  vorn_blit_voxmap(nullptr, src, 0, 0, 0);
  vorn_destroy_voxmap(src);
}

TEST(Voxmap, MatrixDrawDrawsNothing) {
  vorn_voxmap* v = vorn_create_voxmap(2, 2, 2);
  vorn_putvoxel(v, 0, 0, 0, 5);
  vorn_bitmap* b = vorn_create_bitmap(4, 4, 8);
  vorn_matrix m;
  vorn_get_identity_matrix(&m);
  vorn_draw_voxmap_matrix(v, b, &m);
  // Even with a set voxel and the identity matrix the bitmap keeps its zeros; the test pins down
  // that this call leaves the target alone.
  for (int i = 0; i < 16; i++) EXPECT_EQ(b->data[i], 0);
  vorn_draw_voxmap_matrix(nullptr, b, &m);
  vorn_destroy_bitmap(b);
  vorn_destroy_voxmap(v);
}

TEST(Voxmap, DestroyLowersTheLiveCount) {
  int live = vorn_items_created;
  vorn_voxmap* v = vorn_create_voxmap(3, 3, 3);
  // The map counts as one item, although it also has a bitmap for each of its slices.
  EXPECT_EQ(vorn_items_created, live + 1);
  vorn_destroy_voxmap(v);
  EXPECT_EQ(vorn_items_created, live);
}

}  // namespace
