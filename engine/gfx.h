// Bitmaps, palettes, clipping, copies and the drawing primitives.
#pragma once
#include <cstdint>

// A picture of 8-bit palette indices or 32-bit ARGB words (alpha in bits 24-31).
// The row table is allocated in the same block, right behind the record.
struct vorn_bitmap {
  int32_t width;
  int32_t height;
  int32_t depth;    // 8 or 32
  uint8_t *data;    // width * height * depth / 8 bytes, rows top to bottom
  uint8_t **rows;   // rows[y] = data + y * width * depth / 8
  uint32_t attr;    // stored by pod files, read by nothing else
  int32_t clip_x0;  // inclusive
  int32_t clip_x1;  // exclusive
  int32_t clip_y0;  // inclusive
  int32_t clip_y1;  // exclusive
};

inline uint8_t *vorn_row8(const vorn_bitmap *b, int y) { return b->rows[y]; }
inline uint32_t *vorn_row32(const vorn_bitmap *b, int y) { return reinterpret_cast<uint32_t *>(b->rows[y]); }

// Largest side and largest pixel block a bitmap may have.
constexpr int32_t VORN_BITMAP_MAX_SIDE = 16384;
constexpr int64_t VORN_BITMAP_MAX_BYTES = 64 * 1024 * 1024;

// The record standing for the platform screen: size, depth and clip, no pixels.
extern vorn_bitmap vorn_screen_actual;
extern vorn_bitmap *vorn_screen;

// Copies and sprite draws aimed at vorn_screen are handed to the platform's
// vorn_blit_screen_plat (engine/video.h).

// The single clip save slot: x0, x1, y0, y1.
extern int32_t vorn_clipdat[4];

// Palettes are 768-byte blocks of 256 RGB entries. vorn_palette is the current one,
// vorn_black_palette an all-zero one; the video start-up creates both.
extern uint8_t *vorn_palette;
extern uint8_t *vorn_black_palette;

// ---- bitmaps and palettes (gfx.cpp)
vorn_bitmap *vorn_create_bitmap(int width, int height, int depth);  // none for bad sizes/depths
int vorn_destroy_bitmap(vorn_bitmap *bitmap);                       // accepts none
void vorn_clear_bitmap(vorn_bitmap *bitmap);
void vorn_reset_clip(vorn_bitmap *bitmap);
void vorn_set_clip(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1);
void vorn_save_clip(vorn_bitmap *bitmap);
void vorn_restore_clip(vorn_bitmap *bitmap);
uint8_t *vorn_create_palette();
void vorn_destroy_palette(uint8_t *palette);
void vorn_clip(vorn_bitmap *source, vorn_bitmap *destination, int *sx, int *sy, int *dx, int *dy, int *w,
               int *h);
void vorn_blit(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w, int h);
void vorn_convert_bitmap(vorn_bitmap *source, vorn_bitmap *destination, const uint8_t *palette);
int vorn_find_colour(int r, int g, int b, const uint8_t *palette);
void vorn_fade_palette_moment(const uint8_t *palette_a, const uint8_t *palette_b, int t);

// ---- pixels, spans, rectangles, lines (gfx.cpp)
void vorn_putpixel(vorn_bitmap *bitmap, int x, int y, uint32_t colour);
void vorn_put_pixel(vorn_bitmap *bitmap, int x, int y, uint32_t colour);
uint32_t vorn_getpixel(vorn_bitmap *bitmap, int x, int y);
void vorn_hline(vorn_bitmap *bitmap, int x0, int x1, int y, uint32_t colour);
void vorn_vline(vorn_bitmap *bitmap, int x, int y0, int y1, uint32_t colour);
void vorn_rect(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour);
void vorn_rectfill(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour);
void vorn_rect_lit(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t edge_dark, uint32_t fill,
                   uint32_t edge_light);
int code_point(vorn_bitmap *bitmap, int x, int y);
void vorn_line(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour);
void vorn_line_noclip(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour);

// ---- sprites and copies (blit.cpp, sprite8.cpp, sprite8h.cpp, sprite32.cpp)
void vorn_draw_sprite(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                      int h);
// Same draw without the absent-bitmap tests (both must be present).
void vorn_draw_sprite_unchecked(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                                int w, int h);
void vorn_draw_sprite8(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                       int h);
void vorn_draw_sprite32(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                        int h);
uint32_t vorn_blend32(uint32_t destination_pixel, uint32_t source_pixel, int alpha);
void vorn_draw_sprite_h(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                        int h);
void vorn_draw_sprite8_h(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                         int h);
void vorn_draw_sprite_col(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                          int w, int h, uint32_t colour, int flip);
void vorn_draw_sprite_pal(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                          int w, int h, const uint8_t *table);
void vorn_draw_sprite_shadow(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                             int w, int h, const uint8_t *table);
void vorn_stretch_blit(vorn_bitmap *source, vorn_bitmap *destination, int dx, int dy, int dw, int dh,
                       int flags);
void vorn_draw_texture();
