// Horizontally mirrored 8-bit sprite draw.
#include "engine/gfx.h"

void vorn_draw_sprite8_h(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                         int h) {
  int msx = source->width - sx - w;
  for (int j = 0; j < h; j++) {
    const uint8_t *s = vorn_row8(source, sy + j) + msx;
    uint8_t *d = vorn_row8(destination, dy + j) + dx + w - 1;
    for (int i = 0; i < w; i++)
      if (s[i]) d[-i] = s[i];
  }
}

// The source rectangle is a rectangle of the mirrored source; only 8-bit pairs draw.
void vorn_draw_sprite_h(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                        int h) {
  if (!source || !destination || destination == vorn_screen || source == vorn_screen) return;
  if (source->depth != 8 || destination->depth != 8) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  vorn_draw_sprite8_h(source, destination, sx, sy, dx, dy, w, h);
}
