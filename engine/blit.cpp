// Sprite draws (transparent, single-colour, table lookups) and the stretched copy.
#include "engine/gfx.h"
#include "engine/video.h"

// Copies pixels between bitmaps while skipping transparent ones, recolouring them, using them as a
// mask or scaling them. The sprite draws pass their rectangle to vorn_clip, which adjusts it in
// place, and then walk its rows; the stretched copy clips against the destination itself and steps
// through the source in fixed point. The pixel loops here refuse the screen as source or target,
// and the unchecked draw sends its screen output to the platform blit. That draw reads both
// bitmaps without a null test, so its callers make one.
void vorn_draw_sprite_unchecked(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                                int w, int h) {
  if (source->depth != destination->depth) return;
  if (source == vorn_screen) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  if (destination == vorn_screen) {
    vorn_blit_screen_plat(source, destination, sx, sy, dx, dy, w, h, 1);
    return;
  }
  if (source->depth == 8)
    vorn_draw_sprite8(source, destination, sx, sy, dx, dy, w, h);
  else if (source->depth == 32)
    vorn_draw_sprite32(source, destination, sx, sy, dx, dy, w, h);
}

void vorn_draw_sprite(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w,
                      int h) {
  if (!source || !destination) return;
  vorn_draw_sprite_unchecked(source, destination, sx, sy, dx, dy, w, h);
}

void vorn_draw_sprite_col(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                          int w, int h, uint32_t colour, int flip) {
  if (!source || !destination || destination == vorn_screen || source == vorn_screen) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  // clipping never widens a transfer, so an empty one stays empty when mirrored
  if (w < 1 || h < 1) return;
  bool mirrored = (flip & 1) != 0;
  if (mirrored) {
    // Mirroring counts sx from the right edge: in a source 16 wide, sx 2 and w 4 read columns 10
    // to 13, which are then written right to left.
    sx = source->width - sx - w;
    vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  }
  if (w < 1 || h < 1) return;
  for (int j = 0; j < h; j++) {
    // The source acts as a byte mask: a nonzero pixel decides where the colour goes, and its value
    // is otherwise unused. An 8-bit target takes the low byte of the colour, a 32-bit one the full
    // word without blending.
    const uint8_t *s = vorn_row8(source, sy + j) + sx;
    if (destination->depth == 8) {
      uint8_t *d = vorn_row8(destination, dy + j) + dx;
      uint8_t c = static_cast<uint8_t>(colour);
      for (int i = 0; i < w; i++)
        if (s[i]) d[mirrored ? w - 1 - i : i] = c;
    } else {
      uint32_t *d = vorn_row32(destination, dy + j) + dx;
      for (int i = 0; i < w; i++)
        if (s[i]) d[mirrored ? w - 1 - i : i] = colour;
    }
  }
}

// Shared clipping of the two lookup draws; false when nothing is to be drawn.
static bool lookup_clip(vorn_bitmap *source, vorn_bitmap *destination, const uint8_t *table, int *sx, int *sy,
                        int *dx, int *dy, int *w, int *h) {
  if (!source || !destination || !table) return false;
  // Both callers read and write single bytes per pixel, so other depths are refused before any
  // clipping. The clipped rectangle goes back through the pointers.
  if (destination == vorn_screen || destination->depth != 8) return false;
  if (source == vorn_screen || source->depth != 8) return false;
  vorn_clip(source, destination, sx, sy, dx, dy, w, h);
  return *w >= 1 && *h >= 1;
}

void vorn_draw_sprite_pal(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                          int w, int h, const uint8_t *table) {
  if (!lookup_clip(source, destination, table, &sx, &sy, &dx, &dy, &w, &h)) return;
  for (int j = 0; j < h; j++) {
    const uint8_t *s = vorn_row8(source, sy + j) + sx;
    uint8_t *d = vorn_row8(destination, dy + j) + dx;
    // The table is indexed by the source pixel, so it needs an entry for each value the sprite can
    // contain; 0 is skipped before the lookup.
    for (int i = 0; i < w; i++)
      if (s[i]) d[i] = table[s[i]];
  }
}

void vorn_draw_sprite_shadow(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy,
                             int w, int h, const uint8_t *table) {
  if (!lookup_clip(source, destination, table, &sx, &sy, &dx, &dy, &w, &h)) return;
  for (int j = 0; j < h; j++) {
    const uint8_t *s = vorn_row8(source, sy + j) + sx;
    uint8_t *d = vorn_row8(destination, dy + j) + dx;
    // Here the table is indexed by the pixel already in the destination, and the source only
    // masks. Drawing twice over one spot therefore applies the table twice.
    for (int i = 0; i < w; i++)
      if (s[i]) d[i] = table[d[i]];
  }
}

void vorn_stretch_blit(vorn_bitmap *source, vorn_bitmap *destination, int dx, int dy, int dw, int dh,
                       int flags) {
  // A zero size has to leave here, because the steps below divide by dw and dh.
  if (dw == 0 || dh == 0 || !source || !destination) return;
  if (dw == source->width && dh == source->height) {
    if (flags & 1)
      vorn_draw_sprite_unchecked(source, destination, 0, 0, dx, dy, dw, dh);
    else
      vorn_blit(source, destination, 0, 0, dx, dy, dw, dh);
    return;
  }
  if (source->depth != destination->depth) return;
  if (source == vorn_screen || destination == vorn_screen) return;
  if (source->depth != 8 && source->depth != 32) return;

  // 16.16 source steps, in 64 bits so that clipping far outside cannot wrap.
  int64_t step_x = (static_cast<int64_t>(source->width) * 65536) / dw;
  int64_t step_y = (static_cast<int64_t>(source->height) * 65536) / dh;
  // Sampling starts half a step in, at the middle of each target pixel: 4 columns stretched to 8
  // read 0, 0, 1, 1, 2, 2, 3, 3, and 8 shrunk to 4 read 1, 3, 5, 7.
  int64_t src_x0 = step_x / 2, src_y = step_y / 2;
  int64_t DX = dx, DY = dy, DW = dw, DH = dh;
  if (DY < destination->clip_y0) {
    // Rows cut off at the top still advance the source, so the visible part keeps its place: dy =
    // -3 with a clip edge of 0 skips three steps.
    int64_t d = destination->clip_y0 - DY;
    DH -= d;
    src_y += d * step_y;
    DY = destination->clip_y0;
  }
  if (DX < destination->clip_x0) {
    int64_t d = destination->clip_x0 - DX;
    DW -= d;
    src_x0 += d * step_x;
    DX = destination->clip_x0;
  }
  int64_t cols = destination->clip_x1 - DX;
  if (DW < cols) cols = DW;
  int64_t rows = destination->clip_y1 - DY;
  if (DH < rows) rows = DH;
  if (cols < 1 || rows < 1 || step_x < 0 || step_y < 0) return;

  bool transparent = (flags & 1) != 0;
  for (int64_t j = 0; j < rows; j++, src_y += step_y) {
    // The step is rounded down, so even the last sample, (dh - 1) * step_y + step_y / 2, stays
    // below the source height in 16.16.
    int sr = static_cast<int>(src_y >> 16);
    int64_t sxp = src_x0;
    if (source->depth == 8) {
      const uint8_t *s = vorn_row8(source, sr);
      uint8_t *d = vorn_row8(destination, static_cast<int>(DY + j)) + DX;
      for (int64_t i = 0; i < cols; i++, sxp += step_x) {
        uint8_t p = s[sxp >> 16];
        if (!transparent || p) d[i] = p;
      }
    } else {
      const uint32_t *s = vorn_row32(source, sr);
      uint32_t *d = vorn_row32(destination, static_cast<int>(DY + j)) + DX;
      for (int64_t i = 0; i < cols; i++, sxp += step_x) {
        uint32_t p = s[sxp >> 16];
        // Transparency differs by depth: 8-bit pixels skip colour 0, while 32-bit ones blend by
        // the source's top byte and keep the destination's own top byte.
        if (transparent)
          d[i] = (d[i] & 0xff000000u) | vorn_blend32(d[i], p, static_cast<int>(p >> 24));
        else
          d[i] = p;
      }
    }
  }
}

void vorn_draw_texture() {}
