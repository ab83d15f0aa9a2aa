// Window, presentation of the back page, destination rectangle and frame-rate measure.
#include "engine/video.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/text.h"
#include "engine/vorn.h"

// Shows the page the program draws into, converted to 32-bit colour and scaled, in one SDL window,
// either through a renderer texture or straight into the window surface. vorn_video_init supplies
// the palettes and the desktop size, then vorn_set_screen makes window and page. From there
// vorn_blit_back_page measures the frame rate, compares the page with a copy of what was last
// shown, and presents when they differ or when a present was asked for. Both paths place the
// picture with get_dest_rect. The window objects are shared file state, so code that remakes the
// window must also set present_wanted.
vorn_bitmap* vorn_back_page = nullptr;
// Nonzero is full screen, 0 a window. A change shows only when the window is made again.
int32_t vorn_screen_mode = 1;
vorn_video_state vorn_video = {};

void vorn_video_reset() { vorn_video = vorn_video_state{}; }

namespace {

SDL_Window* window = nullptr;
// Stays null on the window-surface path, where the window has no renderer.
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
// Size of the texture, 0 when there is none; present_renderer compares it with the picture to
// decide on a new texture.
int texture_w = 0, texture_h = 0;
SDL_Texture* fps_texture = nullptr;
vorn_bitmap* fps_bitmap = nullptr;
vorn_bitmap* picture = nullptr;  // the back page in 32-bit colour
uint32_t colour_table[256];
// Borrowed, not copied or freed here: its pixels are read again for each new window, so the bitmap
// must stay alive.
vorn_bitmap* window_icon = nullptr;
// Frames per second in 16.16 fixed point, so 60 << 16 is 60.0.
int32_t smoothed_rate = 60 << 16;
// Time of the previous measurement; 0 means there was none yet.
int32_t previous_present = 0;

// What the window shows now, so that an unchanged picture is neither uploaded nor presented
// again; the window asks for a present after it was made, resized, exposed or reset.
struct shown_picture {
  bool valid;
  int width, height, depth;
  // Rows packed without gaps, whatever the layout of the page's own rows.
  std::vector<uint8_t> pixels;
  uint8_t palette[768];
  int fps;  // the counter drawn over the picture, -1 when none was drawn
};
shown_picture shown = {};
bool present_wanted = true;
uint64_t last_refresh = 0;  // performance-counter time of the last (real or skipped) present

// The window-surface path clears the whole surface only when the picture's place changes.
struct surface_placement {
  // Kept for comparison only: another address means another surface, whose borders need clearing.
  void* pixels;
  int w, h;
  vorn_dest_rect rect;
};
surface_placement placed = {};

// The sizes go to 0 with the textures, so a stale size cannot match the next picture.
void destroy_textures() {
  if (texture) SDL_DestroyTexture(texture);
  if (fps_texture) SDL_DestroyTexture(fps_texture);
  texture = fps_texture = nullptr;
  texture_w = texture_h = 0;
  vorn_destroy_bitmap(fps_bitmap);
  fps_bitmap = nullptr;
}

// Goes from dependent to owner: textures belong to the renderer, and the renderer to the window.
void destroy_window() {
  destroy_textures();
  if (renderer) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
}

void give_icon() {
  if (!window || !window_icon) return;
  // The surface borrows the bitmap's pixels, and SDL keeps its own copy of the icon, so the
  // surface can be freed at once.
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(window_icon->data, window_icon->width, window_icon->height, 32,
                                            window_icon->width * 4, 0xff0000, 0xff00, 0xff, 0xff000000);
  if (s) {
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
  }
}

// The result points either to constant text or into buf, so it must be used before buf is filled
// again. SDL_PIXELFORMAT_ARGB8888 gives "ARGB8888"; a format without a known name gives its hex
// value.
const char* format_name(Uint32 f, char* buf, size_t n) {
  if (f == 0) return "Unknwon";
  const char* name = SDL_GetPixelFormatName(f);
  const char* prefix = "SDL_PIXELFORMAT_";
  if (name && strncmp(name, prefix, strlen(prefix)) == 0 && strcmp(name, "SDL_PIXELFORMAT_UNKNOWN") != 0)
    return name + strlen(prefix);
  snprintf(buf, n, "0x%8.8x", f);
  return buf;
}

// Written straight into the log without indentation.
void log_renderer_info(const SDL_RendererInfo& info) {
  FILE* f = vorn_state.log;
  if (!f) return;
  fprintf(f, "  Renderer %s:\n", info.name);
  fprintf(f, "    Flags: 0x%8.8X", info.flags);
  fputs(" (", f);
  bool first = true;
  for (int bit = 0; bit < 32; bit++) {
    // Walks the flags from the lowest bit up; bits other than the two named below are printed as
    // hex masks, joined by " | ".
    Uint32 m = 1u << bit;
    if (!(info.flags & m)) continue;
    if (!first) fputs(" | ", f);
    first = false;
    if (m == SDL_RENDERER_ACCELERATED)
      fputs("Accelerated", f);
    else if (m == SDL_RENDERER_PRESENTVSYNC)
      fputs("PresentVSync", f);
    else
      fprintf(f, "0x%8.8x", m);
  }
  fputs(")\n", f);
  fprintf(f, "    Texture formats (%d): ", int(info.num_texture_formats));
  char buf[32];
  for (Uint32 i = 0; i < info.num_texture_formats; i++) {
    if (i) fputs(", ", f);
    fputs(format_name(info.texture_formats[i], buf, sizeof buf), f);
  }
  fputs("\n", f);
  if (info.max_texture_width || info.max_texture_height)
    fprintf(f, "    Max Texture Size: %dx%d\n", info.max_texture_width, info.max_texture_height);
  fflush(f);
}

void log_current_renderer() {
  if (!renderer || !vorn_state.log) return;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return;
  vorn_debug("Current renderer:\n");
  log_renderer_info(info);
}

// Method 2 changes the display mode, 0 imitates full screen with a borderless maximised window
// that grabs input, and other values cover the desktop in its present mode.
Uint32 fullscreen_flags() {
  if (cconfig.fullscreen_method == 2) return SDL_WINDOW_FULLSCREEN;
  if (cconfig.fullscreen_method == 0)
    return SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_INPUT_GRABBED;
  return SDL_WINDOW_FULLSCREEN_DESKTOP;
}

const char* title() { return vorn_state.window_title_ptr ? vorn_state.window_title_ptr : ""; }

// The setting -1 leaves the place to the system.
int pos(int v) { return v == -1 ? int(SDL_WINDOWPOS_UNDEFINED) : v; }

SDL_Window* make_window(int ww, int wh) {
  // Full screen takes the desktop size; the requested size is used only where the desktop size is
  // unknown (0).
  if (vorn_screen_mode) {
    int dw = vorn_video.desktop_width > 0 ? vorn_video.desktop_width : ww;
    int dh = vorn_video.desktop_height > 0 ? vorn_video.desktop_height : wh;
    return SDL_CreateWindow(title(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, dw, dh,
                            fullscreen_flags());
  }
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  if (cconfig.frameless) flags |= SDL_WINDOW_BORDERLESS;
  return SDL_CreateWindow(title(), pos(cconfig.window_x), pos(cconfig.window_y), ww, wh, flags);
}

// Works in both directions: a size chosen earlier overwrites the arguments, otherwise the
// arguments become the configured size. If either side is below 32 both are replaced, so 800 x 20
// becomes 640 x 480.
void chosen_window_size(int* ww, int* wh) {
  if (vorn_state.window_size_chosen) {
    if (cconfig.window_w < 32 || cconfig.window_h < 32) {
      cconfig.window_w = 640;
      cconfig.window_h = 480;
    }
    *ww = cconfig.window_w;
    *wh = cconfig.window_h;
    vorn_debugf(" window size: %d %d\n", *ww, *wh);
  } else {
    cconfig.window_w = *ww;
    cconfig.window_h = *wh;
  }
}

void create_surface_window(int ww, int wh) {
  chosen_window_size(&ww, &wh);
  destroy_window();
  // the picture is scaled here already: a plain surface, not one routed through GL
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  present_wanted = true;
  // An empty placement matches no real surface, so the first present clears the whole window.
  placed = {};
  window = make_window(ww, wh);
  give_icon();
  log_current_renderer();
}

// ww and wh size the window, sw and sh the page and thus the texture. Tries the renderer path
// unless software_blit is set, and falls back to the surface path when no renderer can be made.
void create_window(int ww, int wh, int sw, int sh) {
  vorn_state.system_active = 1;
  int fw = ww, fh = wh;
  // fw and fh reach only the surface path; the renderer path goes on with ww and wh.
  if (vorn_screen_mode && cconfig.pixel_perfect == 1) {
    fw = vorn_video.desktop_width;
    fh = vorn_video.desktop_height;
  }
  if (cconfig.software_blit) {
    create_surface_window(fw, fh);
    return;
  }
  destroy_window();
  // The new window is blank although the page may be unchanged, so the comparison alone would skip
  // the present.
  present_wanted = true;
  window = make_window(ww, wh);
  if (!window) vorn_fatal_error("Unable to create window");
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) {
    vorn_debug(" could not create sdl_renderer! dropping down to software_blit\n");
    // Stays set, so later windows go straight to the surface path. The window just made is
    // destroyed and replaced by the next call.
    cconfig.software_blit = 1;
    create_surface_window(fw, fh);
    return;
  }
  // SDL reads this hint when a texture is created, so it has to be set before the textures below.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, cconfig.pixel_perfect ? "nearest" : "linear");
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  destroy_textures();
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, sw, sh);
  if (texture) {
    texture_w = sw;
    texture_h = sh;
  }
  fps_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
  fps_bitmap = vorn_create_bitmap(128, 8, 32);
  give_icon();
  log_current_renderer();
}

// Makes the window anew in the current mode around the existing page, whose contents survive. A
// configured size below 32 is replaced by the page's size.
void recreate_window() {
  if (cconfig.headless || !vorn_back_page) return;
  int ww = cconfig.window_w, wh = cconfig.window_h;
  if (ww < 32 || wh < 32) {
    ww = vorn_back_page->width;
    wh = vorn_back_page->height;
  }
  create_window(ww, wh, vorn_back_page->width, vorn_back_page->height);
}

// Converts an 8-bit back page to 32-bit colour through the palette; answers the picture shown.
vorn_bitmap* converted_back_page() {
  vorn_bitmap* b = vorn_back_page;
  // A 32-bit page is handed back itself, not a copy; 8-bit pages go through the scratch picture,
  // which is kept between frames until the size changes.
  if (b->depth == 32) return b;
  if (b->depth != 8) return nullptr;
  if (!picture || picture->width != b->width || picture->height != b->height) {
    vorn_destroy_bitmap(picture);
    picture = vorn_create_bitmap(b->width, b->height, 32);
    if (!picture) return nullptr;
  }
  const uint8_t* pal = vorn_palette;
  // Rebuilt on each call because the palette is changed in place. The entry 255, 128, 0 becomes
  // 0xffff8000; without a palette all entries are opaque black.
  for (int i = 0; i < 256; i++) {
    colour_table[i] = pal ? 0xff000000u | uint32_t(pal[i * 3]) << 16 | uint32_t(pal[i * 3 + 1]) << 8 |
                                uint32_t(pal[i * 3 + 2])
                          : 0xff000000u;
  }
  for (int y = 0; y < b->height; y++) {
    const uint8_t* src = vorn_row8(b, y);
    uint32_t* dst = vorn_row32(picture, y);
    for (int x = 0; x < b->width; x++) dst[x] = colour_table[src[x]];
  }
  return picture;
}

void present_renderer(vorn_bitmap* pic) {
  if (!renderer) return;
  // The page can change size while the window stays, so the texture follows the picture.
  if (!texture || texture_w != pic->width || texture_h != pic->height) {
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pic->width,
                                pic->height);
    texture_w = texture ? pic->width : 0;
    texture_h = texture ? pic->height : 0;
  }
  if (texture) SDL_UpdateTexture(texture, nullptr, pic->data, pic->width * 4);
  // Blackens the borders that the picture does not cover.
  SDL_RenderClear(renderer);
  vorn_dest_rect r;
  get_dest_rect(&r);
  if (texture && r.w >= 0 && r.h >= 0) {
    SDL_Rect dst = {r.x, r.y, r.w, r.h};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
  }
  // The same size test stands in counter_shown, which tells picture_changed whether a counter is
  // on display; the two must agree.
  if (r.w >= 128 && r.h >= 8 && cconfig.show_fps && fps_bitmap && fps_texture) {
    memset(fps_bitmap->data, 0, size_t(fps_bitmap->width) * fps_bitmap->height * 4);
    char text[32];
    snprintf(text, sizeof text, "%03d fps", vorn_get_fps());
    vorn_draw_text_ex(fps_bitmap, text, vorn_font2, 1, 1, 0, 0);
    SDL_UpdateTexture(fps_texture, nullptr, fps_bitmap->data, 128 * 4);
    // Drawn after the picture and at its own size in the window's corner, so it is not scaled with
    // the page.
    SDL_Rect dst = {0, 0, 128, 8};
    SDL_RenderCopy(renderer, fps_texture, nullptr, &dst);
  }
  SDL_RenderPresent(renderer);
}

void present_surface(vorn_bitmap* pic) {
  if (!window) return;
  // On this path the counter is drawn into the picture before scaling, so it grows and moves with
  // it.
  if (cconfig.show_fps) {
    char text[32];
    snprintf(text, sizeof text, "%03d", vorn_get_fps());
    vorn_draw_text_phat(pic, text, vorn_font1, 1, 1, 0, 0xff000000u, 0xffffffu);
  }
  // Asked for on each present, since SDL discards the window surface when the window is resized.
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (!s) return;
  if (SDL_LockSurface(s) != 0) return;
  // The copy below writes whole 32-bit pixels, so other surface formats are left untouched.
  if (!s->pixels || s->format->BytesPerPixel != 4) {
    SDL_UnlockSurface(s);
    return;
  }
  vorn_dest_rect r;
  get_dest_rect(&r);
  // the picture covers its rectangle: only a new place leaves old pixels in the borders
  if (placed.pixels != s->pixels || placed.w != s->w || placed.h != s->h || placed.rect.x != r.x ||
      placed.rect.y != r.y || placed.rect.w != r.w || placed.rect.h != r.h) {
    // Cleared row by row because the pitch may be larger than the visible width.
    for (int y = 0; y < s->h; y++)
      memset(static_cast<uint8_t*>(s->pixels) + y * s->pitch, 0, size_t(s->w) * 4);
    placed = {s->pixels, s->w, s->h, r};
  }
  // Moves the start into the surface, then trims the size to what is left: x 600 and width 100 on
  // a surface 640 wide leave a width of 40.
  int x0 = r.x < 0 ? 0 : r.x >= s->w ? s->w - 1 : r.x;
  int y0 = r.y < 0 ? 0 : r.y >= s->h ? s->h - 1 : r.y;
  int w = r.w, h = r.h;
  if (x0 + w > s->w) w = s->w - x0;
  if (y0 + h > s->h) h = s->h - y0;
  if (w >= 1 && h >= 1) {
    // Source columns per target column in 16.16. A picture 320 wide shown at 640 steps by 32768,
    // so each source pixel is used twice. The trimmed width is used, so a trimmed picture is
    // squeezed rather than cut off.
    int32_t step = int32_t((int64_t(pic->width) * 65536) / w);
    for (int row = 0; row < h; row++) {
      // The nearest source row above: with 240 rows shown on 480, target row 5 reads source row 2.
      const uint32_t* src = vorn_row32(pic, int(int64_t(pic->height) * row / h));
      uint32_t* dst =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + (y0 + row) * s->pitch) + x0;
      int64_t sum = 0;
      for (int col = 0; col < w; col++) {
        int sx = int(sum >> 16);
        if (sx >= pic->width) sx = pic->width - 1;
        dst[col] = src[sx];
        sum += step;
      }
    }
  }
  SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(window);
}

}  // namespace

void vorn_log_video_drivers() {
  vorn_log_driver_list("video", SDL_GetNumVideoDrivers(), SDL_GetVideoDriver, SDL_GetCurrentVideoDriver());
  int r = SDL_GetNumRenderDrivers();
  if (r > 0) {
    vorn_debug("Built-in render drivers:\n");
    for (int i = 0; i < r; i++) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0) log_renderer_info(info);
    }
  } else {
    vorn_debug("No built-in render drivers\n");
  }
}

// Reads the size of display 0, for which SDL's video part must already be running. Zeros mean
// unknown, and make_window then uses the requested size.
int vorn_video_init_plat() {
  SDL_DisplayMode mode;
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    vorn_video.desktop_width = mode.w;
    vorn_video.desktop_height = mode.h;
  } else {
    vorn_video.desktop_width = vorn_video.desktop_height = 0;
  }
  return 0;
}

static bool video_inited = false;

int vorn_video_init() {
  if (video_inited) return 0;
  video_inited = true;
  vorn_palette = vorn_create_palette();
  // Starts as a grey ramp: index 200 is the colour 200, 200, 200.
  if (vorn_palette)
    for (int i = 0; i < 256; i++)
      vorn_palette[i * 3] = vorn_palette[i * 3 + 1] = vorn_palette[i * 3 + 2] = uint8_t(i);
  vorn_black_palette = vorn_create_palette();
  vorn_screen_mode = 1;
  vorn_reset_frame_rate();
  if (!cconfig.headless) vorn_video_init_plat();
  return 0;
}

// Clears the pointers as it frees, so a later vorn_blit_back_page returns early and
// vorn_video_init can start over.
int vorn_video_exit() {
  if (!video_inited) return 0;
  video_inited = false;
  vorn_destroy_bitmap(vorn_back_page);
  vorn_back_page = nullptr;
  vorn_destroy_bitmap(picture);
  picture = nullptr;
  vorn_mouse_exit();
  vorn_destroy_palette(vorn_palette);
  vorn_palette = nullptr;
  vorn_destroy_palette(vorn_black_palette);
  vorn_black_palette = nullptr;
  destroy_window();  // also the textures and the counter bitmap
  return 0;
}

int vorn_set_screen(int width, int height, int depth, int flags) {
  vorn_debugf("vorn_set_screen %d %d %d %x\n", width, height, depth, flags);
  // -1 means undecided: a page 240 high turns whole-number scaling on, one 600 high turns it off.
  // Settled before the window is made, as the texture filter depends on it.
  if (cconfig.pixel_perfect == -1) {
    cconfig.pixel_perfect = height < 480 ? 1 : 0;
    vorn_debugf(" set pixel_perfect %d\n", cconfig.pixel_perfect);
  }
  if (width == 0 || height == 0) {
    width = vorn_video.desktop_width;
    height = vorn_video.desktop_height;
    vorn_debugf("retrieving desktop resolution: %d %d\n", width, height);
  }
  int ww = width, wh = height;
  // From here the window size may differ from the page size, which stays width x height.
  chosen_window_size(&ww, &wh);
  // The configuration flag outranks the other two. Where no branch sets a mode, the current one
  // stays.
  if (flags & VORN_SCREEN_FROM_CONFIG) {
    if (cconfig.windowed) vorn_screen_mode = 0;
  } else if (flags & VORN_SCREEN_WINDOWED) {
    vorn_screen_mode = 0;
  } else if (flags & VORN_SCREEN_FULLSCREEN) {
    vorn_screen_mode = 1;
  }
  // Without a window the screen description and the page are still set up, so drawing goes on
  // working.
  if (!cconfig.headless) create_window(ww, wh, width, height);
  vorn_screen_actual.width = width;
  vorn_screen_actual.height = height;
  vorn_screen_actual.depth = depth;
  vorn_screen_actual.clip_x0 = 0;
  vorn_screen_actual.clip_x1 = width;
  vorn_screen_actual.clip_y0 = 0;
  vorn_screen_actual.clip_y1 = height;
  vorn_screen = &vorn_screen_actual;
  vorn_bitmap* b = vorn_back_page;
  // A page of the same size and depth is kept with its contents. Otherwise it is freed, and
  // pointers to the old page become invalid.
  if (!b || b->width != width || b->height != height || b->depth != depth) {
    vorn_destroy_bitmap(b);
    vorn_back_page = vorn_create_bitmap(width, height, depth);
  }
  return 0;
}

// Only records the size; it takes effect when a window is next made.
void vorn_set_window_size(int width, int height) {
  cconfig.window_w = width;
  cconfig.window_h = height;
  vorn_state.window_size_chosen = 1;
}

int vorn_toggle_fullscreen() {
  if (cconfig.headless) return 0;
  vorn_screen_mode = vorn_screen_mode ? 0 : 1;
  recreate_window();
  return 0;
}

int vorn_get_windowed() { return vorn_screen_mode == 0 ? 1 : 0; }

int vorn_set_windowed(int n) {
  // Answers the nonzero headless setting here, and 0 once the window has been remade.
  if (cconfig.headless) return cconfig.headless;
  if (n) vorn_screen_mode = 0;
  recreate_window();
  return 0;
}

void vorn_set_palette(const uint8_t* rgb) {
  // The source must hold 768 bytes. It is copied, so the caller may reuse it; the next
  // vorn_blit_back_page notices the new colours of an 8-bit page.
  if (!rgb || !vorn_palette || rgb == vorn_palette) return;
  memcpy(vorn_palette, rgb, 768);
}

// May be called before there is a window; the icon is then given when one is made.
void vorn_set_window_icon(vorn_bitmap* bitmap) {
  if (!bitmap || bitmap->depth != 32) return;
  window_icon = bitmap;
  give_icon();
}

void vorn_reset_frame_rate() {
  smoothed_rate = 60 << 16;
  previous_present = 0;
}

// now is in milliseconds. A gap of 16 gives 1000 / 16 + 1 = 63 frames per second, gaps of a second
// or more give 2, and no gap gives 1001. That ceiling also keeps the sum of sixteen parts below
// within 32 bits.
void vorn_measure_frame_rate(int32_t now) {
  if (previous_present == 0) previous_present = now;
  int32_t dt = now - previous_present;
  previous_present = now;
  int32_t r;
  if (dt <= 0)
    r = 1001 << 16;
  else
    r = (1000 / (dt < 1000 ? dt : 1000) + 1) << 16;
  // One sixteenth of the new value is mixed in: from 60 with a measured 63 this gives 60.1875.
  int32_t s = (15 * smoothed_rate + r) / 16;
  // A further 4096, a sixteenth of a frame, moves towards the target without passing it, here to
  // 60.25. The rounded division alone could stop just short.
  if (s < r)
    s = s + 4096 > r ? r : s + 4096;
  else if (s > r)
    s = s - 4096 < r ? r : s - 4096;
  smoothed_rate = s;
}

int vorn_get_fps() { return smoothed_rate >> 16; }
int32_t vorn_get_fps_fixed() { return smoothed_rate; }

namespace {

// -1 stands for no counter. The value is part of the comparison, so a changed rate alone causes a
// new present while the counter is visible.
int counter_shown() {
  if (!cconfig.show_fps) return -1;
  if (!cconfig.software_blit) {
    vorn_dest_rect r;
    get_dest_rect(&r);
    if (r.w < 128 || r.h < 8) return -1;
  }
  return vorn_get_fps();
}

// Compares the back page, the palette it is shown through and the counter with what the
// window shows; when they differ, remembers them as shown and answers true.
bool picture_changed() {
  const vorn_bitmap* b = vorn_back_page;
  size_t row = size_t(b->width) * size_t(b->depth / 8);
  size_t bytes = row * size_t(b->height);
  int fps = counter_shown();
  // Sizes are compared before any pixels, so the row loop below cannot read past the stored copy.
  bool same = shown.valid && shown.width == b->width && shown.height == b->height &&
              shown.depth == b->depth && shown.fps == fps && shown.pixels.size() == bytes &&
              (b->depth != 8 || !vorn_palette || !memcmp(shown.palette, vorn_palette, 768));
  // Stops at the first row that differs.
  for (int y = 0; same && y < b->height; y++) same = !memcmp(shown.pixels.data() + row * y, b->rows[y], row);
  if (same) return false;
  shown.valid = true;
  shown.width = b->width;
  shown.height = b->height;
  shown.depth = b->depth;
  shown.fps = fps;
  shown.pixels.resize(bytes);
  for (int y = 0; y < b->height; y++) memcpy(shown.pixels.data() + row * y, b->rows[y], row);
  if (vorn_palette) memcpy(shown.palette, vorn_palette, 768);
  return true;
}

// The renderer's present waits for the display's refresh; a present that is skipped waits the
// same, so the loop keeps the pace it has when every picture is presented.
void wait_as_for_refresh() {
  // Assumed when the display does not report its rate.
  int hz = 60;
  SDL_DisplayMode mode;
  if (window && SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  uint64_t freq = SDL_GetPerformanceFrequency();
  uint64_t interval = freq / uint64_t(hz);
  uint64_t now = SDL_GetPerformanceCounter();
  uint64_t next = last_refresh + interval;
  // Sleeps only for what is left of the current interval. A late call does not catch up but starts
  // a new rhythm from now.
  if (last_refresh && now < next && next - now <= interval) {
    // Counter ticks to microseconds: 83333 ticks at 10 MHz are 8333.
    std::this_thread::sleep_for(std::chrono::microseconds((next - now) * 1000000 / freq));
    // The planned time is stored, not the time of waking, so late wake-ups do not add up.
    last_refresh = next;
  } else {
    last_refresh = now;
  }
}

}  // namespace

void vorn_request_present() { present_wanted = true; }

int vorn_blit_back_page() {
  if (!vorn_back_page) return 0;
  // Measured before the early returns below, so the rate counts calls, including those that
  // present nothing.
  vorn_measure_frame_rate(vorn_get_time());
  if (!window) return 0;
  // Must run even when a present is already wanted, because it also refreshes the stored copy.
  bool changed = picture_changed();
  if (!changed && !present_wanted) {
    // The surface path has no refresh to wait for and returns at once.
    if (!cconfig.software_blit && renderer) wait_as_for_refresh();
    return 0;
  }
  present_wanted = false;
  vorn_blit_screen_plat(vorn_back_page, vorn_screen, 0, 0, 0, 0, vorn_back_page->width,
                        vorn_back_page->height, 0);
  vorn_video.present_count++;
  // Taken after the present, which may itself have waited for the display, so the next skipped
  // frame is timed from there.
  last_refresh = SDL_GetPerformanceCounter();
  return 0;
}

void vorn_blit_screen_plat(vorn_bitmap* source, vorn_bitmap*, int sx, int sy, int dx, int dy, int w, int h,
                           int) {
  if (!source || !window) return;
  // Accepts only the whole back page placed at the origin; partial or shifted copies do nothing.
  if (sx || sy || dx || dy || w != source->width || h != source->height) return;
  if (source != vorn_back_page) return;
  vorn_bitmap* pic = converted_back_page();
  if (!pic) return;
  if (cconfig.software_blit)
    present_surface(pic);
  else
    present_renderer(pic);
}

void vorn_compute_dest_rect(int window_w, int window_h, int page_w, int page_h, vorn_dest_rect* rect) {
  *rect = {0, 0, 0, 0};
  // A fixed rectangle wins over all scaling rules and is used as given, even without a window.
  if (cconfig.draw_rect[2] > 0 && cconfig.draw_rect[3] > 0) {
    *rect = {cconfig.draw_rect[0], cconfig.draw_rect[1], cconfig.draw_rect[2], cconfig.draw_rect[3]};
    return;
  }
  if (window_w <= 0 || window_h <= 0 || page_w <= 0 || page_h <= 0) return;
  if (cconfig.pixel_perfect > 0) {
    // The largest whole factor that fits: a 320 x 240 page in 1920 x 1080 gets 4, thus 1280 x 960
    // at 320, 60. The factor never drops below 1, so a page larger than the window gets negative
    // offsets and stays centred.
    int k = 1;
    while ((k + 1) * page_w <= window_w && (k + 1) * page_h <= window_h) k++;
    int w = page_w * k, h = page_h * k;
    *rect = {(window_w - w) / 2, (window_h - h) / 2, w, h};
  } else if (cconfig.keep_aspect) {
    float page_aspect = float(page_w) / float(page_h);
    float window_aspect = float(window_w) / float(window_h);
    // A page wider in shape than the window fills the width: 320 x 200 in 640 x 480 becomes 640 x
    // 400 at y 40. Otherwise it fills the height: 320 x 240 in 1920 x 1080 becomes 1440 x 1080 at
    // x 240.
    if (page_aspect > window_aspect) {
      int h = int(int64_t(window_w) * page_h / page_w);
      *rect = {0, (window_h - h) / 2, window_w, h};
    } else {
      int w = int(int64_t(window_h) * page_w / page_h);
      *rect = {(window_w - w) / 2, 0, w, window_h};
    }
  } else {
    *rect = {0, 0, window_w, window_h};
  }
}

void get_dest_rect(vorn_dest_rect* rect) {
  int W = 0, H = 0;
  // Read afresh on each call, so a resized window needs no bookkeeping here.
  if (window) SDL_GetWindowSize(window, &W, &H);
  vorn_compute_dest_rect(W, H, vorn_back_page ? vorn_back_page->width : 0,
                         vorn_back_page ? vorn_back_page->height : 0, rect);
}

int vorn_get_desktop_width() { return vorn_video.desktop_width; }
int vorn_get_desktop_height() { return vorn_video.desktop_height; }
// Does nothing, as presenting is done by vorn_blit_back_page.
void vorn_flip_screen() {}
void vorn_flip_screen_plat() {}
int vorn_has_window() { return window ? 1 : 0; }
// The SDL_Window itself, still owned here; it becomes invalid when the window is remade, so
// callers should not keep it.
void* vorn_get_window_handle() { return window; }
