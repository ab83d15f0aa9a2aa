// The browser's lists: favourites.txt read and written, favourite toggling and marks, the
// local folder list, labels, local places of online carts, the running entry, the output
// base name, and installing the carts that travel in data.pod.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/browse.h"
#include "browser/install.h"
#include "console/button.h"
#include "console/vexa.h"
#include "console/vexa_pause.h"
#include "console/vexa_hooks.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/pod.h"
#include "engine/stable.h"
#include "engine/text.h"
#include "../support/fail_writes.h"
#include "../support/pod_bytes.h"
#include "../support/read_file.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string home, root;

// Parent folders are made first, because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed before the function returns and a loader called next sees
// the whole text.
void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string fav_file() { return home + "/favourites.txt"; }

// The suite set-up runs once and SetUp before each test, so a test that changes any other part of
// pstate has to put it back itself, as the pause menu and pod tests do.
struct Browse : ::testing::Test {
  static void SetUpTestSuite() {
    home = make_temp_dir("vexa_browse_home");
    root = make_temp_dir("vexa_browse_root") + "/";
    // The home path has no slash at its end and root has one: the tests build home +
    // "/favourites.txt" but root + "sub/zeta.vx", so the two are not interchangeable.
    snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.c_str());
    snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
    if (!vorn_font1) vorn_text_init();
    if (!vorn_palette) vorn_palette = vorn_create_palette();
    // Red and blue rise while green falls, so no two of the 16 entries are equal; colour 6, for
    // one, is 96, 159, 48.
    for (int i = 0; i < 16; i++) {
      vorn_palette[i * 3] = (uint8_t)(i * 16);
      vorn_palette[i * 3 + 1] = (uint8_t)(255 - i * 16);
      vorn_palette[i * 3 + 2] = (uint8_t)(i * 8);
    }
    browse_init();
  }
  void SetUp() override {
    for (int i = 0; i < browse_lists; i++) clear_browse_list(i);
    list_index = 1;
    pstate.current_folder[0] = 0;
    // The in-game toggle copies this entry when its cart matches, so a title left by one test
    // could turn up in the favourites of the next.
    memset(&running_item, 0, sizeof running_item);
    fs::remove(fav_file());
  }
  // Gives the titles in list order, header entries included, so one comparison checks the count,
  // the order and the text together.
  static std::vector<std::string> titles(int list) {
    std::vector<std::string> t;
    for (int i = 0; i < browse_list[list].count; i++) t.push_back(browse_list[list].item[i].title);
    return t;
  }
};

TEST_F(Browse, ListsAreMadeOnceWithTheirNamesAndQueries) {
  const char* names[] = {"local", "fav", "new", "top", "wip", "collab", "jam", "search"};
  // The loop runs to browse_lists, so names needs an entry for each list; a list added without one
  // would read past the array. Icons follow the index: "local" has 187 and "search", at index 7,
  // has 194.
  for (int i = 0; i < browse_lists; i++) {
    EXPECT_STREQ(browse_list[i].name, names[i]);
    EXPECT_EQ(browse_list[i].icon, 187 + i);
  }
  EXPECT_STREQ(browse_list[1].query, "cat=7&orderby=favourites&uid=1");
  EXPECT_STREQ(browse_list[3].query, "cat=7&sub=2&orderby=rating");
  EXPECT_STREQ(browse_list[7].query, "");
  EXPECT_STREQ(browse_list[4].title, "work in progress");
  browse_item* e = add_browse_item(2, 0);
  ASSERT_NE(e, nullptr);
  browse_init();  // again: the lists stay
  EXPECT_EQ(browse_list[2].count, 1);
}

TEST_F(Browse, ReaderKeepsTheFirstOfEachCartAndCleansEveryEntry) {
  std::string long_title(200, 't');
  // The fields run lid, mid, catsub, author, filename, title. Of the eight lines, two repeat an
  // earlier cart (by lid 777 and by the file demos/x.vx), one names no cart and one is a comment,
  // which leaves the four entries counted below.
  write_text(fav_file(),
             "|777 |  |3 |First Author |  |First\n"
             "|777 |  |4 |second |  |Second\n"
             "|0 |0 |0 |AB CD! |demos/x.vx |Local\n"
             "|0 |0 |0 |a |demos/x.vx |Local again\n"
             "| | |0 |nobody | |gone\n"
             "# a comment\n"
             "|pic | |x |ABCDEFGHIJKLMNOPQRST | |" +
                 long_title +
                 "\n"
                 "|0 | |0 | |p.vx.png |G\x81l\x99yph|rest\n");
  reload_favourites();
  struct browse_list& l = browse_list[1];
  ASSERT_EQ(l.count, 4);
  EXPECT_STREQ(l.item[0].lid, "777");
  EXPECT_EQ(l.item[0].catsub, 3);
  EXPECT_STREQ(l.item[0].author, "first_author");
  EXPECT_STREQ(l.item[0].title, "first");
  // The icon tells where a cart comes from: 176 for one with an online id, 177 for a local .vx
  // file and 180 for a local .vx.png picture.
  EXPECT_EQ(l.item[0].icon, 176);
  // A lid or mid of "0" in the file means none and is read as an empty text, so this cart is known
  // by its file name.
  EXPECT_STREQ(l.item[1].lid, "");
  EXPECT_STREQ(l.item[1].mid, "");
  EXPECT_STREQ(l.item[1].author, "ab_cd_");
  EXPECT_STREQ(l.item[1].filename, "demos/x.vx");
  EXPECT_EQ(l.item[1].icon, 177);
  // The 20 letters A to T are lower-cased and cut to the 16 an author may have. The catsub "x" is
  // no number and becomes 0, and the title of 200 letters is cut to 127.
  EXPECT_STREQ(l.item[2].author, "abcdefghijklmnop");
  EXPECT_EQ(l.item[2].catsub, 0);
  EXPECT_EQ(strlen(l.item[2].title), 127u);
  // The bytes 0x81 and 0x99 become blanks, and the title stops at the next bar, so "rest" is
  // dropped.
  EXPECT_STREQ(l.item[3].title, "g l yph");
  EXPECT_EQ(l.item[3].icon, 180);
  for (int i = 0; i < l.count; i++) EXPECT_EQ(l.item[i].type, BROWSE_CART);
  // reading the same file again adds nothing
  reload_favourites();
  EXPECT_EQ(l.count, 4);
}

TEST_F(Browse, WritingAndReadingGivesTheSameEntriesInOrder) {
  const char* lids[] = {"abc", "", "12345"};
  const char* files[] = {"", "sub/b.vx", ""};
  for (int i = 0; i < 3; i++) {
    // Entries 0 and 2 are known by lid and entry 1 by file name, so both kinds of cart make the
    // round trip, with catsub values of 0, 10 and 20.
    browse_item* e = add_browse_item(1, 0);
    e->type = BROWSE_CART;
    snprintf(e->lid, sizeof e->lid, "%s", lids[i]);
    snprintf(e->filename, sizeof e->filename, "%s", files[i]);
    snprintf(e->title, sizeof e->title, "title %d", i);
    snprintf(e->author, sizeof e->author, "who%d", i);
    e->catsub = i * 10;
  }
  // a header entry is not a cart: never written
  add_browse_item(1, 0)->type = BROWSE_UPDATE;
  // texts from outside that would break the line format
  snprintf(browse_list[1].item[0].mid, BROWSE_TEXT, "m|x\ny");
  ASSERT_EQ(save_browse_favourites(), 0);
  std::string text = read_file(fav_file());
  // Short fields are padded with blanks so that the columns line up. The bar and the newline in
  // the mid were written as underscores; left alone, the bar would start a new field and the
  // newline a new line.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "|abc                  |m_x_y                |0      |who0             |                     "
            "|title 0\n");
  int lines = 0;
  // The step at++ moves past the newline just found; without it the search would find the same one
  // again without end. Four entries are in the list but three lines in the file, since the update
  // entry is left out.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 3);
  // The file is read into list 2, so list 1 still holds the entries it was written from and the
  // two can be compared one by one.
  populate_browse_list_from_text_file(2, fav_file().c_str());
  ASSERT_EQ(browse_list[2].count, 3);
  for (int i = 0; i < 3; i++) {
    const browse_item& a = browse_list[1].item[i];
    const browse_item& b = browse_list[2].item[i];
    EXPECT_STREQ(b.lid, a.lid);
    EXPECT_STREQ(b.filename, a.filename);
    EXPECT_STREQ(b.title, a.title);
    EXPECT_STREQ(b.author, a.author);
    EXPECT_EQ(b.catsub, a.catsub);
  }
  EXPECT_STREQ(browse_list[2].item[0].mid, "m_x_y");
}

TEST_F(Browse, LongFieldsSurviveARoundTrip) {
  browse_item* e = add_browse_item(1, 0);
  e->type = BROWSE_CART;
  // Each memset writes 127 letters and no terminator, so this relies on add_browse_item handing
  // out a zeroed entry. With the author the texts come to 4 * 127 + 16 = 524 characters before
  // bars and catsub, and reader and writer must both carry a line of that length whole.
  memset(e->lid, 'l', 127);
  memset(e->mid, 'm', 127);
  memset(e->filename, 'f', 127);
  memset(e->title, 't', 127);
  snprintf(e->author, sizeof e->author, "abcdefghijklmnop");
  ASSERT_EQ(save_browse_favourites(), 0);
  populate_browse_list_from_text_file(2, fav_file().c_str());
  ASSERT_EQ(browse_list[2].count, 1);
  EXPECT_STREQ(browse_list[2].item[0].title, e->title);
  EXPECT_STREQ(browse_list[2].item[0].filename, e->filename);
}

// On a full disk the write fails and favourites.txt stays as it was, whole.
TEST_F(Browse, AFailedWriteLeavesTheOldFavourites) {
  const std::string old_text = "|aa | |0 |x | |one\n|bb | |0 |x | |two\n";
  write_text(fav_file(), old_text);
  reload_favourites();
  // This toggle changes the list in memory and leaves the file alone, so list and file differ when
  // the failing save begins.
  browse_toggle_favourite_0("", "games/c.vx.png");
  {
    // Writes fail while this object lives. The inner block ends its life before the second save,
    // which has to succeed.
    fail_writes full_disk;
    EXPECT_NE(save_browse_favourites(), 0);
  }
  EXPECT_EQ(read_file(fav_file()), old_text);
  ASSERT_EQ(save_browse_favourites(), 0);  // with room again the new list is written
  EXPECT_NE(read_file(fav_file()).find("games/c.vx.png"), std::string::npos);
}

TEST_F(Browse, ToggleRemovesAndInsertsBeforeTheOtherCarts) {
  write_text(fav_file(), "|aa | |0 |x | |one\n|bb | |0 |x | |two\n");
  reload_favourites();
  EXPECT_EQ(is_favourite("bb", ""), 1);
  // A null result means the cart was taken out; a pointer means it was put in and is the new
  // entry. With "bb" gone and "c" added, the new cart stands before "one". Its title comes from
  // the file name: "games/c.vx.png" without folder and extensions.
  EXPECT_EQ(browse_toggle_favourite_0("bb", ""), nullptr);
  EXPECT_EQ(is_favourite("bb", ""), 0);
  browse_item* e = browse_toggle_favourite_0("", "games/c.vx.png");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->title, "c");
  EXPECT_EQ(titles(1), (std::vector<std::string>{"c", "one"}));
  // the pause menu's toggle writes the file at once
  browse_toggle_favourite_ingame("", "games/c.vx.png");
  EXPECT_EQ(read_file(fav_file()).find("games/c.vx.png"), std::string::npos);
  browse_toggle_favourite_ingame("", "games/c.vx.png");
  EXPECT_NE(read_file(fav_file()).find("games/c.vx.png"), std::string::npos);
}

TEST_F(Browse, InGameToggleCopiesTheRunningEntryOfThatCart) {
  // The toggle is given just an id, so title and author can come from nowhere but the running
  // entry, which it uses because the lid is the same.
  snprintf(running_item.lid, BROWSE_TEXT, "31337");
  snprintf(running_item.title, BROWSE_TEXT, "a game");
  snprintf(running_item.author, BROWSE_TEXT, "someone");
  running_item.type = BROWSE_CART;
  running_item.icon = 176;
  browse_toggle_favourite_ingame("31337", "");
  ASSERT_EQ(browse_list[1].count, 1);
  EXPECT_STREQ(browse_list[1].item[0].title, "a game");
  EXPECT_NE(read_file(fav_file()).find("|31337                |"), std::string::npos);
  // a cleared running entry (another cart's, or none) still leaves a kept favourite
  memset(&running_item, 0, sizeof running_item);
  // With no matching running entry the new favourite still has to be typed as a cart, because
  // save_browse_favourites skips every other type and the line would not reach the file.
  browse_toggle_favourite_ingame("4242", "");
  EXPECT_NE(read_file(fav_file()).find("|4242 "), std::string::npos);
}

TEST_F(Browse, PauseMenuFavouriteEntryTogglesTheRunningCart) {
  // An empty lid makes the path below root the identity of the running cart. running_item is
  // zeroed by SetUp, so the title "run" checked below is made from the file name.
  snprintf(pstate.lid, sizeof pstate.lid, "%s", "");
  snprintf(pstate.cart_path_below_root, sizeof pstate.cart_path_below_root, "%s", "games/run.vx");
  app.pause_menu_open = 1;
  paused_menu.count = 1;
  paused_menu.selection = 0;
  paused_menu.item[0].action = VEXA_MENU_FAVOURITE;
  clear_buttons();
  player_buttons.pressed[4] = 1;
  process_paused_keypresses();
  EXPECT_EQ(app.pause_menu_open, 1);  // the menu stays open
  EXPECT_EQ(is_favourite("", "games/run.vx"), 1);
  EXPECT_NE(read_file(fav_file()).find("|games/run.vx         |run"), std::string::npos)
      << read_file(fav_file());
  // Button 4 has to be released first, or both would count as pressed and the test would not show
  // that button 5 chooses the entry by itself. The second choice takes the cart out again, which
  // leaves a file of no lines.
  clear_buttons();
  player_buttons.pressed[5] = 1;
  process_paused_keypresses();
  EXPECT_EQ(is_favourite("", "games/run.vx"), 0);
  EXPECT_EQ(read_file(fav_file()), "");
  clear_buttons();
  app.pause_menu_open = 0;
  pstate.cart_path_below_root[0] = 0;
}

TEST_F(Browse, FavouriteMarksFollowTheSameCartRule) {
  write_text(fav_file(), "|555 | |0 |x | |online\n| | |0 |x |a.vx |local\n");
  reload_favourites();
  struct {
    const char* lid;
    const char* mid;
    const char* filename;
    int favourite;
  } cases[] = {
      {"555", "", "", 1},                             // same online id
      {"555", "9", "other", 1},                       // the id decides
      {"556", "", "", 0},       {"", "", "a.vx", 1},  // same local file
      {"", "", "b.vx", 0},      {"", "3", "b.vx", 0},
  };
  // Once an entry has a lid, the lid alone decides: "555" matches though its mid and file name
  // differ from the favourite's. Without one the file name is compared, so "a.vx" matches, while
  // "b.vx" does not, with or without a mid.
  for (auto& c : cases) {
    browse_item* e = add_browse_item(3, 0);
    e->type = BROWSE_CART;
    snprintf(e->lid, BROWSE_TEXT, "%s", c.lid);
    snprintf(e->mid, BROWSE_TEXT, "%s", c.mid);
    snprintf(e->filename, BROWSE_TEXT, "%s", c.filename);
  }
  update_list_favourites(3);
  for (int i = 0; i < (int)(sizeof cases / sizeof cases[0]); i++)
    EXPECT_EQ(browse_list[3].item[i].favourite, cases[i].favourite) << i;
}

TEST_F(Browse, OutsideIndexesGiveTheZeroedDummy) {
  add_browse_item(2, 0)->type = BROWSE_CART;
  EXPECT_EQ(get_browse_item(2, 0)->type, BROWSE_CART);
  // The list holds one entry, so 0 is its single valid index; -1, 1 and 100 lie before, just past
  // and far past it. Callers get the shared dummy instead of null, and its type 0 tells them there
  // is nothing to act on.
  for (int i : {-1, 1, 100}) {
    browse_item* d = get_browse_item(2, i);
    EXPECT_EQ(d, &dummy_browse_item);
    EXPECT_EQ(d->type, 0);
  }
  list_index = 2;
  browse_list[2].cursor = 9;
  EXPECT_EQ(validate_current_list(), 0);
}

TEST_F(Browse, LocalListShowsFoldersFirstAndCartsWithoutExtensions) {
  fs::create_directories(root + "sub/deeper");
  fs::create_directories(root + "sub/.hidden");
  // The files are made out of order and mixed with names that must not show: a text file, a hidden
  // cart and a hidden folder. Folders come first, then carts sorted by name, so "alpha" stands
  // before "zeta".
  write_text(root + "sub/zeta.vx", "x");
  write_text(root + "sub/alpha.vx.png", "x");
  write_text(root + "sub/notes.txt", "x");
  write_text(root + "sub/.secret.vx", "x");
  // The current folder keeps its closing slash, since it is put straight before the name: "sub/"
  // and "alpha.vx.png" give the filename checked below.
  snprintf(pstate.current_folder, sizeof pstate.current_folder, "sub/");
  list_index = 0;
  browse_enter();
  EXPECT_EQ(titles(0), (std::vector<std::string>{"..", "deeper", "alpha", "zeta"}));
  struct browse_list& l = browse_list[0];
  EXPECT_EQ(l.item[0].icon, 185);
  EXPECT_EQ(l.item[1].icon, 181);
  EXPECT_STREQ(l.item[2].filename, "sub/alpha.vx.png");
  EXPECT_EQ(l.item[2].icon, 180);
  EXPECT_EQ(l.item[3].icon, 177);
  // a second entry refills rather than adds
  browse_enter();
  EXPECT_EQ(l.count, 4);
}

TEST_F(Browse, TextCleanUp) {
  struct {
    const char* in;
    const char* title;
    const char* author;
  } cases[] = {
      {"Hello World!  ", "hello world!", "hello_world_"},
      {"a|b", "a_b", "a_b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
      {"x\x01y\x80z", "x y z", "x_y_z"},
  };
  for (auto& c : cases) {
    // Both functions work in place, so each gets its own copy. Titles keep blanks and "!", while
    // authors get an underscore for either; blanks at the end go in both, as "Hello World!  "
    // shows.
    char t[128], a[128];
    snprintf(t, sizeof t, "%s", c.in);
    snprintf(a, sizeof a, "%s", c.in);
    sanitise_title_string(t);
    sanitise_author_string(a);
    EXPECT_STREQ(t, c.title) << c.in;
    EXPECT_STREQ(a, c.author) << c.in;
  }
}

// ---- online ids, local places, labels, the running entry -----------------------------

TEST_F(Browse, OnlineIdsGiveLocalPlacesOnlyWhenTheyArePlainNames) {
  struct {
    const char* lid;
    const char* cart;  // below the data folder, "" for none
    const char* nfo;
  } cases[] = {
      {"12345", "bbs/1/12345.vx.png", "bbs/1/temp-12345.nfo"},
      {"9", "bbs/0/9.vx.png", "bbs/0/temp-9.nfo"},
      {"ab-cd_9", "bbs/carts/ab-cd_9.vx.png", "bbs/carts/temp-ab-cd_9.nfo"},
      {"", "", ""},
      {"../x", "", ""},
      {"a/b", "", ""},
      {"Ab", "", ""},
      {"a.b", "", ""},
      {"a b", "", ""},
      {"99999999999999999999", "", ""},
  };
  // Numbers go to a numbered folder, which is not simply the first digit: 12345 lands in 1 but 9
  // in 0. Names of small letters, digits, "-" and "_" go to carts. Anything else, such as "../x"
  // or a number of twenty nines, gets an empty path, so an id cannot lead out of the data folder.
  for (auto& c : cases) {
    std::string want = c.cart[0] ? home + "/" + c.cart : "";
    EXPECT_EQ(get_bbs_cart_filename(c.lid), want) << c.lid;
    std::string want_nfo = c.nfo[0] ? home + "/" + c.nfo : "";
    EXPECT_EQ(get_bbs_cart_filename_nfo(c.lid), want_nfo) << c.lid;
  }
  std::string id64(64, 'a'), id65(65, 'a');
  // The result is wrapped in a std::string because comparing a char pointer with "" would compare
  // addresses. 64 characters is the longest id accepted.
  EXPECT_NE(std::string(get_bbs_cart_filename(id64.c_str())), "");
  EXPECT_EQ(std::string(get_bbs_cart_filename(id65.c_str())), "");
  // The test makes neither folder itself; asking for the place of an id does, so a download can be
  // stored there at once.
  EXPECT_TRUE(fs::is_directory(home + "/bbs/1"));
  EXPECT_TRUE(fs::is_directory(home + "/bbs/carts"));
}

TEST_F(Browse, TextCartLabelsShowTheOpeningComments) {
  const char* head = "vexa cartridge // x\nversion 16\n__lua__\n";
  std::string with = root + "c1.vx", without = root + "c2.vx", bad = root + "c3.vx";
  write_text(with, std::string(head) + "-- first\n-- second\nx=1\n-- not drawn\n");
  write_text(without, std::string(head) + "x=1\n-- not drawn\n");
  write_text(bad, "vexa cartridge\nversion 16\n__gfx__\n");
  vorn_bitmap* l = create_label_from_file(with.c_str());
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->width, 128);
  ASSERT_EQ(l->depth, 8);
  // Counts the pixels of colour 6, the text colour, in rows y0 up to but not including y1. Each
  // comment line takes six rows: the first is in 22 to 27, the second in 28 to 33. The third
  // comment follows code and leaves no ink.
  auto ink_rows = [](vorn_bitmap* b, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < 128; x++) n += vorn_row8(b, y)[x] == 6;
    return n;
  };
  EXPECT_GT(ink_rows(l, 22, 28), 0);
  EXPECT_GT(ink_rows(l, 28, 34), 0);
  EXPECT_EQ(ink_rows(l, 34, 128), 0);
  EXPECT_EQ(ink_rows(l, 0, 22), 0);
  EXPECT_EQ(vorn_row8(l, 0)[0], 5);
  vorn_destroy_bitmap(l);
  l = create_label_from_file(without.c_str());
  ASSERT_NE(l, nullptr);
  // A cart without opening comments still gets a label, just one with no text; null is kept for
  // files that are no cart.
  EXPECT_EQ(ink_rows(l, 0, 128), 0);
  vorn_destroy_bitmap(l);
  EXPECT_EQ(create_label_from_file(bad.c_str()), nullptr);
  EXPECT_EQ(create_label_from_file(""), nullptr);
  EXPECT_EQ(create_label_from_file((root + "missing.vx").c_str()), nullptr);
  // a picture of another size than a picture cart's
  vorn_bitmap* small = vorn_create_bitmap(128, 128, 32);
  std::string png = root + "small.png";
  ASSERT_EQ(vorn_save_png(png.c_str(), small), 0);
  vorn_destroy_bitmap(small);
  EXPECT_EQ(create_label_from_file(png.c_str()), nullptr);
}

TEST_F(Browse, RunningEntryFromAnInformationFile) {
  std::string nfo = root + "a.nfo";
  write_text(nfo, "title: My Cart\nlid: 0\nmid: m-1\ncatsub: many\n");
  vorn_stable* t = vorn_load_stable_config(nfo.c_str());
  ASSERT_NE(t, nullptr);
  set_running_item_from_nfo(t);
  vorn_destroy_stable(t);
  // The table is already destroyed here, so the running entry must hold its own copies. The title
  // is cleaned, a lid of "0" counts as none, an absent author is empty and the catsub "many"
  // becomes 0.
  EXPECT_STREQ(running_item.title, "my cart");
  EXPECT_STREQ(running_item.author, "");
  EXPECT_STREQ(running_item.lid, "");
  EXPECT_STREQ(running_item.mid, "m-1");
  EXPECT_EQ(running_item.catsub, 0);
  EXPECT_EQ(running_item.type, BROWSE_CART);
}

TEST_F(Browse, OutputBaseNameIsTheDataPodTitle) {
  cpod* saved = pstate.ui_pod;
  pstate.ui_pod = nullptr;
  EXPECT_STREQ(get_output_file_name_base(), "VEXA");
  cpod* ui = vorn_create_pod(0);
  for (int i = 0; i < 5; i++) {
    vorn_file* f = vorn_create_buffer(16);
    // The title is item 4 of the pod, so four empty buffers go before it. The length 9 leaves out
    // the terminator, and the 16-byte buffer has room to spare.
    if (i == 4) cbuffer_add_data(f, "Star Game", 9);
    cpod_add_item(ui, CPOD_FILE, f);
  }
  pstate.ui_pod = ui;
  snprintf(pstate.cart_filename, sizeof pstate.cart_filename, "other.vx");
  EXPECT_STREQ(get_output_file_name_base(), "Star Game");
  vorn_destroy_pod(ui);
  pstate.ui_pod = saved;
}

// ---- installing ----------------------------------------------------------------------

// A pod of memory-file items holding these texts.
std::string pod_of(const std::vector<std::string>& items) {
  cpod* p = vorn_create_pod(0);
  for (auto& s : items) {
    // The extra byte keeps the buffer size above zero for an empty text. Once added, the buffer is
    // released together with the pod.
    vorn_file* f = vorn_create_buffer((int)s.size() + 1);
    cbuffer_add_data(f, s.data(), (int)s.size());
    cpod_add_item(p, CPOD_FILE, f);
  }
  std::string bytes = save_bytes(p);
  vorn_destroy_pod(p);
  return bytes;
}

// Installs a data.pod of these items as the player's for the test's life.
struct DataPod {
  // This initialiser runs before the constructor's body, so it holds the earlier pod by the time
  // pstate.data_pod is replaced; the destructor then frees the fixture pod and puts the earlier
  // one back.
  cpod* saved = pstate.data_pod;
  explicit DataPod(const std::vector<std::string>& items) {
    cpod* p = vorn_create_pod(0);
    for (auto& s : items) {
      vorn_file* f = vorn_create_buffer((int)s.size() + 1);
      cbuffer_add_data(f, s.data(), (int)s.size());
      cpod_add_item(p, CPOD_FILE, f);
    }
    pstate.data_pod = p;
  }
  ~DataPod() {
    vorn_destroy_pod(pstate.data_pod);
    pstate.data_pod = saved;
  }
};

std::vector<std::string> fixture_data_pod() {
  std::vector<std::string> demos;
  for (int i = 0; i < INSTALL_DEMO_COUNT; i++) demos.push_back("demo " + std::to_string(i) + "\n");
  std::vector<std::string> pre = {"|21001 | |0 |maker | |first game\n|21002 | |0 |maker | |second game\n"};
  for (int i = 1; i < INSTALL_PRELOADED_COUNT; i++) pre.push_back("picture " + std::to_string(i));
  // The position is what the installer goes by: the demo pod has to be item 3 and the preloaded
  // pod item 6. Item 0 of the latter holds favourites lines and item i a picture, so "picture 3"
  // ends up as cart 21003.
  return {"system", "ui", "font", pod_of(demos), "cart4", "cart5", pod_of(pre)};
}

std::string printed(void (*run)()) {
  int32_t headless = pstate.headless, mode = pstate.console_mode;
  // Headless mode at the prompt sends the console's text to standard output, where it can be
  // captured. Both settings are put back afterwards. The parameter is a plain function pointer, so
  // a lambda given here may not capture anything.
  pstate.headless = 1;
  pstate.console_mode = VEXA_MODE_PROMPT;
  testing::internal::CaptureStdout();
  run();
  std::string out = testing::internal::GetCapturedStdout();
  pstate.headless = headless;
  pstate.console_mode = mode;
  return out;
}

TEST_F(Browse, InstallDemosWritesEveryDemoOfTheDemoPod) {
  DataPod pod(fixture_data_pod());
  // Demos left under root by another test would make the file checks pass without an install, so
  // the folder is removed first.
  fs::remove_all(root + "demos");
  std::string out = printed([] { install_demo_carts(1); });
  std::string want = "** installing demo carts to /demos/\n";
  for (int i = 0; i < INSTALL_DEMO_COUNT; i++) {
    want += std::string("** ") + install_demo_name[i] + "\n";
    EXPECT_EQ(read_file(root + "demos/" + install_demo_name[i]), "demo " + std::to_string(i) + "\n");
  }
  EXPECT_EQ(out, want);
}

TEST_F(Browse, InstallGamesTwiceListsEachPreloadedCartOnce) {
  DataPod pod(fixture_data_pod());
  std::string out = printed([] { install_games(); });
  EXPECT_EQ(out, "** installed sample games\n** to browse favourites\n");
  printed([] { install_games(); });
  // Reading drops the repeated lines by lid, so the doubled text in the file still gives two
  // entries.
  EXPECT_EQ(titles(1), (std::vector<std::string>{"first game", "second game"}));
  EXPECT_EQ(read_file(home + "/bbs/2/21003.vx.png"), "picture 3");
  EXPECT_EQ(read_file(home + "/bbs/2/21005.vx.png"), "picture 5");
  // the file holds the preloaded lines twice: the list was written before each append
  std::string text = read_file(fav_file());
  size_t n = 0;
  for (size_t at = 0; (at = text.find("first game", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 2u);
}

TEST_F(Browse, ThePlayersOwnDataPodInstallsNothing) {
  // a head cart where the demo pod would be; item 6 missing
  DataPod pod({"system", "ui", "font", std::string(32768, '\1'), "cart4"});
  fs::remove_all(root + "demos");
  std::string out = printed([] { install_demo_carts(1); });
  // The heading is printed before the pod is looked at, so it appears even though the 32768 bytes
  // in item 3 are no pod. No names follow it and no folder is made.
  EXPECT_EQ(out, "** installing demo carts to /demos/\n");
  EXPECT_FALSE(fs::exists(root + "demos"));
  write_text(fav_file(), "|88 | |0 |x | |kept\n");
  reload_favourites();
  printed([] { install_games(); });
  EXPECT_EQ(titles(1), (std::vector<std::string>{"kept"}));
}

}  // namespace
