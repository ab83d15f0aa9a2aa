// Drawing primitives: pixels, spans, rectangles, lines, sprites and stretched copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/gfx.h"

namespace {

using point_set = std::set<std::pair<int, int>>;

// Collects the coordinates of every pixel that is not 0. Reads outside the clip return 0, so the
// clip is opened to the whole bitmap first and put back afterwards; without that, a stray pixel
// outside the clip would go unseen.
point_set lit(vorn_bitmap *b) {
  point_set s;
  int x0 = b->clip_x0, x1 = b->clip_x1, y0 = b->clip_y0, y1 = b->clip_y1;
  vorn_reset_clip(b);
  for (int y = 0; y < b->height; y++) {
    for (int x = 0; x < b->width; x++) {
      if (vorn_getpixel(b, x, y)) s.insert({x, y});
    }
  }
  b->clip_x0 = x0, b->clip_x1 = x1, b->clip_y0 = y0, b->clip_y1 = y1;
  return s;
}

struct bitmap_fixture : ::testing::Test {
  vorn_bitmap *b = nullptr;
  void SetUp() override { b = vorn_create_bitmap(16, 16, 8); }
  void TearDown() override { vorn_destroy_bitmap(b); }
};

TEST_F(bitmap_fixture, PixelsAtClipEdges) {
  // The low edges belong to the clip and the high edges do not: x runs from 2 to 9 and y from 3 to
  // 11. That is why 9,11 is drawn while x 10 and y 12 are not.
  vorn_set_clip(b, 2, 3, 10, 12);
  const struct {
    int x, y;
    bool drawn;
  } cases[] = {{2, 3, true},   {9, 11, true},   {1, 3, false},   {2, 2, false},        {10, 5, false},
               {5, 12, false}, {-1, -1, false}, {16, 16, false}, {INT32_MIN, 5, false}};
  for (const auto &c : cases) {
    // An 8-bit bitmap keeps the low byte of the colour, so 0x1234 reads back as 0x34.
    vorn_putpixel(b, c.x, c.y, 0x1234);
    vorn_reset_clip(b);
    // Points outside the bitmap have no pixel to compare; for them it is enough that the call
    // returns.
    bool in_bitmap = c.x >= 0 && c.x < 16 && c.y >= 0 && c.y < 16;
    if (in_bitmap) { EXPECT_EQ(vorn_getpixel(b, c.x, c.y), c.drawn ? 0x34u : 0u) << c.x << "," << c.y; }
    vorn_set_clip(b, 2, 3, 10, 12);
  }
  // reads outside the clip give 0 even where the block holds a pixel
  EXPECT_EQ(b->rows[3][2], 0x34);
  // Moves the left edge past x 2, so the pixel at 2,3 is still stored but can no longer be read.
  vorn_set_clip(b, 3, 3, 10, 12);
  EXPECT_EQ(vorn_getpixel(b, 2, 3), 0u);
  EXPECT_EQ(vorn_getpixel(nullptr, 2, 3), 0u);
  vorn_put_pixel(nullptr, 1, 1, 1);  // no crash
}

TEST(EngineDraw, PixelsOn32Bit) {
  vorn_bitmap *b = vorn_create_bitmap(4, 4, 32);
  vorn_putpixel(b, 1, 2, 0x80abcdef);
  EXPECT_EQ(vorn_getpixel(b, 1, 2), 0x80abcdefu);
  vorn_destroy_bitmap(b);
}

TEST_F(bitmap_fixture, SpansAndRectangles) {
  // The ends may come in either order and both are drawn, so x 2 to 10 makes nine pixels.
  vorn_hline(b, 10, 2, 5, 3);
  point_set want;
  for (int x = 2; x <= 10; x++) want.insert({x, 5});
  EXPECT_EQ(lit(b), want);

  vorn_clear_bitmap(b);
  // With the right edge at 8 the last column drawn is 7.
  b->clip_x1 = 8;
  vorn_hline(b, 10, 2, 5, 3);
  want.clear();
  for (int x = 2; x <= 7; x++) want.insert({x, 5});
  EXPECT_EQ(lit(b), want);
  vorn_reset_clip(b);

  vorn_clear_bitmap(b);
  vorn_rect(b, 5, 5, 5, 5, 1);
  EXPECT_EQ(lit(b), (point_set{{5, 5}}));

  vorn_clear_bitmap(b);
  vorn_rect(b, 6, 4, 2, 1, 1);  // corners in any order
  want.clear();
  // The corners are inserted twice, which the set merges.
  for (int x = 2; x <= 6; x++) want.insert({x, 1}), want.insert({x, 4});
  for (int y = 1; y <= 4; y++) want.insert({2, y}), want.insert({6, y});
  EXPECT_EQ(lit(b), want);

  vorn_clear_bitmap(b);
  vorn_set_clip(b, 0, 0, 4, 4);
  // Corners -10,2 and 6,6 cut by the clip leave x 0 to 3 and y 2 to 3, eight pixels.
  vorn_rectfill(b, 6, 6, -10, 2, 1);
  want.clear();
  for (int y = 2; y <= 3; y++)
    for (int x = 0; x <= 3; x++) want.insert({x, y});
  EXPECT_EQ(lit(b), want);

  vorn_clear_bitmap(b);
  vorn_reset_clip(b);
  vorn_vline(b, 3, 9, 7, 2);
  EXPECT_EQ(lit(b), (point_set{{3, 7}, {3, 8}, {3, 9}}));

  vorn_clear_bitmap(b);
  // The last three arguments are the dark, fill and light colours, in that order. The two light
  // edges are the top and the right.
  vorn_rect_lit(b, 1, 1, 4, 4, 1, 2, 3);
  EXPECT_EQ(vorn_getpixel(b, 2, 2), 2u);  // fill
  EXPECT_EQ(vorn_getpixel(b, 2, 1), 3u);  // top: light
  EXPECT_EQ(vorn_getpixel(b, 4, 4), 3u);  // right column: light
  EXPECT_EQ(vorn_getpixel(b, 1, 4), 1u);  // bottom: dark
  EXPECT_EQ(vorn_getpixel(b, 1, 1), 2u);  // top-left corner keeps the fill
}

TEST_F(bitmap_fixture, LineExamples) {
  // The ideal heights at x 0 to 3 are 0, 0.33, 0.67 and 1, which round to 0, 0, 1 and 1.
  vorn_line(b, 0, 0, 3, 1, 1);
  EXPECT_EQ(lit(b), (point_set{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
  vorn_clear_bitmap(b);
  vorn_line(b, 3, 1, 0, 0, 1);  // the same pixels backwards
  EXPECT_EQ(lit(b), (point_set{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));

  vorn_bitmap *c = vorn_create_bitmap(8, 8, 8);
  vorn_line(c, 2, 2, 5, 5, 7);
  EXPECT_EQ(lit(c), (point_set{{2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  vorn_line(c, 5, 2, 2, 5, 7);
  // The two diagonals cross between pixels and share none, so 4 + 4 = 8 remain.
  EXPECT_EQ(lit(c).size(), 8u);
  EXPECT_EQ(vorn_getpixel(c, 5, 2), 7u);
  EXPECT_EQ(vorn_getpixel(c, 2, 5), 7u);
  vorn_destroy_bitmap(c);
}

// Lines from the centre into every octant: both ends drawn, one pixel per step of
// the major axis, each within half a pixel of the ideal line.
TEST_F(bitmap_fixture, LinesInAllOctants) {
  // Offsets from the centre: one end in each octant, then the four axis directions and the four
  // exact diagonals, where the choice of major axis changes.
  const int ends[][2] = {{7, 2}, {2, 7}, {-2, 7}, {-7, 2}, {-7, -2}, {-2, -7}, {2, -7},  {7, -2},
                         {7, 0}, {0, 7}, {-7, 0}, {0, -7}, {5, 5},   {-5, 5},  {-5, -5}, {5, -5}};
  for (const auto &e : ends) {
    vorn_clear_bitmap(b);
    int x0 = 8, y0 = 8, x1 = 8 + e[0], y1 = 8 + e[1];
    vorn_line(b, x0, y0, x1, y1, 1);
    point_set s = lit(b);
    // The longer side sets the number of steps, and both ends are drawn: 7,2 gives 7 + 1 = 8
    // pixels.
    int n = std::max(std::abs(e[0]), std::abs(e[1]));
    EXPECT_EQ(s.size(), static_cast<size_t>(n + 1)) << e[0] << "," << e[1];
    EXPECT_TRUE(s.count({x0, y0})) << e[0] << "," << e[1];
    EXPECT_TRUE(s.count({x1, y1})) << e[0] << "," << e[1];
    for (auto [x, y] : s) {
      // distance along the minor axis from the ideal line through the pixel centres
      double d;
      // Dividing by the longer component also keeps the divisor away from 0 on horizontal and
      // vertical lines.
      if (std::abs(e[0]) >= std::abs(e[1]))
        d = std::fabs((y - y0) - double(e[1]) * (x - x0) / e[0]);
      else
        d = std::fabs((x - x0) - double(e[0]) * (y - y0) / e[1]);
      // Half a pixel is the most that rounding to the nearest pixel can give; the tiny extra
      // absorbs floating-point error.
      EXPECT_LE(d, 0.5 + 1e-9) << e[0] << "," << e[1] << " at " << x << "," << y;
    }
  }
}

// Clipped lines, some with ends far outside (their products need 64 bits): nothing
// outside the clip, and every pixel close to the ideal line.
TEST(EngineDraw, ClippedLinesStayInsideAndOnTheLine) {
  vorn_bitmap *b = vorn_create_bitmap(64, 64, 8);
  // Visible pixels have x from 10 to 49 and y from 12 to 39.
  vorn_set_clip(b, 10, 12, 50, 40);
  const int lines[][4] = {
      {0, 0, 63, 63},
      {63, 0, 0, 63},
      {-100, 20, 200, 30},
      {30, -500, 35, 500},
      {-40000, -30000, 40000, 30000},
      {1000000, 26, -1000000, 25},
      {20, 100000, 40, -100000},
      {5, 5, 60, 45},
      {49, 39, 10, 12},
      {9, 20, 60, 21},
  };
  for (const auto &l : lines) {
    vorn_clear_bitmap(b);
    vorn_line(b, l[0], l[1], l[2], l[3], 1);
    point_set s = lit(b);
    double dx = double(l[2]) - l[0], dy = double(l[3]) - l[1], len = std::hypot(dx, dy);
    // A line that draws nothing passes this loop untested, so the pixel counts further down are
    // what prove that visible parts are drawn.
    for (auto [x, y] : s) {
      EXPECT_TRUE(x >= 10 && x < 50 && y >= 12 && y < 40) << x << "," << y;
      // Distance from the pixel centre to the endless line through both ends: the cross product
      // divided by the length. The limit is 2 pixels and not 0.5, because a clipped line starts
      // from a rounded entry point.
      double dist = std::fabs((x + 0.5 - l[0]) * dy - (y + 0.5 - l[1]) * dx) / len;
      EXPECT_LE(dist, 2.0) << l[0] << "," << l[1] << " -> " << x << "," << y;
    }
  }
  // ends near the int range: the 16.16 clip fraction is coarse there, but the products
  // do not wrap and nothing lands outside the clip
  const int huge[][4] = {{-2000000000, -1500000000, 2000000000, 1500000000},
                         {INT32_MIN, 0, INT32_MAX, 63},
                         {30, INT32_MIN, 31, INT32_MAX}};
  // Just the clip is checked for these; closeness to the ideal line is not asked for at this
  // range.
  for (const auto &l : huge) {
    vorn_clear_bitmap(b);
    vorn_line(b, l[0], l[1], l[2], l[3], 1);
    for (auto [x, y] : lit(b)) EXPECT_TRUE(x >= 10 && x < 50 && y >= 12 && y < 40) << x << "," << y;
  }
  // a line straight through the box draws its whole visible run
  vorn_clear_bitmap(b);
  vorn_line(b, -1000000, 20, 1000000, 20, 1);
  // The clip is 50 - 10 = 40 columns wide and a horizontal line draws one pixel in each.
  EXPECT_EQ(lit(b).size(), 40u);
  vorn_clear_bitmap(b);
  // The line rises 0.3 per column: it enters at x 10 with y 33 and passes y 40 near x 33. That is
  // about 23 pixels, so the limit of 20 leaves some slack.
  vorn_line(b, -100, 0, 100, 60, 1);
  EXPECT_GE(lit(b).size(), 20u);  // visible from x 10 to 30
  // a line entirely to one side draws nothing
  vorn_clear_bitmap(b);
  // The right end is at x 9, one column short of the clip.
  vorn_line(b, 0, 0, 9, 63, 1);
  EXPECT_TRUE(lit(b).empty());
  vorn_destroy_bitmap(b);
}

// Random lines, sprites and stretches with positions anywhere in the int range never
// write outside the clip rectangle.
TEST(EngineDraw, RandomDrawsStayInsideTheClip) {
  // The bitmap is larger than the clip on all four sides, so a stray pixel lands on a border where
  // lit can find it.
  vorn_bitmap *b = vorn_create_bitmap(40, 30, 8);
  vorn_bitmap *s = vorn_create_bitmap(9, 7, 8);
  vorn_rectfill(s, 0, 0, 8, 6, 3);
  // A fixed seed makes the generator give the same numbers on each run, so a failure can be
  // repeated. The unsigned arithmetic wraps without undefined behaviour.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed;
  };
  // Mixes three kinds of value: near the bitmap from -20 to 59, within scale on either side of 0,
  // and any int at all. With scale 100 the second kind runs from -100 to 99.
  auto coord = [&](int scale) {
    uint32_t r = next();
    switch (r % 3) {
      case 0: return static_cast<int>(r % 80) - 20;
      case 1: return static_cast<int>(next() % (2 * scale)) - scale;
      default: return static_cast<int>(next());
    }
  };
  for (int i = 0; i < 6000; i++) {
    vorn_clear_bitmap(b);
    vorn_set_clip(b, 5, 4, 33, 25);
    // Remainders 3 and 7 both reach the default case.
    switch (i % 8) {
      case 4: vorn_rect_lit(b, coord(100), coord(100), coord(100), coord(100), 1, 2, 3); break;
      case 5: vorn_rect(b, coord(100), coord(100), coord(100), coord(100), 1); break;
      case 6:
        vorn_draw_sprite_h(s, b, coord(20), coord(20), coord(60), coord(60), coord(30), coord(30));
        break;
      case 0: vorn_line(b, coord(100000), coord(100000), coord(100000), coord(100000), 1); break;
      case 1: vorn_draw_sprite(s, b, coord(20), coord(20), coord(60), coord(60), coord(30), coord(30)); break;
      case 2: vorn_stretch_blit(s, b, coord(60), coord(60), coord(200), coord(200), i & 1); break;
      default:
        vorn_draw_sprite_col(s, b, coord(20), coord(20), coord(60), coord(60), coord(30), coord(30), 2,
                             i & 1);
    }
    // lit puts the clip back after its scan, and the next round clears the bitmap, so each draw is
    // judged alone.
    for (auto [x, y] : lit(b)) {
      ASSERT_TRUE(x >= 5 && x < 33 && y >= 4 && y < 25) << "draw " << i << " at " << x << "," << y;
    }
  }
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(b);
}

TEST(EngineDraw, Sprite8TransparencyAndClipping) {
  vorn_bitmap *s = vorn_create_bitmap(8, 2, 8);
  vorn_bitmap *d = vorn_create_bitmap(16, 4, 8);
  // Row 0 holds 1 to 8 with no gaps; row 1 holds 0 in the even columns to test transparency.
  for (int x = 0; x < 8; x++) vorn_putpixel(s, x, 0, x + 1), vorn_putpixel(s, x, 1, x % 2 ? x : 0);
  vorn_rectfill(d, 0, 0, 15, 3, 9);
  vorn_draw_sprite(s, d, -2, 0, 4, 0, 8, 2);  // source columns 0..5 at dx+2 .. dx+7
  for (int x = 0; x < 16; x++) {
    // The area starts two columns left of the sprite, so its first two columns are empty: source
    // column 0 lands at 4 + 2 = 6 and column 5 at 11.
    uint32_t want0 = (x >= 6 && x <= 11) ? uint32_t(x - 6 + 1) : 9u;
    EXPECT_EQ(vorn_getpixel(d, x, 0), want0) << x;
    int sx = x - 6;
    uint32_t want1 = (sx >= 0 && sx <= 5 && sx % 2) ? uint32_t(sx) : 9u;  // 0 leaves the destination
    EXPECT_EQ(vorn_getpixel(d, x, 1), want1) << x;
  }
  // depths differ: nothing
  vorn_bitmap *d32 = vorn_create_bitmap(16, 4, 32);
  // This draw needs equal depths. Source column 1 is not 0, so a draw that went ahead would have
  // changed the pixel read below.
  vorn_draw_sprite(s, d32, 0, 0, 0, 0, 8, 2);
  EXPECT_EQ(vorn_getpixel(d32, 1, 0), 0u);
  vorn_draw_sprite(nullptr, d, 0, 0, 0, 0, 8, 2);
  vorn_destroy_bitmap(d32);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}

TEST(EngineDraw, Sprite32BlendsKeepingDestinationAlpha) {
  vorn_bitmap *s = vorn_create_bitmap(3, 1, 32);
  vorn_bitmap *d = vorn_create_bitmap(3, 1, 32);
  vorn_putpixel(s, 0, 0, 0x00ffffff);
  vorn_putpixel(s, 1, 0, 0xff102030);
  vorn_putpixel(s, 2, 0, 0x80ffffff);
  for (int x = 0; x < 3; x++) vorn_putpixel(d, x, 0, 0x40000000);
  // The source's top byte is the blend weight: 0 leaves the destination, 0xff replaces its colour,
  // and 0x80 over black gives 255 * 128 / 255 = 128, or 0x80 per channel. The destination's own
  // top byte, 0x40, stays.
  vorn_draw_sprite(s, d, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(vorn_getpixel(d, 0, 0), 0x40000000u);
  EXPECT_EQ(vorn_getpixel(d, 1, 0), 0x40102030u);
  EXPECT_EQ(vorn_getpixel(d, 2, 0), 0x40808080u);
  // Blends from the first colour to the second by a weight of 0 to 255. The top bytes of both are
  // dropped from the result.
  EXPECT_EQ(vorn_blend32(0x000000, 0xffffff, 128), 0x808080u);
  EXPECT_EQ(vorn_blend32(0xff123456, 0xffffff, 0), 0x123456u);
  EXPECT_EQ(vorn_blend32(0x123456, 0xaa654321, 255), 0x654321u);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}

TEST(EngineDraw, MirroredAndSingleColourDraws) {
  // The source row is 1, 2, 0, 0, 0. Being lopsided, it shows whether a draw was mirrored.
  vorn_bitmap *g = vorn_create_bitmap(5, 1, 8);
  vorn_putpixel(g, 0, 0, 1);
  vorn_putpixel(g, 1, 0, 2);
  vorn_bitmap *d = vorn_create_bitmap(12, 1, 8);
  // When mirrored, source column c lands at dx + 4 - c, so columns 0 and 1 go to 7 and 6. The
  // colour 0x107 is cut to its low byte, 7.
  vorn_draw_sprite_col(g, d, 0, 0, 3, 0, 5, 1, 0x107, 1);
  EXPECT_EQ(lit(d), (point_set{{6, 0}, {7, 0}}));  // column 0 at dx + 4
  EXPECT_EQ(vorn_getpixel(d, 7, 0), 7u);
  vorn_clear_bitmap(d);
  vorn_draw_sprite_col(g, d, 0, 0, 3, 0, 5, 1, 7, 0);
  EXPECT_EQ(lit(d), (point_set{{3, 0}, {4, 0}}));

  vorn_clear_bitmap(d);
  // Mirrors like the call above but keeps the colours of the source instead of using a single one.
  vorn_draw_sprite_h(g, d, 0, 0, 3, 0, 5, 1);
  EXPECT_EQ(vorn_getpixel(d, 7, 0), 1u);
  EXPECT_EQ(vorn_getpixel(d, 6, 0), 2u);
  EXPECT_EQ(lit(d).size(), 2u);
  vorn_clear_bitmap(d);
  // The mirrored row reads 0, 0, 0, 2, 1, so the source position counts in the mirrored picture,
  // not in the stored one.
  vorn_draw_sprite_h(g, d, 3, 0, 0, 0, 2, 1);  // columns 3, 4 of the mirrored picture
  EXPECT_EQ(vorn_getpixel(d, 0, 0), 2u);
  EXPECT_EQ(vorn_getpixel(d, 1, 0), 1u);

  vorn_bitmap *d32 = vorn_create_bitmap(6, 1, 32);
  // Here an 8-bit source may go to a 32-bit destination, since it acts as a mask and the colour is
  // written whole.
  vorn_draw_sprite_col(g, d32, 0, 0, 0, 0, 5, 1, 0xff00ff00, 0);
  EXPECT_EQ(vorn_getpixel(d32, 1, 0), 0xff00ff00u);
  EXPECT_EQ(vorn_getpixel(d32, 2, 0), 0u);

  uint8_t table[256];
  for (int i = 0; i < 256; i++) table[i] = static_cast<uint8_t>(255 - i);
  vorn_clear_bitmap(d);
  vorn_rectfill(d, 0, 0, 11, 0, 10);
  // The table maps the source colour: 1 becomes 255 - 1 = 254. Source column 2 is 0 and leaves the
  // 10 in place.
  vorn_draw_sprite_pal(g, d, 0, 0, 0, 0, 5, 1, table);
  EXPECT_EQ(vorn_getpixel(d, 0, 0), 254u);
  EXPECT_EQ(vorn_getpixel(d, 2, 0), 10u);
  // The table maps the destination instead: under a source pixel that is not 0, the 10 becomes 255
  // - 10 = 245.
  vorn_draw_sprite_shadow(g, d, 0, 0, 5, 0, 5, 1, table);
  EXPECT_EQ(vorn_getpixel(d, 5, 0), 245u);
  EXPECT_EQ(vorn_getpixel(d, 7, 0), 10u);
  vorn_destroy_bitmap(d32);
  vorn_destroy_bitmap(g);
  vorn_destroy_bitmap(d);
}

TEST(EngineDraw, StretchBlit) {
  vorn_bitmap *s = vorn_create_bitmap(128, 128, 8);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) vorn_putpixel(s, x, y, (x * 7 + y * 3) & 255);
  vorn_bitmap *d = vorn_create_bitmap(256, 256, 8);
  // At twice the size, each source pixel covers a 2 by 2 block, so destination x,y must show
  // source x/2,y/2.
  vorn_stretch_blit(s, d, 0, 0, 256, 256, 0);
  bool ok = true;
  for (int y = 0; y < 256 && ok; y++)
    for (int x = 0; x < 256 && ok; x++) ok = vorn_getpixel(d, x, y) == vorn_getpixel(s, x / 2, y / 2);
  EXPECT_TRUE(ok);

  vorn_clear_bitmap(d);
  // A negative size draws nothing; it does not mirror.
  vorn_stretch_blit(s, d, 0, 0, -256, 256, 0);
  vorn_stretch_blit(s, d, 0, 0, 256, -256, 0);
  EXPECT_TRUE(lit(d).empty());

  // clipped on the top left: samples stay where the unclipped draw put them
  vorn_bitmap *full = vorn_create_bitmap(256, 256, 8);
  // Draws the same stretch without the narrow clip as a reference for the clipped one.
  vorn_stretch_blit(s, full, -37, -50, 300, 290, 0);
  vorn_set_clip(d, 20, 30, 200, 210);
  vorn_stretch_blit(s, d, -37, -50, 300, 290, 0);
  vorn_reset_clip(d);
  ok = true;
  for (int y = 0; y < 256 && ok; y++)
    for (int x = 0; x < 256 && ok; x++) {
      // Inside the clip each pixel must match the reference, so the source steps have to be
      // counted from the unclipped corner at -37,-50. Outside, the cleared 0 must remain.
      bool in = x >= 20 && x < 200 && y >= 30 && y < 210;
      ok = vorn_getpixel(d, x, y) == (in ? vorn_getpixel(full, x, y) : 0u);
    }
  EXPECT_TRUE(ok);

  // transparent 8-bit: source 0 leaves the destination
  vorn_bitmap *small = vorn_create_bitmap(2, 1, 8);
  vorn_putpixel(small, 1, 0, 5);
  vorn_bitmap *row = vorn_create_bitmap(4, 1, 8);
  vorn_rectfill(row, 0, 0, 3, 0, 9);
  // Source 0, 5 stretched to four pixels is 0, 0, 5, 5. With the last argument 1 the zeros are
  // skipped and the row reads 9, 9, 5, 5; with 0 they are copied.
  vorn_stretch_blit(small, row, 0, 0, 4, 1, 1);
  EXPECT_EQ(vorn_getpixel(row, 0, 0), 9u);
  EXPECT_EQ(vorn_getpixel(row, 3, 0), 5u);
  vorn_stretch_blit(small, row, 0, 0, 4, 1, 0);
  EXPECT_EQ(vorn_getpixel(row, 0, 0), 0u);
  // far-off positions do not wrap
  vorn_stretch_blit(s, d, -2000000000, -2000000000, 2100000000, 2100000000, 0);

  vorn_destroy_bitmap(row);
  vorn_destroy_bitmap(small);
  vorn_destroy_bitmap(full);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}

TEST(EngineDraw, Stretch32Blends) {
  vorn_bitmap *s = vorn_create_bitmap(1, 1, 32);
  vorn_bitmap *d = vorn_create_bitmap(2, 2, 32);
  vorn_putpixel(s, 0, 0, 0x80ffffff);
  // Blending half white over an empty pixel gives 0x80 per channel and keeps the destination's top
  // byte, 0. The plain copy below takes all 32 bits, top byte included.
  vorn_stretch_blit(s, d, 0, 0, 2, 2, 1);
  EXPECT_EQ(vorn_getpixel(d, 1, 1), 0x00808080u);
  vorn_stretch_blit(s, d, 0, 0, 2, 2, 0);
  EXPECT_EQ(vorn_getpixel(d, 1, 1), 0x80ffffffu);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}

}  // namespace
