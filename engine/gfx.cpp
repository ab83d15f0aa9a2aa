// Bitmaps, palettes, the transfer clip, copies, depth conversion, pixels, spans,
// rectangles and lines.
#include "engine/gfx.h"

#include <climits>
#include <cstring>

#include "engine/mem.h"
#include "engine/video.h"

// Draws into and copies between 8-bit palette and 32-bit ARGB bitmaps held in memory. Each bitmap
// carries a half-open clip box: the drawing primitives trim their coordinates to it before
// touching the row table, and copies go through vorn_clip first. Lines pass from vorn_line, which
// cuts them to the box, to vorn_line_noclip and then vorn_putpixel. The screen record has no
// pixels, so the primitives skip it and vorn_blit hands copies aimed at it to the platform. The
// current palette, the screen pointer and the one clip save slot are shared global state.
vorn_bitmap vorn_screen_actual = {};
// The screen is recognised by comparing bitmap pointers with this one, not by a flag inside the
// record.
vorn_bitmap *vorn_screen = &vorn_screen_actual;
int32_t vorn_clipdat[4] = {0, 0, 0, 0};
uint8_t *vorn_palette = nullptr;
uint8_t *vorn_black_palette = nullptr;

static inline int imin(int a, int b) { return a < b ? a : b; }
static inline int imax(int a, int b) { return a > b ? a : b; }

// ---- bitmaps

vorn_bitmap *vorn_create_bitmap(int width, int height, int depth) {
  if (width < 1 || height < 1) return nullptr;
  if (depth != 8 && depth != 32) return nullptr;
  if (width > VORN_BITMAP_MAX_SIDE || height > VORN_BITMAP_MAX_SIDE) return nullptr;
  // Sizes are worked out in 64 bits and checked against the limit before they are narrowed for
  // vorn_malloc. The side limit alone is not enough: 16384 x 16384 at depth 32 would be 1 GiB.
  int64_t row_bytes = static_cast<int64_t>(width) * (depth / 8);
  int64_t bytes = row_bytes * height;
  if (bytes > VORN_BITMAP_MAX_BYTES) return nullptr;

  static_assert(sizeof(vorn_bitmap) % alignof(uint8_t *) == 0, "row table alignment");
  // The record and its row table share one allocation and the pixels take a second, so
  // vorn_destroy_bitmap frees exactly two blocks.
  auto *b = static_cast<vorn_bitmap *>(
      vorn_malloc(static_cast<int32_t>(sizeof(vorn_bitmap) + sizeof(uint8_t *) * height)));
  if (!b) return nullptr;
  auto *data = static_cast<uint8_t *>(vorn_malloc(static_cast<int32_t>(bytes)));
  if (!data) {
    vorn_free(b);
    return nullptr;
  }
  b->width = width;
  b->height = height;
  b->depth = depth;
  b->data = data;
  b->rows = reinterpret_cast<uint8_t **>(b + 1);
  for (int y = 0; y < height; y++) b->rows[y] = data + y * row_bytes;
  b->attr = 0;
  b->clip_x0 = 0;
  b->clip_x1 = width;
  b->clip_y0 = 0;
  b->clip_y1 = height;
  for (int y = 0; y < height; y++) std::memset(b->rows[y], 0, static_cast<size_t>(row_bytes));
  // Reached only when both allocations succeeded; vorn_destroy_bitmap makes the matching
  // vorn_item_destroyed call.
  vorn_item_created();
  return b;
}

int vorn_destroy_bitmap(vorn_bitmap *bitmap) {
  if (!bitmap) return 0;
  // The screen record is a static object, not a heap block, so it must not reach vorn_free.
  if (bitmap == vorn_screen) return 0;
  if (bitmap->data) vorn_free(bitmap->data);
  vorn_free(bitmap);
  vorn_item_destroyed();
  return 0;
}

// Clears the full width and height; the clip box is ignored.
void vorn_clear_bitmap(vorn_bitmap *bitmap) {
  if (!bitmap || bitmap == vorn_screen || !bitmap->rows) return;
  size_t row_bytes = static_cast<size_t>(bitmap->width) * (bitmap->depth / 8);
  for (int y = 0; y < bitmap->height; y++) std::memset(bitmap->rows[y], 0, row_bytes);
}

void vorn_reset_clip(vorn_bitmap *bitmap) {
  bitmap->clip_x0 = 0;
  bitmap->clip_x1 = bitmap->width;
  bitmap->clip_y0 = 0;
  bitmap->clip_y1 = bitmap->height;
}

// Only the outer side of each edge is clamped, so a box such as x0 = 10, x1 = 5 is stored as it
// is. The drawing code treats it as empty because no x satisfies both limits.
void vorn_set_clip(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1) {
  bitmap->clip_x0 = imax(x0, 0);
  bitmap->clip_y0 = imax(y0, 0);
  bitmap->clip_x1 = imin(x1, bitmap->width);
  bitmap->clip_y1 = imin(y1, bitmap->height);
}

// There is one slot for all bitmaps: a second save before the restore overwrites the first.
void vorn_save_clip(vorn_bitmap *bitmap) {
  vorn_clipdat[0] = bitmap->clip_x0;
  vorn_clipdat[1] = bitmap->clip_x1;
  vorn_clipdat[2] = bitmap->clip_y0;
  vorn_clipdat[3] = bitmap->clip_y1;
}

// Values are copied back unchecked, so restore to the bitmap they were saved from or to one at
// least as large; every primitive relies on the clip lying inside the rows.
void vorn_restore_clip(vorn_bitmap *bitmap) {
  bitmap->clip_x0 = vorn_clipdat[0];
  bitmap->clip_x1 = vorn_clipdat[1];
  bitmap->clip_y0 = vorn_clipdat[2];
  bitmap->clip_y1 = vorn_clipdat[3];
}

// ---- palettes

uint8_t *vorn_create_palette() {
  auto *p = static_cast<uint8_t *>(vorn_malloc(768));
  if (!p) return nullptr;
  std::memset(p, 0, 768);
  vorn_item_created();
  return p;
}

void vorn_destroy_palette(uint8_t *palette) {
  if (!palette) return;
  vorn_free(palette);
  vorn_item_destroyed();
}

// ---- rectangle transfers

// Sums are taken in 64 bits so that extreme positions and sizes cannot wrap.
void vorn_clip(vorn_bitmap *source, vorn_bitmap *destination, int *sx, int *sy, int *dx, int *dy, int *w,
               int *h) {
  // Nothing can be visible here. Only h is set to 0; w and the positions keep their incoming
  // values, so callers have to test h as well as w.
  if (*sx >= source->width || *sy >= source->height || *dx >= destination->clip_x1 ||
      *dy >= destination->clip_y1) {
    *h = 0;
    return;
  }
  int64_t SX = *sx, SY = *sy, DX = *dx, DY = *dy, W = *w, H = *h;
  // Each left or top trim shortens the size and moves both origins by the same amount, which keeps
  // source and destination aligned. With sx = -3, dx = 0 and w = 10 this gives sx = 0, dx = 3 and
  // w = 7.
  if (SX < 0) {
    W += SX;
    DX -= SX;
    SX = 0;
  }
  if (SY < 0) {
    H += SY;
    DY -= SY;
    SY = 0;
  }
  if (SX + W > source->width) W = source->width - SX;
  if (SY + H > source->height) H = source->height - SY;
  // SX + W does not change here, so the source limit applied above still holds. Continuing with dx
  // = 3, sx = 0, w = 7 and clip_x0 = 5: d is -2, giving w = 5, sx = 2 and dx = 5.
  if (DX < destination->clip_x0) {
    int64_t d = DX - destination->clip_x0;
    W += d;
    SX -= d;
    DX = destination->clip_x0;
  }
  if (DY < destination->clip_y0) {
    int64_t d = DY - destination->clip_y0;
    H += d;
    SY -= d;
    DY = destination->clip_y0;
  }
  if (DX + W > destination->clip_x1) W = destination->clip_x1 - DX;
  if (DY + H > destination->clip_y1) H = destination->clip_y1 - DY;
  // Whatever survives with w and h >= 1 lies inside both bitmaps; clamp the rest so
  // nothing out of range reaches a caller as a wrapped int.
  auto narrow = [](int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
  };
  *sx = narrow(SX);
  *sy = narrow(SY);
  *dx = narrow(DX);
  *dy = narrow(DY);
  *w = narrow(W);
  *h = narrow(H);
}

// Packs the entry as 0x00RRGGBB; the alpha byte stays 0 and is added by the caller. Without a
// palette every index becomes 0.
static inline uint32_t palette_colour(const uint8_t *palette, uint8_t p) {
  if (!palette) return 0;
  const uint8_t *e = palette + p * 3;
  return (static_cast<uint32_t>(e[0]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[2];
}

void vorn_blit(vorn_bitmap *source, vorn_bitmap *destination, int sx, int sy, int dx, int dy, int w, int h) {
  if (!source || !destination) return;
  // Copies may widen from 8 to 32 bits but not narrow; vorn_convert_bitmap does the narrowing.
  if (destination->depth < source->depth) return;
  if (source == vorn_screen) return;
  vorn_clip(source, destination, &sx, &sy, &dx, &dy, &w, &h);
  if (w < 1) return;
  if (destination == vorn_screen) {
    vorn_blit_screen_plat(source, destination, sx, sy, dx, dy, w, h, 0);
    return;
  }
  // A placement rejected outright by vorn_clip comes back with only h zeroed, so the test on w
  // does not cover it.
  if (h < 1) return;
  if (source->depth == destination->depth) {
    if (source->depth != 8 && source->depth != 32) return;
    size_t bpp = static_cast<size_t>(source->depth / 8);
    for (int j = 0; j < h; j++) {
      // memmove, because a bitmap may be copied onto itself and the two spans of a row can then
      // overlap.
      std::memmove(destination->rows[dy + j] + dx * bpp, source->rows[sy + j] + sx * bpp, w * bpp);
    }
    return;
  }
  if (source->depth == 8 && destination->depth == 32) {
    for (int j = 0; j < h; j++) {
      const uint8_t *s = vorn_row8(source, sy + j) + sx;
      uint32_t *d = vorn_row32(destination, dy + j) + dx;
      // Every pixel becomes opaque, index 0 included, unlike vorn_convert_bitmap. With no current
      // palette the result is opaque black.
      for (int i = 0; i < w; i++) d[i] = 0xff000000u | palette_colour(vorn_palette, s[i]);
    }
  }
}

// First index closer than distance 192, else the nearest (lowest index on ties).
static uint8_t match_colour(int r, int g, int b, const uint8_t *palette) {
  int best = 0;
  // Higher than any real distance, whose maximum is 3 * 255 * 255 = 195075, so the first entry
  // always replaces it.
  int best_d = 10000000;
  for (int i = 0; i < 256; i++) {
    int dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    // An entry off by 7 in each channel scores 147 and is taken at once, even if an exact match
    // follows; off by 8 in each scores 192 and is only a candidate.
    if (d < 192) return static_cast<uint8_t>(i);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

void vorn_convert_bitmap(vorn_bitmap *source, vorn_bitmap *destination, const uint8_t *palette) {
  if (!source || !destination) return;
  if (source->width != destination->width || source->height != destination->height) return;
  if (source == vorn_screen || destination == vorn_screen) return;
  // Equal depths need no colour mapping, so this works without a palette; as an ordinary blit it
  // respects the destination clip.
  if (source->depth == destination->depth) {
    vorn_blit(source, destination, 0, 0, 0, 0, source->width, source->height);
    return;
  }
  if (!palette) return;
  if (source->depth == 8 && destination->depth == 32) {
    for (int y = 0; y < source->height; y++) {
      const uint8_t *s = vorn_row8(source, y);
      uint32_t *d = vorn_row32(destination, y);
      for (int x = 0; x < source->width; x++) {
        // Index 0 becomes fully transparent but keeps its palette colour in the low 24 bits. The
        // whole bitmap is written, whatever the clip boxes say.
        uint32_t alpha = s[x] ? 0xff000000u : 0;
        d[x] = alpha | palette_colour(palette, s[x]);
      }
    }
    return;
  }
  if (source->depth == 32 && destination->depth == 8) {
    for (int y = 0; y < source->height; y++) {
      const uint32_t *s = vorn_row32(source, y);
      uint8_t *d = vorn_row8(destination, y);
      bool src_row = y >= source->clip_y0 && y < source->clip_y1;
      bool dst_row = y >= destination->clip_y0 && y < destination->clip_y1;
      // Rows and columns outside the destination clip keep their old contents.
      if (!dst_row) continue;
      for (int x = destination->clip_x0; x < destination->clip_x1; x++) {
        uint32_t c = 0;
        // Pixels outside the source clip are matched as black rather than skipped. Alpha plays no
        // part: only the three colour bytes are compared.
        if (src_row && x >= source->clip_x0 && x < source->clip_x1) c = s[x];
        d[x] = match_colour((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, palette);
      }
    }
  }
}

// Unlike match_colour, this stops early only on an exact match, so it returns the true nearest
// entry, the lowest index on ties. Without a palette it returns 0.
int vorn_find_colour(int r, int g, int b, const uint8_t *palette) {
  if (!palette) return 0;
  int best = 0;
  int best_d = 10000000;
  for (int i = 0; i < 256; i++) {
    int dr = r - palette[i * 3], dg = g - palette[i * 3 + 1], db = b - palette[i * 3 + 2];
    int d = dr * dr + dg * dg + db * db;
    if (d == 0) return i;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// vorn_set_palette of the current palette onto itself changes nothing, so mixing
// straight into it is the whole of the work.
void vorn_fade_palette_moment(const uint8_t *palette_a, const uint8_t *palette_b, int t) {
  if (!vorn_palette || !palette_a || !palette_b) return;
  t = imax(0, imin(t, 256));
  for (int i = 0; i < 768; i++) {
    // t = 0 gives palette_a and t = 256 gives palette_b exactly. In between, each product is
    // rounded down on its own, so mixing 255 with 255 at t = 128 gives 127 + 127 = 254. The sum
    // cannot exceed 255.
    vorn_palette[i] = static_cast<uint8_t>(((palette_a[i] * (256 - t)) >> 8) + ((palette_b[i] * t) >> 8));
  }
}

// ---- pixels

static inline bool drawable(const vorn_bitmap *b) { return b && b != vorn_screen && b->rows; }

static inline bool inside_clip(const vorn_bitmap *b, int x, int y) {
  return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// The bitmap must be present; vorn_put_pixel is the variant that accepts null. At depth 8 only the
// low byte of the colour is stored.
void vorn_putpixel(vorn_bitmap *bitmap, int x, int y, uint32_t colour) {
  if (bitmap == vorn_screen || !inside_clip(bitmap, x, y)) return;
  if (bitmap->depth == 8)
    vorn_row8(bitmap, y)[x] = static_cast<uint8_t>(colour);
  else if (bitmap->depth == 32)
    vorn_row32(bitmap, y)[x] = colour;
}

void vorn_put_pixel(vorn_bitmap *bitmap, int x, int y, uint32_t colour) {
  if (bitmap) vorn_putpixel(bitmap, x, y, colour);
}

// Returns 0 outside the clip too, so a caller cannot tell that apart from a stored 0.
uint32_t vorn_getpixel(vorn_bitmap *bitmap, int x, int y) {
  if (!drawable(bitmap) || !inside_clip(bitmap, x, y)) return 0;
  if (bitmap->depth == 8) return vorn_row8(bitmap, y)[x];
  if (bitmap->depth == 32) return vorn_row32(bitmap, y)[x];
  return 0;
}

// ---- spans and rectangles

// Fills x lo..hi (already inside the clip) of row y.
static void fill_span(vorn_bitmap *b, int lo, int hi, int y, uint32_t colour) {
  if (hi < lo) return;
  if (b->depth == 8) {
    std::memset(vorn_row8(b, y) + lo, static_cast<uint8_t>(colour), static_cast<size_t>(hi - lo + 1));
  } else if (b->depth == 32) {
    uint32_t *row = vorn_row32(b, y);
    for (int x = lo; x <= hi; x++) row[x] = colour;
  }
}

void vorn_hline(vorn_bitmap *bitmap, int x0, int x1, int y, uint32_t colour) {
  if (!drawable(bitmap)) return;
  if (y < bitmap->clip_y0 || y >= bitmap->clip_y1) return;
  // Ends may come in either order and both are drawn; clip_x1 is exclusive, hence the - 1. A span
  // wholly outside ends with hi < lo, which fill_span drops.
  int lo = imax(imin(x0, x1), bitmap->clip_x0);
  int hi = imin(imax(x0, x1), bitmap->clip_x1 - 1);
  fill_span(bitmap, lo, hi, y, colour);
}

void vorn_vline(vorn_bitmap *bitmap, int x, int y0, int y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  if (x < bitmap->clip_x0 || x >= bitmap->clip_x1) return;
  int lo = imax(imin(y0, y1), bitmap->clip_y0);
  int hi = imin(imax(y0, y1), bitmap->clip_y1 - 1);
  if (bitmap->depth == 8) {
    for (int y = lo; y <= hi; y++) vorn_row8(bitmap, y)[x] = static_cast<uint8_t>(colour);
  } else if (bitmap->depth == 32) {
    for (int y = lo; y <= hi; y++) vorn_row32(bitmap, y)[x] = colour;
  }
}

// The edges share their corner pixels, which is harmless because all four use one colour.
void vorn_rect(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour) {
  vorn_vline(bitmap, x0, y0, y1, colour);
  vorn_vline(bitmap, x1, y0, y1, colour);
  vorn_hline(bitmap, x0, x1, y0, colour);
  vorn_hline(bitmap, x0, x1, y1, colour);
}

void vorn_rectfill(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  int lx = imax(imin(x0, x1), bitmap->clip_x0);
  int hx = imin(imax(x0, x1), bitmap->clip_x1 - 1);
  int ly = imax(imin(y0, y1), bitmap->clip_y0);
  int hy = imin(imax(y0, y1), bitmap->clip_y1 - 1);
  for (int y = ly; y <= hy; y++) fill_span(bitmap, lx, hx, y, colour);
}

// Fills first, then draws light top and right edges and dark bottom and left edges over it. For
// corners (0,0) and (3,3), pixel (0,0) keeps the fill, (3,3) is light and (0,3) is dark. Expects
// x0 < x1 and y0 < y1: vorn_hline and vorn_vline sort their ends, so a shifted end that passes the
// other would draw one pixel outside the rectangle.
void vorn_rect_lit(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t edge_dark, uint32_t fill,
                   uint32_t edge_light) {
  // steps of one that cannot wrap at the ends of the int range
  auto up = [](int v) { return v == INT32_MAX ? v : v + 1; };
  auto down = [](int v) { return v == INT32_MIN ? v : v - 1; };
  vorn_rectfill(bitmap, x0, y0, x1, y1, fill);
  vorn_hline(bitmap, up(x0), x1, y0, edge_light);
  vorn_vline(bitmap, x1, y0, y1, edge_light);
  vorn_hline(bitmap, x0, down(x1), y1, edge_dark);
  vorn_vline(bitmap, x0, up(y0), y1, edge_dark);
}

// ---- lines

int code_point(vorn_bitmap *bitmap, int x, int y) {
  int code = 0;
  if (x < bitmap->clip_x0) code |= 1;
  if (y < bitmap->clip_y0) code |= 2;
  if (x >= bitmap->clip_x1) code |= 4;
  if (y >= bitmap->clip_y1) code |= 8;
  return code;
}

// Steps in 16.16 fixed point, one pixel at a time along the longer axis. Despite the name each
// pixel is tested against the clip, but every step is still walked, which is why vorn_line
// shortens the line first.
void vorn_line_noclip(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  int64_t ddx = static_cast<int64_t>(x1) - x0;
  int64_t ddy = static_cast<int64_t>(y1) - y0;
  int64_t n =
      (ddx < 0 ? -ddx : ddx) > (ddy < 0 ? -ddy : ddy) ? (ddx < 0 ? -ddx : ddx) : (ddy < 0 ? -ddy : ddy);
  int64_t stepx = 0, stepy = 0;
  // Equal end points leave n at 0; the steps stay 0 and a single pixel is drawn.
  if (n > 0) {
    stepx = ddx * 65536 / n;
    stepy = ddy * 65536 / n;
  }
  // Starting at the pixel centre rounds to the nearest row and absorbs the truncated steps. From
  // (0,0) to (4,2), n is 4 and stepy is 32768, so y runs 0, 1, 1, 2, 2.
  int64_t x = static_cast<int64_t>(x0) * 65536 + 32768;
  int64_t y = static_cast<int64_t>(y0) * 65536 + 32768;
  for (int64_t k = 0; k <= n; k++) {
    int64_t px = x >> 16, py = y >> 16;
    if (px >= bitmap->clip_x0 && px < bitmap->clip_x1 && py >= bitmap->clip_y0 && py < bitmap->clip_y1)
      vorn_putpixel(bitmap, static_cast<int>(px), static_cast<int>(py), colour);
    x += stepx;
    y += stepy;
  }
}

// (a * (1 - t) + b * t) with t in 16.16, in 64 bits.
static inline int64_t lerp16(int64_t a, int64_t b, int64_t t) { return (a * (65536 - t) + t * b) >> 16; }

void vorn_line(vorn_bitmap *bitmap, int x0, int y0, int x1, int y1, uint32_t colour) {
  if (!drawable(bitmap)) return;
  // Besides being quicker, these two cases ensure that the divisors bx - ax and by - y below do
  // not start at zero.
  if (x0 == x1) {
    vorn_vline(bitmap, x0, y0, y1, colour);
    return;
  }
  if (y0 == y1) {
    vorn_hline(bitmap, x0, x1, y0, colour);
    return;
  }
  // The box is held with inclusive edges here, since a cut end is placed exactly on the last
  // visible pixel.
  const int64_t cx0 = bitmap->clip_x0, cx1 = bitmap->clip_x1 - 1;
  const int64_t cy0 = bitmap->clip_y0, cy1 = bitmap->clip_y1 - 1;
  int64_t ax = x0, ay = y0, bx = x1, by = y1;
  auto outcode = [&](int64_t x, int64_t y) {
    int c = 0;
    if (x < cx0) c |= 1;
    if (y < cy0) c |= 2;
    if (x > cx1) c |= 4;
    if (y > cy1) c |= 8;
    return c;
  };
  // Each pass moves one end onto the box; two passes per end are the most ever needed.
  for (int pass = 0; pass < 8; pass++) {
    int c0 = outcode(ax, ay), c1 = outcode(bx, by);
    if ((c0 | c1) == 0) {
      vorn_line_noclip(bitmap, static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(bx),
                       static_cast<int>(by), colour);
      return;
    }
    // Both ends lie beyond the same side, so no part of the line can cross the box.
    if (c0 & c1) return;
    int64_t x = ax, y = ay;
    if (c0 & 1) {
      int64_t t = ((cx0 - ax) * 65536) / (bx - ax);
      x = lerp16(ax, bx, t);
      // t is truncated, so the cut can land just short of the edge. With cx0 = 0, ax = -3 and bx =
      // 7, t is 19660 and the interpolated x is -1, which is pulled to 0.
      if (x < cx0) x = cx0;
      y = lerp16(ay, by, t);
    } else if (c0 & 4) {
      int64_t t = ((ax - cx1) * 65536) / (ax - bx);
      x = lerp16(ax, bx, t);
      if (x > cx1) x = cx1;
      y = lerp16(ay, by, t);
    }
    // Tests the new y, because moving the end to a vertical edge may itself have brought y into
    // range or left it outside.
    if (y < cy0) {
      // What remains is level and outside the box, so nothing is visible; this also avoids
      // dividing by zero.
      if (y == by) return;
      int64_t t = ((cy0 - y) * 65536) / (by - y);
      int64_t ny = lerp16(y, by, t);
      x = lerp16(x, bx, t);
      y = ny < cy0 ? cy0 : ny;
    } else if (y > cy1) {
      if (y == by) return;
      int64_t t = ((y - cy1) * 65536) / (y - by);
      int64_t ny = lerp16(y, by, t);
      x = lerp16(x, bx, t);
      y = ny > cy1 ? cy1 : ny;
    }
    // The cut has left a vertical remainder. It is drawn here because the next pass would divide
    // by the x difference.
    if (x == bx) {
      if (bx >= cx0 && bx <= cx1) {
        int lo = static_cast<int>(y < by ? y : by), hi = static_cast<int>(y < by ? by : y);
        vorn_vline(bitmap, static_cast<int>(bx), lo, hi, colour);
      }
      return;
    }
    // Swapping the ends lets the same code cut the other one on the next pass; an end already
    // inside passes through unchanged.
    ax = bx;
    ay = by;
    bx = x;
    by = y;
    // A level remainder is finished here for the same reason, as the vertical cut divides by the y
    // difference.
    if (by == ay) {
      if (ay >= cy0 && ay <= cy1) {
        int64_t lo = ax < bx ? ax : bx, hi = ax < bx ? bx : ax;
        if (lo < cx0) lo = cx0;
        if (hi > cx1) hi = cx1;
        vorn_hline(bitmap, static_cast<int>(lo), static_cast<int>(hi), static_cast<int>(ay), colour);
      }
      return;
    }
  }
}
