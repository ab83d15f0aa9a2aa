// Screen drawing primitives of the console: fill-patterned pixels, lines, spans and
// circles, palette copies, sprites and stretched sprites. Coordinates are screen
// coordinates; everything clips against the bitmap's own clip rectangle.
#pragma once

#include <cstdint>

struct vorn_bitmap;

// What the primitives read besides their arguments: the fill pattern word used by
// draw_line, draw_circle and draw_fillcircle (the console state's; points at
// pstate.draw.fill_pattern in the player, absent reads as 0).
struct vexa_gfx_state {
  int32_t* fill_pattern;
};
extern vexa_gfx_state vexa_gfx;
void vexa_gfx_reset();  // a zero pattern of our own

// Pattern bit of screen pixel (x, y): 1 = second colour (or nothing in transparent mode).
inline int vexa_pattern_bit(int32_t pattern, int x, int y) {
  return (pattern >> ((3 - (y & 3)) * 4 + (3 - (x & 3)))) & 1;
}

void putpixel(vorn_bitmap* bitmap, int x, int y, int colour, int32_t pattern);
int draw_line(vorn_bitmap* bitmap, int x0, int y0, int x1, int y1, int colour);
void draw_hline(vorn_bitmap* bitmap, int x0, int x1, int y, int colour, int32_t pattern);
void draw_circle(vorn_bitmap* bitmap, int cx, int cy, int r, int colour);
void draw_fillcircle(vorn_bitmap* bitmap, int cx, int cy, int r, int colour);
void draw_fillcircle_even(vorn_bitmap* bitmap, int cx, int cy, int r, int colour);

// palette: 16 entries; the low byte of palette[p & 15] is written (16 or more = transparent).
void vexa_blit(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w, int h,
               int flip_x, int flip_y, const int32_t* palette);
void vexa_draw_sprite(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w,
                      int h);
void vexa_draw_sprite_pal(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy,
                          int w, int h, const int32_t* palette);
// spr(): the w x h region of the sheet at sx, sy drawn at dx, dy in one pass, flipped as asked,
// through the palette with its transparency; pixels beyond the sheet's edge are colour 0. The
// same pixels as a vexa_blit into a w x h picture filled with palette[0], then vexa_draw_sprite.
void vexa_draw_sheet_sprite(const vorn_bitmap* sheet, vorn_bitmap* destination, int sx, int sy, int w, int h,
                            int dx, int dy, int flip_x, int flip_y, const int32_t* palette);
void vexa_stretch_blit(vorn_bitmap* source, vorn_bitmap* destination, int dx, int dy, int dw, int dh,
                       const int32_t* palette);
void vexa_draw_sprite_h(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w,
                        int h, const int32_t* palette);
void remap_bmp_palette(vorn_bitmap* bitmap, const int32_t* palette);
void draw_tinted_rect_adaptive(vorn_bitmap* bitmap, int x0, int y0, int x1, int y1, int adaptive);

extern const uint8_t col_to_b[16];
