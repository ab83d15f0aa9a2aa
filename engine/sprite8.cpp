// Unclipped inner loop of the 8-bit transparent sprite draw: index 0 is see-through.
#include "engine/gfx.h"

void vorn_draw_sprite8(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                       int h) {
  for (int j = 0; j < h; j++) {
    const uint8_t *s = vorn_row8(source, sy + j) + sx;
    uint8_t *d = vorn_row8(destination, dy + j) + dx;
    for (int i = 0; i < w; i++)
      if (s[i]) d[i] = s[i];
  }
}
