// Drawing functions of the script API: the draw state (pen, palettes, clip, camera, fill
// pattern), shapes, sprites, the map and text, charged by the pixels they touch.
#include "console/api_draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/api.h"
#include "console/cart.h"
#include "console/gfx.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/text.h"
#include "vm/lua1.h"

namespace {

// Carries out script drawing calls on the console bitmap and charges CPU for the area they touch.
// Arguments arrive as 32-bit values with 16 fraction bits, and positions have the camera
// subtracted before they reach the bitmap. Pen, palettes, clip, camera and fill pattern live in
// pstate and persist between calls, so one call's colour argument affects the next. Shapes fetch
// the bitmap through this helper because it also points the graphics layer at the current fill
// pattern, and they set the pen before computing the colour byte. Charges are worked out from the
// clipped box, not from the pixels really changed.
vorn_bitmap* screen() {
  vexa_gfx.fill_pattern = &pstate.draw.fill_pattern;
  return pstate.console_screen;
}

// Areas are computed in 64 bits and capped to what spend_cpu takes; zero or less costs nothing.
void charge(int64_t n) {
  if (n > 0) spend_cpu(static_cast<int32_t>(std::min<int64_t>(n, 0x7fffffff)));
}

// The optional colour argument at index i: sets the pen and, in pattern-colour mode,
// the fill pattern.
void colour_arg(lua_State* L, int i) {
  // A missing argument leaves pen and pattern as they were.
  if (lua_gettop(L) < i) return;
  int32_t raw = vx_raw_arg(L, i);
  // The pen is the low byte of the whole part. In pattern mode raw 0x11085a5a gives pen 0x08 and
  // pattern 0x15a5a: bit 28 enables the pattern, bit 24 becomes its bit 16, and the fraction
  // supplies the other 16 bits.
  pstate.pen_colour = (raw >> 16) & 255;
  if (pstate.ram[0x5f34] == 1 && (raw & (1 << 28)))
    pstate.draw.fill_pattern = (raw & 0xffff) | ((raw & (1 << 24)) ? 0x10000 : 0);
}

// The pen through the draw palette: low colour | high colour << 4.
int colour_byte() {
  // The masks drop the transparency flag (16) stored in the same entries. With entry 1 mapped to
  // 12 and entry 2 to 3, pen 0x21 becomes 0x3c.
  const int32_t* p = pstate.draw.draw_pal;
  int pen = pstate.pen_colour;
  return (p[pen & 15] & 15) | ((p[(pen >> 4) & 15] & 15) << 4);
}

// Left and top are inclusive, right and bottom exclusive, as in the bitmap's own clip fields.
struct clip_rect {
  int x0, y0, x1, y1;
};
clip_rect clip_of(const vorn_bitmap* s) { return {s->clip_x0, s->clip_y0, s->clip_x1, s->clip_y1}; }

// Area of [x0, x1] x [y0, y1] (inclusive) inside the clip.
int64_t clipped_area(const clip_rect& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  // The ends are inclusive, hence the +1: 120..135 against a clip of 0..128 gives 127 - 120 + 1 =
  // 8 columns. A reversed or fully clipped span comes out at zero or below and counts as no area.
  int64_t w = std::min<int64_t>(x1, c.x1 - 1) - std::max<int64_t>(x0, c.x0) + 1;
  int64_t h = std::min<int64_t>(y1, c.y1 - 1) - std::max<int64_t>(y0, c.y0) + 1;
  return (w > 0 && h > 0) ? w * h : 0;
}

// A stack bitmap for one sprite copy (at most 128 x 128), made and dropped in the call.
struct scratch_bitmap {
  // The bitmap points into this object's own arrays, so a copy of the struct would still refer to
  // the original's pixels. Width and height must not exceed 128.
  vorn_bitmap bmp;
  uint8_t* rows[128];
  uint8_t pixels[128 * 128];
  // fill: what a sheet pixel outside the sheet (colour 0) becomes through the palette
  scratch_bitmap(int w, int h, uint8_t fill) {
    bmp = {};
    bmp.width = w;
    bmp.height = h;
    bmp.depth = 8;
    bmp.data = pixels;
    bmp.rows = rows;
    bmp.clip_x1 = w;
    bmp.clip_y1 = h;
    std::memset(pixels, fill, static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++) rows[y] = pixels + y * w;
  }
};

int cam_x() { return pstate.draw.camera_x; }
int cam_y() { return pstate.draw.camera_y; }

vexa_cart* ram() { return pstate.ram_cart; }

}  // namespace

// A negative size extends left or up from the start: x = 10, w = -4 covers columns 6 to 9. The
// count is taken against the full 128 x 128 screen, not the current clip.
int count_pixels(int x, int y, int w, int h) {
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  clip_rect c{0, 0, 128, 128};
  return static_cast<int>(
      clipped_area(c, x, y, static_cast<int64_t>(x) + w - 1, static_cast<int64_t>(y) + h - 1));
}

// ---- pixels and the draw state -----------------------------------------------------

int vx_cls(lua_State* L) {
  vorn_bitmap* s = screen();
  // Clearing also homes the cursor and opens the clip to the whole screen; camera, pen and
  // palettes stay.
  pstate.cursor_x = pstate.cursor_y = 0;
  draw_state_registers& d = pstate.draw;
  d.clip_x0 = d.clip_y0 = 0;
  d.clip_x1 = d.clip_y1 = 128;
  if (s) {
    vorn_reset_clip(s);
    // The byte is stored directly, bypassing draw palette and fill pattern. One memset suffices
    // only while the rows lie contiguously in data.
    std::memset(s->data, vx_int_arg(L, 1) & 255, static_cast<size_t>(s->width) * s->height);
  }
  charge(1024);
  return 0;
}

int vx_pset(lua_State* L) {
  if (lua_gettop(L) < 2) return 0;
  vorn_bitmap* s = screen();
  // This has to run before colour_byte, which reads the pen set here.
  colour_arg(L, 3);
  putpixel(s, vx_int_arg(L, 1) - cam_x(), vx_int_arg(L, 2) - cam_y(), colour_byte(),
           pstate.draw.fill_pattern);
  return 0;
}

// The camera is subtracted as in pset, so both address the same pixel for the same arguments. Too
// few arguments or no screen yields 0.
int vx_pget(lua_State* L) {
  int v = 0;
  if (lua_gettop(L) >= 2 && pstate.console_screen)
    v = static_cast<int>(
        vorn_getpixel(pstate.console_screen, vx_int_arg(L, 1) - cam_x(), vx_int_arg(L, 2) - cam_y()));
  vx_push_int(L, v);
  return 1;
}

// Stored without the camera offset; print subtracts the camera when it draws.
int vx_cursor(lua_State* L) {
  pstate.cursor_x = vx_int_arg(L, 1);
  pstate.cursor_y = vx_int_arg(L, 2);
  return 0;
}

// Without an argument the pen resets to 0, unlike the shape calls, where a missing colour keeps
// the pen.
int vx_color(lua_State* L) {
  if (lua_gettop(L) < 1)
    pstate.pen_colour = 0;
  else
    colour_arg(L, 1);
  return 0;
}

int vx_pal(lua_State* L) {
  draw_state_registers& d = pstate.draw;
  // A draw palette entry holds the target colour in its low four bits and transparency in bit 16.
  // Remapping keeps that bit: mapping colour 0 to 7 while 0 is transparent stores 23. A nonzero
  // third argument changes the screen palette instead.
  if (lua_gettop(L) >= 2) {
    int c0 = vx_int_arg(L, 1) & 15, c1 = vx_int_arg(L, 2) & 15;
    if (lua_gettop(L) >= 3 && vx_int_arg(L, 3) != 0)
      pstate.screen_pal[c0] = c1;
    else
      d.draw_pal[c0] = c1 | (d.draw_pal[c0] & 16);
    return 0;
  }
  // The reset covers both palettes and transparency, leaving colour 0 as the one transparent
  // entry.
  for (int i = 0; i < 16; i++) {
    d.draw_pal[i] = i | (i == 0 ? 16 : 0);
    pstate.screen_pal[i] = i;
  }
  return 0;
}

int vx_palt(lua_State* L) {
  draw_state_registers& d = pstate.draw;
  if (lua_gettop(L) >= 2) {
    int c = vx_int_arg(L, 1) & 15;
    // Changes just the transparency bit, so a colour remapped by pal keeps its target.
    d.draw_pal[c] = (d.draw_pal[c] & 15) | (vx_bool_arg(L, 2) ? 16 : 0);
    return 0;
  }
  // With fewer than two arguments the default transparency returns, but colour remaps survive.
  for (int i = 0; i < 16; i++) d.draw_pal[i] = (d.draw_pal[i] & 15) | (i == 0 ? 16 : 0);
  return 0;
}

int vx_clip(lua_State* L) {
  // Arguments 3 and 4 are sizes, added in 64 bits so the sum cannot overflow before clamping. A
  // start of -10 with width 20 leaves columns 0 to 9.
  int64_t x0 = 0, y0 = 0, x1 = 128, y1 = 128;
  if (lua_gettop(L) >= 4) {
    x0 = vx_int_arg(L, 1);
    y0 = vx_int_arg(L, 2);
    x1 = x0 + vx_int_arg(L, 3);
    y1 = y0 + vx_int_arg(L, 4);
  }
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 128)); };
  draw_state_registers& d = pstate.draw;
  d.clip_x0 = clamp(x0);
  d.clip_y0 = clamp(y0);
  d.clip_x1 = clamp(x1);
  d.clip_y1 = clamp(y1);
  // The clip is kept twice, in the draw state and on the bitmap; the area charges read the
  // bitmap's copy, so both must be updated together.
  if (pstate.console_screen) vorn_set_clip(pstate.console_screen, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
  charge(16);
  return 0;
}

int vx_camera(lua_State* L) {
  int x = vx_int_arg(L, 1), y = vx_int_arg(L, 2);
  // Each coordinate is written as two bytes, low first: 300 becomes 0x2c and 0x01, and -1 becomes
  // 0xff twice.
  vexa_poke(&pstate, ram(), 0x5f28, x & 255);
  vexa_poke(&pstate, ram(), 0x5f29, (x >> 8) & 255);
  vexa_poke(&pstate, ram(), 0x5f2a, y & 255);
  vexa_poke(&pstate, ram(), 0x5f2b, (y >> 8) & 255);
  return 0;
}

int vx_fillp(lua_State* L) {
  if (lua_gettop(L) < 1) {
    pstate.draw.fill_pattern = 0;
    return 0;
  }
  // Here the pattern is the whole part and the half bit of the fraction becomes bit 16, so
  // 0x5a5a.8 stores 0x15a5a. colour_arg takes its pattern from the fraction instead.
  int32_t raw = vx_raw_arg(L, 1);
  pstate.draw.fill_pattern = ((raw >> 16) & 0xffff) | ((raw & 0x8000) ? 0x10000 : 0);
  return 0;
}

// ---- sheet, map and flags ----------------------------------------------------------

int vx_sget(lua_State* L) {
  // Reads outside the sheet, or with no sheet present, give 0.
  int x = vx_int_arg(L, 1), y = vx_int_arg(L, 2), v = 0;
  vexa_cart* c = ram();
  if (c && c->sheet && x >= 0 && y >= 0 && x < c->sheet->width && y < c->sheet->height)
    v = c->sheet->rows[y][x];
  vx_push_int(L, v);
  return 1;
}

int vx_sset(lua_State* L) {
  int x = vx_int_arg(L, 1), y = vx_int_arg(L, 2), c = vx_int_arg(L, 3) & 15;
  // These limits keep the address at or below 0x1fff, the last byte of the 128 x 128 sheet.
  if (x < 0 || x >= 128 || y < 0 || y >= 128) return 0;
  // Two pixels share a byte, the even column in the low nibble. Pixel (5, 2) is the high nibble of
  // byte 130; the old byte is read first so that its neighbour survives.
  int a = y * 64 + x / 2;
  int b = vexa_peek(&pstate, ram(), a);
  b = (x & 1) ? (b & 0x0f) | (c << 4) : (b & 0xf0) | c;
  vexa_poke(&pstate, ram(), a, b);
  return 0;
}

int vx_mget(lua_State* L) {
  int x = vx_int_arg(L, 1), y = vx_int_arg(L, 2), v = 0;
  vexa_cart* c = ram();
  if (c && c->map && x >= 0 && y >= 0 && x < c->map->width && y < c->map->height) v = c->map->rows[y][x];
  vx_push_int(L, v);
  return 1;
}

int vx_mset(lua_State* L) {
  int x = vx_int_arg(L, 1), y = vx_int_arg(L, 2), v = vx_int_arg(L, 3) & 255;
  if (x < 0 || x >= 128 || y < 0 || y >= 64) return 0;
  // Map rows 0-31 live at 0x2000, rows 32-63 share the sheet's lower half at 0x1000.
  int a = y < 32 ? 0x2000 + y * 128 + x : 0x1000 + (y - 32) * 128 + x;
  // For example, cell (3, 40) is written at 0x1000 + 8 * 128 + 3 = 0x1403, which also alters sheet
  // pixels.
  vexa_poke(&pstate, ram(), a, v);
  return 0;
}

int vx_fget(lua_State* L) {
  int n_args = lua_gettop(L);
  if (n_args < 1) return 0;
  int n = vx_int_arg(L, 1);
  // A sprite number outside 0..255 reads as having no flags.
  int flags = (n >= 0 && n < 256) ? vexa_peek(&pstate, ram(), 0x3000 + n) : 0;
  if (n_args < 2) {
    vx_push_int(L, flags);
    return 1;
  }
  int f = vx_int_arg(L, 2);
  // The range test on f comes before the shift, so a bad flag number gives false rather than an
  // invalid shift. Flags 0x0a with f = 3 give true.
  lua_pushboolean(L, n >= 0 && n < 256 && f >= 0 && f < 8 && ((flags >> f) & 1));
  return 1;
}

int vx_fset(lua_State* L) {
  int n_args = lua_gettop(L);
  if (n_args < 2) return 0;
  int n = vx_int_arg(L, 1);
  if (n < 0 || n > 255) return 0;
  // Two arguments replace the whole flag byte; a third switches to changing a single bit.
  if (n_args == 2) {
    vexa_poke(&pstate, ram(), 0x3000 + n, vx_int_arg(L, 2) & 255);
    return 0;
  }
  int f = vx_int_arg(L, 2);
  if (f < 0 || f > 7) return 0;
  // The current byte is read so that the other seven flags survive: 0x05 with flag 1 turned on
  // becomes 0x07.
  int flags = vexa_peek(&pstate, ram(), 0x3000 + n) & 255;
  if (vx_bool_arg(L, 3))
    flags |= 1 << f;
  else
    flags &= ~(1 << f);
  vexa_poke(&pstate, ram(), 0x3000 + n, flags);
  return 0;
}

// ---- shapes --------------------------------------------------------------------------

int vx_line(lua_State* L) {
  vorn_bitmap* s = screen();
  // The pen changes before the screen test, so the colour sticks even when nothing can be drawn.
  colour_arg(L, 5);
  if (!s) return 0;
  int n = draw_line(s, vx_int_arg(L, 1) - cam_x(), vx_int_arg(L, 2) - cam_y(), vx_int_arg(L, 3) - cam_x(),
                    vx_int_arg(L, 4) - cam_y(), colour_byte());
  // Half the count returned by draw_line, plus one, so a count of 20 costs 11.
  charge(n / 2 + 1);
  return 0;
}

int vx_rect(lua_State* L) {
  vorn_bitmap* s = screen();
  colour_arg(L, 5);
  if (!s) return 0;
  int x0 = vx_int_arg(L, 1) - cam_x(), y0 = vx_int_arg(L, 2) - cam_y();
  int x1 = vx_int_arg(L, 3) - cam_x(), y1 = vx_int_arg(L, 4) - cam_y();
  int col = colour_byte();
  draw_line(s, x0, y0, x1, y0, col);
  draw_line(s, x0, y1, x1, y1, col);
  draw_line(s, x0, y0, x0, y1, col);
  draw_line(s, x1, y0, x1, y1, col);

  clip_rect c = clip_of(s);
  int l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
  // An outline wholly outside the clip is free.
  if (r < c.x0 || l >= c.x1 || b < c.y0 || t >= c.y1) return 0;
  // Horizontal edges cost a quarter of w, rounded up; vertical ones half of h, which leaves out
  // the two corner rows. A 16 x 16 outline in full view has w = 15 and h = 14, costing 4 + 4 + 7 +
  // 7 = 22. Edges beyond the clip are not charged.
  int w = std::min(r, c.x1 - 1) - std::max(l, c.x0);
  int h = std::min(b, c.y1 - 1) - std::max(t, c.y0) + 1 - 2;
  int64_t n = 0;
  if (t >= c.y0) n += (w + 3) / 4;
  if (b < c.y1) n += (w + 3) / 4;
  // h is -1 for an outline one pixel high, hence the floor at zero.
  if (l >= c.x0) n += std::max(h, 0) / 2;
  if (r < c.x1) n += std::max(h, 0) / 2;
  charge(n);
  return 0;
}

int vx_rectfill(lua_State* L) {
  vorn_bitmap* s = screen();
  colour_arg(L, 5);
  if (!s) return 0;
  int x0 = vx_int_arg(L, 1) - cam_x(), y0 = vx_int_arg(L, 2) - cam_y();
  int x1 = vx_int_arg(L, 3) - cam_x(), y1 = vx_int_arg(L, 4) - cam_y();
  // The row loop and the area count both need the corners in ascending order.
  if (x1 < x0) std::swap(x0, x1);
  if (y1 < y0) std::swap(y0, y1);
  clip_rect c = clip_of(s);
  int col = colour_byte();
  int32_t pattern = pstate.draw.fill_pattern;
  // Walking just the visible rows bounds the loop by the clip height, however large the rectangle.
  int top = std::max(y0, c.y0), bottom = std::min(y1, c.y1 - 1);
  for (int y = top; y <= bottom; y++) draw_hline(s, x0, x1, y, col, pattern);
  // One unit per 16 visible pixels, at least one even when off screen; filling the full screen
  // costs 1024, the same as cls.
  charge(std::max<int64_t>(1, clipped_area(c, x0, y0, x1, y1) / 16));
  return 0;
}

int vx_circ(lua_State* L) {
  int n_args = lua_gettop(L);
  if (n_args < 2) return 0;
  vorn_bitmap* s = screen();
  int r = n_args == 2 ? 4 : vx_int_arg(L, 3);
  // The pen is set before the radius test, so a negative radius still changes it; circfill tests
  // the radius first and leaves the pen alone.
  colour_arg(L, 4);
  if (r < 0 || !s) return 0;
  int x = vx_int_arg(L, 1) - cam_x(), y = vx_int_arg(L, 2) - cam_y();
  draw_circle(s, x, y, r, colour_byte());
  clip_rect c = clip_of(s);
  // The extents use 64 bits because a large radius could overflow int.
  int64_t l = static_cast<int64_t>(x) - r, rr = static_cast<int64_t>(x) + r;
  int64_t t = static_cast<int64_t>(y) - r, b = static_cast<int64_t>(y) + r;
  if (rr < c.x0 || l >= c.x1 || b < c.y0 || t >= c.y1) return 0;
  int64_t bottom = std::max<int64_t>(std::min<int64_t>(c.y1, b), c.y0);
  // The cost follows the visible height: centre (64, 64) with radius 10 spans rows 54 to 74, so 2
  // * 20 + 2 = 42.
  int64_t height = bottom - std::max<int64_t>(t, c.y0);
  charge(2 * height + 2);
  return 0;
}

int vx_circfill(lua_State* L) {
  int n_args = lua_gettop(L);
  if (n_args < 2) return 0;
  int r = n_args == 2 ? 4 : vx_int_arg(L, 3);
  if (r < 0) return 0;
  vorn_bitmap* s = screen();
  colour_arg(L, 4);
  if (!s) return 0;
  int x = vx_int_arg(L, 1) - cam_x(), y = vx_int_arg(L, 2) - cam_y();
  draw_fillcircle(s, x, y, r, colour_byte());
  int64_t area = clipped_area(clip_of(s), static_cast<int64_t>(x) - r, static_cast<int64_t>(y) - r,
                              static_cast<int64_t>(x) + r, static_cast<int64_t>(y) + r);
  // Twice the radius is charged even off screen, plus a sixteenth of the visible bounding box:
  // radius 10 in full view costs 20 + 441 / 16 = 47.
  charge(2 * static_cast<int64_t>(r) + area / 16);
  return 0;
}

// ---- sprites and the map ---------------------------------------------------------------

// Area that a w x h sprite at (dx, dy) covers on the screen after clipping.
static int64_t sprite_area(vorn_bitmap* s, int dx, int dy, int w, int h) {
  // Transparent pixels count too, since this measures the box and not what was drawn.
  return clipped_area(clip_of(s), dx, dy, static_cast<int64_t>(dx) + w - 1, static_cast<int64_t>(dy) + h - 1);
}

int vx_spr(lua_State* L) {
  int n = vx_int_arg(L, 1);
  if (n < 0 || n > 255) return 0;
  vorn_bitmap* s = screen();
  vexa_cart* c = ram();
  if (!s || !c || !c->sheet) return 0;
  int w = 8, h = 8, fx = 0, fy = 0;
  if (lua_gettop(L) > 3) {
    // Sizes are in 8-pixel cells and may be fractional; shifting by 13 instead of 16 multiplies by
    // 8, so 1.5 cells (0x18000) become 12 pixels.
    w = vx_raw_arg(L, 4) >> 13;
    h = vx_raw_arg(L, 5) >> 13;
    if (w < 1 || h < 1) return 0;
    w = std::min(w, 128);
    h = std::min(h, 128);
    fx = vx_bool_arg(L, 6);
    fy = vx_bool_arg(L, 7);
  }
  int dx = vx_int_arg(L, 2) - cam_x(), dy = vx_int_arg(L, 3) - cam_y();
  // The sheet has 16 sprites per row: number 37 is column 5, row 2, starting at pixel (40, 16).
  vexa_draw_sheet_sprite(c->sheet, s, (n % 16) * 8, (n / 16) * 8, w, h, dx, dy, fx, fy, pstate.draw.draw_pal);
  charge(sprite_area(s, dx, dy, w, h));
  return 0;
}

int vx_sspr(lua_State* L) {
  int sx = vx_int_arg(L, 1), sy = vx_int_arg(L, 2);
  int sw = vx_int_arg(L, 3), sh = vx_int_arg(L, 4);
  // An omitted or nil destination size means no scaling.
  int dw = lua_isnoneornil(L, 7) ? sw : vx_int_arg(L, 7);
  int dh = lua_isnoneornil(L, 8) ? sh : vx_int_arg(L, 8);
  // The source limit of 128 is what scratch_bitmap can hold; anything larger would overrun its
  // arrays.
  if (sw < 1 || sw > 128 || sh < 1 || sh > 128 || dw == 0 || dh == 0) return 0;
  vorn_bitmap* s = screen();
  vexa_cart* c = ram();
  if (!s || !c || !c->sheet) return 0;
  int fx = vx_bool_arg(L, 9), fy = vx_bool_arg(L, 10);
  int dx = vx_int_arg(L, 5) - cam_x(), dy = vx_int_arg(L, 6) - cam_y();
  // A negative size mirrors the image and extends left of the given point: dx = 50, dw = -16
  // becomes dx = 34, dw = 16 with the flip toggled. Height works likewise.
  if (dw < 0) {
    dw = -dw;
    dx -= dw;
    fx = !fx;
  }
  if (dh < 0) {
    dh = -dh;
    dy -= dh;
    fy = !fy;
  }
  // Drawing takes two passes: the first copies and flips into the scratch bitmap, the second
  // scales it onto the screen. Prefilling with entry 0 makes source areas outside the sheet behave
  // like colour 0.
  scratch_bitmap tmp(sw, sh, static_cast<uint8_t>(pstate.draw.draw_pal[0]));
  vexa_blit(c->sheet, &tmp.bmp, sx, sy, 0, 0, sw, sh, fx, fy, pstate.draw.draw_pal);
  vexa_stretch_blit(&tmp.bmp, s, dx, dy, dw, dh, pstate.draw.draw_pal);
  charge(sprite_area(s, dx, dy, dw, dh));
  return 0;
}

int vx_map(lua_State* L) {
  int n_args = lua_gettop(L);
  int cx = vx_int_arg(L, 1), cy = vx_int_arg(L, 2);
  int w = 128, h = 32, layer = 0;
  if (n_args >= 5) {
    w = vx_int_arg(L, 5);
    h = vx_int_arg(L, 6);
    layer = vx_int_arg(L, 7);
    if (w < 1 || h < 1) return 0;
  }
  vorn_bitmap* s = screen();
  vexa_cart* c = ram();
  if (!s || !c || !c->sheet || !c->map) return 0;
  int sx = vx_int_arg(L, 3) - cam_x(), sy = vx_int_arg(L, 4) - cam_y();
  clip_rect cl = clip_of(s);
  // Whole columns left of the clip are skipped by moving the map start along with the screen
  // position: sx = -20 skips 2 cells and continues at -4. At -7 one pixel column still shows, so
  // nothing is skipped.
  if (sx < cl.x0 - 7) {
    int k = (cl.x0 - sx) / 8;
    cx += k;
    w -= k;
    sx += 8 * k;
  }
  if (sy < cl.y0 - 7) {
    int k = (cl.y0 - sy) / 8;
    cy += k;
    h -= k;
    sy += 8 * k;
  }
  // The extra cell covers tiles cut by both edges; a 128-pixel clip needs at most 17 columns.
  int cols = std::min(w, (cl.x1 - cl.x0 + 7) / 8 + 1);
  int rows = std::min(h, (cl.y1 - cl.y0 + 7) / 8 + 1);
  if (rows < 1) {
    charge(1);
    return 0;
  }
  const int32_t* pal = pstate.draw.draw_pal;
  int64_t total = 0;
  for (int r = 0; r < rows; r++) {
    int my = cy + r;
    for (int k = 0; k < cols; k++) {
      int mx = cx + k;
      // Cells outside the map are passed over rather than ending the loop, since a negative start
      // can reach valid cells later.
      if (mx < 0 || my < 0 || mx >= c->map->width || my >= c->map->height) continue;
      int v = c->map->rows[my][mx];
      if (v == 0) continue;
      // One shared bit is enough: layer 5 draws a tile whose flags are 4. Layer 0 disables the
      // filter.
      if (layer != 0 && !(vexa_load32(c->sprite_flags[v]) & static_cast<uint32_t>(layer))) continue;
      int px = sx + 8 * k, py = sy + 8 * r;
      vexa_draw_sprite_pal(c->sheet, s, (v % 16) * 8, (v / 16) * 8, px, py, 8, 8, pal);
      total += sprite_area(s, px, py, 8, 8);
    }
  }
  charge(total);
  return 0;
}

// ---- text ------------------------------------------------------------------------------

int vx_print(lua_State* L) {
  int n_args = lua_gettop(L);
  if (n_args < 1) return 0;
  char buffer[64];
  const char* text = "";
  int t = lua_type(L, 1);
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    // The copy stays on the stack until return, which keeps the string alive while text points
    // into it.
    lua_pushvalue(L, 1);
    text = lua_tostring(L, -1);  // the copy becomes text; the argument keeps its type
  } else if (t == LUA_TBOOLEAN) {
    text = lua_toboolean(L, 1) ? "true" : "false";
  } else {
    snprintf(buffer, sizeof buffer, "[%s]", lua_typename(L, t));
    text = buffer;
  }
  if (!text) text = "";
  // An explicit position is stored in the cursor and remains there after the call.
  if (n_args > 2) {
    pstate.cursor_x = vx_int_arg(L, 2);
    pstate.cursor_y = vx_int_arg(L, 3);
  }
  if (n_args > 3) colour_arg(L, 4);
  vorn_bitmap* s = screen();
  size_t len = strlen(text);
  if (s) {
    int y = pstate.cursor_y - cam_y();
    int flags = pstate.pending_command == VEXA_CMD_STOP ? 17 : 1;
    int last = vorn_draw_text_ex(s, text, vexa_console_font(), pstate.cursor_x - cam_x(), y, flags,
                                 static_cast<uint32_t>(colour_byte()));
    // The cursor advances just for the one-argument form, once per 6-pixel text row: y = 0 with
    // last = 6 advances it twice.
    if (n_args == 1)
      for (int row = y; row <= last; row += 6) cursor_cr();
  }
  // Charged by byte length whether or not the text is visible, so "hello" costs 42.
  charge(static_cast<int64_t>(len) * 8 + 2);
  return 0;
}
