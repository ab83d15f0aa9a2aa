// The browser's controls: the letter wheel, list and cursor movement, the cart menu and
// its actions, typed keys and scrolling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/browse.h"
#include "console/button.h"
#include "console/vexa.h"
#include "engine/config.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// These are indexes into player_buttons.pressed.
enum { LEFT = 0, RIGHT = 1, UP = 2, DOWN = 3, O = 4, X = 5, PAUSE = 6 };

// The browser keeps its state in globals, so SetUp resets lists, menus, overlay and buttons before
// each test. Home directory and favourites are shared by the whole suite, which is why tests that
// mark a cart unmark it again.
struct Controls : ::testing::Test {
  static void SetUpTestSuite() {
    std::string home = make_temp_dir("vexa_controls_home");
    // The home path has to point at the temporary directory before browse_init runs.
    snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.c_str());
    browse_init();
  }
  void SetUp() override {
    for (int i = 0; i < browse_lists; i++) {
      clear_browse_list(i);
      browse_list[i].cursor = 0;
      browse_list[i].search[0] = 0;
      browse_list[i].search_cursor = 0;
      browse_list[i].text_entry = 0;
    }
    app.bbs_server[0] = 0;  // no request can leave the test
    app.browser_only = 0;
    browse_menus_reset();
    list_index = 2;
    pstate.console_overlay = VEXA_OVERLAY_BROWSER;
    clear_buttons();
  }
  // Simulates one frame with a single button newly pressed. Clearing afterwards keeps the press
  // from being seen again by the next call.
  void press(int b) {
    clear_buttons();
    player_buttons.pressed[b] = 1;
    browse_controls();
    clear_buttons();
  }
  void carts(int list, int n) {
    for (int i = 0; i < n; i++) {
      browse_item* e = add_browse_item(list, 0);
      e->type = BROWSE_CART;
      snprintf(e->lid, sizeof e->lid, "id%d", i);
      snprintf(e->title, sizeof e->title, "cart %d", i);
    }
  }
};

// The wheel is a cycle of space, a to z and 0 to 9. An empty position counts as a space, so one
// step forward gives a and one step back gives 9.
TEST_F(Controls, LetterWheel) {
  struct browse_list& l = browse_list[2];
  spin_letter_wheel(1);
  EXPECT_STREQ(l.search, "a");
  l.search_cursor = 1;
  spin_letter_wheel(-1);
  EXPECT_STREQ(l.search, "a9");
  struct {
    char from;
    int step;
    char to;
  } cases[] = {{'9', 1, ' '}, {' ', -1, '9'}, {'z', 1, '0'}, {'a', -1, ' '}, {'m', 1, 'n'}};
  for (auto& c : cases) {
    l.search[0] = c.from;
    l.search_cursor = 0;
    spin_letter_wheel(c.step);
    EXPECT_EQ(l.search[0], c.to) << c.from;
  }
  move_search_cursor(-5);
  EXPECT_EQ(l.search_cursor, 0);
  // The text is two characters long, and the cursor may stand just behind the last one, so 9 is
  // clamped to 2.
  move_search_cursor(9);
  EXPECT_EQ(l.search_cursor, 2);
}

// Eight lists form a ring, so going left from 0 leads to 7. The cursor within a list stops at both
// ends instead, and a page down in a list of three ends at 2.
TEST_F(Controls, ListsWrapAndTheCursorStaysInsideTheList) {
  list_index = 0;
  press(LEFT);
  EXPECT_EQ(list_index, 7);
  press(RIGHT);
  EXPECT_EQ(list_index, 0);
  list_index = 3;
  carts(3, 3);
  press(UP);
  EXPECT_EQ(browse_list[3].cursor, 0);
  for (int i = 0; i < 5; i++) press(DOWN);
  EXPECT_EQ(browse_list[3].cursor, 2);
  browse_keypress(BROWSE_KEY_HOME);
  EXPECT_EQ(browse_list[3].cursor, 0);
  browse_keypress(BROWSE_KEY_PAGE_DOWN);
  EXPECT_EQ(browse_list[3].cursor, 2);
}

TEST_F(Controls, CartMenuAndItsActions) {
  carts(2, 2);
  press(PAUSE);
  ASSERT_EQ(browse_menus.cart_menu, 1);
  ASSERT_EQ(browse_menus.cart_menu_items, 5);
  EXPECT_STREQ(browse_menus.cart_menu_item[1].label, "favourite");
  EXPECT_EQ(browse_menus.cart_menu_item[3].action, 5);
  // "options"
  browse_menus.cart_menu_index = 3;
  press(O);
  EXPECT_EQ(browse_menus.cart_menu, 5);
  EXPECT_STREQ(browse_menus.cart_menu_item[2].label, "shutdown vexa");
  // 27 is Escape: it goes from a submenu back to menu 1, and with no menu open it closes the
  // browser.
  browse_keypress(27);
  EXPECT_EQ(browse_menus.cart_menu, 1);
  generate_cart_menu(4);
  browse_menus.cart_menu_index = 1;  // "re-download" does nothing
  press(X);
  EXPECT_EQ(browse_menus.cart_menu, 4);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  // Action 6 steps back one level, from menu 4 to menu 1 here and from menu 1 to no menu further
  // down.
  process_cart_menu_action(6);
  EXPECT_EQ(browse_menus.cart_menu, 1);
  // "favourite" marks the cart; the menu stays open outside the favourites list
  process_cart_menu_action(3);
  EXPECT_EQ(browse_menus.cart_menu, 1);
  EXPECT_EQ(is_favourite("id0", ""), 1);
  EXPECT_EQ(browse_list[2].item[0].favourite, 1);
  process_cart_menu_action(6);
  EXPECT_EQ(browse_menus.cart_menu, 0);
  browse_keypress(27);  // no menu: leaves the browser
  EXPECT_EQ(pstate.console_overlay, VEXA_OVERLAY_NONE);
  // List 1 holds the favourites. Action 3 removes the cart there, and the menu closes, unlike in
  // list 2.
  list_index = 1;
  generate_cart_menu(1);
  EXPECT_STREQ(browse_menus.cart_menu_item[1].label, "remove from favourites");
  process_cart_menu_action(3);
  EXPECT_EQ(browse_menus.cart_menu, 0);
  EXPECT_EQ(is_favourite("id0", ""), 0);
}

TEST_F(Controls, TypedKeysEditTheSearchText) {
  struct browse_list& l = browse_list[2];
  l.text_entry = 1;
  for (const char* p = "hello world, twenty-two!"; *p; p++) browse_keypress(*p);
  EXPECT_STREQ(l.search, "hello world, twenty-tw");  // 22 at most
  l.search_cursor = 5;
  // Backspace removes the character before the cursor and moves it from 5 to 4. Delete then takes
  // the space at 4 and leaves the cursor in place, so after one step left the next insertion goes
  // to index 3.
  browse_keypress(8);
  EXPECT_STREQ(l.search, "hell world, twenty-tw");
  browse_keypress(BROWSE_KEY_DELETE);
  EXPECT_STREQ(l.search, "hellworld, twenty-tw");
  browse_keypress(BROWSE_KEY_LEFT);
  browse_keypress('X');  // upper case types nothing
  browse_keypress('!');
  EXPECT_STREQ(l.search, "hel!lworld, twenty-tw");
  // Enter ends the typing and copies the text to the title. In the query, punctuation and spaces
  // are percent-encoded, while the hyphen passes unchanged.
  browse_keypress(13);
  EXPECT_EQ(l.text_entry, 0);
  EXPECT_STREQ(l.title, "hel!lworld, twenty-tw");
  EXPECT_STREQ(l.query, "cat=7&search=hel%21lworld%2C%20twenty-tw&max=32");
}

// With text_entry off, the same keys act on the selected cart instead of editing the search text.
TEST_F(Controls, FavouriteKeysActOnTheSelectedCart) {
  carts(2, 2);
  browse_list[2].cursor = 1;
  browse_keypress('f');
  EXPECT_EQ(is_favourite("id1", ""), 1);
  browse_keypress(BROWSE_KEY_DELETE);
  EXPECT_EQ(is_favourite("id1", ""), 0);
}

TEST_F(Controls, ActingOnFoldersOpensThem) {
  // The trailing slash matters because current_folder is kept relative to the root, as in "a/b/".
  std::string root = make_temp_dir("vexa_controls_root") + "/";
  fs::create_directories(root + "a/b");
  std::ofstream(root + "a/b/c.vx") << "x";
  snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
  pstate.current_folder[0] = 0;
  list_index = 0;
  browse_enter();
  // At the root there is just "a"; inside a folder the first item is "..", which shifts the others
  // by one.
  ASSERT_EQ(browse_list[0].count, 1);
  action_current_browse_item();
  EXPECT_STREQ(pstate.current_folder, "a/");
  browse_list[0].cursor = 1;  // "b" after ".."
  action_current_browse_item();
  EXPECT_STREQ(pstate.current_folder, "a/b/");
  ASSERT_EQ(browse_list[0].count, 2);
  EXPECT_STREQ(browse_list[0].item[1].title, "c");
  browse_list[0].cursor = 0;
  action_current_browse_item();
  EXPECT_STREQ(pstate.current_folder, "a/");
  // SetUp does not reset the folder, so the test puts it back itself.
  pstate.current_folder[0] = 0;
}

// Positions are 16.16 fixed point with 7 units to a row and an offset of one half. Row 8 is wanted
// because the view keeps two rows above cursor 10.
TEST_F(Controls, ScrollingEasesTowardTheWantedRow) {
  carts(2, 20);
  struct browse_list& l = browse_list[2];
  l.header = 1;
  l.cursor = 10;
  l.y = 0;
  int64_t target = 8 * 7 * 65536 + 0x8000;  // row max(min(10, 1), 10 - 2)
  update_list_y(2);
  // One update covers an eighth of the distance plus a constant 4096, here 462848 + 4096. The
  // constant keeps the steps from shrinking to nothing, and after many updates the position must
  // rest exactly on the target.
  EXPECT_EQ(l.y, target / 8 + 4096);
  for (int i = 0; i < 400; i++) update_list_y(2);
  EXPECT_EQ(l.y, target);
  l.cursor = 19;  // near the end: row count - 6
  for (int i = 0; i < 400; i++) update_list_y(2);
  // Cursor 19 would ask for row 17, but the view stops at 20 - 6 = 14.
  EXPECT_EQ(l.y, 14 * 7 * 65536 + 0x8000);
}

}  // namespace
