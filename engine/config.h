// Engine configuration: the cconfig record, its snapshot as loaded (cconfig0) and
// "config.txt" in the per-user data folder.
#pragma once

#include <cstdint>

struct vorn_file;

struct vorn_config {
  int32_t file_read;           // 1 once a configuration file was read
  int32_t screen_w, screen_h;  // screen_size
  int32_t window_w, window_h;  // window_size, video_mode
  int32_t windowed;
  int32_t sound_volume;         // 0..256
  int32_t music_volume;         // 0..256
  int32_t foreground_sleep_ms;  // 0..200
  int32_t background_sleep_ms;  // 0..200
  int32_t emulate_textinput;
  int32_t frameless;
  int32_t window_x, window_y;  // window_position; -1, -1 lets the window manager decide
  int32_t mix_buffer_size;     // 512..8192, else 1024
  int32_t windib;
  int32_t opengl_blit;
  int32_t show_fps;
  int32_t pod_compression;
  int32_t large_window;
  int32_t rmb_key;
  int32_t fullscreen_method;
  int32_t software_blit;
  int32_t pixel_perfect;
  int32_t keep_aspect;
  int32_t sessions;
  int32_t download_timeout;  // seconds
  int32_t headless;
  int32_t draw_rect[4];  // x, y, w, h
  int32_t console;       // set by the engine's console-program entry
  char home_path[1024];
  char desktop_path[1024];
};

extern vorn_config cconfig;
extern vorn_config cconfig0;

typedef void (*vorn_load_config_func_t)(const char* line);
typedef void (*vorn_save_config_func_t)(vorn_file* file);

void vorn_config_default();
void vorn_config_load();
// The caller refreshes cconfig.windowed from the window before saving.
void vorn_config_save();
void vorn_config_snapshot();  // cconfig0 = cconfig
void vorn_set_load_config_func(vorn_load_config_func_t function);
void vorn_set_save_config_func(vorn_save_config_func_t function);
