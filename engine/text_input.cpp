// Modal line input drawn with a font (kept apart from text.cpp: it needs the platform layer).
#include <cstring>

#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/pod.h"
#include "engine/sdl2.h"
#include "engine/text.h"
#include "engine/video.h"

// ---- modal line input

int vorn_get_keyboard_string_ex(char *buffer, int x, int y, cpod *font, int max_length, int width) {
  if (!buffer || max_length < 1 || !font) return 0;
  // The box is sized from two glyphs of the font, and both may be absent: the height then falls
  // back to 5 + 2 and the width limit below to the whole box.
  vorn_bitmap *cursor_glyph = static_cast<vorn_bitmap *>(cpod_get_item(font, 45, CPOD_BITMAP));
  vorn_bitmap *wide_glyph = static_cast<vorn_bitmap *>(cpod_get_item(font, 95, CPOD_BITMAP));
  int box_h = (cursor_glyph ? cursor_glyph->height : 5) + 2;
  int depth = vorn_screen->depth == 32 ? 32 : 8;
  vorn_bitmap *box = vorn_create_bitmap(width < 1 ? 1 : width, box_h, depth);
  if (!box) return 0;
  // Emptied only once the box exists, so a return of 0 leaves the caller's text as it was.
  buffer[0] = 0;
  char shown[1024];
  for (;;) {
    // Each pass starts from the background again, which wipes the text of the pass before; a page
    // of another depth gives a plain cleared box instead.
    if (vorn_back_page && vorn_back_page->depth == box->depth)
      vorn_blit(vorn_back_page, box, x, y, 0, 0, box->width, box->height);
    else
      vorn_clear_bitmap(box);
    size_t len = std::strlen(buffer);
    // Leaves room for the mark 127 and the terminator, which go into the copy and not into the
    // caller's buffer.
    if (len > sizeof(shown) - 2) len = sizeof(shown) - 2;
    std::memcpy(shown, buffer, len);
    shown[len] = 127;
    shown[len + 1] = 0;
    vorn_draw_text(box, shown, font, 0, 0);
    vorn_blit(box, vorn_screen, 0, 0, x, y, box->width, box->height);
    vorn_blit_back_page();
    vorn_handle_system_messages();
    if (!vorn_keypressed()) continue;
    int key = vorn_readkey();
    len = std::strlen(buffer);
    // Key 13 is the one way out of the loop.
    if (key == 13) {
      vorn_destroy_bitmap(box);
      return 1;
    }
    if (key == 8) {
      if (len > 0) buffer[len - 1] = 0;
    } else if (key != 0 && key > 0 && key < 256 && static_cast<int>(len) < max_length - 1) {
      // The length test keeps a byte for the terminator: with max_length 8 the seventh character
      // is the last one taken.
      buffer[len] = static_cast<char>(key);
      buffer[len + 1] = 0;
      int limit = box->width - (wide_glyph ? wide_glyph->width : 0);
      // The character is added first and measured with the rest, then taken back if the line has
      // reached the limit.
      if (vorn_get_text_width(buffer, font) >= limit) buffer[len] = 0;
    }
  }
}

int vorn_get_keyboard_string(char *buffer, int x, int y, cpod *font, int max_length) {
  return vorn_get_keyboard_string_ex(buffer, x, y, font, max_length, vorn_screen->width);
}
