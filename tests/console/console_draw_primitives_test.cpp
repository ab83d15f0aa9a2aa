// Console screen primitives on a 128 x 128 bitmap: fill pattern, lines with clipping,
// spans, circles, palette copies with flips, stretched copies and the tinted rectangle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/gfx.h"
#include "engine/gfx.h"
#include "engine/keys0.h"

namespace {

// Draws on throwaway bitmaps and compares the pixels with tables of expected rows, counts or
// single values. Screen owns a bitmap and points the global vexa_gfx.fill_pattern at its own
// pattern, which draw_line picks up; draw_hline and putpixel take theirs as an argument. The
// Screen built last supplies the global pattern, and the end of any Screen resets vexa_gfx. Sheet
// provides source pixels for the copies, and the final test compares two drawing paths with each
// other instead of with fixed answers.
struct Screen {
  vorn_bitmap* b = vorn_create_bitmap(128, 128, 8);
  int32_t pattern = 0;
  Screen() { vexa_gfx.fill_pattern = &pattern; }
  ~Screen() {
    vexa_gfx_reset();
    vorn_destroy_bitmap(b);
  }
  int at(int x, int y) const { return b->rows[y][x]; }
  int count() const {
    int n = 0;
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) n += b->rows[y][x] != 0;
    return n;
  }
  // One character per pixel, both ends included: digits up to 9, then letters from a, so 14 reads
  // as e.
  std::string row(int y, int x0, int x1) const {
    std::string s;
    for (int x = x0; x <= x1; x++)
      s += static_cast<char>(at(x, y) < 10 ? '0' + at(x, y) : 'a' + at(x, y) - 10);
    return s;
  }
};

// Pattern rows 0101, 1010, 0101, 1010 from the top, most significant bit first.
constexpr int32_t checker = 0x5a5a;

// With colour 0x17 a clear bit gives the low digit 7 and a set bit the high digit 1, so 0101, the
// top row of the checker, reads 7171. Adding 0x10000 turns on transparent mode, where set bits
// leave the 0 of the fresh bitmap.
TEST(DrawPattern, SpanUsesSecondColourOnSetBitsOrLeavesThemInTransparentMode) {
  struct Case {
    int32_t pattern;
    const char* rows[4];
  } cases[] = {
      {checker, {"7171", "1717", "7171", "1717"}}, {checker | 0x10000, {"7070", "0707", "7070", "0707"}},
      {0, {"7777", "7777", "7777", "7777"}},       {0xffff, {"1111", "1111", "1111", "1111"}},
      {0xf000, {"1111", "7777", "7777", "7777"}},  // top 4 bits are row 0
      {0x8888, {"1777", "1777", "1777", "1777"}},  // highest bit of a row is its leftmost pixel
  };
  for (const Case& c : cases) {
    Screen s;
    for (int y = 0; y < 4; y++) draw_hline(s.b, 3, 0, y, 0x17, c.pattern);  // x in either order
    for (int y = 0; y < 4; y++) EXPECT_EQ(s.row(y, 0, 3), c.rows[y]) << std::hex << c.pattern << " row " << y;
  }
}

// The span starts at x 1, and its first pixel takes the second bit of 0101, not the first. That
// bit is set, hence the 1 after the untouched 0.
TEST(DrawPattern, PatternIsAnchoredToTheScreenNotTheShape) {
  Screen s;
  draw_hline(s.b, 1, 4, 0, 0x17, checker);
  EXPECT_EQ(s.row(0, 0, 4), "01717");
}

// Where draw_hline stores 7 for a clear bit, putpixel stores the full 0x17, so the high digit
// reaches the bitmap.
TEST(DrawPattern, PutpixelWritesWholeByteOnClearBitAndHighNibbleOnSetBit) {
  struct Case {
    int x, y;
    int32_t pattern;
    int want;
  } cases[] = {
      {0, 0, checker, 0x17},         // clear bit: the whole colour byte
      {1, 0, checker, 0x1},          // set bit: colour >> 4
      {1, 0, checker | 0x10000, 0},  // set bit, transparent mode: untouched
      {0, 0, checker | 0x10000, 0x17},
  };
  for (const Case& c : cases) {
    Screen s;
    putpixel(s.b, c.x, c.y, 0x17, c.pattern);
    EXPECT_EQ(s.at(c.x, c.y), c.want);
  }
}

// The right and bottom edges of the clip are exclusive: 10, 10, 20, 20 admits 10 to 19, which
// leaves (19, 19) as the one pixel drawn.
TEST(DrawPattern, PutpixelHonoursTheClip) {
  Screen s;
  vorn_set_clip(s.b, 10, 10, 20, 20);
  putpixel(s.b, 9, 10, 5, 0);
  putpixel(s.b, 20, 10, 5, 0);
  putpixel(s.b, 10, 20, 5, 0);
  putpixel(s.b, 19, 19, 5, 0);
  putpixel(s.b, -1, -1, 5, 0);
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(s.at(19, 19), 5);
}

// steps is what draw_line returns, and it need not be one less than the pixels. From (130, 0) to
// (0, 130) the points on the screen run from (127, 3) to (3, 127), 125 in all, while 126 is
// returned.
TEST(DrawLine, StepsAndPixelsOfClippedLines) {
  struct Case {
    int x0, y0, x1, y1;
    int steps, pixels;
  } cases[] = {
      {0, 0, 127, 0, 127, 128},
      {-10, 5, -1, 5, 0, 0},
      {130, 0, 0, 130, 126, 125},
      {109, 125, -16, 129, 64, 65},
      {5, 5, 5, 5, 1, 1},       // one pixel visited twice
      {0, 200, 10, 300, 0, 0},  // entirely below
      {0, 0, 0, 127, 127, 128},
      {127, 127, 0, 0, 127, 128},
      {-32768, -32768, 32767, 32767, 0, 128},  // far ends: the diagonal of the screen
  };
  for (const Case& c : cases) {
    Screen s;
    int n = draw_line(s.b, c.x0, c.y0, c.x1, c.y1, 7);
    if (c.x0 != -32768) { EXPECT_EQ(n, c.steps) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1; }
    EXPECT_EQ(s.count(), c.pixels) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
}

TEST(DrawLine, BottomEdgeLineDropsTrailingStepsFromTheClipEdge) {
  Screen s;
  draw_line(s.b, 109, 125, -16, 129, 7);
  // Gives the first and last drawn column of a row, or -1 twice if it is empty. Gaps would not
  // show here, but the three spans, 16 + 31 + 18, add up to the 65 pixels the table above expects
  // for this line.
  auto span = [&](int y) {
    int lo = -1, hi = -1;
    for (int x = 0; x < 128; x++)
      if (s.at(x, y)) {
        if (lo < 0) lo = x;
        hi = x;
      }
    return std::make_pair(lo, hi);
  };
  EXPECT_EQ(span(125), std::make_pair(94, 109));
  EXPECT_EQ(span(126), std::make_pair(63, 93));
  EXPECT_EQ(span(127), std::make_pair(45, 62));
}

TEST(DrawLine, UsesTheFillPatternAndTheClip) {
  Screen s;
  s.pattern = checker;
  draw_line(s.b, 0, 0, 3, 0, 0x17);
  EXPECT_EQ(s.at(0, 0), 0x17);
  EXPECT_EQ(s.at(1, 0), 0x1);
  // The new Screen takes over the global pattern, so this line is drawn with pattern 0 and not
  // with the checker.
  Screen t;
  vorn_set_clip(t.b, 10, 0, 20, 128);
  EXPECT_EQ(draw_line(t.b, 0, 5, 127, 5, 3) >= 9, true);
  EXPECT_EQ(t.count(), 10);
  EXPECT_EQ(t.at(10, 5), 3);
  EXPECT_EQ(t.at(19, 5), 3);
}

TEST(DrawCircle, OutlineShapes) {
  struct Case {
    int r, pixels, centre;
  } cases[] = {{-1, 0, 0}, {0, 1, 7}, {1, 4, 0}, {4, 24, 0}};
  for (const Case& c : cases) {
    Screen s;
    draw_circle(s.b, 64, 64, c.r, 7);
    EXPECT_EQ(s.count(), c.pixels) << "r " << c.r;
    EXPECT_EQ(s.at(64, 64), c.centre) << "r " << c.r;
    if (c.r > 0) {
      EXPECT_EQ(s.at(64 + c.r, 64), 7);
      EXPECT_EQ(s.at(64, 64 - c.r), 7);
    }
  }
}

TEST(DrawCircle, FilledSpans) {
  struct Case {
    int r;
    std::vector<int> widths;  // rows cy - r .. cy + r
  } cases[] = {{0, {1}}, {1, {1, 3, 1}}, {2, {3, 5, 5, 5, 3}}};
  for (const Case& c : cases) {
    Screen s;
    draw_fillcircle(s.b, 64, 64, c.r, 9);
    // Probing one row beyond each end at the centre column catches a radius that is one too large.
    EXPECT_EQ(s.at(64, 64 - c.r - 1), 0);
    EXPECT_EQ(s.at(64, 64 + c.r + 1), 0);
    for (int i = 0; i < static_cast<int>(c.widths.size()); i++) {
      int y = 64 - c.r + i, w = 0;
      for (int x = 0; x < 128; x++) w += s.at(x, y) == 9;
      EXPECT_EQ(w, c.widths[i]) << "r " << c.r << " row " << y;
    }
  }
  Screen n;
  draw_fillcircle(n.b, 64, 64, -1, 9);
  EXPECT_EQ(n.count(), 0);
}

TEST(DrawCircle, FilledCircleClipsAtTheScreenEdge) {
  Screen s;
  draw_fillcircle(s.b, 0, 0, 3, 2);
  EXPECT_EQ(s.at(0, 0), 2);
  EXPECT_EQ(s.at(3, 0), 2);
  EXPECT_EQ(s.at(0, 3), 2);
  EXPECT_EQ(s.at(3, 3), 0);
}

// The columns differ, so a row read back shows its horizontal order. The eight rows are alike, so
// a vertical flip shows only with an extra mark, such as the 9 put in row 7.
struct Sheet {
  vorn_bitmap* b = vorn_create_bitmap(128, 128, 8);
  // columns 0..7 of rows 0..7 hold colour x + 1
  Sheet() {
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) b->rows[y][x] = static_cast<uint8_t>(x + 1);
  }
  ~Sheet() { vorn_destroy_bitmap(b); }
};

// Colour 0 maps to 16, which the sprite draws treat as a pixel to skip; the others map to
// themselves.
const int32_t identity[16] = {16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(DrawCopy, BlitThroughPaletteWithFlips) {
  struct Case {
    int flip_x, flip_y;
    const char* row0;
  } cases[] = {{0, 0, "12345678"}, {1, 0, "87654321"}, {0, 1, "92345678"}, {1, 1, "87654329"}};
  for (const Case& c : cases) {
    Sheet sh;
    sh.b->rows[7][0] = 9;
    Screen s;
    vexa_blit(sh.b, s.b, 0, 0, 0, 0, 8, 8, c.flip_x, c.flip_y, identity);
    EXPECT_EQ(s.row(0, 0, 7), c.row0);
    EXPECT_EQ(s.at(c.flip_x ? 7 : 0, c.flip_y ? 0 : 7), 9);
  }
}

// Clipping comes before mirroring: five columns are visible, so source columns 0 to 4 are reversed
// into 54321. Mirroring all eight first would show 87654.
TEST(DrawCopy, FlipOfAClippedRectangleMirrorsOnlyTheVisibleColumns) {
  Sheet sh;
  Screen s;
  vorn_set_clip(s.b, 0, 0, 5, 128);
  vexa_blit(sh.b, s.b, 0, 0, 0, 0, 8, 8, 1, 0, identity);
  EXPECT_EQ(s.row(0, 0, 7), "54321000");
}

TEST(DrawCopy, BlitMapsThroughPaletteAndWritesTransparentMarks) {
  Sheet sh;
  Screen s;
  int32_t pal[16];
  for (int i = 0; i < 16; i++) pal[i] = i;
  pal[3] = 12;
  pal[4] = 4 | 16;
  vexa_blit(sh.b, s.b, 0, 0, 0, 0, 8, 1, 0, 0, pal);
  EXPECT_EQ(s.at(2, 0), 12);
  EXPECT_EQ(s.at(3, 0), 20);  // the mark a sprite draw skips
}

// Colour 0 is not see-through by itself: the 16 leaves the 9 beneath it, while the 0 is drawn over
// the other 9.
TEST(DrawCopy, SpriteSkipsBytesOf16OrMore) {
  Screen src, dst;
  src.b->rows[0][0] = 5;
  src.b->rows[0][1] = 16;
  src.b->rows[0][2] = 0;
  dst.b->rows[0][1] = 9;
  dst.b->rows[0][2] = 9;
  vexa_draw_sprite(src.b, dst.b, 0, 0, 0, 0, 3, 1);
  EXPECT_EQ(dst.row(0, 0, 2), "590");
  vexa_draw_sprite(nullptr, dst.b, 0, 0, 0, 0, 3, 1);  // absent source: nothing
}

TEST(DrawCopy, SpritePalSkipsTransparentEntries) {
  Sheet sh;
  Screen s;
  s.b->rows[0][0] = 9;
  int32_t pal[16];
  for (int i = 0; i < 16; i++) pal[i] = i;
  pal[1] = 17;
  pal[2] = 14;
  vexa_draw_sprite_pal(sh.b, s.b, 0, 0, 0, 0, 8, 8, pal);
  EXPECT_EQ(s.row(0, 0, 3), "9e34");
}

// Two source pixels over four columns take two columns each, and the skipped 16 leaves the 9 in
// column 2. Placed at x -1, the first pixel covers columns -1 and 0, so a single 3 remains
// visible.
TEST(DrawCopy, StretchScalesAndSkipsMarks) {
  vorn_bitmap* src = vorn_create_bitmap(2, 1, 8);
  src->rows[0][0] = 3;
  src->rows[0][1] = 16;
  Screen s;
  s.b->rows[0][2] = 9;
  vexa_stretch_blit(src, s.b, 0, 0, 4, 2, identity);
  EXPECT_EQ(s.row(0, 0, 3), "3390");
  EXPECT_EQ(s.row(1, 0, 3), "3300");
  // left of the screen: the source is advanced
  Screen t;
  vexa_stretch_blit(src, t.b, -1, 0, 4, 1, identity);
  EXPECT_EQ(t.row(0, 0, 3), "3000");
  vexa_stretch_blit(src, t.b, 0, 0, 0, 4, identity);  // zero size: nothing
  vorn_destroy_bitmap(src);
}

TEST(DrawTint, AdaptiveTableFromThePictureUnderneath) {
  struct Case {
    int colour, adaptive, want;
  } cases[] = {{0, 1, 0}, {7, 1, 1}, {7, 0, 5}, {2, 0, 1}, {12, 0, 1}};
  for (const Case& c : cases) {
    Screen s;
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) s.b->rows[y][x] = static_cast<uint8_t>(c.colour);
    draw_tinted_rect_adaptive(s.b, 0, 0, 9, 9, c.adaptive);
    EXPECT_EQ(s.at(5, 5), c.want) << "colour " << c.colour << " adaptive " << c.adaptive;
    EXPECT_EQ(s.at(10, 10), 0);
  }
}

TEST(DrawTint, LeftShiftKeepsTheFixedTable) {
  Screen s;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) s.b->rows[y][x] = 7;
  // Entry 225 is the left shift key. vorn_keys is global and Screen does not restore it, so it is
  // released right after the draw. With adaptive on and no key, colour 7 would give 1.
  vorn_keys.vornkey[225] = 1;
  draw_tinted_rect_adaptive(s.b, 0, 0, 3, 3, 1);
  vorn_keys.vornkey[225] = 0;
  EXPECT_EQ(s.at(0, 0), 5);
}

}  // namespace

namespace {

// spr() draws the sheet in one pass; it must leave the same pixels as copying the region
// through the palette into a picture filled with palette[0] and drawing that with transparency.
TEST(SheetSprite, OnePassMatchesTheTwoStepCopy) {
  vorn_bitmap* sheet = vorn_create_bitmap(128, 128, 8);
  // The fixed seed repeats the same cases on each run. The lowest 8 bits are shifted out because
  // they have short periods in a generator of this kind.
  uint32_t seed = 12345;
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) sheet->rows[y][x] = uint8_t(rnd(16));
  struct sprite_case {
    int n, w, h, dx, dy, fx, fy, clip_x0, clip_y0, clip_x1, clip_y1;
  };
  std::vector<sprite_case> all = {
      {0, 8, 8, 10, 10, 0, 0, 0, 0, 128, 128},        // plain
      {15, 16, 8, 20, 20, 1, 0, 0, 0, 128, 128},      // past the sheet's right edge, flipped
      {255, 16, 16, 100, 100, 1, 1, 0, 0, 128, 128},  // past both edges
      {17, 8, 8, -5, -3, 0, 1, 0, 0, 128, 128},       // off the screen's top left
      {34, 24, 12, 120, 124, 1, 0, 0, 0, 128, 128},   // off the bottom right
      {3, 8, 8, 10, 10, 0, 0, 12, 11, 15, 17},        // inside a small clip
      {3, 8, 8, 10, 10, 0, 0, 40, 40, 50, 50},        // wholly clipped away
      {0, 128, 128, 0, 0, 1, 1, 0, 0, 128, 128},      // the whole sheet
  };
  // Positions from -40 to 159 put sprites partly or wholly off the screen. The clip is never
  // empty, as it starts at 63 at most and ends at 64 at least. Braced initialisers run left to
  // right, which fixes the order of the rnd calls.
  for (int k = 0; k < 400; k++)
    all.push_back({rnd(256), 1 + rnd(40), 1 + rnd(40), rnd(200) - 40, rnd(200) - 40, rnd(2), rnd(2), rnd(64),
                   rnd(64), 64 + rnd(65), 64 + rnd(65)});
  for (auto& c : all) {
    int32_t pal[16];
    // Entry 0 can be opaque or transparent, which decides whether the part of a sprite beyond the
    // sheet shows.
    for (int i = 0; i < 16; i++) pal[i] = rnd(4) == 0 ? 16 + rnd(16) : rnd(16);  // some transparent
    vorn_bitmap* want = vorn_create_bitmap(128, 128, 8);
    vorn_bitmap* got = vorn_create_bitmap(128, 128, 8);
    // Both targets start with the same gradient, so a pixel wrongly skipped or written outside the
    // clip can show up when whole rows are compared.
    for (vorn_bitmap* b : {want, got}) {
      for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) b->rows[y][x] = uint8_t((x + y) & 15);
      b->clip_x0 = c.clip_x0, b->clip_y0 = c.clip_y0, b->clip_x1 = c.clip_x1, b->clip_y1 = c.clip_y1;
    }
    int sx = (c.n % 16) * 8, sy = (c.n / 16) * 8;
    // The temporary picture has the full size of the sprite, so the target's clip cannot cut it
    // before the flip; clipping is left to the second step. The fill supplies what lies past the
    // sheet: sprite 255 at 16 x 16 would reach 136.
    vorn_bitmap* tmp = vorn_create_bitmap(c.w, c.h, 8);
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) tmp->rows[y][x] = uint8_t(pal[0]);
    vexa_blit(sheet, tmp, sx, sy, 0, 0, c.w, c.h, c.fx, c.fy, pal);
    vexa_draw_sprite(tmp, want, 0, 0, c.dx, c.dy, c.w, c.h);
    vexa_draw_sheet_sprite(sheet, got, sx, sy, c.w, c.h, c.dx, c.dy, c.fx, c.fy, pal);
    for (int y = 0; y < 128; y++)
      ASSERT_EQ(memcmp(want->rows[y], got->rows[y], 128), 0)
          << "row " << y << " of n=" << c.n << " " << c.w << "x" << c.h << " at " << c.dx << "," << c.dy
          << " flips " << c.fx << c.fy;
    vorn_destroy_bitmap(tmp);
    vorn_destroy_bitmap(want);
    vorn_destroy_bitmap(got);
  }
  vorn_destroy_bitmap(sheet);
}

}  // namespace
