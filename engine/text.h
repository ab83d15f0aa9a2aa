// Fonts (pods of glyph bitmaps) and text drawing.
#pragma once
#include <array>
#include <cstdint>

struct vorn_bitmap;
struct cpod;

// Text flags of vorn_draw_text_ex.
enum {
  VORN_TEXT_COLOUR = 1,  // every glyph in one colour
  VORN_TEXT_CENTRE = 2,  // centre on x
  VORN_TEXT_RIGHT = 4,   // right-align on x
  VORN_TEXT_KEEP = 8,    // keep inside the clip's right edge, with a "..." marker
  VORN_TEXT_WRAP = 16,   // wrap at the clip's right edge
};

extern cpod *vorn_font1;  // 5 x 5 built-in font
extern cpod *vorn_font2;  // 6 x 5 bold twin
extern int32_t vorn_font_spacing;
// 5 bytes per character 32..127, one per row from the top; bits 16..1 light columns 0..4.
extern const std::array<uint8_t, 480> vorn_font1_dat;

int vorn_text_init();
int vorn_text_exit();

int vorn_draw_text_ex(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y, int flags,
                      uint32_t colour);
int vorn_draw_text(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y);
int vorn_draw_text_c(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y);
int vorn_draw_text_phat(vorn_bitmap *bitmap, const char *text, cpod *font, int x, int y, int flags,
                        uint32_t outline_colour, uint32_t text_colour);
int vorn_get_text_width(const char *text, cpod *font);
int vorn_set_text_spacing(int n);
int vorn_get_text_spacing();
int vorn_get_keyboard_string_ex(char *buffer, int x, int y, cpod *font, int max_length, int width);
int vorn_get_keyboard_string(char *buffer, int x, int y, cpod *font, int max_length);
