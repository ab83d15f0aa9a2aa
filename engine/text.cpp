// The built-in 5 x 5 fonts, text drawing with its layout flags, and measuring.
#include "engine/text.h"

#include <cstring>

#include "engine/gfx.h"
#include "engine/pod.h"

// Builds two small fonts from glyph art and draws or measures text with them or with any font pod
// of the same layout. A font is a pod of glyph bitmaps in one or more sets, each set holding the
// same characters at its own depth; drawing picks the set that suits the target bitmap and the
// other entry points pass through vorn_draw_text_ex. The letter spacing is shared by all fonts.
// vorn_text_init must run before the built-in fonts are used, and vorn_text_exit destroys them.
cpod *vorn_font1 = nullptr;
cpod *vorn_font2 = nullptr;
// Pixels added after each glyph and also between lines. Measuring and drawing both read it, so
// changing it between the two shifts aligned text.
int32_t vorn_font_spacing = 1;

namespace {

// Glyph art of the 96 characters 32..127, sixteen to a band, '#' lit.
// Lower-case letters repeat the capitals.
constexpr const char *font1_art[30] = {
    // 32..47
    "..... ..#.. .#.#. .#.#. .#### #...# .##.. ..#.. ...#. .#... ..... ..... ..... ..... ..... ....#",
    "..... ..#.. .#.#. ##### #.#.. ...#. #..#. ..#.. ..#.. ..#.. #.#.# ..#.. ..... ..... ..... ...#.",
    "..... ..#.. ..... .#.#. .###. ..#.. .##.# ..... ..#.. ..#.. .###. .###. ..... .###. ..... ..#..",
    "..... ..... ..... ##### ..#.# .#... #..#. ..... ..#.. ..#.. #.#.# ..#.. ..#.. ..... ..... .#...",
    "..... ..#.. ..... .#.#. ####. #...# .##.# ..... ...#. .#... ..... ..... .#... ..... ..#.. #....",
    // 48..63
    "##### .##.. ##### ##### #...# ##### #.... ##### ##### ##### ..... ..... ...#. ..... .#... ####.",
    "#...# ..#.. ....# ....# #...# #.... #.... ....# #...# #...# ..#.. ..#.. ..#.. .###. ..#.. ....#",
    "#...# ..#.. ##### .#### ##### ##### ##### ...#. ##### ##### ..... ..... .#... ..... ...#. ..##.",
    "#...# ..#.. #.... ....# ....# ....# #...# ..#.. #...# ....# ..#.. ..#.. ..#.. .###. ..#.. .....",
    "##### .###. ##### ##### ....# ##### ##### ..#.. ##### ....# ..... .#... ...#. ..... .#... ..#..",
    // 64..79
    ".###. ##### ####. ##### ####. ##### ##### ##### #...# ##### .#### #...# #.... #...# #...# .###.",
    "#...# #...# #...# #.... #...# #.... #.... #.... #...# ..#.. ...#. #..#. #.... ##.## ##..# #...#",
    "#.### ##### ####. #.... #...# ####. ####. #..## ##### ..#.. ...#. ###.. #.... #.#.# #.#.# #...#",
    "#.... #...# #...# #.... #...# #.... #.... #...# #...# ..#.. #..#. #..#. #.... #...# #..## #...#",
    ".#### #...# ####. ##### ####. ##### #.... ##### #...# ##### .##.. #...# ##### #...# #...# .###.",
    // 80..95
    "####. .###. ####. .#### ##### #...# #...# #...# #...# #...# ##### .##.. #.... ..##. ..#.. .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# .#.#. .#.#. ...#. .#... .#... ...#. .#.#. .....",
    "####. #.#.# ####. .###. ..#.. #...# #...# #.#.# ..#.. ..#.. ..#.. .#... ..#.. ...#. ..... .....",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. ##.## .#.#. ..#.. .#... .#... ...#. ...#. ..... .....",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. #...# #...# ..#.. ##### .##.. ....# ..##. ..... #####",
    // 96..111
    ".#... ##### ####. ##### ####. ##### ##### ##### #...# ##### .#### #...# #.... #...# #...# .###.",
    "..#.. #...# #...# #.... #...# #.... #.... #.... #...# ..#.. ...#. #..#. #.... ##.## ##..# #...#",
    "..... ##### ####. #.... #...# ####. ####. #..## ##### ..#.. ...#. ###.. #.... #.#.# #.#.# #...#",
    "..... #...# #...# #.... #...# #.... #.... #...# #...# ..#.. #..#. #..#. #.... #...# #..## #...#",
    "..... #...# ####. ##### ####. ##### #.... ##### #...# ##### .##.. #...# ##### #...# #...# .###.",
    // 112..127
    "####. .###. ####. .#### ##### #...# #...# #...# #...# #...# ##### ..##. ..#.. .##.. ..... .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# .#.#. .#.#. ...#. ..#.. ..#.. ..#.. .#... .....",
    "####. #.#.# ####. .###. ..#.. #...# #...# #.#.# ..#.. ..#.. ..#.. .##.. ..#.. ..##. #.#.# .....",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. ##.## .#.#. ..#.. .#... ..#.. ..#.. ..#.. ...#. .....",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. #...# #...# ..#.. ##### ..##. ..#.. .##.. ..... #####",
};

// Packs the art into one byte per glyph row, five per character, with bit 4 as the left column:
// ".#.#." becomes 8 + 2 = 10. The rows of character c start at (c - 32) * 5, so 'A' (65) starts at
// 165.
constexpr std::array<uint8_t, 480> build_font1() {
  std::array<uint8_t, 480> t{};
  for (int band = 0; band < 6; band++) {
    for (int row = 0; row < 5; row++) {
      // Each glyph takes six characters of the line, five pixels and a space, hence the g * 6
      // below.
      const char *line = font1_art[band * 5 + row];
      for (int g = 0; g < 16; g++) {
        uint8_t bits = 0;
        for (int col = 0; col < 5; col++)
          if (line[g * 6 + col] == '#') bits |= static_cast<uint8_t>(16 >> col);
        t[(band * 16 + g) * 5 + row] = bits;
      }
    }
  }
  return t;
}

}  // namespace

const std::array<uint8_t, 480> vorn_font1_dat = build_font1();

// ---- building the built-in fonts

static void add_blank(cpod *font, int n, int width, int depth) {
  // These fill the codes without art, so that a slot number equals the character code within its
  // set.
  for (int i = 0; i < n; i++) cpod_add_item(font, CPOD_BITMAP, vorn_create_bitmap(width, 5, depth));
}

// One glyph of the table; bold also lights each lit pixel's right neighbour.
static vorn_bitmap *make_glyph(int character, int depth, uint32_t lit, bool bold) {
  // The bold glyph is one column wider because the copy of column 4 lands in column 5.
  vorn_bitmap *g = vorn_create_bitmap(bold ? 6 : 5, 5, depth);
  if (!g) return nullptr;
  const uint8_t *rows = vorn_font1_dat.data() + (character - 32) * 5;
  for (int y = 0; y < 5; y++) {
    for (int x = 0; x < 5; x++) {
      if (!(rows[y] & (16 >> x))) continue;
      vorn_putpixel(g, x, y, lit);
      if (bold) vorn_putpixel(g, x + 1, y, lit);
    }
  }
  return g;
}

// Makes two sets of 32 + 96 + 128 = 256 slots, first 8-bit and then 32-bit. The total must stay a
// multiple of 256, or layout_of would read the font as sets of 96.
static cpod *build_font(bool bold) {
  cpod *font = vorn_create_pod(512);
  if (!font) return nullptr;
  int width = bold ? 6 : 5;
  // The first blank of a set matters beyond its place: vorn_draw_text_ex tells a set's depth from
  // its first slot.
  add_blank(font, 32, width, 8);
  for (int c = 32; c < 128; c++) cpod_add_item(font, CPOD_BITMAP, make_glyph(c, 8, 255, bold));
  add_blank(font, 128, width, 8);
  add_blank(font, 32, width, 32);
  // The top byte is full alpha, so lit pixels are opaque: white in bold and light grey in the
  // plain font.
  uint32_t lit32 = bold ? 0xffffffffu : 0xffc0c0c0u;
  for (int c = 32; c < 128; c++) cpod_add_item(font, CPOD_BITMAP, make_glyph(c, 32, lit32, bold));
  add_blank(font, 128, width, 32);
  return font;
}

int vorn_text_init() {
  // The pointers are overwritten, so vorn_text_exit has to come before a second call.
  vorn_font1 = build_font(false);
  vorn_font2 = build_font(true);
  return 0;
}

int vorn_text_exit() {
  vorn_destroy_pod(vorn_font1);
  vorn_destroy_pod(vorn_font2);
  vorn_font1 = nullptr;
  vorn_font2 = nullptr;
  return 0;
}

// ---- layout

namespace {
struct font_layout {
  int first;     // first character code of a set
  int set_size;  // glyphs per set
};

font_layout layout_of(cpod *font) {
  // A pod of 192 glyphs is two sets starting at character 32, while one of 512 is two sets
  // starting at character 0.
  if (font->count & 0xff) return {32, 96};
  return {0, 256};
}

vorn_bitmap *glyph_at(cpod *font, int slot) {
  return static_cast<vorn_bitmap *>(cpod_get_item(font, slot, CPOD_BITMAP));
}

// Width of the text in the font's first set.
int measure(const char *text, cpod *font, font_layout lay) {
  int w = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    int c = *p;
    if (c < lay.first || c >= lay.first + lay.set_size) continue;
    vorn_bitmap *g = glyph_at(font, c - lay.first);
    if (g) w += g->width + vorn_font_spacing;
  }
  // Takes off the spacing after the last glyph: three glyphs of width 5 with spacing 1 give 18 - 1
  // = 17.
  return w - vorn_font_spacing;
}
}  // namespace

int vorn_draw_text_ex(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y, int flags,
                      uint32_t colour) {
  if (!font || !text || !bitmap) return y;
  font_layout lay = layout_of(font);
  const int x_arg = x;
  bool marker = false;

  if (flags & VORN_TEXT_KEEP) {
    int w = measure(text, font, lay);
    // Text too wide for the space right of x is moved so that its end meets clip_x1: with clip_x1
    // = 100, x = 60 and width 70, x becomes 30. The raised left clip edge keeps 15 columns free
    // for the dots drawn at the end.
    if (bitmap->clip_x1 - x < w) {
      bitmap->clip_x0 += 15;
      x = bitmap->clip_x1 - w;
      marker = true;
    }
  }
  if (flags & VORN_TEXT_CENTRE) x -= measure(text, font, lay) / 2;
  if (flags & VORN_TEXT_RIGHT) x -= measure(text, font, lay);

  bool colour_mode = (flags & VORN_TEXT_COLOUR) != 0;
  int set = 0;
  if (!colour_mode) {
    int sets = font->count / lay.set_size;
    bool found = false;
    for (int s = 0; s < sets; s++) {
      set = s;
      vorn_bitmap *g = glyph_at(font, s * lay.set_size);
      if (g && g->depth == bitmap->depth) {
        found = true;
        break;
      }
    }
    // With no set of the bitmap's depth, the glyphs are drawn in the colour argument instead, from
    // the last set looked at.
    if (!found) colour_mode = true;
  }
  const int set_start = set * lay.set_size;

  int line_height = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
    int c = *p;
    int advance = 0;
    if (c >= lay.first && c < lay.first + lay.set_size) {
      vorn_bitmap *g = glyph_at(font, set_start + c - lay.first);
      if (g) {
        if (colour_mode)
          vorn_draw_sprite_col(g, bitmap, 0, 0, x, y, g->width, g->height, colour, 0);
        else
          vorn_draw_sprite(g, bitmap, 0, 0, x, y, g->width, g->height);
        advance = g->width + vorn_font_spacing;
        x += advance;
        if (g->height > line_height) line_height = g->height;
      }
    }
    // Character 127 ends the text, after its own glyph if the font has one.
    if (c == 127) break;
    bool new_line = c == 10;
    // Breaks after a glyph when another of the same advance would not fit, without regard to
    // words: with clip_x1 = 100 and an advance of 6, once x passes 94.
    if (!new_line && (flags & VORN_TEXT_WRAP) && x > bitmap->clip_x1 - advance) new_line = true;
    if (new_line) {
      // The step is the tallest glyph of the line plus the spacing. In the built-in fonts
      // character 10 has a blank glyph, so even an empty line moves down by 5 plus the spacing.
      y += line_height + vorn_font_spacing;
      // Goes back to the caller's x, so a shift for keeping, centring or right alignment applies
      // to the first line only.
      x = x_arg;
      line_height = 0;
    }
  }

  if (marker) {
    // Must be undone before the dots are drawn, since they go into the columns it had closed, and
    // the bitmap has to leave with its own clip edge.
    bitmap->clip_x0 -= 15;
    vorn_draw_text_ex(bitmap, "...", vorn_font1, bitmap->clip_x0, y, 0, 0);
  }
  // This is the top of the last line, not the row below it.
  return y;
}

int vorn_draw_text(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y) {
  // The colour 0 takes effect only when no set has the bitmap's depth.
  return vorn_draw_text_ex(bitmap, text, font, x, y, 0, 0);
}

int vorn_draw_text_c(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y) {
  return vorn_draw_text_ex(bitmap, text, font, x, y, VORN_TEXT_CENTRE, 0);
}

int vorn_draw_text_phat(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y, int flags,
                        uint32_t outline_colour, uint32_t text_colour) {
  // Without this flag, glyphs of a matching depth would be drawn in their own colours and both
  // colour arguments ignored.
  flags |= VORN_TEXT_COLOUR;
  // Nine passes one pixel around the position form the outline; the text itself must come last to
  // lie on top.
  for (int j = -1; j <= 1; j++)
    for (int i = -1; i <= 1; i++) vorn_draw_text_ex(bitmap, text, font, x + i, y + j, flags, outline_colour);
  return vorn_draw_text_ex(bitmap, text, font, x, y, flags, text_colour);
}

int vorn_get_text_width(const char *text, cpod *font) {
  if (!text || !font) return 0;
  return measure(text, font, layout_of(font));
}

int vorn_set_text_spacing(int n) {
  // Negative spacing is raised to 0.
  vorn_font_spacing = n < 0 ? 0 : n;
  return 0;
}

int vorn_get_text_spacing() { return vorn_font_spacing; }
