// 32-bit sprite draw: each source pixel blended by its own alpha, the destination
// keeping its alpha.
#include "engine/gfx.h"

// Mixes two pixels channel by channel and returns the colour with a zero top byte, which
// vorn_draw_sprite32 fills with the destination's own alpha. Nothing is clipped here, so the
// rectangle must lie inside both bitmaps.
uint32_t vorn_blend32(uint32_t destination_pixel, uint32_t source_pixel, int alpha) {
  if (alpha <= 0) return destination_pixel & 0xffffffu;
  if (alpha >= 255) return source_pixel & 0xffffffu;
  uint32_t a = static_cast<uint32_t>(alpha), na = 255 - a;
  // The division rounds down: source 200 over destination 100 at alpha 128 gives 38300 / 255 =
  // 150.
  uint32_t r = (((source_pixel >> 16) & 0xff) * a + ((destination_pixel >> 16) & 0xff) * na) / 255;
  uint32_t g = (((source_pixel >> 8) & 0xff) * a + ((destination_pixel >> 8) & 0xff) * na) / 255;
  uint32_t b = ((source_pixel & 0xff) * a + (destination_pixel & 0xff) * na) / 255;
  return (r << 16) | (g << 8) | b;
}

void vorn_draw_sprite32(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                        int h) {
  for (int j = 0; j < h; j++) {
    const uint32_t *s = vorn_row32(source, sy + j) + sx;
    uint32_t *d = vorn_row32(destination, dy + j) + dx;
    for (int i = 0; i < w; i++) {
      uint32_t p = s[i];
      d[i] = (d[i] & 0xff000000u) | vorn_blend32(d[i], p, static_cast<int>(p >> 24));
    }
  }
}
