// Platform services: folders, directory search, time, clipboard, threads, audio device,
// the nesting audio lock, launching the desktop opener and fetching with wget.
#pragma once

#include <cstdint>

// Paths. `out` must hold at least 2048 bytes (VORN_PATH_MAX).
constexpr int VORN_PATH_MAX = 2048;
void vorn_prefix_with_appdata_path(const char* name, char* out);
void vorn_prefix_with_program_path(const char* name, char* out);
void vorn_prefix_with_desktop_path(const char* name, char* out);
int vorn_mkdir(const char* path);  // 0755; an existing folder is left alone

// Directory search.
struct vorn_find {
  char folder[256];
  char name[256];
  uint32_t mode;
  int32_t size;
  int64_t mtime;
  char suffix[256];
  int32_t suffix_len;
  uint32_t mask;
  void* dir;  // DIR*, null when the folder did not open
};
constexpr uint32_t VORN_FIND_ANY = 0xffffffffu;
constexpr uint32_t VORN_FIND_FOLDERS = 0x4000u;
constexpr uint32_t VORN_FIND_FILES = ~0x4000u;  // also takes folders; test the folder bit
int vorn_find_first(const char* folder, const char* pattern, vorn_find* find, uint32_t mask);
int vorn_find_next(vorn_find* find);  // 0 entry found, 1 at the end
int vorn_find_close(vorn_find* find);

int vorn_file_exists(const char* path);  // through the engine file handle (vdisk too)
int vorn_directory_exists(const char* path);

// Logs the platform's built-in drivers of a kind ("audio", "video") and the current one.
void vorn_log_driver_list(const char* kind, int count, const char* (*name_of)(int), const char* current);

// Time.
struct vorn_datetime {
  int32_t user0, user1;  // left as the caller set them
  int32_t year, month, day, hour, minute, second;
};
int32_t vorn_get_time();  // ms since the platform started
void vorn_get_datetime(vorn_datetime* record, int local);
int32_t vorn_get_date(int32_t* year, int32_t* month, int32_t* day);
void vorn_print_date(int64_t time, char* text);  // "%Y-%m-%d %H:%M:%S", text of 32 bytes
void vorn_delay(int32_t ms);
// Test seam: when set, vorn_get_time answers this clock instead of the platform's.
extern int32_t (*vorn_time_hook)();

// Clipboard.
void vorn_set_clipboard_text(const char* text);
char* vorn_get_clipboard_text();  // engine-allocated copy (vorn_free it); "" when empty
int vorn_has_clipboard_text();
int vorn_load_clipboard_from_file(const char* path);  // 1 when the file cannot be opened
int vorn_save_clipboard_to_file(const char* path);    // 1 when no text or cannot create

// Threads.
struct vorn_thread {
  int32_t zero;
  void* thread;  // SDL_Thread*
};
vorn_thread* vorn_create_thread(int (*function)(void*));
vorn_thread* vorn_create_thread_data(int (*function)(void*), void* data);  // function(data)
void vorn_destroy_thread(vorn_thread* handle);                             // detaches, frees the handle

int vorn_is_app_active();

// Audio device (the audio engine's vorn_sound_init calls vorn_sound_init_plat(16)).
extern int32_t vorn_sound_freq;    // 22050
extern int32_t vorn_sound_inited;  // 1 once the device is open
int vorn_sound_init_plat(int subsystem);
int vorn_sound_exit_plat();
// Nesting audio lock, main thread only: only the outermost pair takes/releases the device lock.
void vorn_lock_audio_plat();
void vorn_unlock_audio_plat();
int vorn_audio_lock_depth();

// Launching and fetching: both run programs directly (argv), never through a shell.
int vorn_launch_html(const char* target);          // xdg-open, not waited for
int vorn_wget(const char* url, const char* path);  // wget -q -O path -- url, waited for; answers 0
// The same fetch, answering wget's exit status (-1 when it did not start or a signal ended
// it). started(pid, user) is called once the child runs; ended(pid, user) once it has
// ended but before it is reaped, so a pid handed out by started never names another process
// while ended has not returned.
int vorn_wget_ex(const char* url, const char* path, void (*started)(int pid, void* user),
                 void (*ended)(int pid, void* user), void* user);
// The URL encoding used by vorn_launch_html for "http:" targets (out >= 1024 bytes).
void vorn_encode_url(const char* url, char* out);
