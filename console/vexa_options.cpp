// Console command-line options and the console's keys of "config.txt".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "engine/vorn.h"

// Fills the console's settings from built-in defaults, lines of config.txt and the command line,
// and writes them back as config text. The sources store into the same fields of app and pstate,
// so whichever runs last wins, and the defaults have to be set before the other two. Both readers
// finish with clamp_settings, which keeps the capture and button settings within range. Saving
// writes the current fields, so a value given on the command line for a saved setting ends up in
// the file too.
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Settings a file or the command line can push out of range are held to what the
// capture and button code can use.
static void clamp_settings() {
  // A gif_len of 500 becomes 120, and a gif_scale of 0 becomes 1.
  app.gif_len = clamp(app.gif_len, 0, 120);
  app.gif_scale = clamp(app.gif_scale, 1, 8);
  app.joystick_index = clamp(app.joystick_index, 0, 7);
  // A button key outside 1..511 is no scancode: the slot keeps its built-in keys.
  for (auto& k : app.button_keys) k = (k >= 1 && k <= 511) ? k : 0;
}

void set_console_defaults() {
  // Settings not listed here, such as gui_theme and joystick_index, keep the value they already
  // have.
  app.gif_len = 8;
  app.screenshot_scale = 3;
  app.gif_scale = 2;
  app.gpio_base = -1;
  app.shift_glyphs = 1;
  app.show_backup_messages = 1;
  app.host_framerate_control = 1;
  app.content_filter = 1;
  snprintf(app.bbs_server, sizeof app.bbs_server, "%s", "http://bbs.example.com");
}

// Says what the next plain word on the command line means. An option that takes a value sets it,
// and the word after it uses it up.
enum pending_option {
  OPT_NONE,
  OPT_CART,  // run, x, exec
  OPT_PARAM,
  OPT_JOYSTICK,
  OPT_GIF_LEN,
  OPT_GUI_THEME,
  OPT_SCREENSHOT_SCALE,
  OPT_GIF_SCALE,
  OPT_GPIO_BASE,
  OPT_GLITCH_TEST,
  OPT_CONTENT_FILTER,
  OPT_BBS_SERVER,
  OPT_IGNORED,
};

// Walks the words once, with pending carrying an option over to its value. With "-gif_len 20
// game", the first word sets OPT_GIF_LEN, 20 is stored and pending falls back to OPT_NONE, so
// "game" becomes the cart to load.
void process_arguments(int argc, char** argv) {
  if (argc < 2 || !argv) return;
  int pending = OPT_NONE;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!a) break;
    // A shell operator passed through as a word ends the list, so that what follows it isn't taken
    // for a cart name.
    if (a[0] == '|' || a[0] == '&' || a[0] == '>') break;
    if (a[0] == '-') {
      const char* o = a + 1;
      if (!strcmp(o, "run")) {
        app.run_flag = 1;
        pending = OPT_CART;
      } else if (!strcmp(o, "x") || !strcmp(o, "exec")) {
        // Headless running is flagged twice, in the console's state and in the engine's config.
        // Both have to be set together.
        pstate.headless = 1;
        app.run_flag = 1;
        cconfig.headless = 1;
        pending = OPT_CART;
      } else if (!strcmp(o, "p")) {
        pending = OPT_PARAM;
      } else if (!strcmp(o, "joystick")) {
        pending = OPT_JOYSTICK;
      } else if (!strcmp(o, "gif_len")) {
        pending = OPT_GIF_LEN;
      } else if (!strcmp(o, "gui_theme")) {
        pending = OPT_GUI_THEME;
      } else if (!strcmp(o, "screenshot_scale")) {
        pending = OPT_SCREENSHOT_SCALE;
      } else if (!strcmp(o, "gif_scale")) {
        pending = OPT_GIF_SCALE;
      } else if (!strcmp(o, "gpio_base")) {
        pending = OPT_GPIO_BASE;
      } else if (!strcmp(o, "glitch_test")) {
        pending = OPT_GLITCH_TEST;
      } else if (!strcmp(o, "content_filter")) {
        pending = OPT_CONTENT_FILTER;
      } else if (!strcmp(o, "bbs_server")) {
        pending = OPT_BBS_SERVER;
      } else {
        // An unknown option still takes the word after it, so that its value isn't mistaken for a
        // cart.
        pending = OPT_IGNORED;
      }
      continue;
    }
    int v = 0;
    switch (pending) {
      case OPT_NONE:
      case OPT_CART:
        // The name is a heap copy owned by app, so the old one is freed first. When several carts
        // are given, the last one stays. After -run or -x the word is handled just like a bare
        // one.
        free(app.auto_load_fn);
        app.auto_load_fn = strdup(a);
        vorn_debugf("set app.auto_load_fn %s\n", a);
        break;
      case OPT_PARAM: snprintf(pstate.next_param, sizeof pstate.next_param, "%.1024s", a); break;
      case OPT_BBS_SERVER: snprintf(app.bbs_server, sizeof app.bbs_server, "%s", a); break;
      case OPT_IGNORED: break;
      default:
        // Text that isn't a number counts as 0, which the clamping at the end may raise:
        // "-gif_scale abc" ends up as 1.
        if (sscanf(a, "%d", &v) != 1) v = 0;
        if (pending == OPT_JOYSTICK) app.joystick_index = v;
        if (pending == OPT_GIF_LEN) app.gif_len = v;
        if (pending == OPT_GUI_THEME) app.gui_theme = v;
        if (pending == OPT_SCREENSHOT_SCALE) app.screenshot_scale = v;
        if (pending == OPT_GIF_SCALE) app.gif_scale = v;
        if (pending == OPT_GPIO_BASE) app.gpio_base = v;
        if (pending == OPT_GLITCH_TEST) app.glitch_test_counter = v;
        if (pending == OPT_CONTENT_FILTER) app.content_filter = v;
        break;
    }
    // Back to plain words, so an option's value is a single word.
    pending = OPT_NONE;
  }
  // Done after the loop, so a value is held in range whatever order the options came in.
  clamp_settings();
}

// Copies the text after the key and one separator, cut after its last slash.
static void read_path(const char* line, size_t key_len, char* out) {
  // "root_path /a/b/" gives "/a/b/", while "root_path /a/b" gives "/a/": a folder must end in a
  // slash to be kept whole. A value without any slash empties the path. The caller's buffer must
  // hold VEXA_PATH_LEN bytes.
  const char* s = line + key_len;
  if (*s) s++;
  snprintf(out, VEXA_PATH_LEN, "%s", s);
  char* cut = nullptr;
  for (char* p = out; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  if (cut)
    cut[1] = 0;
  else
    out[0] = 0;
}

static void read_int(const char* line, size_t key_len, int32_t* setting) {
  int v;
  // A line with no number after the key leaves the setting as it was.
  if (sscanf(line + key_len, " %d", &v) == 1) *setting = v;
}

// Tests a prefix, not a whole word, so a longer key that begins with this one matches too. For
// integer keys read_int then finds letters where the number should be and changes nothing.
static bool starts(const char* line, const char* key) { return !strncmp(line, key, strlen(key)); }

// Takes one line at a time and ignores lines whose key it doesn't know, which lets comments and
// blank lines pass. The lengths given as numbers (9, 10, 14, 11) must equal the length of the key
// beside them.
void vexa_load_config(const char* line) {
  if (!line) return;
  if (starts(line, "root_path")) read_path(line, 9, pstate.root_path);
  if (starts(line, "cdata_path")) read_path(line, 10, pstate.cdata_path);
  if (starts(line, "joystick_index")) read_int(line, 14, &app.joystick_index);
  if (starts(line, "button_keys")) {
    // 13 slots: seven buttons for player 0, then six for player 1.
    int k[13];
    const char* p = line + 11;
    for (int i = 0; i < 13; i++) {
      int used = 0;
      // %n reports how many characters were read, which moves p on to the next number. The first
      // word that isn't a number ends the list, and the slots after it keep their keys.
      if (sscanf(p, " %d%n", &k[i], &used) != 1) break;
      app.button_keys[i] = k[i];
      p += used;
    }
  }
  static const struct {
    const char* key;
    int32_t* setting;
  } ints[] = {
      {"live_notes", &app.live_notes},
      {"cursor_snap", &app.cursor_snap},
      {"gif_len", &app.gif_len},
      {"gui_theme", &app.gui_theme},
      {"screenshot_scale", &app.screenshot_scale},
      {"shift_glyphs", &app.shift_glyphs},
      {"show_backup_messages", &app.show_backup_messages},
      {"host_framerate_control", &app.host_framerate_control},
      {"content_filter", &app.content_filter},
  };
  for (const auto& e : ints)
    if (starts(line, e.key)) read_int(line, strlen(e.key), e.setting);
  // The space belongs to the key here, which makes it 11 characters long, the same offset at which
  // the address starts.
  if (starts(line, "bbs_server "))
    snprintf(app.bbs_server, sizeof app.bbs_server, "%s", vorn_trim(line + 11));
  clamp_settings();
}

// The keys written must be spelled as vexa_load_config expects them, or the setting is lost on the
// next start. gpio_base and the glitch test have no line here and come from the command line.
void vexa_save_config(vorn_file* f) {
  if (!f) return;
  vorn_fprintf_1s(f, "version %s\n\n", "0.1.11g");
  vorn_fprintf_1s(f, "%s", "\n// Location of vexa's root folder\n");
  vorn_fprintf_1s(f, "root_path %s\n\n", pstate.root_path);
  vorn_fprintf_1s(f, "%s", "\n// Location of cartridge save data\n");
  vorn_fprintf_1s(f, "cdata_path %s\n\n", pstate.cdata_path);
  vorn_fprintf_1s(f, "%s", "\n// Specify which player index joystick control begins at (0..7)\n");
  vorn_fprintf_1d(f, "joystick_index %d\n\n", app.joystick_index);
  vorn_fprintf_1s(f, "%s", "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5\n");
  vorn_fprintf_1s(f, "%s", "button_keys ");
  // Unset slots are written as 0 to keep the later keys in their places.
  for (int k : app.button_keys) vorn_fprintf_1d(f, "%d ", k);
  vorn_fprintf_1s(f, "%s", "\n\n");
  vorn_fprintf_1s(f, "%s", "// Play notes as they are plotted in frequency mode\n");
  vorn_fprintf_1d(f, "live_notes %d\n\n", app.live_notes);
  vorn_fprintf_1s(f, "%s", "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\n");
  vorn_fprintf_1d(f, "cursor_snap %d\n\n", app.cursor_snap);
  vorn_fprintf_1s(f, "%s", "// maximum length of gif in seconds (1..120, default 8)\n");
  vorn_fprintf_1d(f, "gif_len %d\n\n", app.gif_len);
  vorn_fprintf_1s(f, "%s", "// 0 classic  1 dark blue background in code editor\n");
  vorn_fprintf_1d(f, "gui_theme %d\n\n", app.gui_theme);
  vorn_fprintf_1s(f, "%s", "// scale of screenshots and gifs // 2 means 256x256\n");
  vorn_fprintf_1d(f, "screenshot_scale %d\n", app.screenshot_scale);
  vorn_fprintf_1d(f, "gif_scale %d\n\n", app.gif_scale);
  vorn_fprintf_1s(f, "%s", "// when 1 can enter glyphs using shift-A..Z\n");
  vorn_fprintf_1d(f, "shift_glyphs %d\n\n", app.shift_glyphs);
  vorn_fprintf_1s(f, "%s", "// 0 for off. 1 to notify whenever unsaved changes are backed up\n");
  vorn_fprintf_1d(f, "show_backup_messages %d\n\n", app.show_backup_messages);
  vorn_fprintf_1s(f, "%s",
                  "// 0 for off. 1 to allow control of a cart's framerate due to host machine's cpu "
                  "capacity (recommended)\n");
  vorn_fprintf_1d(f, "host_framerate_control %d\n\n", app.host_framerate_control);
  vorn_fprintf_1s(f, "%s", "// filter browse content\n");
  vorn_fprintf_1s(f, "%s", "// 0 for no filter (18+)  1 medium (13+)  2 maximum (kid-friendly)\n");
  vorn_fprintf_1d(f, "content_filter %d\n\n", app.content_filter);
  vorn_fprintf_1s(f, "%s", "// address of the online catalogue server (only the cart browser contacts it)\n");
  vorn_fprintf_1s(f, "bbs_server %s\n\n", app.bbs_server);
}
