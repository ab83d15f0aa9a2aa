// Engine spine: entry, main loop, start-up and shut-down, debug log, option pass, titles, timers.
#pragma once

#include <csignal>
#include <atomic>
#include <cstdint>
#include <cstdio>

// The engine state record; cleared to zeros at the start of vorn_init.
struct vorn_engine_state {
  char application_title[256];
  char window_title[256];
  char* window_title_ptr;  // points at window_title, or null for no title
  FILE* log;               // "log.txt", null when it could not be created
  int32_t wheel_x, wheel_y;
  int32_t wheel_x_copy, wheel_y_copy;
  // The fields below are read by the audio thread without the lock: access them with
  // vorn_atomic_load / vorn_atomic_store.
  int32_t engine_paused;
  int32_t audio_hold;  // 0 off, 1 held, 2..5 resume
  int32_t capture;     // 1 while capturing audio
  int32_t patterns_advanced;
  int32_t song_pattern;
  // window bookkeeping
  int32_t window_size_chosen;  // 1 once vorn_set_window_size was called
  int32_t system_active;       // 1 while the window is shown and focused
};

extern vorn_engine_state vorn_state;

inline int32_t vorn_atomic_load(int32_t& v) { return std::atomic_ref<int32_t>(v).load(); }
inline void vorn_atomic_store(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x); }

extern int vorn_argc;
extern char** vorn_argv;
extern char vorn_argv0[512];
extern int32_t vorn_quit;
extern int32_t vorn_inited;
extern int32_t vorn_processing_gui;
extern int32_t vorn_start_time;
extern int32_t vorn_debug_indentation;
extern char vorn_debug_string[4096];
extern std::atomic<int32_t> vorn_items_created;  // live engine objects
extern int32_t vorn_last_mouse_x, vorn_last_mouse_y;
extern char app_title_pending[256];
extern int32_t vorn_console;

// The application's four hooks, handed to the main loop before it starts: init once, then
// update and draw every frame until vorn_quit; exit is called by vorn_exit. Absent ones do
// nothing.
struct vorn_app_hooks {
  int (*init)(int argc, char** argv);
  int (*update)();
  int (*draw)();
  int (*exit)();
};

// The audio engine's hooks, registered when it starts. The shut-down stops the music and
// closes the sound; the pump fades the music; the device thread calls the mixer; opening
// the device applies the volumes. Without them (or an absent entry) there is no music to
// stop or fade, the platform closes the device, the mixer is silent and the stored volumes
// stand.
struct vorn_audio_hooks {
  void (*music_stop)(void* music, int fade_ms);
  void (*update_music_fading)();
  int (*sound_exit)();
  void (*mixer_callback)(void* user, uint8_t* stream, int length);  // device thread
  void (*set_sound_volume)(int volume);
  void (*set_music_volume)(int volume);
};
// Before the device opens; the record must outlive the run.
void vorn_set_audio_hooks(const vorn_audio_hooks* hooks);
const vorn_audio_hooks* vorn_get_audio_hooks();  // absent until registered

void vorn_set_app_hooks(const vorn_app_hooks* app);  // the record must outlive the run
int vorn_main(int argc, char** argv);                // the main loop; returns 0
int vorn_init();                                     // engine start-up (once)
int vorn_exit();                                     // engine shut-down (when started)
int vorn_restart();
int vorn_console_program();
void vorn_process_arguments(int argc, char** argv);
int vorn_handle_messages();  // one platform pump + GUI pass + mouse sample + music fade

void vorn_debug(const char* text);
// printf-style convenience: formats into vorn_debug_string and logs it
void vorn_debugf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void vorn_fatal_error(const char* message);
// Logs "\nAssertion failed: <text>\n" and goes on (the engine's soft assertion).
void vorn_assertion_failed(const char* text);
// Shuts the engine down (when started) and ends the process at once with `status`.
[[noreturn]] void vorn_exit_process(int status);
// SIGTERM, SIGINT and SIGHUP (a closed terminal) end the run: the handler only records the
// signal in vorn_signal_pending; the next pump shuts the engine down cleanly and the process
// exits with 128 + the signal's number. A signal that is ignored at start-up (nohup, a
// background job) stays ignored.
void vorn_catch_signals();
extern volatile sig_atomic_t vorn_signal_pending;  // the signal's number, 0 for none

void vorn_set_application_title(const char* text);
void vorn_set_window_title(const char* text);
void vorn_set_application_icon(void* icon);
void vorn_skip_frame();
void vorn_set_paused(int n);
void vorn_reset_timer();
int32_t vorn_get_elapsed_time();
void vorn_set_argv0(const char* path);

// Engine-only settings written by the option pass that have no configuration key.
// (window size, volumes, sleeps... live in cconfig, see engine/disk.h)
