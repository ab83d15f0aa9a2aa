// Built-in fonts and vorn_draw_text_ex with its layout flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gfx.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/vorn.h"

namespace {

struct text_fixture : ::testing::Test {
  vorn_bitmap *b = nullptr;
  void SetUp() override {
    vorn_text_init();
    vorn_set_text_spacing(1);
    b = vorn_create_bitmap(64, 32, 8);
  }
  void TearDown() override {
    vorn_destroy_bitmap(b);
    vorn_text_exit();
  }
  // the lit columns of row r, as a set of x positions
  std::vector<int> lit_columns(int y0, int y1) {
    std::vector<int> xs;
    for (int x = 0; x < b->width; x++)
      for (int y = y0; y < y1; y++)
        if (vorn_getpixel(b, x, y)) {
          xs.push_back(x);
          break;
        }
    return xs;
  }
};

TEST(EngineText, SpecifiedGlyphRows) {
  auto rows = [](int c) {
    return std::vector<uint8_t>(vorn_font1_dat.begin() + (c - 32) * 5,
                                vorn_font1_dat.begin() + (c - 32) * 5 + 5);
  };
  EXPECT_EQ(rows('0'), (std::vector<uint8_t>{0x1f, 0x11, 0x11, 0x11, 0x1f}));
  EXPECT_EQ(rows('A'), (std::vector<uint8_t>{0x1f, 0x11, 0x1f, 0x11, 0x11}));
  EXPECT_EQ(rows('!'), (std::vector<uint8_t>{0x04, 0x04, 0x04, 0x00, 0x04}));
  EXPECT_EQ(rows(' '), (std::vector<uint8_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(rows(127), (std::vector<uint8_t>{0, 0, 0, 0, 0x1f}));
  for (int c = 'a'; c <= 'z'; c++) EXPECT_EQ(rows(c), rows(c - 32)) << char(c);
  // every printable character other than space has some artwork
  for (int c = 33; c < 127; c++) EXPECT_NE(rows(c), rows(' ')) << char(c);
}

TEST_F(text_fixture, FontPodsLayout) {
  int live = vorn_items_created;
  ASSERT_NE(vorn_font1, nullptr);
  ASSERT_NE(vorn_font2, nullptr);
  EXPECT_EQ(vorn_font1->count, 512);
  EXPECT_EQ(vorn_font2->count, 512);
  auto glyph = [](cpod *f, int slot) { return static_cast<vorn_bitmap *>(cpod_get_item(f, slot, 4)); };
  EXPECT_EQ(glyph(vorn_font1, 65)->width, 5);
  EXPECT_EQ(glyph(vorn_font2, 65)->width, 6);
  EXPECT_EQ(glyph(vorn_font1, 65)->depth, 8);
  EXPECT_EQ(glyph(vorn_font1, 256 + 65)->depth, 32);
  EXPECT_EQ(vorn_getpixel(glyph(vorn_font1, 65), 0, 0), 255u);
  EXPECT_EQ(vorn_getpixel(glyph(vorn_font1, 256 + 65), 0, 0), 0xffc0c0c0u);
  EXPECT_EQ(vorn_getpixel(glyph(vorn_font2, 256 + 33), 3, 0), 0xffffffffu);  // '!' made bold
  EXPECT_EQ(vorn_getpixel(glyph(vorn_font2, 33), 2, 0), 255u);
  EXPECT_EQ(vorn_getpixel(glyph(vorn_font2, 33), 4, 0), 0u);
  for (int slot : {0, 31, 128, 255, 256, 287, 384, 511}) {
    vorn_bitmap *g = glyph(vorn_font1, slot);
    ASSERT_NE(g, nullptr);
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 5; x++) EXPECT_EQ(vorn_getpixel(g, x, y), 0u);
  }
  vorn_text_exit();
  EXPECT_EQ(vorn_items_created, live - 2 - 2 * 512);
  vorn_text_init();
}

TEST_F(text_fixture, AdvanceAndMeasure) {
  int y = vorn_draw_text_ex(b, "AB", vorn_font1, 3, 2, 0, 0);
  EXPECT_EQ(y, 2);
  auto xs = lit_columns(0, 32);
  EXPECT_EQ(xs.front(), 3);
  EXPECT_TRUE(vorn_getpixel(b, 9, 2));  // B's first column at x + 6
  EXPECT_FALSE(vorn_getpixel(b, 8, 2));
  EXPECT_EQ(xs.back(), 3 + 6 + 4);
  EXPECT_EQ(vorn_get_text_width("AB", vorn_font1), 11);
  EXPECT_EQ(vorn_get_text_width("", vorn_font1), -1);
  vorn_set_text_spacing(-3);
  EXPECT_EQ(vorn_get_text_spacing(), 0);
  EXPECT_EQ(vorn_get_text_width("AB", vorn_font1), 10);
  EXPECT_EQ(vorn_draw_text_ex(b, "A", nullptr, 0, 7, 0, 0), 7);
  EXPECT_EQ(vorn_draw_text_ex(b, nullptr, vorn_font1, 0, 7, 0, 0), 7);
}

TEST_F(text_fixture, NewLinesAndEndByte) {
  int y = vorn_draw_text_ex(b, "AA\nA", vorn_font1, 20, 1, VORN_TEXT_CENTRE, 0);
  EXPECT_EQ(y, 7);
  // the second line starts at the x argument, not the centred x
  EXPECT_TRUE(vorn_getpixel(b, 20, 7));
  EXPECT_FALSE(vorn_getpixel(b, 19, 7));
  EXPECT_TRUE(vorn_getpixel(b, 20 - 5, 1));  // first line centred on its width 11

  vorn_clear_bitmap(b);
  const char bytes[] = {65, 66, 127, 68, 69, 0};
  vorn_draw_text_ex(b, bytes, vorn_font1, 0, 0, 0, 0);
  auto xs = lit_columns(0, 5);
  EXPECT_EQ(xs.back(), 12 + 4);  // the bottom line of 127 is the last thing drawn
  EXPECT_TRUE(vorn_getpixel(b, 12, 4));
}

TEST_F(text_fixture, RightAlignAndColourMode) {
  vorn_draw_text_ex(b, "AB", vorn_font1, 40, 0, VORN_TEXT_RIGHT | VORN_TEXT_COLOUR, 9);
  auto xs = lit_columns(0, 5);
  EXPECT_EQ(xs.front(), 40 - 11);
  EXPECT_EQ(xs.back(), 40 - 11 + 10);
  EXPECT_EQ(vorn_getpixel(b, 29, 0), 9u);
}

TEST_F(text_fixture, KeepInsideClipWithMarker) {
  vorn_set_clip(b, 0, 0, 40, 32);
  // 8 letters measure 47: the text ends at clip x1, "..." at the left edge
  int y = vorn_draw_text_ex(b, "ABCDEFGH", vorn_font1, 10, 0, VORN_TEXT_KEEP | VORN_TEXT_COLOUR, 3);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(b->clip_x0, 0);
  EXPECT_EQ(b->clip_x1, 40);
  // 'H' sits at 40 - 5 .. 39
  EXPECT_EQ(vorn_getpixel(b, 39, 0), 3u);
  // the marker: three dots, bottom row, in the engine font's own colour (255)
  EXPECT_EQ(vorn_getpixel(b, 2, 4), 255u);
  EXPECT_EQ(vorn_getpixel(b, 8, 4), 255u);
  EXPECT_EQ(vorn_getpixel(b, 14, 4), 255u);
  // nothing of the text in the 15-pixel margin except the dots
  for (int x = 0; x < 15; x++)
    for (int yy = 0; yy < 4; yy++) EXPECT_EQ(vorn_getpixel(b, x, yy), 0u) << x << "," << yy;
}

TEST_F(text_fixture, WrapAtClipEdge) {
  vorn_set_clip(b, 0, 0, 20, 32);
  int y = vorn_draw_text_ex(b, "ABCDEFGH", vorn_font1, 0, 0, VORN_TEXT_WRAP, 0);
  EXPECT_EQ(y, 12);
  EXPECT_TRUE(vorn_getpixel(b, 12, 0));  // third letter on the first line
  EXPECT_TRUE(vorn_getpixel(b, 0, 6));   // fourth starts the second
  EXPECT_TRUE(vorn_getpixel(b, 6, 12));  // eighth on the third
  EXPECT_FALSE(vorn_getpixel(b, 12, 12));
}

TEST_F(text_fixture, CentringCountsHighBytesOfA256GlyphFont) {
  cpod *font = vorn_create_pod(256);
  for (int i = 0; i < 256; i++) {
    vorn_bitmap *g = vorn_create_bitmap(i >= 128 && i <= 153 ? 7 : 3, 5, 8);
    vorn_rectfill(g, 0, 0, 6, 4, 1);
    cpod_add_item(font, 4, g);
  }
  std::string text = {char(128), char(129), char(153)};
  EXPECT_EQ(vorn_get_text_width(text.c_str(), font), 3 * 8 - 1);
  vorn_draw_text_ex(b, text.c_str(), font, 32, 0, VORN_TEXT_CENTRE, 0);
  auto xs = lit_columns(0, 5);
  EXPECT_EQ(xs.front(), 32 - 23 / 2);
  EXPECT_EQ(xs.back(), 32 - 23 / 2 + 22);
  vorn_destroy_pod(font);
}

TEST_F(text_fixture, DepthPicksTheGlyphSet) {
  vorn_bitmap *t = vorn_create_bitmap(16, 8, 32);
  vorn_draw_text_ex(t, "A", vorn_font1, 0, 0, 0, 0);
  EXPECT_EQ(vorn_getpixel(t, 0, 0), 0x00c0c0c0u);  // light grey; the target keeps its alpha
  vorn_draw_text_ex(t, "A", vorn_font1, 8, 0, VORN_TEXT_COLOUR, 0xff112233);
  EXPECT_EQ(vorn_getpixel(t, 8, 0), 0xff112233u);
  // a font with only 8-bit glyphs on a 32-bit target falls back to colour mode
  cpod *font = vorn_create_pod(96);
  for (int i = 0; i < 96; i++) {
    vorn_bitmap *g = vorn_create_bitmap(2, 2, 8);
    vorn_putpixel(g, 0, 0, 1);
    cpod_add_item(font, 4, g);
  }
  vorn_clear_bitmap(t);
  vorn_draw_text_ex(t, "a", font, 4, 4, 0, 0xff445566);
  EXPECT_EQ(vorn_getpixel(t, 4, 4), 0xff445566u);
  vorn_destroy_pod(font);
  vorn_destroy_bitmap(t);
}

// Bytes outside a 96-glyph font's range are skipped without advancing.
TEST_F(text_fixture, NinetySixGlyphFontSkipsOtherBytes) {
  cpod *font = vorn_create_pod(96);
  for (int i = 0; i < 96; i++) {
    vorn_bitmap *g = vorn_create_bitmap(2, 2, 8);
    vorn_putpixel(g, 0, 0, 1);
    cpod_add_item(font, 4, g);
  }
  const char text[] = {'a', char(200), char(5), 'b', 0};
  EXPECT_EQ(vorn_get_text_width(text, font), 5);
  vorn_draw_text_ex(b, text, font, 0, 0, VORN_TEXT_COLOUR, 4);
  EXPECT_EQ(lit_columns(0, 2), (std::vector<int>{0, 3}));
  // every byte value through both kinds of font draws without fault
  std::string all;
  for (int c = 1; c < 256; c++)
    if (c != 127) all += char(c);
  vorn_draw_text_ex(b, all.c_str(), font, -5, -3, VORN_TEXT_WRAP | VORN_TEXT_KEEP, 4);
  vorn_draw_text_ex(b, all.c_str(), vorn_font2, 60, 30, VORN_TEXT_WRAP | VORN_TEXT_CENTRE, 4);
  vorn_destroy_pod(font);
}

TEST_F(text_fixture, OutlinedText) {
  vorn_draw_text_phat(b, "!", vorn_font1, 10, 10, 0, 5, 6);
  EXPECT_EQ(vorn_getpixel(b, 12, 10), 6u);
  EXPECT_EQ(vorn_getpixel(b, 11, 10), 5u);
  EXPECT_EQ(vorn_getpixel(b, 13, 9), 5u);
  EXPECT_EQ(vorn_getpixel(b, 12, 13), 5u);  // the gap row of '!' is outline
}

}  // namespace
