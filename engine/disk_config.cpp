// Engine configuration: "config.txt" read at start-up and rewritten at exit.

#include <cstring>

#include "engine/config.h"
#include "engine/disk.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// Keeps the engine settings in one live record, fills it from lines of the form "key value" and
// writes it back as a commented text file. Defaults must be set first, because loading changes
// just the fields whose keys appear; the snapshot then freezes the loaded state, and saving draws
// on both records. Each line read goes to match_key, and a line it refuses is handed to the
// program's load callback. A second callback adds the program's own lines when saving.
vorn_config cconfig;
vorn_config cconfig0;

namespace {

// Null until the program registers one; both are tested before use, so the engine keys work
// without them.
vorn_load_config_func_t load_config_func = nullptr;
vorn_save_config_func_t save_config_func = nullptr;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void read1(const char* text, int32_t* a) {
  // The target changes only when a number was parsed, so "show_fps" with nothing after it keeps
  // its default. Parsing stops after the number, which lets the saved file carry a // remark on
  // the same line.
  int v;
  if (sscanf(text, " %d", &v) == 1) *a = v;
}

void read2(const char* text, int32_t* a, int32_t* b) {
  int v, w;
  // "window_size 800" gives n = 1: the width is set and the height stays as it was.
  int n = sscanf(text, " %d %d", &v, &w);
  if (n >= 1) *a = v;
  if (n >= 2) *b = w;
}

// One line against the engine keys, in their order; answers whether a key matched.
bool match_key(const char* line) {
  struct key {
    const char* name;
    int kind;  // 1 one value, 2 two values, 3 one value one character on, 4 video_mode, 5 text
    int32_t* a;
    int32_t* b;
  };
  vorn_config& c = cconfig;
  // Rows match by prefix and the first match wins. A program key that begins with an engine key,
  // such as "sessions_total", is therefore taken here and does not reach load_config_func, and a
  // new row must not be a prefix of a later one.
  const key keys[] = {
      {"video_mode", 4, &c.window_w, &c.window_h},
      {"window_size", 2, &c.window_w, &c.window_h},
      {"screen_size", 2, &c.screen_w, &c.screen_h},
      {"windowed", 1, &c.windowed, nullptr},
      {"foreground_sleep_ms", 1, &c.foreground_sleep_ms, nullptr},
      {"background_sleep_ms", 1, &c.background_sleep_ms, nullptr},
      {"sound_volume", 1, &c.sound_volume, nullptr},
      {"music_volume", 1, &c.music_volume, nullptr},
      {"mix_buffer_size", 1, &c.mix_buffer_size, nullptr},
      {"windib", 1, &c.windib, nullptr},
      {"opengl_blit", 1, &c.opengl_blit, nullptr},
      {"show_fps", 1, &c.show_fps, nullptr},
      {"large_window", 1, &c.large_window, nullptr},
      {"frameless", 1, &c.frameless, nullptr},
      {"window_position", 2, &c.window_x, &c.window_y},
      {"sessions", 3, &c.sessions, nullptr},
      {"rmb_key", 3, &c.rmb_key, nullptr},
      {"desktop_path", 5, nullptr, nullptr},
      {"fullscreen_method", 1, &c.fullscreen_method, nullptr},
      {"emulate_textinput", 1, &c.emulate_textinput, nullptr},
  };
  for (const key& k : keys) {
    size_t n = strlen(k.name);
    if (strncmp(line, k.name, n) != 0) continue;
    const char* value = line + n;
    switch (k.kind) {
      case 1: read1(value, k.a); break;
      case 2:
        read2(value, k.a, k.b);
        // Only the window_position row points at window_x, so the address identifies it.
        if (k.a == &c.window_x) {
          snprintf(vorn_debug_string, sizeof vorn_debug_string, "new window position: %d, %d\n", c.window_x,
                   c.window_y);
          vorn_debug(vorn_debug_string);
        }
        break;
      case 3:
        // Steps over the separator, so " 12" is parsed as "12". The test keeps value + 1 from
        // going past the terminator when the line ends right after the key.
        if (*value) read1(value + 1, k.a);
        break;
      case 4: {
        int w, h;
        // Both numbers or neither: "video_mode 640 480" makes window and screen 640 x 480, while a
        // single number changes nothing. There is no video_mode line on saving; the values go out
        // as window_size and screen_size.
        if (sscanf(value, " %d %d", &w, &h) == 2) {
          c.window_w = c.screen_w = w;
          c.window_h = c.screen_h = h;
        }
        break;
      }
      case 5: {
        // The whole rest of the line is the value, so a // remark after the path would become part
        // of it. The trimmed text lasts only until the next vorn_trim call, hence the copy, cut to
        // leave room for the terminator.
        const char* t = vorn_trim(*value ? value + 1 : value);
        size_t len = strnlen(t, sizeof c.desktop_path - 1);
        memcpy(c.desktop_path, t, len);
        c.desktop_path[len] = 0;
        break;
      }
    }
    // Also true when the value could not be parsed: the key belongs to the engine, so the callback
    // does not get the line.
    return true;
  }
  return false;
}

vorn_file* open_config() {
  char path[VORN_PATH_MAX];
  // The appdata copy, the one vorn_config_save writes, takes precedence; the copy in the program's
  // folder is tried only when that one cannot be opened.
  vorn_prefix_with_appdata_path("config.txt", path);
  vorn_file* f = vorn_fopen(path, "r");  // disk, then the virtual disk
  if (f) return f;
  vorn_prefix_with_program_path("config.txt", path);
  return vorn_fopen(path, "r");
}

// Long enough for the longest key, its separator and a 1023-character desktop_path.
constexpr int config_line_size = 1088;

// One line without its ending.
char* read_line(char* buf, vorn_file* f) {
  // On disk, a line longer than 1087 characters arrives in pieces, the next call returning the
  // rest as a line of its own. An empty line gives an empty string, not null, so it does not end
  // the load loop.
  if (f->mode == 0) {
    if (!f->stream || !fgets(buf, config_line_size, f->stream)) return nullptr;
    size_t n = strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
    return buf;
  }
  return vorn_fgets_sensitive(buf, config_line_size, f);
}

}  // namespace

void vorn_config_default() {
  // Fields not set below start at 0, among them file_read, which becomes 1 only after a file was
  // loaded.
  memset(&cconfig, 0, sizeof cconfig);
  vorn_config& c = cconfig;
  c.sound_volume = 256;
  c.music_volume = 256;
  c.foreground_sleep_ms = 5;
  c.background_sleep_ms = 20;
  c.window_x = -1;
  c.window_y = -1;
  c.mix_buffer_size = 1024;
  c.windib = -1;
  c.fullscreen_method = 1;
  c.pixel_perfect = -1;
  c.keep_aspect = 1;
  c.download_timeout = 30;
}

// Call this after loading and before the program changes settings: vorn_config_save takes many of
// its values from this copy.
void vorn_config_snapshot() { cconfig0 = cconfig; }

void vorn_config_load() {
  vorn_file* f = open_config();
  if (!f) return;
  vorn_debug("Found config.txt\n");
  vorn_debug(">\n");
  char line[config_line_size];
  int number = 0;
  while (read_line(line, f)) {
    // This test governs only the log and its numbering. Empty lines and // lines still go to
    // match_key and on to load_config_func, which has to tolerate them.
    if (line[0] && line[0] != '/') {
      snprintf(vorn_debug_string, sizeof vorn_debug_string, "%02d %s\n", ++number, line);
      vorn_debug(vorn_debug_string);
    }
    if (!match_key(line) && load_config_func) load_config_func(line);
  }
  vorn_debug("<\n");
  vorn_config& c = cconfig;
  // Bounded after the loop, so the last of several equal keys counts and values changed by
  // load_config_func are covered too. A foreground_sleep_ms of 500 becomes 200.
  c.foreground_sleep_ms = clamp(c.foreground_sleep_ms, 0, 200);
  c.background_sleep_ms = clamp(c.background_sleep_ms, 0, 200);
  c.sound_volume = clamp(c.sound_volume, 0, 256);
  c.music_volume = clamp(c.music_volume, 0, 256);
  // Out of range means the default here, not the nearest bound: 100 and 10000 both become 1024.
  if (c.mix_buffer_size < 512 || c.mix_buffer_size > 8192) c.mix_buffer_size = 1024;
  vorn_fclose(f);  // a virtual-disk file stays open
  c.file_read = 1;
}

void vorn_config_save() {
  char path[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("config.txt", path);
  vorn_file* f = vorn_fopen(path, "w");
  if (!f) {
    vorn_debugf("vorn_config_save: %s failed\n", path);
    return;
  }
  // Values such as window_size, show_fps and desktop_path are written from the snapshot, so
  // changing them while running does not persist. The windowed flag, window position, fullscreen
  // method, session count and audio values are written from the live record. A new setting has to
  // choose one of the two.
  const vorn_config& l = cconfig0;  // as loaded
  const vorn_config& x = cconfig;   // at exit
  const char* dashes = "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n";
  vorn_fprintf_1s(f, "%s", dashes);
  vorn_fprintf_1s(f, "// Configuration for %s\n// \n", vorn_state.application_title);
  vorn_fprintf_1s(f, "%s", "// config.txt is read on startup and saved on exit.\n");
  vorn_fprintf_1s(f, "%s", "// To generate the default config.txt, delete this file.\n// \n");
  vorn_fprintf_1s(f, "%s", dashes);
  vorn_fprintf_1s(f, "%s", "\n\n// :: Video Settings\n\n");
  // The trailing zeros fill parameters that this format does not use.
  vorn_fprintf_4x(f, "window_size %d %d // window width, height\n", l.window_w, l.window_h, 0, 0);
  vorn_fprintf_4x(f, "screen_size %d %d // screen width, height (stretched to window) \n", l.screen_w,
                  l.screen_h, 0, 0);
  vorn_fprintf_1d(f, "show_fps %d // Draw frames per second in the corner\n", l.show_fps);
  vorn_fprintf_1s(f, "%s", "\n\n// :: Window Settings\n\n");
  vorn_fprintf_1d(f, "windowed %d // 1 to start up in windowed mode\n", x.windowed);
  vorn_fprintf_4x(f,
                  "window_position %d %d // x and y position of window, or -1, -1 to let the window "
                  "manager decide\n",
                  x.window_x, x.window_y, 0, 0);
  vorn_fprintf_1d(f, "frameless %d // 1 to use a window with no frame\n", l.frameless);
  vorn_fprintf_1d(f,
                  "fullscreen_method %d // 0 maximized window (linux)  1 borderless desktop-sized "
                  "window  2 fullscreen\n",
                  x.fullscreen_method);
  vorn_fprintf_1s(f, "%s", "\n\n// :: System Settings\n\n");
  vorn_fprintf_1d(f,
                  "foreground_sleep_ms %d // number of milliseconds to sleep each frame. Try 10 to "
                  "conserve battery power\n\n",
                  l.foreground_sleep_ms);
  vorn_fprintf_1d(f,
                  "background_sleep_ms %d // number of milliseconds to sleep each frame when running "
                  "in the background\n\n",
                  l.background_sleep_ms);
  vorn_fprintf_1d(f, "sessions %d // number of times program has been run\n\n", x.sessions);
  vorn_fprintf_1s(f, "%s", "// (scancode) hold this key down and left-click to simulate right-click\n");
  vorn_fprintf_1d(f, "rmb_key %d // 0 for none  226 for LALT\n\n", l.rmb_key);
  vorn_fprintf_1s(f, "%s",
                  "// 0:off  1: ignore SDL_TEXTINPUT and use SDL_GetKeyboardState instead (mapped to "
                  "a US layout)\n");
  vorn_fprintf_1d(f, "emulate_textinput %d \n\n", l.emulate_textinput);
  vorn_fprintf_1s(f, "%s", "// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n");
  // in three writes: a formatted write is cut at 1023 characters, the path alone may be that long
  vorn_fprintf_1s(f, "%s", "desktop_path ");
  vorn_fprintf_1s(f, "%s", l.desktop_path);
  vorn_fprintf_1s(f, "%s", "\n\n");
  vorn_fprintf_1s(f, "%s", "\n\n// :: Audio Settings\n\n");
  vorn_fprintf_1d(f, "sound_volume %d // 0..256\n", x.sound_volume);
  vorn_fprintf_1d(f, "music_volume %d // 0..256\n", x.music_volume);
  vorn_fprintf_1d(f, "mix_buffer_size %d // usually 1024. Try 2048 if you get choppy sound\n",
                  x.mix_buffer_size);
  vorn_fprintf_1s(f, "%s", "\n\n// :: \n\n");
  // The program's lines follow the engine's and come back through load_config_func at the next
  // load. The callback must leave f open, because the close below puts the new file in place.
  if (save_config_func) save_config_func(f);
  // written whole: a config.txt that cannot be written keeps its earlier contents
  if (vorn_fclose(f) != 0) vorn_debugf("vorn_config_save: %s failed\n", path);
}

// Register before vorn_config_load, or the program's lines are read and dropped; null turns the
// callback off.
void vorn_set_load_config_func(vorn_load_config_func_t function) { load_config_func = function; }
void vorn_set_save_config_func(vorn_save_config_func_t function) { save_config_func = function; }
