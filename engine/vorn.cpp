// Engine state, debug log, option pass, titles, timers and the fatal exit.
#include "engine/vorn.h"

#include <SDL.h>
#include <signal.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/config.h"
#include "engine/p_common.h"

// Keeps the engine's process-wide state and the small services built on it: the indented debug
// log, command-line options, titles, the timer, and ending the process. vorn_init clears this
// record and opens its log, so text logged before that is dropped. Options parsed here land in
// cconfig, and vorn_init parses them twice, before and after loading the configuration file. Fatal
// errors and caught signals both end in vorn_exit_process, which runs vorn_shutdown_func if the
// engine is started.
vorn_engine_state vorn_state;

int vorn_argc = 0;
char** vorn_argv = nullptr;
char vorn_argv0[512];
int32_t vorn_quit = 0;
int32_t vorn_inited = 0;
int32_t vorn_processing_gui = 0;
int32_t vorn_start_time = 0;
int32_t vorn_debug_indentation = 0;
char vorn_debug_string[4096];
std::atomic<int32_t> vorn_items_created{0};
int32_t vorn_last_mouse_x = 0, vorn_last_mouse_y = 0;
char app_title_pending[256] = "vorn";
int32_t vorn_console = 0;

// Set by the start-up in vorn_main.cpp, so that a fatal error can shut the engine down
// without this file depending on the application's hooks.
int (*vorn_shutdown_func)() = nullptr;

// Copies at most max_chars characters and then the terminator, so dst needs max_chars + 1 bytes:
// callers pass 255 for a 256-byte array. Longer text is cut.
static void copy_text(char* dst, const char* src, size_t max_chars) {
  size_t n = strnlen(src, max_chars);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// A leading '<' closes a level before the line is printed and '>' opens one after it, so
// ">vorn_init", "x", "<ok" print at depths 0, 1 and 0. Depth is tracked even without a log file.
// Text over 512 characters is replaced by a notice, and its marks are ignored.
void vorn_debug(const char* text) {
  if (!text) return;
  FILE* f = vorn_state.log;
  if (strlen(text) > 512) {
    if (f) {
      fputs("[debug string too long!]\n", f);
      fflush(f);
    }
    return;
  }
  if (text[0] == '<') {
    if (vorn_debug_indentation > 0) vorn_debug_indentation--;
    text++;
  }
  int indent = vorn_debug_indentation;
  if (text[0] == '>') {
    vorn_debug_indentation++;
    text++;
  }
  if (!f) return;
  for (int i = 0; i < indent; i++) fputs("  ", f);
  fputs(text, f);
  // Flushed on each call so that the last lines are in the file even if the process dies right
  // after.
  fflush(f);
}

void vorn_debugf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(vorn_debug_string, sizeof vorn_debug_string, fmt, ap);
  va_end(ap);
  vorn_debug(vorn_debug_string);
}

void vorn_assertion_failed(const char* text) {
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "\nAssertion failed: %s\n", text ? text : "");
  vorn_debug(vorn_debug_string);
}

// Prints to stdout first, then logs, and only then shuts down, because vorn_exit closes the log.
[[noreturn]] void vorn_fatal_error(const char* message) {
  const char* err = SDL_GetError();
  if (err && err[0]) {
    printf("SDL Error: %s\n", err);
    fflush(stdout);
    SDL_ClearError();
  }
  printf("\n\n** FATAL ERROR: %s\n\n", message ? message : "");
  fflush(stdout);
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "\n\n** FATAL ERROR: %s\n\n", message ? message : "");
  vorn_debug(vorn_debug_string);
  // A fatal error is a failure: report it to the caller of the program.
  vorn_exit_process(1);
}

[[noreturn]] void vorn_exit_process(int status) {
  // vorn_exit clears vorn_inited as its first step, so a fatal error raised during the shut-down
  // goes straight to exit instead of starting it again. An error during vorn_init skips the
  // shut-down, since the flag is set last.
  if (vorn_inited && vorn_shutdown_func) vorn_shutdown_func();
  exit(status);
}

volatile sig_atomic_t vorn_signal_pending = 0;

// Only stores the number, as logging or shutting down is not allowed inside a signal handler.
static void on_signal(int sig) { vorn_signal_pending = sig; }

void vorn_catch_signals() {
  // the platform layer would turn SIGINT and SIGTERM into a quit event, losing which it was
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // Only a default disposition is replaced; a second call after vorn_restart finds on_signal
    // here and leaves it.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction act {};
    act.sa_handler = on_signal;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

void vorn_set_application_title(const char* text) {
  if (vorn_inited || !text) return;
  copy_text(app_title_pending, text, 255);
}

void vorn_set_window_title(const char* text) {
  if (text) {
    copy_text(vorn_state.window_title, text, 255);
    vorn_state.window_title_ptr = vorn_state.window_title;
  } else {
    vorn_state.window_title_ptr = nullptr;
  }
}

void vorn_set_application_icon(void*) {}
void vorn_skip_frame() {}
void vorn_set_paused(int n) { vorn_atomic_store(vorn_state.engine_paused, n); }
void vorn_reset_timer() { vorn_start_time = vorn_get_time(); }

int32_t vorn_get_elapsed_time() {
  int32_t t = vorn_get_time() - vorn_start_time;
  // A clock that stepped back behind the start gives a negative difference; measuring restarts
  // from now.
  if (t < 0) {
    vorn_reset_timer();
    return 0;
  }
  return t;
}

void vorn_set_argv0(const char* path) {
  if (path) copy_text(vorn_argv0, path, 511);
}

int vorn_console_program() {
  vorn_console = 1;
  return 0;
}

// ---- the engine option pass

namespace {

enum option_id {
  OPT_NONE = -1,
  OPT_WIDTH,
  OPT_HEIGHT,
  OPT_SHOW_FPS,
  OPT_WINDOWED,
  OPT_WINDOW_X,
  OPT_WINDOW_Y,
  OPT_FRAMELESS,
  OPT_FULLSCREEN_METHOD,
  OPT_FOREGROUND_SLEEP,
  OPT_SOUND_VOLUME,
  OPT_MUSIC_VOLUME,
  OPT_SOUND,
  OPT_MUSIC,
  OPT_MIX_BUFFER_SIZE,
  OPT_SOFTWARE_BLIT,
  OPT_HOME,
  OPT_DESKTOP,
  OPT_PIXEL_PERFECT,
  OPT_DRAW_RECT,
  OPT_TIMEOUT,
  OPT_HEADLESS,
  OPT_BACKGROUND_SLEEP,
  OPT_EMULATE_TEXTINPUT,
};

// Indexed by option_id: the position found here is the id passed to apply_option, so both lists
// must keep the same order.
const char* const option_names[] = {
    "width",
    "height",
    "show_fps",
    "windowed",
    "window_x",
    "window_y",
    "frameless",
    "fullscreen_method",
    "foreground_sleep_ms",
    "sound_volume",
    "music_volume",
    "sound",
    "music",
    "mix_buffer_size",
    "software_blit",
    "home",
    "desktop",
    "pixel_perfect",
    "draw_rect",
    "timeout",
    "headless",
    "background_sleep_ms",
    "emulate_textinput",
};
constexpr int num_options = sizeof option_names / sizeof option_names[0];

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void apply_option(int option, const char* text) {
  int v = 0;
  if (sscanf(text, "%d", &v) != 1) v = 0;
  vorn_config& c = cconfig;
  switch (option) {
    case OPT_WIDTH: c.window_w = v; break;
    case OPT_HEIGHT: c.window_h = v; break;
    case OPT_SHOW_FPS: c.show_fps = v; break;
    case OPT_WINDOWED: c.windowed = v; break;
    case OPT_WINDOW_X: c.window_x = v; break;
    case OPT_WINDOW_Y: c.window_y = v; break;
    case OPT_FRAMELESS: c.frameless = v; break;
    case OPT_FULLSCREEN_METHOD: c.fullscreen_method = v; break;
    // the configuration file's clamps apply to options too
    case OPT_FOREGROUND_SLEEP: c.foreground_sleep_ms = clamp(v, 0, 200); break;
    case OPT_BACKGROUND_SLEEP: c.background_sleep_ms = clamp(v, 0, 200); break;
    case OPT_SOUND_VOLUME:
    case OPT_SOUND: c.sound_volume = clamp(v, 0, 256); break;
    case OPT_MUSIC_VOLUME:
    case OPT_MUSIC: c.music_volume = clamp(v, 0, 256); break;
    // Sizes outside 512 to 8192 fall back to 1024, so 256 and 9000 both give 1024.
    case OPT_MIX_BUFFER_SIZE:
      // 0 means no audio device
      c.mix_buffer_size = (v == 0 || (v >= 512 && v <= 8192)) ? v : 1024;
      break;
    case OPT_SOFTWARE_BLIT: c.software_blit = v; break;
    case OPT_HOME:
      // A path that does not fit with its terminator is ignored and the earlier value stays.
      if (strlen(text) < sizeof c.home_path) strcpy(c.home_path, text);
      break;
    case OPT_DESKTOP:
      if (strlen(text) < sizeof c.desktop_path) strcpy(c.desktop_path, text);
      break;
    case OPT_PIXEL_PERFECT: c.pixel_perfect = v; break;
    case OPT_DRAW_RECT: {
      // Numbers left out keep these defaults: "10,20" gives 10, 20, 4096, 4096.
      int r[4] = {0, 0, 4096, 4096};
      sscanf(text, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
      memcpy(c.draw_rect, r, sizeof r);
      break;
    }
    case OPT_TIMEOUT: c.download_timeout = clamp(v, 1, 240); break;
    case OPT_HEADLESS: c.headless = 1; break;
    case OPT_EMULATE_TEXTINPUT: c.emulate_textinput = v; break;
    default: break;
  }
}

}  // namespace

void vorn_process_arguments(int argc, char** argv) {
  if (argc < 2 || !argv) return;
  int pending = OPT_NONE;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a) break;
    if (a[0] == '|' || a[0] == '&' || a[0] == '>') break;
    if (a[0] == '-') {
      const char* t = a + 1;
      for (int k = 0; k < num_options; k++) {
        size_t n = strlen(option_names[k]);
        // A prefix match where the last hit wins: -sound_volume matches sound_volume and then
        // sound, which apply_option treats alike.
        if (strncmp(t, option_names[k], n) == 0) pending = k;
      }
    } else if (pending != OPT_NONE) {
      apply_option(pending, a);
      pending = OPT_NONE;
    }
  }
}
