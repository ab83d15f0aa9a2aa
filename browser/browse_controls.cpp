// The browser's controls: the list view, the cart menu and its option menus, the
// letter-wheel search, typed keys, acting on the selected entry and the exit menu.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "browser/browse.h"
#include "console/button.h"
#include "console/disk.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/vexa_pause.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/video.h"
#include "engine/vorn.h"

// Turns button presses and typed keys into changes to the selected list, its cursor, the search
// text, the menus and the exit menu. browse_controls reads the buttons and browse_keypress takes
// one typed key; both end in the same helpers, such as action_current_browse_item, cart_menu_pop
// and initiate_search. list_index picks the list they work on, and browse_menus holds the menu
// state they share. In browse_controls the modes are tested in a fixed order: exit menu, running
// download, text entry, cart menu, then the list itself, and the first that applies swallows the
// press.
browse_menu_state browse_menus;

void browse_menus_reset() { browse_menus = browse_menu_state{}; }
const char browse_wheel[38] = " abcdefghijklmnopqrstuvwxyz0123456789";

namespace {

enum { BTN_LEFT = 0, BTN_RIGHT = 1, BTN_UP = 2, BTN_DOWN = 3, BTN_O = 4, BTN_X = 5, BTN_PAUSE = 6 };
// The 38 bytes of browse_wheel less its terminator: a space, 26 letters and 10 digits. Wheel
// arithmetic is done modulo this number.
constexpr int kWheel = 37;
constexpr int kSearchMax = 22;
constexpr int kScancodeF = 9;

// The reference follows list_index at the moment of the call. One taken before a left or right
// press still points to the old list, so call this again after list_index changes.
struct browse_list& current() {
  return browse_list[list_index];
}

bool pressed(int b) { return button_pressed(b, 0) != 0; }
bool pad_pressed(int b) { return button_pressed_nok(b, 0) != 0; }

void leave_browser() { pstate.console_overlay = VEXA_OVERLAY_NONE; }

void add_menu_entry(int action, const char* label) {
  // The limit is the size of cart_menu_item; an entry past the eighth is dropped.
  if (browse_menus.cart_menu_items >= 8) return;
  browse_menus.cart_menu_item[browse_menus.cart_menu_items].action = action;
  snprintf(browse_menus.cart_menu_item[browse_menus.cart_menu_items].label,
           sizeof browse_menus.cart_menu_item[0].label, "%s", label);
  browse_menus.cart_menu_items++;
}

void refill_local_list() {
  clear_browse_list(LIST_LOCAL);
  populate_browse_list_from_directory(LIST_LOCAL, pstate.current_folder);
  browse_list[LIST_LOCAL].cursor = 0;
}

// The current folder is kept with a closing slash, and the root is the empty string. For ".." the
// closing slash goes first, or strrchr would find that one: "games/puzzle/" becomes
// "games/puzzle", then "games/". From "games/" no slash is left, so the result is the root.
void open_folder(const browse_item& e) {
  char* f = pstate.current_folder;
  if (!strcmp(e.title, "..")) {
    size_t n = strlen(f);
    if (n && f[n - 1] == '/') f[--n] = 0;
    char* slash = strrchr(f, '/');
    if (slash)
      slash[1] = 0;
    else
      f[0] = 0;
  } else if (strlen(e.filename) + 2 < sizeof pstate.current_folder) {
    // The test above leaves room for the added slash and the terminator. A longer name leaves the
    // folder as it was, and the same folder is listed again.
    snprintf(f, sizeof pstate.current_folder, "%s/", e.filename);
  }
  refill_local_list();
}

// The list's query with the search text made safe for a URL.
void search_query(struct browse_list& l) {
  // An encoded byte takes up to three characters, so 22 typed ones need at most 67 bytes with the
  // terminator.
  char encoded[200];
  browse_percent_encode(l.search, encoded, sizeof encoded);
  snprintf(l.query, sizeof l.query, "cat=7&search=%s&max=32", encoded);
}

void text_entry_controls() {
  struct browse_list& l = current();
  if (pad_pressed(BTN_PAUSE)) {
    browse_cancel_text_entry();
    show_message("cancelled", 1000);
    return;
  }
  if (pad_pressed(BTN_O) || pad_pressed(BTN_X)) {
    initiate_search();
    return;
  }
  if (pad_pressed(BTN_UP)) spin_letter_wheel(1);
  if (pad_pressed(BTN_DOWN)) spin_letter_wheel(-1);
  if (pad_pressed(BTN_LEFT)) move_search_cursor(-1);
  if (pad_pressed(BTN_RIGHT)) {
    int n = (int)strlen(l.search);
    // Stepping right from the end adds a space, which is how a gap between words is entered with
    // buttons: "ab" becomes "ab " with the cursor behind it. The limit of 21 leaves room for one
    // more letter after the space.
    if (l.search_cursor >= n && n < 21) {
      l.search[n] = ' ';
      l.search[n + 1] = 0;
    }
    move_search_cursor(1);
  }
}

}  // namespace

// ---- search --------------------------------------------------------------------------

int browse_entering_text() { return current().text_entry; }

// Drops the typed text as well, unlike Escape in browse_keypress, which closes the entry and
// leaves the text in place.
void browse_cancel_text_entry() {
  current().text_entry = 0;
  current().search[0] = 0;
  current().search_cursor = 0;
}

void move_search_cursor(int step) {
  struct browse_list& l = current();
  int n = (int)strlen(l.search);
  l.search_cursor += step;
  // The position n, just behind the last character, is allowed: there spin_letter_wheel appends
  // instead of changing a letter. The insert and delete code in browse_keypress relies on the
  // range 0 to n.
  if (l.search_cursor > n) l.search_cursor = n;
  if (l.search_cursor < 0) l.search_cursor = 0;
}

void spin_letter_wheel(int step) {
  struct browse_list& l = current();
  int n = (int)strlen(l.search);
  if (l.search_cursor >= n) {
    if (n >= kSearchMax) return;
    // A new letter starts one step from the space on the wheel, so up gives "a" and down gives
    // "9". The cursor stays on the new letter, and further spins change it until the user steps
    // right.
    l.search[n] = step > 0 ? 'a' : '9';
    l.search[n + 1] = 0;
    l.search_cursor = n;
    return;
  }
  const char* at = strchr(browse_wheel, l.search[l.search_cursor]);
  // A typed character that is not on the wheel counts as the space, index 0.
  int i = at && *at ? (int)(at - browse_wheel) : 0;
  // The remainder of a negative number is negative in C++, hence the second addition: from the
  // space, step -1 gives -1, then 36, which is "9".
  i = ((i + step) % kWheel + kWheel) % kWheel;
  l.search[l.search_cursor] = browse_wheel[i];
}

void initiate_search() {
  struct browse_list& l = current();
  search_query(l);
  download_list(l.name, l.query, 0);
  // The searched text becomes the list's title. The search buffer is larger than the title, so the
  // fixed length stays within both.
  memcpy(l.title, l.search, sizeof l.title - 1);
  l.title[sizeof l.title - 1] = 0;
  l.text_entry = 0;
  vexa_block_buttons();
}

// ---- menus ---------------------------------------------------------------------------

void generate_cart_menu(int menu) {
  browse_menus.cart_menu = menu;
  // The old entries must be dropped before new ones are added, since add_menu_entry appends at
  // this count. An unknown menu number ends up with no entries and a closed menu.
  browse_menus.cart_menu_items = 0;
  browse_menus.cart_menu_index = 0;
  if (menu == 1) {
    add_menu_entry(1, "run cart");
    add_menu_entry(3, list_index == LIST_FAV ? "remove from favourites" : "favourite");
    add_menu_entry(18, "bbs thread (browser)");
    add_menu_entry(5, "options");
    add_menu_entry(6, "cancel");
  } else if (menu == 4) {
    add_menu_entry(16, "edit cart");
    add_menu_entry(17, "re-download");
    add_menu_entry(18, "open in browser");
    add_menu_entry(6, "back");
  } else if (menu == 5) {
    add_menu_entry(32, "volume");
    add_menu_entry(33, "fullscreen");
    add_menu_entry(34, "shutdown vexa");
    add_menu_entry(6, "back");
  } else {
    browse_menus.cart_menu = 0;
  }
}

void cart_menu_pop() {
  // The two submenus go back to the main cart menu, with its first entry selected; from there the
  // menu closes.
  if (browse_menus.cart_menu == 4 || browse_menus.cart_menu == 5)
    generate_cart_menu(1);
  else
    browse_menus.cart_menu = 0;
}

void process_cart_menu_action(int action) {
  switch (action) {
    case 1: action_current_browse_item(); break;
    case 3:
      browse_toggle_favourite();
      // Here the action takes the entry out of the list being shown, so the menu must not stay
      // open over whatever entry comes next.
      if (list_index == LIST_FAV) browse_menus.cart_menu = 0;
      break;
    case 4:
    // These two action numbers are also the numbers of the menus they open, so the action is
    // passed on unchanged.
    case 5: generate_cart_menu(action); break;
    case 6: cart_menu_pop(); break;
    case 16:
      leave_browser();
      set_view(1);
      break;
    case 17: break;
    case 18: {
      const browse_item* e = get_browse_item(list_index, current().cursor);
      // The id goes into a URL, so it has to pass the check first. A local cart has an empty id
      // and fails it: nothing opens, but the menu still closes.
      if (browse_id_is_safe(e->lid)) {
        char path[160], url[1024];
        snprintf(path, sizeof path, "/bbs/?pid=%s", e->lid);
        browse_server_url(path, url, sizeof url);
        if (url[0]) vorn_launch_html(url);
      }
      browse_menus.cart_menu = 0;
      break;
    }
    case 32: {
      // The sound volume alone decides the direction, and the music follows it: sound 0 with music
      // 100 sets both to 256, and sound at 100 sets both to 0.
      int v = cconfig.sound_volume > 0 ? 0 : 256;
      cconfig.sound_volume = cconfig.music_volume = v;
      vorn_set_sound_volume(v);
      vorn_set_music_volume(v);
      break;
    }
    case 33: vorn_toggle_fullscreen(); break;
    case 34: vorn_quit = 1; break;
    default: break;
  }
}

void draw_cart_menu(vorn_bitmap* page) {
  if (!page || !browse_menus.cart_menu_tt || !browse_menus.cart_menu_y1) return;
  vorn_save_clip(page);
  // The clip ends at cart_menu_y1, so rows below that edge are cut off. The page's former clip is
  // put back after the loop.
  vorn_set_clip(page, 0, 0, page->width, browse_menus.cart_menu_y1);
  vorn_bitmap* pointer = pstate.ui_pod ? (vorn_bitmap*)cpod_get_item(
                                             pstate.ui_pod, data_pod_layout::UI_MENU_POINTER, CPOD_BITMAP)
                                       : nullptr;
  for (int i = 0; i < browse_menus.cart_menu_items; i++) {
    int y = browse_menus.cart_menu_y0 + 4 + 8 * i;
    bool selected = i == browse_menus.cart_menu_index;
    char label[64];
    snprintf(label, sizeof label, "%s", browse_menus.cart_menu_item[i].label);
    // The sound and fullscreen rows replace their stored labels with the present state at each
    // draw, so a toggle shows without building the menu again.
    if (browse_menus.cart_menu_item[i].action == 32)
      snprintf(label, sizeof label, "%s", cconfig.sound_volume ? "sound:on" : "sound:off");
    if (browse_menus.cart_menu_item[i].action == 33)
      snprintf(label, sizeof label, "%s", vorn_screen_mode ? "fullscreen:on" : "fullscreen:off");
    vorn_draw_text_ex(page, label, vexa_console_font(), selected ? 25 : 24, y, VORN_TEXT_COLOUR, 7);
    if (selected && pointer) vorn_draw_sprite(pointer, page, 0, 0, 14, y, 7, 7);
  }
  vorn_restore_clip(page);
}

// ---- acting on the selected entry ----------------------------------------------------

void action_current_browse_item() {
  struct browse_list& l = current();
  // A copy, not a pointer: open_folder clears and refills the local list, which would pull the
  // entry away while it is still being read.
  browse_item e = *get_browse_item(list_index, l.cursor);
  switch (e.type) {
    case BROWSE_FOLDER: open_folder(e); break;
    case BROWSE_CART:
      if (!e.lid[0] && !e.mid[0]) {
        char path[VORN_PATH_MAX];
        browse_root_file(e.filename, path);
        if (load_working_cart(path) != 0) show_message("could not load", 1500);
      } else {
        const char* local = get_bbs_cart_filename(e.lid);
        // The local copy is tried first. The download starts when the id has no local path or the
        // cart there does not load.
        if (!local[0] || load_working_cart(local) != 0) download_bbs_cart(e.lid);
      }
      break;
    case BROWSE_UPDATE: download_list(l.name, l.query, 0); break;
    // The offset is the number of carts already listed, without the header and the "load more" row
    // itself: 1 header, 32 carts and that row make 34, so the next page starts at 32.
    case BROWSE_LOAD_MORE: download_list(l.name, l.query, l.count - l.header - 1); break;
    case BROWSE_SEARCH:
      l.search[0] = 0;
      l.search_cursor = 0;
      l.text_entry = 1;
      // Empties the typed-key queue, so that keys pressed before the search opened do not end up
      // in its text.
      vorn_keys.vornkey_buffer_pos = 0;
      break;
    default: break;
  }
}

// ---- per-frame controls --------------------------------------------------------------

void browse_controls() {
  if (browse_menus.browse_exit_menu) {
    // Adding 2 modulo 3 steps back one and wraps from 0 to 2. Item 0 quits, item 1 goes to the
    // console, and item 2 just closes the menu.
    if (pressed(BTN_UP)) browse_menus.browse_exit_menu_item = (browse_menus.browse_exit_menu_item + 2) % 3;
    if (pressed(BTN_DOWN)) browse_menus.browse_exit_menu_item = (browse_menus.browse_exit_menu_item + 1) % 3;
    if (pressed(BTN_O) || pressed(BTN_X) || pressed(BTN_PAUSE)) {
      if (browse_menus.browse_exit_menu_item == 0) {
        vorn_quit = 1;
      } else if (browse_menus.browse_exit_menu_item == 1) {
        print_browse_exit_message();
        leave_browser();
        vorn_keys.vornkey_buffer_pos = 0;
      }
      browse_menus.browse_exit_menu = 0;
    }
    return;
  }
  // Buttons do nothing during a download; Escape still reaches browse_keypress, which can cancel
  // it.
  if (download_status() == DOWNLOAD_RUNNING) return;
  struct browse_list& l = current();
  if (l.text_entry) {
    text_entry_controls();
    return;
  }
  if (browse_menus.cart_menu) {
    // At least 1, so the remainders below never divide by zero. With an empty menu the index test
    // before the action then keeps a stale entry from being run.
    int n = browse_menus.cart_menu_items > 0 ? browse_menus.cart_menu_items : 1;
    if (pressed(BTN_UP)) browse_menus.cart_menu_index = (browse_menus.cart_menu_index + n - 1) % n;
    if (pressed(BTN_DOWN)) browse_menus.cart_menu_index = (browse_menus.cart_menu_index + 1) % n;
    if ((pressed(BTN_O) || pressed(BTN_X) || pressed(BTN_PAUSE)) &&
        browse_menus.cart_menu_index < browse_menus.cart_menu_items)
      process_cart_menu_action(browse_menus.cart_menu_item[browse_menus.cart_menu_index].action);
    return;
  }
  bool moved = false;
  if (pressed(BTN_UP)) l.cursor--, moved = true;
  if (pressed(BTN_DOWN)) l.cursor++, moved = true;
  if (pressed(BTN_LEFT) || pressed(BTN_RIGHT)) {
    // One list back is seven forward modulo 8, which keeps list_index from going negative: from 0
    // it goes to 7.
    int step = pressed(BTN_LEFT) ? browse_lists - 1 : 1;
    list_index = (list_index + step) % browse_lists;
    update_list_favourites(list_index);
    moved = true;
  }
  if (moved) {
    validate_current_list();
    return;
  }
  const browse_item* e = get_browse_item(list_index, current().cursor);
  // The pause button opens the menu on a cart; on other entries it acts like the two main buttons.
  if (pressed(BTN_PAUSE) && e->type == BROWSE_CART) {
    generate_cart_menu(1);
  } else if (pressed(BTN_O) || pressed(BTN_X) || pressed(BTN_PAUSE)) {
    action_current_browse_item();
  }
}

void browse_keypress(int key) {
  struct browse_list& l = current();
  if (l.text_entry) {
    int n = (int)strlen(l.search);
    if (key == 13) {
      initiate_search();
    } else if (key == 27) {
      l.text_entry = 0;
    } else if (key == 8 || key == BROWSE_KEY_DELETE) {
      if (l.search_cursor > 0) {
        int at = key == 8 ? l.search_cursor - 1 : l.search_cursor;
        // The n - at bytes moved include the terminator. Backspace at the end of "cart" has at = 3
        // and moves just that one byte.
        if (at < n) memmove(l.search + at, l.search + at + 1, (size_t)(n - at));
        if (key == 8) l.search_cursor--;
      }
    } else if (key == BROWSE_KEY_LEFT || key == BROWSE_KEY_RIGHT) {
      move_search_cursor(key == BROWSE_KEY_LEFT ? -1 : 1);
    } else if (key >= 0 && key < 256 && is_input_char(key) && n < kSearchMax) {
      // Opens a gap at the cursor, terminator included: "cat" with the cursor at 1 moves the three
      // bytes "at" and zero. The cursor must not exceed n, or the count would go wrong.
      memmove(l.search + l.search_cursor + 1, l.search + l.search_cursor, (size_t)(n - l.search_cursor + 1));
      l.search[l.search_cursor++] = (char)key;
    }
    return;
  }
  switch (key) {
    case 27:
      // Escape undoes one thing at a time, and a running download comes first. With browser_only
      // set there is no console to go back to, so the exit menu is toggled instead.
      if (download_status() == DOWNLOAD_RUNNING)
        cancel_download("download cancelled");
      else if (app.browser_only)
        browse_menus.browse_exit_menu = !browse_menus.browse_exit_menu;
      else if (browse_menus.cart_menu)
        cart_menu_pop();
      else
        leave_browser();
      return;
    case 'f':
      // With F bound to a button, the key press is left to that button.
      if (!is_key_bound(kScancodeF) && list_index != LIST_FAV) browse_toggle_favourite();
      return;
    case 8:
    case BROWSE_KEY_DELETE: {
      const browse_item* e = get_browse_item(list_index, l.cursor);
      // The test for an existing favourite makes these keys remove one but never add one.
      if (e->type == BROWSE_CART && is_favourite(e->lid, e->filename)) browse_toggle_favourite();
      return;
    }
    case BROWSE_KEY_PAGE_UP: l.cursor -= 6; break;
    case BROWSE_KEY_PAGE_DOWN: l.cursor += 6; break;
    case BROWSE_KEY_HOME: l.cursor = 0; break;
    case BROWSE_KEY_END: l.cursor = l.count - 1; break;
    default: return;
  }
  // The jumps above may leave the cursor outside the list, so it is checked afterwards.
  validate_current_list();
}

// ---- scrolling, leaving, hooks -------------------------------------------------------

void update_list_y(int list) {
  if (list < 0 || list >= browse_lists) return;
  struct browse_list& l = browse_list[list];
  int a = l.cursor < l.header ? l.cursor : l.header;
  // Puts two rows above the cursor until the end nears, then holds the top at count - 6. With 20
  // entries and a header, cursor 5 gives top 3 and cursor 19 gives top 14. The other bound, a,
  // wins near the start and in short lists, so the top never falls below 0.
  int b = l.cursor - 1 > l.count - 6 ? l.count - 6 : l.cursor - 2;
  int top = a > b ? a : b;
  // Rows are 7 pixels high and y is 16.16 fixed point; 0x8000 adds half a pixel.
  int64_t target = (int64_t)top * 7 * 65536 + 0x8000;
  // Each call covers an eighth of the distance plus 4096, a sixteenth of a pixel, stopping at the
  // target. From 8.5 pixels towards 0.5 that gives 7.5, then 7.4375. Without the fixed part,
  // rounding in the division could hold y just short of the target.
  int64_t y = (target + 7 * l.y) / 8;
  if (y < target)
    y = y + 4096 > target ? target : y + 4096;
  else if (y > target)
    y = y - 4096 < target ? target : y - 4096;
  l.y = y;
}

void print_browse_exit_message() {
  // A cart may have left its own cursor, camera and clip behind; they are reset before printing so
  // the text starts at the top left and is not cut.
  pstate.cursor_x = pstate.cursor_y = 0;
  vexa_set_camera(0, 0);
  pstate.draw.clip_x0 = pstate.draw.clip_y0 = 0;
  pstate.draw.clip_x1 = pstate.draw.clip_y1 = 128;
  if (pstate.console_screen) vorn_clear_bitmap(pstate.console_screen);
  vexa_print_col("::::::  vexa console  ::::::", 7);
  vexa_print_col("", 7);
  vexa_print_col("type browse to return to browse", 13);
  vexa_print_col("type help for help", 13);
  vexa_print_col("", 13);
  // Comes last, so that display_picture receives the finished message.
  if (pstate.console_screen && pstate.display_picture)
    vorn_blit(pstate.console_screen, pstate.display_picture, 0, 0, 0, 0, 128, 128);
}

void reset_browse_animation() { (void)vorn_get_time(); }

void browse_update() {}
void browse_draw() {}
