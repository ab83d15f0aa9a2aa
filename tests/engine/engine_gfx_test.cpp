// Bitmaps, palettes, clipping, copies and depth conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/gfx.h"
#include "engine/vorn.h"

namespace {

// Points the global vorn_palette at a known ramp, for tests of calls that use it without being
// handed a palette. Entry i is (i, 255 - i, i / 2), so entry 200 is (200, 55, 100) and entry 0 is
// green, not black.
struct palette_fixture : ::testing::Test {
  uint8_t *saved = nullptr;
  uint8_t *pal = nullptr;
  void SetUp() override {
    saved = vorn_palette;
    pal = vorn_create_palette();
    for (int i = 0; i < 256; i++) {
      pal[i * 3] = static_cast<uint8_t>(i);
      pal[i * 3 + 1] = static_cast<uint8_t>(255 - i);
      pal[i * 3 + 2] = static_cast<uint8_t>(i / 2);
    }
    vorn_palette = pal;
  }
  void TearDown() override {
    // The global goes back first, so it never points at the destroyed palette.
    vorn_palette = saved;
    vorn_destroy_palette(pal);
  }
};

TEST(EngineGfx, CreateRefusesBadSizesAndDepths) {
  // vorn_items_created goes up with each creation and down with each destruction, so an unchanged
  // count shows that a refused bitmap left nothing allocated. The last size would need 16384 *
  // 16384 * 4 = 2^30 bytes of pixels.
  int before = vorn_items_created;
  const int bad[][3] = {{0, 10, 8},  {10, -1, 8},    {10, 10, 16},      {10, 10, 24},
                        {10, 10, 0}, {100000, 1, 8}, {16384, 16384, 32}};
  for (const auto &b : bad) EXPECT_EQ(vorn_create_bitmap(b[0], b[1], b[2]), nullptr) << b[0];
  EXPECT_EQ(vorn_items_created, before);
  // Destroying null must not lower the count either, or later leak checks would be off by one.
  EXPECT_EQ(vorn_destroy_bitmap(nullptr), 0);
  EXPECT_EQ(vorn_items_created, before);
  vorn_destroy_palette(nullptr);
  EXPECT_EQ(vorn_items_created, before);
}

TEST(EngineGfx, NewBitmapIsClearWithFullClip) {
  int before = vorn_items_created;
  for (int depth : {8, 32}) {
    vorn_bitmap *b = vorn_create_bitmap(7, 5, depth);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vorn_items_created, before + 1);
    EXPECT_EQ(b->clip_x0, 0);
    // The clip's upper bounds are exclusive: a width of 7 gives clip_x1 = 7, with column 6 the
    // last one drawn.
    EXPECT_EQ(b->clip_x1, 7);
    EXPECT_EQ(b->clip_y0, 0);
    EXPECT_EQ(b->clip_y1, 5);
    EXPECT_EQ(b->attr, 0u);
    // The row table starts right behind the header, in the same block.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(b->rows), reinterpret_cast<uint8_t *>(b + 1));
    for (int y = 0; y < 5; y++) {
      // Rows are packed without padding: at 32 bits row 2 starts at 2 * 7 * 32 / 8 = byte 56, at 8
      // bits at byte 14.
      EXPECT_EQ(b->rows[y], b->data + y * 7 * depth / 8);
      for (int x = 0; x < 7; x++) EXPECT_EQ(vorn_getpixel(b, x, y), 0u);
    }
    vorn_putpixel(b, 3, 3, 0xffffffff);
    vorn_clear_bitmap(b);
    EXPECT_EQ(vorn_getpixel(b, 3, 3), 0u);
    vorn_destroy_bitmap(b);
    EXPECT_EQ(vorn_items_created, before);
  }
  uint8_t *p = vorn_create_palette();
  EXPECT_EQ(vorn_items_created, before + 1);
  for (int i = 0; i < 768; i++) ASSERT_EQ(p[i], 0);
  vorn_destroy_palette(p);
  EXPECT_EQ(vorn_items_created, before);
}

TEST(EngineGfx, SetSaveRestoreClip) {
  vorn_bitmap *a = vorn_create_bitmap(128, 128, 8);
  vorn_bitmap *b = vorn_create_bitmap(64, 64, 8);
  // Bounds beyond the bitmap are pulled in to it: -5 becomes 0 and 1000 becomes 128.
  vorn_set_clip(a, -5, -5, 1000, 1000);
  EXPECT_EQ(a->clip_x0, 0);
  EXPECT_EQ(a->clip_x1, 128);
  EXPECT_EQ(a->clip_y0, 0);
  EXPECT_EQ(a->clip_y1, 128);
  vorn_set_clip(b, 1, 2, 30, 40);
  vorn_save_clip(a);
  vorn_save_clip(b);  // one slot: overwrites
  // The slot is shared by all bitmaps, so a gets the rectangle saved from b. A save and restore
  // pair therefore cannot be nested inside another.
  vorn_restore_clip(a);
  EXPECT_EQ(a->clip_x0, 1);
  EXPECT_EQ(a->clip_y0, 2);
  EXPECT_EQ(a->clip_x1, 30);
  EXPECT_EQ(a->clip_y1, 40);

  vorn_set_clip(a, 10, 10, 5, 5);  // empty: nothing is drawn
  vorn_rectfill(a, 0, 0, 127, 127, 9);
  vorn_putpixel(a, 7, 7, 9);
  vorn_line(a, 0, 0, 127, 100, 9);
  // The full clip is back before the pixels are read, so the zeros do not depend on how a read
  // treats the clip.
  vorn_reset_clip(a);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) ASSERT_EQ(vorn_getpixel(a, x, y), 0u);
  vorn_destroy_bitmap(a);
  vorn_destroy_bitmap(b);
}

// One call of vorn_clip: the six values passed in, then the six expected back, since the routine
// changes them in place.
struct clip_case {
  int sx, sy, dx, dy, w, h;        // in
  int osx, osy, odx, ody, ow, oh;  // out
};

TEST(EngineGfx, ClipRoutine) {
  vorn_bitmap *src = vorn_create_bitmap(16, 16, 8);
  vorn_bitmap *dst = vorn_create_bitmap(32, 32, 8);
  // The destination clip covers 4 to 27 in both directions. A start at or past a right or bottom
  // edge is rejected by h = 0 alone, with the other values left as they came. A start before an
  // edge moves source and destination together: sx = -3 adds 3 to dx and takes 3 off w. For dx =
  // -100 the shift is 104, so w ends at 8 - 104 = -96 with h still 8; a caller must therefore test
  // both sizes. In the last case dx stops at INT32_MAX instead of wrapping.
  vorn_set_clip(dst, 4, 4, 28, 28);
  const clip_case cases[] = {
      {16, 0, 0, 0, 4, 4, /*rejected*/ 16, 0, 0, 0, 4, 0},
      {0, 16, 0, 0, 4, 4, 0, 16, 0, 0, 4, 0},
      {0, 0, 28, 5, 4, 4, 0, 0, 28, 5, 4, 0},
      {0, 0, 5, 28, 4, 4, 0, 0, 5, 28, 4, 0},
      {-3, 0, 10, 10, 8, 8, 0, 0, 13, 10, 5, 8},
      {0, -2, 10, 10, 8, 8, 0, 0, 10, 12, 8, 6},
      {12, 12, 10, 10, 8, 8, 12, 12, 10, 10, 4, 4},
      {0, 0, 0, 0, 8, 8, 4, 4, 4, 4, 4, 4},
      {0, 0, 24, 24, 8, 8, 0, 0, 24, 24, 4, 4},
      {0, 0, -100, 10, 8, 8, 104, 0, 4, 10, -96, 8},                        // survives with w < 1
      {-2147483647, 0, 10, 10, 8, 8, 0, 0, INT32_MAX, 10, -2147483639, 8},  // no wrap
  };
  for (const auto &c : cases) {
    // The routine writes through pointers, so each case works on copies and keeps its inputs for
    // the failure text.
    int sx = c.sx, sy = c.sy, dx = c.dx, dy = c.dy, w = c.w, h = c.h;
    vorn_clip(src, dst, &sx, &sy, &dx, &dy, &w, &h);
    EXPECT_EQ(sx, c.osx) << c.sx << "," << c.dx;
    EXPECT_EQ(sy, c.osy);
    EXPECT_EQ(dx, c.odx) << c.sx << "," << c.dx;
    EXPECT_EQ(dy, c.ody);
    EXPECT_EQ(w, c.ow) << c.sx << "," << c.dx;
    EXPECT_EQ(h, c.oh);
  }
  vorn_destroy_bitmap(src);
  vorn_destroy_bitmap(dst);
}

TEST(EngineGfx, BlitCopiesClippedRectangle) {
  vorn_bitmap *src = vorn_create_bitmap(8, 8, 8);
  vorn_bitmap *dst = vorn_create_bitmap(32, 32, 8);
  // The + 1 keeps every source pixel non-zero, so a 0 in the destination means that nothing was
  // copied there. The largest value, 78, fits 8 bits.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) vorn_putpixel(src, x, y, 10 * y + x + 1);
  // Three of the eight columns lie left of the source, so five remain and land at x = 13 to 17;
  // source pixel (0, 0) goes to (13, 10).
  vorn_blit(src, dst, -3, 0, 10, 10, 8, 8);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      uint32_t want = 0;
      if (x >= 13 && x <= 17 && y >= 10 && y <= 17) want = 10 * (y - 10) + (x - 13) + 1;
      ASSERT_EQ(vorn_getpixel(dst, x, y), want) << x << "," << y;
    }
  // opaque: index 0 is copied too
  vorn_bitmap *zero = vorn_create_bitmap(2, 2, 8);
  // This pixel held 1 from the first copy, so reading 0 proves that it was overwritten.
  vorn_blit(zero, dst, 0, 0, 13, 10, 2, 2);
  EXPECT_EQ(vorn_getpixel(dst, 13, 10), 0u);
  vorn_destroy_bitmap(zero);
  vorn_destroy_bitmap(src);
  vorn_destroy_bitmap(dst);
}

TEST_F(palette_fixture, BlitBetweenDepths) {
  vorn_bitmap *b8 = vorn_create_bitmap(4, 4, 8);
  vorn_bitmap *b32 = vorn_create_bitmap(4, 4, 32);
  vorn_putpixel(b8, 1, 1, 200);
  vorn_blit(b8, b32, 0, 0, 0, 0, 4, 4);
  // The blit takes its colours from the global palette: entry 200 gives red 200, green 55, blue
  // 100, with full alpha.
  EXPECT_EQ(vorn_getpixel(b32, 1, 1), 0xff000000u | (200u << 16) | (55u << 8) | 100u);
  EXPECT_EQ(vorn_getpixel(b32, 0, 0), 0xff000000u | (0u << 16) | (255u << 8) | 0u);  // opaque 0
  // 32 to 8 bits copies nothing
  vorn_putpixel(b32, 2, 2, 0xff123456);
  vorn_blit(b32, b8, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(vorn_getpixel(b8, 2, 2), 0u);
  EXPECT_EQ(vorn_getpixel(b8, 1, 1), 200u);
  // a copy from the screen record does nothing
  vorn_blit(vorn_screen, b8, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(vorn_getpixel(b8, 1, 1), 200u);
  vorn_destroy_bitmap(b8);
  vorn_destroy_bitmap(b32);
}

TEST_F(palette_fixture, ConvertBetweenDepths) {
  vorn_bitmap *b8 = vorn_create_bitmap(3, 2, 8);
  vorn_bitmap *b32 = vorn_create_bitmap(3, 2, 32);
  vorn_putpixel(b8, 1, 0, 7);
  vorn_putpixel(b8, 2, 1, 255);
  vorn_convert_bitmap(b8, b32, pal);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      uint32_t p = vorn_getpixel(b8, x, y);
      // Unlike the blit, the conversion gives index 0 an alpha of 0, though its palette colour is
      // still written.
      uint32_t want = (p ? 0xff000000u : 0u) | (pal[p * 3] << 16) | (pal[p * 3 + 1] << 8) | pal[p * 3 + 2];
      EXPECT_EQ(vorn_getpixel(b32, x, y), want) << x << "," << y;
    }
  // and back through a palette with the two colours far apart
  uint8_t sparse[768] = {};
  // The ramp itself would not bring index 7 back: its colour (7, 248, 3) is only 49 + 49 + 9 = 107
  // from entry 0, which is close enough to be taken first. Here the other entries are black and
  // far away.
  sparse[7 * 3] = pal[7 * 3], sparse[7 * 3 + 1] = pal[7 * 3 + 1], sparse[7 * 3 + 2] = pal[7 * 3 + 2];
  sparse[255 * 3] = pal[255 * 3], sparse[255 * 3 + 1] = pal[255 * 3 + 1],
               sparse[255 * 3 + 2] = pal[255 * 3 + 2];
  vorn_bitmap *back = vorn_create_bitmap(3, 2, 8);
  // A value that is neither expected result shows that the conversion writes this pixel.
  vorn_putpixel(back, 0, 0, 99);
  vorn_convert_bitmap(b32, back, sparse);
  EXPECT_EQ(vorn_getpixel(back, 1, 0), 7u);
  EXPECT_EQ(vorn_getpixel(back, 2, 1), 255u);
  EXPECT_EQ(vorn_getpixel(back, 0, 0), 7u);  // alpha ignored: (0, 255, 0) is near entry 7
  // different sizes: nothing
  vorn_bitmap *other = vorn_create_bitmap(4, 2, 32);
  // Source pixel (1, 0) holds 7, so a partial copy would show up as a non-zero value.
  vorn_convert_bitmap(b8, other, pal);
  EXPECT_EQ(vorn_getpixel(other, 1, 0), 0u);
  vorn_destroy_bitmap(other);
  vorn_destroy_bitmap(back);
  vorn_destroy_bitmap(b8);
  vorn_destroy_bitmap(b32);
}

// The conversion to 8 bits walks the palette in index order and takes the first entry whose
// squared distance is below 192, even when a later one is exact. Red 14 is 14^2 = 196 from the
// black entries, just too far, and 11^2 + 4^2 + 5^2 = 162 from entry 5, so it becomes 5.
TEST(EngineGfx, ColourMatchTakesFirstBelow192) {
  uint8_t pal[768] = {};
  pal[5 * 3] = 3;
  pal[5 * 3 + 1] = 4;
  pal[5 * 3 + 2] = 5;
  pal[6 * 3] = 100;
  pal[7 * 3] = 100;  // tie with 6: the lower index wins
  vorn_bitmap *b32 = vorn_create_bitmap(4, 1, 32);
  vorn_bitmap *b8 = vorn_create_bitmap(4, 1, 8);
  vorn_putpixel(b32, 0, 0, 0xff030405);  // distance 50 to entry 0 beats the exact entry 5
  vorn_putpixel(b32, 1, 0, 0xff5a0000);  // 90: nearest is 6 (d 100), 7 equal
  vorn_putpixel(b32, 2, 0, 0x000d0000);  // 13^2 = 169 < 192: entry 0; alpha ignored
  vorn_putpixel(b32, 3, 0, 0xff0e0000);  // 196 from entry 0, 162 from entry 5: nearest
  vorn_convert_bitmap(b32, b8, pal);
  EXPECT_EQ(vorn_getpixel(b8, 0, 0), 0u);
  EXPECT_EQ(vorn_getpixel(b8, 1, 0), 6u);
  EXPECT_EQ(vorn_getpixel(b8, 2, 0), 0u);
  EXPECT_EQ(vorn_getpixel(b8, 3, 0), 5u);
  // outside the source clip reads black, outside the destination clip is left alone
  vorn_set_clip(b32, 0, 0, 1, 1);
  // This clip covers x = 0 to 2, so pixel 3 must keep the 5 from the first conversion.
  vorn_set_clip(b8, 0, 0, 3, 1);
  vorn_putpixel(b8, 1, 0, 0);
  vorn_reset_clip(b32);
  vorn_set_clip(b32, 0, 0, 1, 1);
  vorn_convert_bitmap(b32, b8, pal);
  vorn_reset_clip(b8);
  EXPECT_EQ(vorn_getpixel(b8, 1, 0), 0u);  // black -> 0
  EXPECT_EQ(vorn_getpixel(b8, 3, 0), 5u);  // untouched

  // The conversion above turned this same colour into 0, so the two searches cannot replace each
  // other.
  EXPECT_EQ(vorn_find_colour(3, 4, 5, pal), 5);  // exact beats nearer-than-192
  EXPECT_EQ(vorn_find_colour(90, 0, 0, pal), 6);
  EXPECT_EQ(vorn_find_colour(1, 1, 1, pal), 0);
  vorn_destroy_bitmap(b32);
  vorn_destroy_bitmap(b8);
}

TEST_F(palette_fixture, FadeMixesPalettes) {
  uint8_t a[768], b[768];
  std::memset(a, 200, sizeof a);
  std::memset(b, 100, sizeof b);
  // The result goes into the global palette, here pal. The third argument is the share of b in
  // 256ths: 200 * 128 / 256 + 100 * 128 / 256 = 150.
  vorn_fade_palette_moment(a, b, 128);
  EXPECT_EQ(pal[0], 150);
  vorn_fade_palette_moment(a, b, -10);
  EXPECT_EQ(pal[767], 200);
  // The share is limited to 0 to 256, not 255: at 255 the result would be 0 + 99, never quite b.
  vorn_fade_palette_moment(a, b, 999);
  EXPECT_EQ(pal[10], 100);
  b[0] = 255;
  vorn_fade_palette_moment(a, b, 1);  // each product shifted on its own
  // 51000 / 256 gives 199 and 255 / 256 gives 0, so 199 is expected; adding before dividing would
  // give 200.
  EXPECT_EQ(pal[0], (200 * 255) / 256 + (255 * 1) / 256);
}

TEST(EngineGfx, ScreenRecordIsNeverDrawnThrough) {
  // A real size and a full clip put the coordinates below inside the screen, so clipping is not
  // what stops the drawing.
  vorn_screen_actual.width = 128;
  vorn_screen_actual.height = 128;
  vorn_screen_actual.depth = 8;
  vorn_reset_clip(vorn_screen);
  vorn_putpixel(vorn_screen, 1, 1, 5);
  vorn_hline(vorn_screen, 0, 10, 1, 5);
  vorn_rectfill(vorn_screen, 0, 0, 10, 10, 5);
  vorn_line(vorn_screen, 0, 0, 10, 7, 5);
  vorn_clear_bitmap(vorn_screen);
  EXPECT_EQ(vorn_getpixel(vorn_screen, 1, 1), 0u);
  EXPECT_EQ(vorn_destroy_bitmap(vorn_screen), 0);
}

}  // namespace
