// Console screen primitives: fill pattern, lines, spans, circles, palette copies.
#include "console/gfx.h"

#include <algorithm>
#include <cstdlib>

#include "engine/gfx.h"
#include "engine/keys0.h"

static int32_t no_pattern = 0;
vexa_gfx_state vexa_gfx = {&no_pattern};

void vexa_gfx_reset() { vexa_gfx = vexa_gfx_state{&no_pattern}; }

// Each colour's rank, a permutation of 0..15, which draw_tinted_rect_adaptive uses to order
// colours before it picks a threshold.
const uint8_t col_to_b[16] = {0, 1, 3, 5, 4, 2, 11, 15, 7, 12, 13, 9, 8, 6, 10, 14};

static inline int32_t current_pattern() { return vexa_gfx.fill_pattern ? *vexa_gfx.fill_pattern : 0; }

static inline bool inside_clip(const vorn_bitmap* b, int x, int y) {
  return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// Pixel write without the clip test.
static inline void plot(vorn_bitmap* b, int x, int y, int colour, int32_t pattern) {
  // The shift brings the second colour down: colour 0x2c writes 2 where the bit is 1. Callers must
  // have tested the clip, since rows are indexed unchecked.
  int bit = vexa_pattern_bit(pattern, x, y);
  // Pattern bit 16 is the transparent flag: pixels under a 1 bit then keep what they had.
  if (bit && (pattern & 0x10000)) return;
  b->rows[y][x] = static_cast<uint8_t>(colour >> (4 * bit));
}

void putpixel(vorn_bitmap* bitmap, int x, int y, int colour, int32_t pattern) {
  if (!bitmap || bitmap->depth != 8 || !inside_clip(bitmap, x, y)) return;
  plot(bitmap, x, y, colour, pattern);
}

// Steps needed to cover a distance: ((distance << 16 as 32 bits) << 16) / step, >> 16.
static int64_t clip_steps(int64_t distance, int64_t step) {
  if (step == 0) return 0;
  // Distance and result both wrap to signed 16 bits. A distance of 10 at half a pixel per step
  // (32768) gives 655360 * 65536 / 32768 = 1310720, which shifts down to 20 steps.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(distance) << 16);
  int64_t q = (static_cast<int64_t>(d) * 65536) / step;
  return static_cast<int32_t>(static_cast<uint32_t>(q)) >> 16;
}

int draw_line(vorn_bitmap* bitmap, int x0, int y0, int x1, int y1, int colour) {
  if (!bitmap || bitmap->depth != 8) return 0;
  // Runs the line downwards, so that sy is never negative and the clip tests below can take y0 as
  // the top end.
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  int64_t ddx = static_cast<int64_t>(x1) - x0, ddy = static_cast<int64_t>(y1) - y0;
  // One step per pixel of the longer axis, so no gaps appear. From (0, 0) to (4, 2) n is 4, sx
  // 65536 and sy 32768 in 16.16 fixed point.
  int64_t n = std::max(std::llabs(ddx), std::llabs(ddy));
  if (n == 0) n = 1;
  const int cx0 = bitmap->clip_x0, cy0 = bitmap->clip_y0;
  const int cx1 = bitmap->clip_x1, cy1 = bitmap->clip_y1;
  if (y1 < cy0 || y0 >= cy1 || (x0 < cx0 && x1 < cx0) || (x0 >= cx1 && x1 >= cx1)) return 0;
  int64_t sy = (ddy * 65536) / n;
  int64_t sx = (ddx * 65536) / n;

  int64_t s0 = 0, s1 = 0;
  if (y0 < cy0) s0 = std::max(s0, clip_steps(static_cast<int64_t>(cy0) - y0, sy));
  if (x0 < cx0) s0 = std::max(s0, clip_steps(static_cast<int64_t>(cx0) - x0, sx));
  if (x0 >= cx1) s0 = std::max(s0, clip_steps(static_cast<int64_t>(x0) - cx1 + 1, -sx));
  if (y1 >= cy1) s1 = std::max(s1, clip_steps(static_cast<int64_t>(y1) - cy1 + 1, sy));
  if (x1 < cx0) s1 = std::max(s1, clip_steps(static_cast<int64_t>(cx0) - x1, -sx));
  if (x1 >= cx1) s1 = std::max(s1, clip_steps(static_cast<int64_t>(x1) - cx1 + 1, sx));

  // Backs up one step, because the rounded division could otherwise skip the first visible pixel;
  // inside_clip rejects the extra one. With x0 ten pixels left of the clip and sx 65536, s0 goes
  // from 10 to 9.
  if (s0 > 0) s0--;
  int64_t x = static_cast<int64_t>(x0) * 65536 + 32768 + sx * s0;
  int64_t y = static_cast<int64_t>(y0) * 65536 + 32768 + sy * s0;
  // One spare step is kept at the end too. A negative count means the skipped parts overlap.
  int64_t count = n - s0 - (s1 > 0 ? s1 - 1 : 0);
  if (count < 0) return 0;
  const int32_t pattern = current_pattern();
  for (int64_t i = 0; i <= count; i++, x += sx, y += sy) {
    int px = static_cast<int>(x >> 16), py = static_cast<int>(y >> 16);
    if (inside_clip(bitmap, px, py)) plot(bitmap, px, py, colour, pattern);
  }
  // This counts steps left after clipping, not pixels drawn: the loop visits count + 1 positions,
  // and some may fail the clip or the pattern.
  return static_cast<int>(count);
}

void draw_hline(vorn_bitmap* bitmap, int x0, int x1, int y, int colour, int32_t pattern) {
  if (!bitmap || bitmap->depth != 8) return;
  if (y < bitmap->clip_y0 || y >= bitmap->clip_y1) return;
  if (x1 < x0) std::swap(x0, x1);
  int lo = std::max(x0, bitmap->clip_x0);
  int hi = std::min(x1, bitmap->clip_x1 - 1);
  if (lo > hi) return;
  // The four colours of this row's column classes; -1 draws nothing.
  int row_bits = (pattern >> ((3 - (y & 3)) * 4)) & 15;
  // Index 0 is the column where x & 3 is 0, which the row's highest bit governs. With row_bits 5
  // (0101), columns 0 and 2 take the low colour, 1 and 3 the high one.
  int cls[4];
  for (int k = 0; k < 4; k++) {
    if ((row_bits >> (3 - k)) & 1)
      cls[k] = (pattern & 0x10000) ? -1 : (colour >> 4) & 15;
    else
      cls[k] = colour & 15;
  }
  uint8_t* row = bitmap->rows[y];
  if (cls[0] == cls[1] && cls[1] == cls[2] && cls[2] == cls[3]) {
    if (cls[0] >= 0) std::fill(row + lo, row + hi + 1, static_cast<uint8_t>(cls[0]));
    return;
  }
  // The class comes from the bitmap's x, not the distance from x0, so patterns of neighbouring
  // spans join up.
  for (int x = lo; x <= hi; x++) {
    int c = cls[x & 3];
    if (c >= 0) row[x] = static_cast<uint8_t>(c);
  }
}

// Midpoint circle: walks one eighth of the outline and mirrors it into the other seven, with d
// telling when x must shrink. Radius 2 visits (2, 0) and (2, 1), then stops; radius 0 gives the
// centre pixel.
void draw_circle(vorn_bitmap* bitmap, int cx, int cy, int r, int colour) {
  if (!bitmap || bitmap->depth != 8 || r < 0) return;
  const int32_t pattern = current_pattern();
  int x = r, y = 0, d = 1 - r;
  while (x >= y) {
    const int px[8] = {cx + x, cx - x, cx + x, cx - x, cx + y, cx - y, cx + y, cx - y};
    const int py[8] = {cy + y, cy + y, cy - y, cy - y, cy + x, cy + x, cy - x, cy - x};
    for (int i = 0; i < 8; i++)
      if (inside_clip(bitmap, px[i], py[i])) plot(bitmap, px[i], py[i], colour, pattern);
    y++;
    if (d >= 0) {
      x--;
      d += 2 * (y - x) + 1;
    } else {
      d += 2 * y + 1;
    }
  }
}

// Same walk as draw_circle, filled with spans. Rows at cy +- y are drawn at each step, but the
// rows at cy +- x only when x is about to shrink, since until then they would still widen.
void draw_fillcircle(vorn_bitmap* bitmap, int cx, int cy, int r, int colour) {
  if (!bitmap || bitmap->depth != 8 || r < 0) return;
  const int32_t pattern = current_pattern();
  int x = r, y = 0, d = 1 - r;
  while (y <= x) {
    draw_hline(bitmap, cx - x, cx + x, cy + y, colour, pattern);
    draw_hline(bitmap, cx - x, cx + x, cy - y, colour, pattern);
    if (d >= 0) {
      draw_hline(bitmap, cx - y, cx + y, cy + x, colour, pattern);
      draw_hline(bitmap, cx - y, cx + y, cy - x, colour, pattern);
      y++;
      x--;
      d += 2 * (y - x) + 1;
    } else {
      y++;
      d += 2 * y + 1;
    }
  }
}

// Circle of even width with its centre between pixels: spans run from cx - x to cx + x + 1 and the
// lower half sits one row further down, so radius 2 covers 6 by 6. It ignores the fill pattern.
void draw_fillcircle_even(vorn_bitmap* bitmap, int cx, int cy, int r, int colour) {
  if (!bitmap || r < 0) return;
  int x = r, y = 0, d = 1 - r;
  while (y <= x) {
    vorn_hline(bitmap, cx - x, cx + x + 1, cy - y, static_cast<uint32_t>(colour));
    vorn_hline(bitmap, cx - x, cx + x + 1, cy + y + 1, static_cast<uint32_t>(colour));
    if (d >= 0) {
      vorn_hline(bitmap, cx - y, cx + y + 1, cy - x, static_cast<uint32_t>(colour));
      vorn_hline(bitmap, cx - y, cx + y + 1, cy + x + 1, static_cast<uint32_t>(colour));
      y++;
      x--;
      d += 2 * (y - x) + 1;
    } else {
      y++;
      d += 2 * y + 1;
    }
  }
}

static bool both_8bit(const vorn_bitmap* s, const vorn_bitmap* d) {
  return s && d && s->depth == 8 && d->depth == 8 && s != vorn_screen && d != vorn_screen;
}

void vexa_blit(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w, int h,
               int flip_x, int flip_y, const int32_t* palette) {
  if (!both_8bit(source, destination) || !palette) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  uint8_t map[16];
  for (int i = 0; i < 16; i++) map[i] = static_cast<uint8_t>(palette[i]);
  for (int j = 0; j < h; j++) {
    const uint8_t* s = source->rows[flip_y ? sy + h - 1 - j : sy + j];
    uint8_t* d = destination->rows[dy + j] + dx;
    if (flip_x) {
      for (int i = 0; i < w; i++) d[i] = map[s[sx + w - 1 - i] & 15];
    } else {
      // Every pixel is written, transparent values included, so a later vexa_draw_sprite from the
      // destination can still skip them.
      for (int i = 0; i < w; i++) d[i] = map[s[sx + i] & 15];
    }
  }
}

void vexa_draw_sprite(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w,
                      int h) {
  if (!both_8bit(source, destination)) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  for (int j = 0; j < h; j++) {
    const uint8_t* s = source->rows[sy + j] + sx;
    uint8_t* d = destination->rows[dy + j] + dx;
    for (int i = 0; i < w; i++)
      if (s[i] < 16) d[i] = s[i];
  }
}

void vexa_draw_sheet_sprite(const vorn_bitmap* sheet, vorn_bitmap* destination, int sx, int sy, int w, int h,
                            int dx, int dy, int flip_x, int flip_y, const int32_t* palette) {
  if (!both_8bit(sheet, destination) || !palette || w < 1 || h < 1 || sx < 0 || sy < 0) return;
  // the part of the region that lies on the sheet; flips turn within that part
  int cw = sx < sheet->width ? std::min(w, sheet->width - sx) : 0;
  // Past the sheet's edge cw and ch fall short of w and h. With a sheet 128 wide, sx 120 and w 16,
  // cw is 8: flipped, columns 0..7 read 127 down to 120, and 8..15 take map[0].
  int ch = sy < sheet->height ? std::min(h, sheet->height - sy) : 0;
  int64_t x0 = std::max<int64_t>(dx, destination->clip_x0);
  int64_t x1 = std::min<int64_t>(int64_t(dx) + w, destination->clip_x1);
  int64_t y0 = std::max<int64_t>(dy, destination->clip_y0);
  int64_t y1 = std::min<int64_t>(int64_t(dy) + h, destination->clip_y1);
  if (x0 >= x1 || y0 >= y1) return;
  uint8_t map[16];
  for (int i = 0; i < 16; i++) map[i] = static_cast<uint8_t>(palette[i]);
  for (int64_t y = y0; y < y1; y++) {
    int j = int(y - dy);
    uint8_t* d = destination->rows[y];
    const uint8_t* s = j < ch ? sheet->rows[flip_y ? sy + ch - 1 - j : sy + j] : nullptr;
    for (int64_t x = x0; x < x1; x++) {
      int i = int(x - dx);
      uint8_t v = s && i < cw ? map[s[flip_x ? sx + cw - 1 - i : sx + i] & 15] : map[0];
      if (v < 16) d[x] = v;
    }
  }
}

void vexa_draw_sprite_pal(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy,
                          int w, int h, const int32_t* palette) {
  if (!both_8bit(source, destination) || !palette) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  uint8_t map[16];
  for (int i = 0; i < 16; i++) map[i] = static_cast<uint8_t>(palette[i]);
  for (int j = 0; j < h; j++) {
    const uint8_t* s = source->rows[sy + j] + sx;
    uint8_t* d = destination->rows[dy + j] + dx;
    for (int i = 0; i < w; i++) {
      uint8_t v = map[s[i] & 15];
      // The test follows the palette lookup, so a colour becomes transparent when its palette
      // entry is, say, 16.
      if (v < 16) d[i] = v;
    }
  }
}

void vexa_stretch_blit(vorn_bitmap* source, vorn_bitmap* destination, int dx, int dy, int dw, int dh,
                       const int32_t* palette) {
  (void)palette;
  // Zero sizes would divide by zero below; negative ones get past this test but draw nothing.
  if (dw == 0 || dh == 0 || !both_8bit(source, destination)) return;
  if (dw == source->width && dh == source->height) {
    vexa_draw_sprite(source, destination, 0, 0, dx, dy, dw, dh);
    return;
  }
  // Source pixels per destination pixel in 16.16, sampled from half a step in. Stretching 8
  // columns to 16 gives step 32768 and start 16384, so the columns read are 0, 0, 1, 1 and so on.
  int64_t step_x = (static_cast<int64_t>(source->width) * 65536) / dw;
  int64_t step_y = (static_cast<int64_t>(source->height) * 65536) / dh;
  int64_t src_x0 = step_x / 2, src_y = step_y / 2;
  int64_t DX = dx, DY = dy, DW = dw, DH = dh;
  if (DY < destination->clip_y0) {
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
  int64_t cols = std::min<int64_t>(DW, destination->clip_x1 - DX);
  int64_t rows = std::min<int64_t>(DH, destination->clip_y1 - DY);
  if (cols < 1 || rows < 1 || step_x < 0 || step_y < 0) return;
  for (int64_t j = 0; j < rows; j++, src_y += step_y) {
    int64_t sr = src_y >> 16;
    if (sr >= source->height) break;
    const uint8_t* s = source->rows[sr];
    uint8_t* d = destination->rows[DY + j] + DX;
    int64_t sxp = src_x0;
    for (int64_t i = 0; i < cols; i++, sxp += step_x) {
      int64_t sc = sxp >> 16;
      if (sc >= source->width) break;
      uint8_t p = s[sc];
      if (p < 16) d[i] = p;
    }
  }
}

void vexa_draw_sprite_h(vorn_bitmap* source, vorn_bitmap* destination, int sx, int sy, int dx, int dy, int w,
                        int h, const int32_t* palette) {
  if (!both_8bit(source, destination) || !palette) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1 || h < 1) return;
  // sx counts from the right edge of the source, as if the source were mirrored first. With width
  // 16, sx 0 and w 8, columns 8..15 are read and column 8 lands at dx + 7.
  int msx = source->width - sx - w;
  if (msx < 0) return;
  for (int j = 0; j < h; j++) {
    const uint8_t* s = source->rows[sy + j] + msx;
    uint8_t* d = destination->rows[dy + j] + dx + w - 1;
    // Here source value 0 is the transparent one, tested before the palette is applied.
    for (int i = 0; i < w; i++)
      if (s[i]) d[-i] = static_cast<uint8_t>(palette[s[i] & 15]);
  }
}

// Rewrites the whole bitmap in place, regardless of its clip. Results are cut to 4 bits, so no
// transparent values survive.
void remap_bmp_palette(vorn_bitmap* bitmap, const int32_t* palette) {
  if (!bitmap || bitmap->depth != 8 || !palette) return;
  for (int y = 0; y < bitmap->height; y++) {
    uint8_t* row = bitmap->rows[y];
    for (int x = 0; x < bitmap->width; x++) row[x] = static_cast<uint8_t>(palette[row[x] & 15] & 15);
  }
}

void draw_tinted_rect_adaptive(vorn_bitmap* bitmap, int x0, int y0, int x1, int y1, int adaptive) {
  if (!bitmap || bitmap->depth != 8) return;
  // The rectangle must lie inside the bitmap; keep it there.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bitmap->width - 1);
  y1 = std::min(y1, bitmap->height - 1);
  if (x0 > x1 || y0 > y1) return;
  uint8_t tint[16] = {0, 0, 1, 1, 0, 0, 1, 5, 1, 5, 5, 5, 1, 1, 1, 5};
  if (adaptive == 1) {
    int64_t by_rank[16] = {};
    int64_t total = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) {
        by_rank[col_to_b[bitmap->rows[y][x] & 15]]++;
        total++;
      }
    // Looks for the rank threshold that leaves about two thirds of the pixels below it. With 30
    // pixels each of ranks 0, 5 and 12, target is 60 and k = 6 is the first exact match, so ranks
    // from 6 turn to 1 and lower ones to 0.
    int64_t target = (total * 2) / 3;
    int best_k = 2;
    int64_t best_diff = -1;
    for (int k = 2; k <= 15; k++) {
      int64_t below = 0;
      for (int r = 0; r < k; r++) below += by_rank[r];
      int64_t diff = std::llabs(below - target);
      if (best_diff < 0 || diff < best_diff) {
        best_diff = diff;
        best_k = k;
      }
    }
    if (!vorn_get_key_state(225))
      for (int c = 0; c < 16; c++) tint[c] = col_to_b[c] >= best_k ? 1 : 0;
  }
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) bitmap->rows[y][x] = tint[bitmap->rows[y][x] & 15];
}
