// Window, presentation of the back page and frame-rate measure.
#pragma once

#include <cstdint>

struct vorn_bitmap;

extern vorn_bitmap* vorn_back_page;
extern int32_t vorn_screen_mode;  // 1 full screen, 0 windowed

// The desktop's size (0 when unknown or headless) and the pictures presented so far (the
// benchmarks and tests read the count).
struct vorn_video_state {
  int32_t desktop_width, desktop_height;
  int32_t present_count;
};
extern vorn_video_state vorn_video;
void vorn_video_reset();  // desktop unknown, nothing presented

struct vorn_dest_rect {
  int x, y, w, h;
};

int vorn_video_init();
int vorn_video_exit();
int vorn_video_init_plat();
int vorn_set_screen(int width, int height, int depth, int flags);  // flags 0x100 config, 4 windowed, 8 full
constexpr int VORN_SCREEN_FROM_CONFIG = 0x100;
constexpr int VORN_SCREEN_WINDOWED = 4;
constexpr int VORN_SCREEN_FULLSCREEN = 8;
void vorn_set_window_size(int width, int height);
int vorn_toggle_fullscreen();
int vorn_get_windowed();
int vorn_set_windowed(int n);
void vorn_set_palette(const uint8_t* rgb);       // 768 bytes
void vorn_set_window_icon(vorn_bitmap* bitmap);  // 32-bit only
int vorn_blit_back_page();
int vorn_get_fps();
int32_t vorn_get_fps_fixed();              // the smoothed rate, 16.16
void get_dest_rect(vorn_dest_rect* rect);  // (not vorn_rect: that is the outline drawer of gfx.h)
int vorn_get_desktop_width();
int vorn_get_desktop_height();
void vorn_flip_screen();
void vorn_flip_screen_plat();
// The platform's screen blit: gfx hands every copy / sprite draw aimed at vorn_screen here.
// Only the full back page at 0,0 is shown; any other rectangle draws nothing.
void vorn_blit_screen_plat(vorn_bitmap* source, vorn_bitmap* screen, int sx, int sy, int dx, int dy, int w,
                           int h, int transparent);
// Rate measure step (exposed for tests): feeds one present at time `now` (ms).
void vorn_measure_frame_rate(int32_t now);
void vorn_reset_frame_rate();
// The next vorn_blit_back_page presents even an unchanged picture (the window was exposed,
// resized or lost its device).
void vorn_request_present();
// Headless runs open no window.
int vorn_has_window();
// The destination rectangle for a window of window_w x window_h and a page of page_w x page_h.
void vorn_compute_dest_rect(int window_w, int window_h, int page_w, int page_h, vorn_dest_rect* rect);
void* vorn_get_window_handle();  // the SDL_Window, null without one
void vorn_log_video_drivers();
