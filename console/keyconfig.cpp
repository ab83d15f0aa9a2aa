// Key configuration screen.
#include "console/keyconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/button.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "vm/lua1.h"

keyconfig_state keyconfig_screen;

const char* const button_name[13] = {
    "p1 left    ", "p1 right   ", "p1 up      ", "p1 down    ", "p1 button o", "p1 button x", "p2 left    ",
    "p2 right   ", "p2 up      ", "p2 down    ", "p2 button o", "p2 button x", "pause      "};
const char* const default_key_label[13] = {"left", "right", "up", "down", "z", "x", "s",
                                           "f",    "e",     "d",  "tab",  "q", "p"};

constexpr int SLOTS = 13;

// Saves the current 13 bindings so that keyconfig_keypress can put them back on cancel. ready
// starts at 0, which makes keyconfig_update wait until no key is down.
void keyconfig_init() {
  keyconfig_screen.slot = 0;
  keyconfig_screen.ready = 0;
  for (int i = 0; i < 16; i++) keyconfig_screen.backup[i] = i < SLOTS ? app.button_keys[i] : 0;
}

// Runs in two phases: wait for all keys to be released, then give the next key down to the current
// slot. Without the wait, a held key would fill the following slots on later calls.
void keyconfig_update() {
  keyconfig_state& k = keyconfig_screen;
  if (!k.ready) {
    for (int c = 0; c < VORN_NUM_KEYS; c++)
      if (vorn_keys.vornkey[c]) return;
    k.ready = 1;
    return;
  }
  if (k.slot >= SLOTS) return;
  bool assigned = false;
  // Keys down together fill successive slots in order of key code; the slot test stops this at the
  // last one.
  for (int c = 0; c < VORN_NUM_KEYS && k.slot < SLOTS; c++) {
    if (!vorn_keys.vornkey[c]) continue;
    // Codes 76 and 42 clear the slot to 0 instead of binding themselves.
    app.button_keys[k.slot] = (c == 76 || c == 42) ? 0 : c;
    k.slot++;
    assigned = true;
  }
  if (assigned) k.ready = 0;
  // Discards typed keys still queued, since keyconfig_keypress closes the finished screen on
  // whatever key it gets.
  if (k.slot >= SLOTS)
    while (vorn_keypressed()) vorn_readkey();
}

// Truncates to cap - 1 characters and treats a null input as empty. out may be the same buffer as
// in, because each character is read before its place is written.
static void lower_copy(char* out, size_t cap, const char* in) {
  size_t i = 0;
  for (; in && in[i] && i + 1 < cap; i++)
    out[i] = static_cast<char>(tolower(static_cast<unsigned char>(in[i])));
  out[i] = 0;
}

static void text(vorn_bitmap* s, const char* t, int x, int y, int colour) {
  vorn_draw_text_ex(s, t, vexa_console_font(), x, y, VORN_TEXT_COLOUR, static_cast<uint32_t>(colour));
}

void keyconfig_draw() {
  vorn_bitmap* s = pstate.console_screen;
  if (!s) return;
  keyconfig_state& k = keyconfig_screen;
  vorn_rectfill(s, 0, 0, 127, 127, 1);
  vorn_rectfill(s, 4, 41, 123, 124, 6);
  vorn_rectfill(s, 0, 0, 127, 6, 7);
  text(s, "player key config", 6, 1, 12);
  // Both players share six pictures: slots 1 and 7 both give 170. Slot 12 and the finished screen
  // have their own.
  int item = k.slot >= SLOTS ? 168 : k.slot == 12 ? 175 : 169 + k.slot % 6;
  if (pstate.ui_pod) {
    auto* pic = static_cast<vorn_bitmap*>(cpod_get_item(pstate.ui_pod, item, CPOD_BITMAP));
    if (pic && pic->depth == s->depth) vorn_draw_sprite(pic, s, 0, 0, 6, 8, pic->width, pic->height);
  }
  if (k.slot < SLOTS) {
    text(s, "press key for:", 60, 12, 6);
    text(s, button_name[k.slot], 60, 19, 7);
    text(s, "del to reset", 60, 26, 13);
    text(s, "esc to cancel", 60, 33, 13);
  } else {
    text(s, "saved config.", 60, 12, 11);
    text(s, "any key to quit", 60, 22, 12);
  }
  for (int i = 0; i < SLOTS; i++) {
    int y = 44 + 6 * i;
    char key[64], line[96];
    int code = button_key(i);
    if (code) {
      if (code > 255) code = 255;
      lower_copy(key, sizeof key, code < 311 ? vorn_key_name[code] : "");
    } else {
      snprintf(key, sizeof key, "%s", default_key_label[i]);
    }
    snprintf(line, sizeof line, "%s : %s", button_name[i], key);
    lower_copy(line, sizeof line, line);
    int colour = 5;
    if (i == k.slot) {
      vorn_rectfill(s, 7, y - 1, 120, y + 5, 14);
      colour = 1;
    }
    text(s, line, 10, y, colour);
  }
}

// While slots remain, only key 27 acts, and it also undoes bindings already made in this run.
// Afterwards each key closes the screen and keeps them.
void keyconfig_keypress(int key) {
  keyconfig_state& k = keyconfig_screen;
  if (k.slot < SLOTS) {
    if (key != 27) return;
    for (int i = 0; i < SLOTS; i++) app.button_keys[i] = k.backup[i];
  } else {
    pstate.cursor_y = 120;
  }
  pstate.console_overlay = VEXA_OVERLAY_NONE;
}

int vx_keyconfig(lua_State* L) {
  (void)L;
  keyconfig_init();
  pstate.console_overlay = VEXA_OVERLAY_KEYCONFIG;
  return 0;
}
