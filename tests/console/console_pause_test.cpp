// Pause menu layout and keys, message bar slide, hot-key choice, typed characters,
// ctrl+R and the reset glitch's memory copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/button.h"
#include "console/cart.h"
#include "console/mem.h"
#include "console/vexa.h"
#include "console/vexa_pause.h"
#include "engine/config.h"
#include "engine/ctext.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "tests/support/state_reset.h"

namespace {

// The tests move this clock by hand. SetUp installs fake_time as vorn_time_hook, so message timing
// and the ctrl+R interval depend on the value assigned here and not on how fast the test runs.
int32_t fake_now = 0;
int32_t fake_time() { return fake_now; }

// Each test starts with two fresh carts, a console in running mode, no buttons or keys down and
// the clock at 100000. The tests then set the global state directly and call one console function
// at a time, so nothing advances between calls unless the test does it.
struct Console : ::testing::Test {
  void SetUp() override {
    reset_console_state();
    set_console_defaults();
    pstate.working_cart = vorn_create_vexa_cart();
    pstate.ram_cart = vorn_create_vexa_cart();
    pstate.running_cart = 1;
    pstate.console_mode = VEXA_MODE_RUNNING;
    clear_buttons();
    vorn_keys_reset();
    fake_now = 100000;
    vorn_time_hook = fake_time;
  }
  void TearDown() override {
    vorn_time_hook = nullptr;
    // The cart pointers are read out of pstate, so both carts have to be destroyed before
    // reset_pstate runs.
    vorn_destroy_vexa_cart(pstate.working_cart);
    vorn_destroy_vexa_cart(pstate.ram_cart);
    reset_pstate();
    clear_buttons();
    vorn_keys_reset();
    // The quit entry sets this global to 1 and its test leaves it so; without the reset it would
    // still be set in the next test.
    vorn_quit = 0;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> v;
    for (int i = 0; i < paused_menu.count; i++) v.push_back(paused_menu.item[i].label);
    return v;
  }
  // Clearing first leaves exactly one button active, marked as both newly pressed and held. A
  // second press of the same button therefore counts again without a release in between.
  static void press(int button) {
    clear_buttons();
    player_buttons.pressed[button] = 1;
    player_buttons.down[button] = 1;
  }
  // Holds the pause button for one update, then clears the buttons so that this press isn't also
  // taken as a choice by process_paused_keypresses. It doesn't promise an open menu, so callers
  // check app.pause_menu_open.
  static void open_menu() {
    player_buttons.down[6] = 1;
    update_paused_menu();
    clear_buttons();
  }
};

TEST_F(Console, MenuListsCartItemsBetweenContinueAndReset) {
  // Slots 1, 3 and 5 are filled and 2 and 4 stay empty, so the expected list shows that empty
  // slots leave no gap and that a label is cut to 16 characters.
  snprintf(pstate.menu_label[1], 64, "sound");
  snprintf(pstate.menu_label[3], 64, "a label longer than sixteen");
  snprintf(pstate.menu_label[5], 64, "hard mode");
  open_menu();
  ASSERT_TRUE(app.pause_menu_open);
  EXPECT_EQ(labels(), (std::vector<std::string>{"continue", "sound", "a label longer t", "hard mode",
                                                "reset cart", "quit"}));
  // Entry 2 of the menu comes from label slot 3. The action carries the slot (0x100 + 3) and not
  // the position, which is what lets the right flag be set when slots are skipped.
  EXPECT_EQ(paused_menu.item[2].action, 0x103);
  EXPECT_EQ(paused_menu.selection, 0);
  EXPECT_EQ(vorn_keys.block_vornkey[41], 1);  // Escape waits for its release
}

// The byte works once: the refused opening writes it back to 0, so the next press opens the menu
// without the cart doing anything.
TEST_F(Console, PauseIsSuppressedOnceByMemory5f30) {
  vexa_poke(&pstate, pstate.ram_cart, 0x5f30, 1);
  open_menu();
  EXPECT_FALSE(app.pause_menu_open);
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x5f30), 0);
  open_menu();
  EXPECT_TRUE(app.pause_menu_open);
}

TEST_F(Console, NoMenuWithoutARunningCart) {
  pstate.running_cart = 0;
  open_menu();
  EXPECT_FALSE(app.pause_menu_open);
}

TEST_F(Console, UpFromTheFirstEntryWrapsToTheLast) {
  open_menu();
  press(2);
  process_paused_keypresses();
  EXPECT_EQ(paused_menu.selection, paused_menu.count - 1);
  press(3);
  process_paused_keypresses();
  EXPECT_EQ(paused_menu.selection, 0);
}

// The menu here is continue, one, two, three, reset cart, quit, so down_presses is also the index
// of the chosen entry. Label slot 3 is empty, which is why index 3 has to set flag 4.
TEST_F(Console, EachEntryDoesWhatItSays) {
  snprintf(pstate.menu_label[1], 64, "one");
  snprintf(pstate.menu_label[2], 64, "two");
  snprintf(pstate.menu_label[4], 64, "three");
  struct Case {
    int down_presses;
    int button;  // 4 O, 5 X, 6 pause
    bool open_after;
    int flag;  // menu flag set, 0 none
    int glitch;
    int quit;
  } cases[] = {
      {0, 4, false, 0, 0, 0},  // continue
      {2, 5, false, 2, 0, 0},  // the second cart item
      {3, 6, false, 4, 0, 0},  // "three" is item 4
      {4, 4, false, 0, 1, 0},  // reset cart starts the glitch
      {5, 4, true, 0, 0, 1},   // quit ends the program; the menu needs no closing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.down_presses);
    // A case leaves its flag, glitch state, quit request or open menu behind, so all four are put
    // back before the next one.
    app.pause_menu_open = 0;
    pstate.glitch_state = 0;
    vorn_quit = 0;
    memset(pstate.menu_selected, 0, sizeof pstate.menu_selected);
    open_menu();
    for (int i = 0; i < c.down_presses; i++) {
      press(3);
      process_paused_keypresses();
    }
    press(c.button);
    process_paused_keypresses();
    EXPECT_EQ(app.pause_menu_open != 0, c.open_after);
    // Looking at all five slots catches a wrong flag being set as well as the right one being
    // missed.
    for (int f = 1; f <= 5; f++) EXPECT_EQ(pstate.menu_selected[f], f == c.flag ? 1 : 0);
    EXPECT_EQ(pstate.glitch_state, c.glitch);
    EXPECT_EQ(vorn_quit, c.quit);
    EXPECT_EQ(player_buttons.blocked[c.button], 1);  // the closing press never reaches the cart
  }
}

TEST_F(Console, MessageSlidesInAndOut) {
  fake_now = 5000;
  show_message("hello", 1000);
  // The requested 1000 is the time at rest; a slide of 200 is added at each end, giving 1400.
  EXPECT_EQ(app.message_end - app.message_start, 1400);
  // The offset falls from 10 to 0 over the first 200 and rises again over the last 200, rounded
  // down. At t = 100 it is 10 * 100 / 200 = 5; at t = 1399 the bar is 199 into its exit, and 9.95
  // becomes 9.
  struct Case {
    int t, d;
  } cases[] = {{0, 10}, {100, 5}, {199, 0}, {200, 0}, {700, 0}, {1200, 0}, {1300, 5}, {1399, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(message_slide_offset(app.message_start, app.message_end, 5000 + c.t), c.d) << c.t;
  // A span of 300 can't hold two slides of 200, so the offset is 0 at a time where a longer
  // message would give 5.
  EXPECT_EQ(message_slide_offset(0, 300, 100), 0);
  int first = app.message_colour;
  show_message("again", 10);
  EXPECT_NE(app.message_colour, first);
  EXPECT_TRUE(app.message_colour == 7 || app.message_colour == 15);
}

TEST_F(Console, MessageBarIsRedWithTheTextColour) {
  vorn_bitmap* page = vorn_create_bitmap(128, 128, 8);
  vorn_clear_bitmap(page);
  fake_now = 5000;
  show_message("x", 1000);
  // 500 after the start the entry slide is over and the exit hasn't begun, so the bar rests on
  // rows 121 to 127 and row 120 keeps the page's 0.
  fake_now = 5500;
  draw_message_bar(page);
  EXPECT_EQ(page->rows[121][60], 8);
  EXPECT_EQ(page->rows[127][127], 8);
  EXPECT_EQ(page->rows[120][60], 0);
  // 5000 + 1400 is the end time itself, and nothing may be drawn from that moment on.
  fake_now = 6400;
  vorn_clear_bitmap(page);
  draw_message_bar(page);
  EXPECT_EQ(page->rows[124][60], 0);  // ended
  vorn_destroy_bitmap(page);
}

// All keys of a case are set at the same time, so "latest" means the highest key number and not
// the last one pressed. A key without an action still wins: F1 with F2 gives 0, although F1 alone
// gives 1.
TEST_F(Console, HotKeyChoiceTakesTheLatestInOrder) {
  struct Case {
    std::vector<int> keys;
    bool ctrl, alt;
    int action;
  } cases[] = {
      {{58}, false, false, 1},     {{63}, false, false, 1}, {{60}, false, false, 2},
      {{65}, false, false, 2},     {{61}, false, false, 3}, {{66}, false, false, 3},
      {{58, 60}, false, false, 2},  // F1 and F3: the clip start only
      {{58, 59}, false, false, 0},  // F2 is latest: nothing
      {{35}, true, false, 1},      {{37}, true, false, 2},  {{38}, true, false, 3},
      {{35}, false, false, 0},     // 6 without ctrl
      {{38, 39}, true, false, 0},  // ctrl+0 last
      {{58}, false, true, 0},      // alt held
  };
  for (const Case& c : cases) {
    // Wiping the whole table also drops ctrl and alt from the case before, which would change the
    // next result.
    memset(vorn_keys.vornkey, 0, sizeof vorn_keys.vornkey);
    for (int k : c.keys) vorn_keys.vornkey[k] = 3;
    if (c.ctrl) vorn_keys.vornkey[224] = 1;
    if (c.alt) vorn_keys.vornkey[226] = 1;
    EXPECT_EQ(choose_capture_hotkey(), c.action) << c.keys[0] << " ctrl " << c.ctrl;
  }
}

TEST_F(Console, TypedCharactersReachTheCartQueue) {
  // Capitals move up by 63, so 'H' (72) becomes 135, while 'i' keeps its code 105. Delete (127)
  // turns into backspace (8), 153 is still accepted, and 154 and -1 give -1 for no character.
  EXPECT_EQ(typed_key_for_cart('H'), 135);
  EXPECT_EQ(typed_key_for_cart('i'), 105);
  EXPECT_EQ(typed_key_for_cart(127), 8);
  EXPECT_EQ(typed_key_for_cart(153), 153);
  EXPECT_EQ(typed_key_for_cart(154), -1);
  EXPECT_EQ(typed_key_for_cart(-1), -1);
  vorn_keys.vornkey_buffer[0] = 'H';
  // An entry of -1 is a key press without a character. It is skipped, so three entries in the
  // buffer put two in the cart's queue.
  vorn_keys.vornkey_buffer[1] = -1;
  vorn_keys.vornkey_buffer[2] = 'i';
  vorn_keys.vornkey_buffer_pos = 3;
  process_running_keypresses();
  EXPECT_EQ(vorn_keys.vornkey_buffer_pos, 0);
  ASSERT_EQ(pstate.key_queue_count, 2);
  EXPECT_EQ(vexa_key_queue_take(), 135);
  EXPECT_EQ(vexa_key_queue_take(), 105);
  // Taking from an empty queue returns -1.
  EXPECT_EQ(vexa_key_queue_take(), -1);
  // The queue stops at 127 entries; the other 73 of these 200 are dropped.
  for (int i = 0; i < 200; i++) queue_typed_key('a');
  EXPECT_EQ(pstate.key_queue_count, 127);
}

TEST_F(Console, CtrlRTwiceWithinHalfASecondRestartsOnce) {
  vorn_keys.vornkey[224] = 1;  // ctrl
  // R is given only as a key state here, with -1 in the character buffer, so the shortcut must
  // work without a typed 'r'.
  vorn_keys.vornkey[21] = 3;   // R, no character
  vorn_keys.vornkey_buffer[0] = -1;
  vorn_keys.vornkey_buffer[1] = 'x';
  vorn_keys.vornkey_buffer_pos = 2;
  process_running_keypresses();
  EXPECT_EQ(pstate.glitch_state, 1);
  EXPECT_EQ(vorn_keys.vornkey_buffer_pos, 0);  // the queue is drained
  // Put back by hand, so that a second restart would show up as 1 again.
  pstate.glitch_state = 0;
  fake_now += 300;
  vorn_keys.vornkey_buffer[0] = 'r';
  vorn_keys.vornkey_buffer_pos = 1;
  process_running_keypresses();
  EXPECT_EQ(pstate.glitch_state, 0);
  // Now 600 have passed since the accepted restart but only 300 since the refused one. The restart
  // expected here shows that the interval runs from the last accepted press.
  fake_now += 300;
  vorn_keys.vornkey_buffer[0] = 'r';
  vorn_keys.vornkey_buffer_pos = 1;
  process_running_keypresses();
  EXPECT_EQ(pstate.glitch_state, 1);
  EXPECT_EQ(pstate.key_queue_count, 0);  // ctrl keys never reach the cart
}

TEST_F(Console, GlitchRunsFourStepsThenRunsAgain) {
  snprintf(pstate.param, sizeof pstate.param, "level2");
  pstate.glitch_state = 1;
  // The first three updates must not issue a command. The fourth ends the glitch, asks for a run
  // and carries the cart's parameter over into next_param.
  for (int i = 0; i < 3; i++) {
    update_reset_glitch();
    EXPECT_EQ(pstate.pending_command, 0);
  }
  update_reset_glitch();
  EXPECT_EQ(pstate.glitch_state, 0);
  EXPECT_EQ(pstate.pending_command, VEXA_CMD_RUN);
  EXPECT_STREQ(pstate.next_param, "level2");
}

TEST_F(Console, GlitchCopiesAreClampedInsideMemory) {
  // The first 64 bytes hold 1 to 64 and the last 64 hold 100 to 163, so a copied byte shows which
  // end of memory it came from.
  for (int i = 0; i < 64; i++) vexa_poke(&pstate, pstate.ram_cart, i, i + 1);
  for (int i = 0; i < 64; i++) vexa_poke(&pstate, pstate.ram_cart, 0x8000 - 64 + i, 100 + i);
  // A source outside memory is moved and the length kept. Negative sources start at 0; 0x7ff8 + 40
  // would end at 0x8020, so the source becomes 0x8000 - 40 = 0x7fd8.
  struct Case {
    int dest, src, len, from;  // from = the clamped source
  } cases[] = {
      {0x4300, -50, 10, 0},
      {0x4400, -2047, 20, 0},
      {0x4500, 0x7ff8, 40, 0x8000 - 40},
      {0x4600, 0x12345, 8, 0x8000 - 8},
  };
  for (const Case& c : cases) {
    glitch_memcpy(c.dest, c.src, c.len);
    for (int i = 0; i < c.len; i++)
      ASSERT_EQ(vexa_peek(&pstate, pstate.ram_cart, c.dest + i),
                vexa_peek(&pstate, pstate.ram_cart, c.from + i))
          << c.src << " +" << i;
  }
  // a target beyond the end moves back so the whole copy fits
  glitch_memcpy(0x7ff0, 0, 32);
  // 0x7ff0 + 32 would end at 0x8010, so the target moves back to 0x7fe0. The 32 bytes land there
  // in full: 1 first, 32 at 0x7fff.
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x8000 - 32), 1);
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x7fff), 32);
}

TEST_F(Console, GlitchPassKeepsByte5f2eAndStaysInMemory) {
  for (int round = 0; round < 200; round++) {
    // Written again each round, so a changed byte fails in the round that changed it. Every third
    // round passes 40 and the others 0.
    vexa_poke(&pstate, pstate.ram_cart, 0x5f2e, 0x5a);
    glitch_corrupt_memory(round % 3 == 0 ? 40 : 0);
    ASSERT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x5f2e), 0x5a);
  }
}

TEST_F(Console, MuteTogglesBothVolumes) {
  cconfig.sound_volume = 200;
  cconfig.music_volume = 100;
  toggle_mute();
  EXPECT_EQ(cconfig.sound_volume, 0);
  EXPECT_EQ(cconfig.music_volume, 0);
  EXPECT_STREQ(app.message, "sound off");
  toggle_mute();
  // Unmuting sets both volumes to 256; the earlier 200 and 100 are not brought back.
  EXPECT_EQ(cconfig.sound_volume, 256);
  EXPECT_EQ(cconfig.music_volume, 256);
  EXPECT_STREQ(app.message, "sound on");
}

TEST_F(Console, ShellHelpers) {
  // The byte 0x80 counts as two columns and the three letters as one each, giving 5. The letter
  // after the escape must not be a hex digit, or C++ would read it as part of \x80.
  EXPECT_EQ(visual_strlen("ab\x80z"), 5);
  EXPECT_TRUE(is_input_char('a'));
  EXPECT_FALSE(is_input_char('A'));
  EXPECT_TRUE(is_input_char(153));
  EXPECT_FALSE(is_input_char(31));
}

}  // namespace

namespace {

// This suite doesn't use the Console fixture, so each test builds the tabs and carts that
// reboot_machine works on and frees them itself before reset_pstate.
TEST(Reboot, CodeTabsKeepTheirStartUpCapacity) {
  reset_console_state();
  set_console_defaults();
  for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, VEXA_CODE_SIZE);
  int start_capacity = pstate.code_tab[0]->capacity;
  pstate.working_cart = vorn_create_vexa_cart();
  pstate.ram_cart = vorn_create_vexa_cart();
  reboot_machine();
  for (auto* t : pstate.code_tab) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->capacity, start_capacity);
    EXPECT_EQ(t->char_width, 4);
    EXPECT_EQ(t->line_height, 6);
  }
  EXPECT_EQ(pstate.current_tab, pstate.code_tab[0]);
  EXPECT_EQ(pstate.console_mode, VEXA_MODE_BOOT);
  for (auto& t : pstate.code_tab) vorn_destroy_ctext(t);
  vorn_destroy_vexa_cart(pstate.working_cart);
  vorn_destroy_vexa_cart(pstate.ram_cart);
  reset_pstate();
}

TEST(Reboot, ClearsCartDataShadowMemoryDrawStateAndButtons) {
  reset_console_state();
  set_console_defaults();
  for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, VEXA_CODE_SIZE);
  pstate.working_cart = vorn_create_vexa_cart();
  pstate.ram_cart = vorn_create_vexa_cart();
  clear_buttons();
  // what a cart left behind
  pstate.cdata_values[3] = 0x12345;
  vexa_poke(&pstate, pstate.ram_cart, 0x4300, 7);  // user memory
  vexa_poke(&pstate, pstate.ram_cart, 0x5f80, 9);  // a GPIO pin
  pstate.draw.camera_x = 40;
  pstate.draw.fill_pattern = 0x5a5a;
  pstate.draw.draw_pal[3] = 9;
  pstate.screen_mode = 3;
  // One flag of each kind is left set, in different slots, so the reboot has to clear all three
  // arrays.
  player_buttons.down[4] = player_buttons.pressed[4] = player_buttons.blocked[12] = 1;
  player_buttons.repeat_timer = 9;
  snprintf(pstate.lid, sizeof pstate.lid, "old-cart");
  reboot_machine();
  // The whole array is checked and not just the entry that was filled.
  for (int32_t v : pstate.cdata_values) ASSERT_EQ(v, 0);
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x4300), 0);
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x5f80), 0);
  EXPECT_EQ(pstate.draw.camera_x, 0);
  EXPECT_EQ(pstate.draw.fill_pattern, 0);
  EXPECT_EQ(pstate.draw.draw_pal[3], 3);  // the boot sequence's draw state
  EXPECT_EQ(pstate.screen_mode, 0);
  for (int k = 0; k < VEXA_BUTTON_SLOTS; k++) {
    ASSERT_EQ(player_buttons.down[k] | player_buttons.pressed[k] | player_buttons.blocked[k], 0) << k;
  }
  EXPECT_EQ(player_buttons.repeat_timer, 0);
  EXPECT_STREQ(pstate.lid, "");
  for (auto& t : pstate.code_tab) vorn_destroy_ctext(t);
  vorn_destroy_vexa_cart(pstate.working_cart);
  vorn_destroy_vexa_cart(pstate.ram_cart);
  reset_pstate();
  clear_buttons();
}

}  // namespace
