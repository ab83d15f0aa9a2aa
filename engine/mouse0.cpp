// The mouse: position in back-page pixels, buttons, and the engine's cursor bitmap.
#include "engine/mouse0.h"

#include <SDL.h>

#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/video.h"
#include "engine/vorn.h"

// Turns SDL's window mouse state into back-page positions and button bits, and draws a cursor
// bitmap there. Deltas and drawing both go through vorn_get_mouse, so a hook or a forced position
// affects them too. After vorn_mouse_init the cursor pointer aliases vorn_mouse_bmp, which this
// code owns, until vorn_set_mouse_bmp replaces it.
vorn_bitmap* vorn_mouse_bmp = nullptr;

namespace {
vorn_bitmap* cursor = nullptr;
int focus_x = 16, focus_y = 16;
int cursor_visible = 1;
bool forced = false;  // vorn_set_mouse position in force
int forced_x = 0, forced_y = 0;
int forced_wx = 0, forced_wy = 0;  // the real position when it was set

// Both corners are inclusive and nothing is clipped, so the rectangle must lie inside the 32-bit
// bitmap.
void fill(vorn_bitmap* b, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) vorn_row32(b, y)[x] = colour;
}
}  // namespace

void vorn_mouse_init() {
  vorn_destroy_bitmap(vorn_mouse_bmp);
  vorn_mouse_bmp = vorn_create_bitmap(33, 33, 32);
  if (vorn_mouse_bmp) {
    const uint32_t white = 0xffffffffu, grey = 0xffa0a0a0u;
    fill(vorn_mouse_bmp, 15, 8, 17, 24, white);
    fill(vorn_mouse_bmp, 8, 15, 24, 17, white);
    fill(vorn_mouse_bmp, 16, 9, 16, 23, grey);
    fill(vorn_mouse_bmp, 9, 16, 23, 16, grey);
    // Blanks the middle of the grey-cored cross; the next two fills add thin white arms and the
    // last clears 14 to 18, leaving a 5 by 5 hole around the focus.
    fill(vorn_mouse_bmp, 11, 11, 21, 21, 0);
    fill(vorn_mouse_bmp, 16, 11, 16, 21, white);
    fill(vorn_mouse_bmp, 11, 16, 21, 16, white);
    fill(vorn_mouse_bmp, 14, 14, 18, 18, 0);
  }
  cursor = vorn_mouse_bmp;
  focus_x = focus_y = 16;
  cursor_visible = 1;
}

void vorn_mouse_exit() {
  vorn_destroy_bitmap(vorn_mouse_bmp);
  vorn_mouse_bmp = nullptr;
  cursor = nullptr;
}

void vorn_map_mouse(int wx, int wy, int* x, int* y) {
  vorn_dest_rect r;
  get_dest_rect(&r);
  int mx = 0, my = 0;
  if (r.w != 0 && r.h != 0 && vorn_back_page) {
    // Multiplies in 64 bits before dividing. With r.x 100, r.w 1280 and a page 640 wide, wx 740
    // gives 320 and wx 50 gives -25: positions outside the rectangle are not clamped.
    mx = int(int64_t(wx - r.x) * vorn_back_page->width / r.w);
    my = int(int64_t(wy - r.y) * vorn_back_page->height / r.h);
  }
  if (x) *x = mx;
  if (y) *y = my;
}

int (*vorn_mouse_hook)(int* x, int* y, int* buttons) = nullptr;

int vorn_get_mouse(int* x, int* y, int* buttons) {
  if (vorn_mouse_hook) {
    int hx = 0, hy = 0, hb = 0;
    vorn_mouse_hook(&hx, &hy, &hb);
    if (x) *x = hx;
    if (y) *y = hy;
    if (buttons) *buttons = hb;
    return 0;
  }
  if (!vorn_back_page || !vorn_has_window()) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    return 0;
  }
  int wx = 0, wy = 0;
  Uint32 b = SDL_GetMouseState(&wx, &wy);
  int out = 0;
  if (b & SDL_BUTTON_LMASK) {
    // While the rmb_key is held, a left click reports as right; a key of 0 turns this off.
    int k = cconfig.rmb_key;
    out |= (k > 0 && k < VORN_NUM_KEYS && vorn_keys.vornkey[k]) ? 2 : 1;
  }
  if (b & SDL_BUTTON_RMASK) out |= 2;
  if (b & SDL_BUTTON_MMASK) out |= 4;
  if (buttons) *buttons = out;
  // A forced position lasts until the real pointer leaves the window position noted by
  // vorn_set_mouse, which does not move the pointer itself.
  if (forced && (wx != forced_wx || wy != forced_wy)) forced = false;
  if (forced) {
    if (x) *x = forced_x;
    if (y) *y = forced_y;
  } else {
    vorn_map_mouse(wx, wy, x, y);
  }
  return 0;
}

void vorn_get_mouse_deltas(int* dx, int* dy) {
  int x = 0, y = 0;
  vorn_get_mouse(&x, &y, nullptr);
  if (dx) *dx = x - vorn_last_mouse_x;
  if (dy) *dy = y - vorn_last_mouse_y;
}

void vorn_set_mouse(int x, int y) {
  forced = true;
  forced_x = x;
  forced_y = y;
  SDL_GetMouseState(&forced_wx, &forced_wy);
}

void vorn_draw_mouse_cursor(vorn_bitmap* bitmap) {
  if (!cursor_visible || !cursor || !bitmap) return;
  int x = 0, y = 0;
  vorn_get_mouse(&x, &y, nullptr);
  // Shifted so the focus pixel lands on the mouse position: mouse 100 with focus 16 draws from 84.
  vorn_draw_sprite(cursor, bitmap, 0, 0, x - focus_x, y - focus_y, cursor->width, cursor->height);
}

void vorn_hide_mouse() { cursor_visible = 0; }
void vorn_show_mouse() { cursor_visible = 1; }
// The bitmap is borrowed: vorn_mouse_exit drops the pointer without destroying it.
void vorn_set_mouse_bmp(vorn_bitmap* bitmap) { cursor = bitmap; }
void vorn_set_mouse_focus(int x, int y) {
  focus_x = x;
  focus_y = y;
}
