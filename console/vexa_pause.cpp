// Pause menu, message bar, capture hot keys, mute, the running cart's keys and the
// reset glitch.
#include "console/vexa_pause.h"

#include <cstdio>
#include <cstring>

#include "console/browse_calls.h"
#include "console/button.h"
#include "console/cart.h"
#include "console/disk.h"
#include "console/mem.h"
#include "console/misc.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/gfx.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/math.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/vorn.h"

// Runs what surrounds a playing cart: the pause menu, the message bar, capture keys, mute, typed
// keys, the glitch shown on reset and the drawing of the command line. update_paused_menu opens
// the menu, process_paused_keypresses moves the selection and acts on it, and draw_paused_menu
// paints the same paused_menu state. Typed keys move from the engine's buffer into
// pstate.key_queue, from which the cart takes them in order. A reset, from the menu or from
// ctrl-R, sets glitch_state to 1, and repeated calls of update_reset_glitch then lead to the
// restart.
paused_menu_state paused_menu;

// Far enough in the past that the first ctrl-R passes the 500 ms test even just after the clock
// starts: at time 100 the gap is 1000100.
static constexpr quick_load_timer_state long_ago = {-1000000};
quick_load_timer_state quick_load_timer = long_ago;

void quick_load_timer_reset() { quick_load_timer = long_ago; }

// ---- pause menu ---------------------------------------------------------------------

static void add_menu_item(const char* label, int action) {
  // A full menu drops further entries without a word, so entries added last, such as "quit", are
  // the first to go.
  if (paused_menu.count >= VEXA_MENU_MAX) return;
  paused_menu_entry& e = paused_menu.item[paused_menu.count++];
  snprintf(e.label, sizeof e.label, "%.16s", label ? label : "");
  e.action = action;
}

// Builds the list afresh each time from the cart's own labels, the run chain and the browser
// overlay.
void build_paused_menu() {
  paused_menu.count = 0;
  add_menu_item("continue", VEXA_MENU_CONTINUE);
  // Cart items use slots 1..5. The slot number is added to VEXA_MENU_CART_ITEM so that
  // choose_menu_entry can get it back by subtraction.
  for (int i = 1; i <= 5; i++)
    if (pstate.menu_label[i][0]) add_menu_item(pstate.menu_label[i], VEXA_MENU_CART_ITEM + i);
  add_menu_item("reset cart", VEXA_MENU_RESET);
  const char* chain = get_run_chain_label();
  if (chain && chain[0]) add_menu_item(chain, VEXA_MENU_RUN_CHAIN);
  add_menu_item("quit", VEXA_MENU_QUIT);
  if (pstate.console_overlay == VEXA_OVERLAY_BROWSER)
    add_menu_item("exit to browse", VEXA_MENU_EXIT_TO_BROWSER);
  // The new list may be shorter than the last one, so a selection past its end returns to the top.
  if (paused_menu.selection >= paused_menu.count) paused_menu.selection = 0;
}

void update_paused_menu() {
  if (!player_buttons.down[6] || !pstate.running_cart || app.pause_menu_open) return;
  // A cart that has put 1 at 0x5f30 keeps the menu shut for one press. The poke below uses the
  // request up, so the cart must set it again for the next press.
  if (vexa_peek(&pstate, pstate.ram_cart, 0x5f30) != 1) {
    app.pause_menu_open = 1;
    build_paused_menu();
    paused_menu.selection = 0;
  } else {
    vexa_poke(&pstate, pstate.ram_cart, 0x5f30, 0);
  }
  vorn_keys.block_vornkey[41] = 1;
  // The button is still held at this point. Blocking it keeps the same press from choosing the
  // first entry at once, or from opening the menu again.
  block_buttons();
}

static void choose_menu_entry(int action) {
  // This test comes before the switch, so the fixed actions must be numbered no higher than
  // VEXA_MENU_CART_ITEM.
  if (action > VEXA_MENU_CART_ITEM) {
    int n = action - VEXA_MENU_CART_ITEM;
    if (n > 5) n = 5;
    app.pause_menu_open = 0;
    // Choosing a cart item just leaves a mark in its slot; nothing of the cart's runs from here.
    pstate.menu_selected[n] = 1;
    return;
  }
  switch (action) {
    case VEXA_MENU_CONTINUE: app.pause_menu_open = 0; break;
    case VEXA_MENU_RESET:
      app.pause_menu_open = 0;
      // Starts the glitch countdown. The restart itself follows from update_reset_glitch.
      pstate.glitch_state = 1;
      break;
    case VEXA_MENU_FAVOURITE:  // the menu stays open
      browse_calls()->browse_toggle_favourite_ingame(pstate.lid, pstate.cart_path_below_root);
      break;
    case VEXA_MENU_EXIT_TO_BROWSER:
      app.pause_menu_open = 0;
      pstate.pending_command = VEXA_CMD_STOP;
      break;
    case VEXA_MENU_BACK:
      app.pause_menu_open = 0;
      suspend_program();
      pstate.console_overlay = VEXA_OVERLAY_NONE;
      pstate.console_mode = VEXA_MODE_PROMPT;
      browse_calls()->print_browse_exit_message();
      pstate.pen_colour = 6;
      break;
    case VEXA_MENU_RUN_CHAIN: follow_current_breadcrumb(); break;
    case VEXA_MENU_QUIT: vorn_quit = 1; break;
    default: break;
  }
}

void process_paused_keypresses() {
  if (!app.pause_menu_open) return;
  // Never 0, as it is the divisor below.
  int n = paused_menu.count > 0 ? paused_menu.count : 1;
  // Adding n - 1 steps up without going negative: with 4 entries, 0 becomes 3.
  if (button_pressed(2, 0)) paused_menu.selection = (paused_menu.selection + n - 1) % n;
  if (button_pressed(3, 0)) paused_menu.selection = (paused_menu.selection + 1) % n;
  if (button_pressed(4, 0) || button_pressed(5, 0) || button_pressed(6, 0)) {
    // Blocked before the action runs, so the press that chose an entry isn't seen again by
    // whatever comes next.
    block_buttons();
    int action = paused_menu.selection < paused_menu.count ? paused_menu.item[paused_menu.selection].action
                                                           : VEXA_MENU_CONTINUE;
    choose_menu_entry(action);
  }
  // With the menu closed the cart reads the buttons again, so any still held must be released
  // first.
  if (!app.pause_menu_open && !vorn_atomic_load(vorn_state.engine_paused)) block_buttons();
}

static vorn_bitmap* ui_item(int item) {
  if (!pstate.ui_pod) return nullptr;
  vorn_bitmap* b = (vorn_bitmap*)cpod_get_item(pstate.ui_pod, item, CPOD_BITMAP);
  // An item of another depth is treated as missing, and callers then leave the picture out.
  return (b && b->depth == 8) ? b : nullptr;
}

void draw_paused_menu(vorn_bitmap* page) {
  if (!page) return;
  int n = paused_menu.count;
  // Half the box height, which centres the box on row 64. Three entries give h = 16: the border
  // runs from row 48 to 79 and the entries start at rows 53, 61 and 69.
  int h = (8 * n + 8) / 2;
  draw_tinted_rect_adaptive(page, 23, 63 - h, 104, h + 64, 1);
  vorn_rect(page, 24, 64 - h, 103, h + 63, 7);
  cpod* font = vexa_console_font();
  for (int i = 0; i < n; i++) {
    int y = 69 - h + 8 * i;
    bool selected = i == paused_menu.selection;
    vorn_draw_text_ex(page, paused_menu.item[i].label, font, selected ? 35 : 34, y + 1, VORN_TEXT_COLOUR, 7);
    if (selected) {
      vorn_bitmap* p = ui_item(data_pod_layout::UI_MENU_POINTER);
      if (p) vorn_draw_sprite(p, page, 0, 0, 25, y, p->width, p->height);
    }
    if (paused_menu.item[i].action == VEXA_MENU_FAVOURITE) {
      vorn_bitmap* heart = ui_item(data_pod_layout::UI_HEART);
      if (heart) {
        // a favourite's heart in its own colours, any other all in colour 13
        bool fav = browse_calls()->is_favourite(pstate.lid, pstate.cart_path_below_root);
        int32_t pal[16];
        for (int c = 0; c < 16; c++) pal[c] = c == 0 ? 16 : (fav ? c : 13);
        vexa_draw_sprite_pal(heart, page, 0, 0, 74, y, heart->width, heart->height, pal);
      }
    }
  }
}

// ---- message bar --------------------------------------------------------------------

void show_message_ex(const char* text, int ms, int flag) {
  (void)flag;
  snprintf(app.message, sizeof app.message, "%s", text ? text : "");
  app.message_start = vorn_get_time();
  // The extra 400 ms cover sliding in and out, 200 each, so the text stands still for ms. A
  // message of 1400 lasts 1800 in all.
  app.message_end = app.message_start + ms + 400;
  // The colour alternates between 15 and 7, so a message that replaces another is noticed even
  // when the text is the same.
  app.message_colour = app.message_colour == 15 ? 7 : 15;
}

void show_message(const char* text, int ms) { show_message_ex(text, ms, 0); }

// Returns how many pixels the bar sits below its resting place. It is 10 at the start, 5 after 100
// ms and 0 from 181 ms on, then climbs back towards 10 over the last 200 ms. A message too short
// for both slides follows the closing one, since that is worked out last.
int message_slide_offset(int32_t start, int32_t end, int32_t now) {
  if (start == 0) return 0;
  int d = 0;
  if (now - start < 200) d = (start - now + 200) / 20;
  if (end - now < 200) d = (now - end + 200) / 20;
  return d;
}

void draw_message_bar(vorn_bitmap* page) {
  int32_t now = vorn_get_time();
  // An expired message keeps its text; the end time alone hides it.
  if (!page || !app.message[0] || now >= app.message_end) return;
  int d = message_slide_offset(app.message_start, app.message_end, now);
  // At d = 10 the bar starts at row 131, below the 128 rows of the display.
  int y0 = 121 + d, y1 = 127 + d;
  cpod* font = vexa_console_font();
  // These two notices are known by their exact text, so a change of wording where they are shown
  // must be made here too.
  bool mouse = strcmp(app.message, "devkit mouse enabled") == 0;
  bool keyboard = strcmp(app.message, "devkit keyboard enabled") == 0;
  if (mouse || keyboard) {
    vorn_rect(page, 0, d + 119, 101, y1, 0);
    vorn_rectfill(page, 1, d + 120, mouse ? 100 : 127, d + 126, 6);
    vorn_draw_text_ex(page, app.message, font, 16, y0, VORN_TEXT_COLOUR, 1);
    vorn_bitmap* icon = ui_item(mouse ? data_pod_layout::UI_MOUSE : data_pod_layout::UI_KEYBOARD);
    // The icon starts at row 112, higher than the bar, so it moves twice as far: at d = 10 it is
    // at row 132 and out of sight.
    if (icon) vorn_draw_sprite(icon, page, 0, 0, mouse ? 2 : 109, 112 + 2 * d, icon->width, icon->height);
    return;
  }
  vorn_rectfill(page, 0, y0, 128, y1, 8);
  vorn_draw_text_ex(page, app.message, font, 1, d + 122, VORN_TEXT_COLOUR, (uint32_t)app.message_colour);
}

// ---- hot keys and mute --------------------------------------------------------------

static bool key_pressed(int scancode) { return vorn_get_key_state(scancode) == 3; }

int choose_capture_hotkey() {
  // F1..F10 are scancodes 58..67; 0..9 on the main row are 39, 30..38.
  struct choice {
    int a, b;  // keys (b < 0: none)
    bool ctrl;
    int action;
  };
  // The whole table is gone through and the last match wins, so the order of rows matters. Rows
  // with action 0 cancel an earlier match: F6 alone gives 1, but F6 and F7 pressed together give
  // 0.
  static const choice kOrder[] = {
      {63, 58, false, 1}, {64, 59, false, 0}, {65, 60, false, 2}, {66, 61, false, 3}, {67, 62, false, 0},
      {35, -1, true, 1},  {36, -1, true, 0},  {37, -1, true, 2},  {38, -1, true, 3},  {39, -1, true, 0},
  };
  if (vorn_get_key_state(VORN_KEY_ALT)) return 0;
  bool ctrl = vorn_get_key_state(VORN_KEY_CTRL) != 0;
  int chosen = 0;
  for (const choice& c : kOrder) {
    // The digit rows need ctrl, as plain digits are ordinary typing. The function keys work with
    // or without it.
    if (c.ctrl && !ctrl) continue;
    if (key_pressed(c.a) || (c.b >= 0 && key_pressed(c.b))) chosen = c.action;
  }
  return chosen;
}

void process_capture_hotkeys() {
  switch (choose_capture_hotkey()) {
    case 1:
      if (save_png_screenshot(pstate.display_picture) == 0)
        show_message("saved screenshot to desktop", 1400);
      else
        show_message("** failed to save screenshot", 1900);
      break;
    case 2:
      reset_video();
      show_message("set video starting point", 1400);
      break;
    case 3:
      if (save_gif() == 0)
        show_message("saved video to desktop", 1400);
      else
        show_message("** failed to save video", 1900);
      break;
    default: break;
  }
}

void toggle_mute() {
  // The sound volume alone decides the direction, and both volumes are then set alike. Earlier
  // levels aren't remembered: unmuting goes to 256.
  int v = vorn_atomic_load(cconfig.sound_volume) == 0 ? 256 : 0;
  vorn_atomic_store(cconfig.sound_volume, v);
  vorn_atomic_store(cconfig.music_volume, v);
  show_message(v ? "sound on" : "sound off", 1400);
}

// ---- running-cart keys and typed characters -----------------------------------------

int typed_key_for_cart(int c) {
  // Capitals become the glyph codes 128..153: 'A' is 65 + 63 = 128 and 'Z' is 90 + 63 = 153. Codes
  // a cart can't receive give -1, which queue_typed_key discards.
  if (c >= 'A' && c <= 'Z') return c + 63;
  if (c == 127) return 8;
  if (c < 0 || c > 153) return -1;
  return c;
}

void queue_typed_key(int c) {
  // When the queue is full the new key is lost and the older ones stay.
  if (c < 0 || pstate.key_queue_count >= 127) return;
  pstate.key_queue[pstate.key_queue_count++] = (uint8_t)c;
}

int vexa_key_queue_waiting() { return pstate.key_queue_count > 0; }

int vexa_key_queue_take() {
  if (pstate.key_queue_count <= 0) return -1;
  int c = pstate.key_queue[0];
  // Lowered before the move, so that the count is the number of bytes left to shift down. The same
  // order is used in take_queued_key.
  pstate.key_queue_count--;
  memmove(pstate.key_queue, pstate.key_queue + 1, (size_t)pstate.key_queue_count);
  return c;
}

static int take_queued_key() {
  // 0 stands for an empty buffer, so callers that need to tell it from a key check the position
  // first.
  if (vorn_keys.vornkey_buffer_pos <= 0) return 0;
  int k = vorn_keys.vornkey_buffer[0];
  vorn_keys.vornkey_buffer_pos--;
  memmove(vorn_keys.vornkey_buffer, vorn_keys.vornkey_buffer + 1,
          sizeof(int32_t) * (size_t)vorn_keys.vornkey_buffer_pos);
  return k;
}

// With ctrl held the platform usually gives no character (-1): the letter is then the one
// whose key went down in this pump.
static int ctrl_letter(int k) {
  if (k >= 'A' && k <= 'Z') return k - 'A' + 'a';
  if (k >= 'a' && k <= 'z') return k;
  // Control codes number the letters of the alphabet: R is the 18th, S the 19th and V the 22nd.
  if (k == 18) return 'r';
  if (k == 19) return 's';
  if (k == 22) return 'v';
  if (k == -1) {
    if (vorn_get_key_state(21) == 3) return 'r';  // scancodes of R, S, V
    if (vorn_get_key_state(22) == 3) return 's';
    if (vorn_get_key_state(25) == 3) return 'v';
  }
  return 0;
}

// Empties the engine's buffer on every call. Keys typed with ctrl held are taken as commands or
// dropped and don't reach the cart.
void process_running_keypresses() {
  while (vorn_keys.vornkey_buffer_pos > 0) {
    int k = take_queued_key();
    if (vorn_get_key_state(VORN_KEY_CTRL)) {
      int letter = ctrl_letter(k);
      if (letter == 'r') {
        int32_t now = vorn_get_time();
        // Ignored while a reset is under way and for 500 ms after the last reload, so that a held
        // or repeating key doesn't load the cart over and over.
        if (pstate.glitch_state == 0 && now - quick_load_timer.last_time > 500) {
          do_quick_load();
          pstate.glitch_state = 1;
          quick_load_timer.last_time = now;
          // Keys typed before the reload were meant for the old run, so they are dropped, which
          // also ends the loop.
          vorn_keys.vornkey_buffer_pos = 0;
        }
      } else if (letter == 's') {
        do_quick_save();
      } else if (letter == 'v') {
        char* text = vorn_get_clipboard_text();
        if (text) {
          // app owns the clipboard text and frees the previous one. When the clipboard gives
          // nothing, the earlier text stays.
          if (app.clipboard_text) vorn_free(app.clipboard_text);
          app.clipboard_text = text;
        }
      }
      continue;
    }
    queue_typed_key(typed_key_for_cart(k));
  }
}

// ---- reset glitch -------------------------------------------------------------------

static int rnd(int n) { return (int)vorn_random((uint32_t)n); }

void glitch_memcpy(int dest, int src, int length) {
  if (length < 1) return;
  if (length > VEXA_MEMORY_SIZE) length = VEXA_MEMORY_SIZE;
  // The highest start at which the whole block still fits. Both addresses are moved into 0..last
  // and the length is kept, so the length has to be limited first.
  int last = VEXA_MEMORY_SIZE - length;
  if (src < 0) src = 0;
  if (src > last) src = last;
  if (dest < 0) dest = 0;
  if (dest > last) dest = last;
  vexa_memcpy(&pstate, pstate.ram_cart, dest, src, length);
}

static void glitch_memset(int address, int value, int length) {
  if (length < 1) return;
  if (address < 0) address = 0;
  // Unlike glitch_memcpy, a block that runs past the end is cut short and not moved.
  if (address + length > VEXA_MEMORY_SIZE) length = VEXA_MEMORY_SIZE - address;
  vexa_memset(&pstate, pstate.ram_cart, address, value, length);
}

void glitch_corrupt_memory(int glitch_test) {
  vexa_cart* cart = pstate.ram_cart;
  // The random pokes below range over 0..32767, which takes in 0x5f2e, so its value is saved here
  // and put back at the end.
  int kept = vexa_peek(&pstate, cart, 0x5f2e);
  if (rnd(8) == 0) vexa_poke(&pstate, cart, 0x5f2c, rnd(4));
  if (rnd(8) == 0)
    for (int i = 0; i < 4; i++) vexa_poke(&pstate, cart, 0x5f40, rnd(256));
  int n = 2 + rnd(4);
  if (rnd(4) == 0) n = 10 + rnd(30);
  int pokes, copies;
  if (rnd(20) == 0 && !glitch_test) {
    pokes = 3000;
    copies = 150;
  } else {
    // A test value sets the strength directly: 5 gives n = 10, so 100 pokes and 5 copies. Without
    // it n is random; n = 4 gives 40 pokes and 2 copies.
    if (glitch_test) n = 2 * glitch_test;
    pokes = 10 * n;
    copies = n / 2;
  }
  for (int i = 0; i < pokes; i++) {
    int v = rnd(256);
    vexa_poke(&pstate, cart, rnd(32768), v);
  }
  for (int i = 0; i < copies; i++) {
    int a = 1024 + rnd(30720);
    int len = rnd(1024);
    int up = rnd(2048);
    int down = rnd(2048);
    // The source lies up to about 2 KB either side of the target, which smears nearby data. For a
    // low target it can fall below 0, and glitch_memcpy moves it back into memory.
    glitch_memcpy(a, a + up - down, len);
    len = rnd(1024);
    int src = rnd(31744);
    int dst = rnd(31744);
    glitch_memcpy(dst, src, len);
  }
  for (int i = 0; i < copies; i++) {
    int address = rnd(18432);
    int len = rnd(512);
    int v = rnd(256);
    glitch_memset(address, v, len);
  }
  vexa_poke(&pstate, cart, 0x5f2e, kept);
}

// Counts one step a call. From 1, the first call reaches 2 and corrupts memory, the next two leave
// the result on view, and the fourth reaches 5, clears the state and asks for a run.
void update_reset_glitch() {
  if (pstate.glitch_state == 0) return;
  pstate.glitch_state++;
  if (pstate.glitch_state > 4) {
    pstate.glitch_state = 0;
    pstate.pending_command = VEXA_CMD_RUN;
    // Hands the current parameter on to the next run, so the restarted cart gets the same one.
    memcpy(pstate.next_param, pstate.param, sizeof pstate.next_param);
    return;
  }
  if (pstate.glitch_state == 2) glitch_corrupt_memory(app.glitch_test_counter ? app.glitch_test_cycles : 0);
}

// ---- shell pieces -------------------------------------------------------------------

static char command_line[256];
static int command_pos;

// Capitals are refused, but the glyph codes 128..153 that typed_key_for_cart makes of them are
// accepted.
int is_input_char(int c) { return c >= 32 && c <= 153 && !(c >= 65 && c <= 90); }

int visual_strlen(const char* text) {
  int n = 0;
  // Counts cells 4 pixels wide; bytes from 128 up are double-width glyphs. Null counts as empty.
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; p++) n += *p >= 128 ? 2 : 1;
  return n;
}

void draw_command_string(int with_cursor, int with_text) {
  vorn_bitmap* s = pstate.console_screen;
  if (!s) return;
  int y = pstate.cursor_y;
  // The two extra cells are the 8 pixels taken by the prompt.
  int w = visual_strlen(command_line) + 2;
  // Clears the old text in rows of 30 cells, 6 pixels apart: w = 70 clears rows of 30, 30 and 10.
  // Each strip reaches 12 pixels past its cells, which covers the cursor block after the last
  // character.
  for (int row = 0; w > 0 || row == 0; row++, w -= 30) {
    int cols = w > 30 ? 30 : w;
    vorn_rectfill(s, 0, y + row * 6, 4 * cols + 12, y + row * 6 + 5, 0);
    if (w <= 30) break;
  }
  cpod* font = vexa_console_font();
  if (with_text) {
    vorn_draw_text_ex(s, ">", font, 0, y, VORN_TEXT_COLOUR, 7);
    vorn_draw_text_ex(s, command_line, font, 8, y, VORN_TEXT_COLOUR, 7);
  }
  if (with_cursor) {
    int x = 8;
    for (int i = 0; i < command_pos && command_line[i]; i++) x += (uint8_t)command_line[i] >= 128 ? 8 : 4;
    int cy = y;
    // Wraps the cursor at 30 cells, or 120 pixels: after 30 narrow characters x is 128, which
    // becomes 8 on the next row.
    while (x > 124) {
      x -= 120;
      cy += 6;
    }
    // Bit 256 of the clock makes the cursor blink, 256 ms on and 256 ms off.
    if (vorn_state.system_active && (vorn_get_time() & 256)) vorn_rectfill(s, x, cy, x + 3, cy + 4, 8);
  }
}
