// The engine GUI: element table, the per-frame pass and its messages, keys and focus.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/gui.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

namespace {

// The hooks are plain function pointers without a context argument, so the fakes read their input
// from these globals. mouse_samples counts how often the GUI asked for the mouse.
int mouse_x, mouse_y, mouse_buttons, mouse_samples;
int32_t now_ms;
std::vector<std::pair<int, int>> heard;  // (element id, message) as they arrive

int fake_mouse(int* x, int* y, int* buttons) {
  mouse_samples++;
  *x = mouse_x, *y = mouse_y, *buttons = mouse_buttons;
  return 0;
}
int32_t fake_clock() { return now_ms; }

// The owner pointer carries the test's id as an integer and is never followed. Coordinates and
// buttons are dropped, so the tests compare only who heard what, and in which order.
int recorder(vorn_guie* e, int, int, int, int message) {
  heard.push_back({(int)(intptr_t)e->owner, message});
  return 0;
}

class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes are in place before the GUI starts, so nothing it does here can reach the real
    // mouse or clock.
    vorn_mouse_hook = fake_mouse;
    vorn_time_hook = fake_clock;
    mouse_x = mouse_y = mouse_buttons = mouse_samples = 0;
    now_ms = 100000;
    heard.clear();
    vorn_gui_init();
    vorn_gui_clear();
    pass(0);  // no element yet: this only settles nothing
  }
  void TearDown() override {
    // The table goes away with the fixture; GuiTable below relies on there being none.
    vorn_gui_exit();
    vorn_mouse_hook = nullptr;
    vorn_time_hook = nullptr;
  }
  // Returns the slot, not the id. In a fresh table slots start at 0 while the tests number ids
  // from 1, so id 1 sits in slot 0. Calls that take an index want the slot, while heard holds ids.
  static int add(int id, int x, int y, int w, int h, int kind = 1) {
    return vorn_add_guie((void*)(intptr_t)id, x, y, w, h, kind, recorder);
  }
  // One pass dt ms later with the mouse at (x, y) and these buttons.
  static void pass(int32_t dt, int x = mouse_x, int y = mouse_y, int buttons = mouse_buttons) {
    // Default arguments are evaluated at each call, so pass(16) keeps the mouse where the last
    // pass left it. Time and mouse are set first because the pass reads them through the hooks.
    now_ms += dt;
    mouse_x = x, mouse_y = y, mouse_buttons = buttons;
    vorn_process_gui();
  }
  // The messages heard by one element, without the hover and hold ones.
  static std::vector<int> events_of(int id) {
    std::vector<int> out;
    for (auto [who, m] : heard)
      if (who == id && m != VORN_GUI_HOVER && m != VORN_GUI_HOLD) out.push_back(m);
    return out;
  }
};

TEST_F(Gui, WithoutElementsThePassSamplesNothing) {
  // The button is down in these passes, yet the mouse hook must not be called while the table is
  // empty.
  for (int i = 0; i < 5; i++) pass(16, 3, 3, 1);
  EXPECT_EQ(mouse_samples, 0);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(vorn_gui_num_elements(), 0);
}

TEST_F(Gui, TheTableHoldsItsSlotsAndAFullTableAnswersMinusOne) {
  EXPECT_EQ(add(1, 0, 0, 1, 1), 0);  // the first element is slot 0
  for (int i = 1; i < VORN_GUI_SLOTS; i++) ASSERT_EQ(add(1, 0, 0, 1, 1), i);
  EXPECT_EQ(add(2, 0, 0, 1, 1), -1);
  EXPECT_EQ(vorn_gui_num_elements(), VORN_GUI_SLOTS);
  vorn_delete_guie(7);
  // A second delete of the same slot and slots outside the table are ignored, so the count falls
  // by exactly one.
  vorn_delete_guie(7);
  vorn_delete_guie(-1);
  vorn_delete_guie(VORN_GUI_SLOTS);
  EXPECT_EQ(vorn_gui_num_elements(), VORN_GUI_SLOTS - 1);
  // The freed slot is used again, so a slot number kept after a delete can come to mean a
  // different element.
  EXPECT_EQ(add(3, 5, 6, 7, 8, 9), 7);
  vorn_guie* e = vorn_get_gui_element(7);
  ASSERT_TRUE(e);
  EXPECT_EQ((intptr_t)e->owner, 3);
  EXPECT_EQ(e->x + e->y + e->width + e->height, 26);
  EXPECT_EQ(e->kind, 9);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(vorn_get_gui_element(-1), nullptr);
  EXPECT_EQ(vorn_get_gui_element(VORN_GUI_SLOTS), nullptr);
  vorn_gui_clear();
  EXPECT_EQ(vorn_gui_num_elements(), 0);
  EXPECT_EQ(add(1, 0, 0, 1, 1), 0);
}

TEST_F(Gui, TheNewerOfTwoOverlappingElementsWinsUnlessTheOlderIsElevated) {
  add(1, 0, 0, 10, 10);
  add(2, 5, 5, 10, 10);
  pass(16, 6, 6, 0);  // the buttons are up once after a clear before a press counts
  heard.clear();
  pass(16, 6, 6, 1);
  EXPECT_EQ(events_of(2), (std::vector<int>{VORN_GUI_PRESS}));
  EXPECT_TRUE(events_of(1).empty());
  pass(16, 6, 6, 0);
  heard.clear();
  vorn_gui_elevate_element(vorn_get_gui_element(0));
  // The mouse has not moved, but raising id 1 changes which element is under it. The press goes to
  // the new one, and enter and leave follow from the same pass. Each list covers one element, so
  // the order between the two is not checked.
  pass(500, 6, 6, 1);
  EXPECT_EQ(events_of(1), (std::vector<int>{VORN_GUI_PRESS, VORN_GUI_ENTER}));
  EXPECT_EQ(events_of(2), (std::vector<int>{VORN_GUI_LEAVE}));
}

TEST_F(Gui, DoublePressAndDoubleRelease) {
  add(1, 0, 0, 10, 10);
  pass(16, 2, 2, 0);
  heard.clear();
  // Each release here comes 50 ms after its press, so even the first one also gives a double
  // release. The second press is 100 ms after the first and one pixel away, which still makes a
  // pair, and only its release adds VORN_GUI_RELEASE_AGAIN.
  pass(16, 2, 2, 1);
  pass(50, 2, 2, 0);
  pass(50, 3, 2, 1);
  pass(50, 3, 2, 0);
  EXPECT_EQ(events_of(1), (std::vector<int>{VORN_GUI_PRESS, VORN_GUI_RELEASE, VORN_GUI_DOUBLE_RELEASE,
                                            VORN_GUI_PRESS, VORN_GUI_DOUBLE_PRESS, VORN_GUI_RELEASE,
                                            VORN_GUI_DOUBLE_RELEASE, VORN_GUI_RELEASE_AGAIN}));
  heard.clear();
  pass(1000, 3, 2, 1);  // too late for a double press
  // The release goes to the element that took the press, even though the mouse has left it.
  pass(16, 30, 30, 0);  // released far away (after moving off)
  EXPECT_EQ(events_of(1), (std::vector<int>{VORN_GUI_PRESS, VORN_GUI_LEAVE, VORN_GUI_RELEASE}));
}

TEST_F(Gui, HoldingWhileMovingOffKeepsTheElementPressed) {
  add(1, 0, 0, 10, 10);
  pass(16, 2, 2, 0);
  pass(16, 2, 2, 1);
  heard.clear();
  pass(16, 50, 50, 1);
  pass(16, 60, 60, 1);
  pass(16, 60, 60, 0);
  // Hold messages matter here, so the list is built without events_of, which drops them. Both
  // passes with the button down give a hold; the pass that releases it gives none.
  std::vector<int> all;
  for (auto [who, m] : heard) all.push_back(m);
  // released far from the press: no double release
  EXPECT_EQ(all, (std::vector<int>{VORN_GUI_LEAVE, VORN_GUI_HOLD, VORN_GUI_HOLD, VORN_GUI_RELEASE}));
}

TEST_F(Gui, AButtonHeldAcrossAClearIsNoNewPress) {
  add(1, 0, 0, 10, 10);
  pass(16, 2, 2, 1);
  vorn_gui_clear();
  add(2, 0, 0, 10, 10);
  heard.clear();
  // Id 2 is entered, but the button was already down when it was added. Only after a pass with the
  // button up does a press count, and that pass sends id 2 no release because it never had the
  // press.
  pass(16, 2, 2, 1);
  pass(16, 2, 2, 1);
  EXPECT_EQ(events_of(2), (std::vector<int>{VORN_GUI_ENTER}));
  pass(16, 2, 2, 0);
  pass(600, 2, 2, 1);
  EXPECT_EQ(events_of(2), (std::vector<int>{VORN_GUI_ENTER, VORN_GUI_PRESS}));
}

TEST_F(Gui, HoverWheelAndCursorElement) {
  add(1, 0, 0, 10, 10);
  add(2, 20, 0, 10, 10);
  pass(16, 22, 2, 0);
  EXPECT_EQ(vorn_gui_cursor_element(), 1);
  vorn_state.wheel_x = 0, vorn_state.wheel_y = -3;
  // The pass hands the wheel movement to the hovered element as one message, whatever its size,
  // and then zeroes it so that the next pass does not send it again.
  pass(16);
  EXPECT_EQ(events_of(2), (std::vector<int>{VORN_GUI_ENTER, VORN_GUI_WHEEL}));
  EXPECT_EQ(vorn_state.wheel_y, 0);
  vorn_delete_guie(0);  // the hovered element keeps its slot above the live count
  EXPECT_EQ(vorn_gui_num_elements(), 1);
  // With one element left in slot 1, a loop that stopped at the element count would miss it.
  EXPECT_EQ(vorn_gui_cursor_element(), 1);
  pass(16, 100, 100, 0);
  EXPECT_EQ(vorn_gui_cursor_element(), -1);
}

TEST_F(Gui, KeysFocusAndBroadcasts) {
  add(1, 0, 0, 1, 1, 4);
  add(2, 0, 0, 1, 1, 4);
  add(3, 0, 0, 1, 1, 7);
  add(4, 0, 0, 1, 1, 5);
  EXPECT_EQ(vorn_gui_get_keyboard_focus(), nullptr);
  vorn_gui_set_keyboard_focus(vorn_get_gui_element(1));
  // Only one element has the focus, so giving it to slot 0 must also clear the flag in slot 1.
  vorn_gui_set_keyboard_focus(vorn_get_gui_element(0));
  EXPECT_EQ(vorn_gui_get_keyboard_focus(), vorn_get_gui_element(0));
  EXPECT_EQ(vorn_get_gui_element(1)->flags & VORN_GUIE_FOCUS, 0u);
  vorn_gui_key_event('a');
  // The element of kind 4 with the focus hears the key and the other one does not. Id 3, of kind
  // 7, hears it without focus, and id 4, of kind 5, hears nothing.
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, VORN_GUI_KEY}, {3, VORN_GUI_KEY}}));
  heard.clear();
  vorn_gui_broadcast(VORN_GUI_DRAW, 0);
  EXPECT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].first, 1);  // insertion order
  EXPECT_EQ(heard[3].first, 4);
  heard.clear();
  // The second argument picks a kind, and 0 stands for all of them.
  vorn_gui_broadcast(VORN_GUI_DRAW, 4);
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, VORN_GUI_DRAW}, {2, VORN_GUI_DRAW}}));
  heard.clear();
  // The first argument is a slot: slot 2 holds id 3.
  EXPECT_EQ(vorn_gui_message_ex(2, 42, 0, 0, 0), 0);
  vorn_gui_message(3, 43);
  EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{3, 42}, {4, 43}}));
  heard.clear();
  vorn_delete_guie(3);
  vorn_gui_message(3, 44);  // a deleted element is not called
  vorn_gui_message_ex(VORN_GUI_SLOTS, 44, 0, 0, 0);
  EXPECT_TRUE(heard.empty());
}

// A handler that deletes every element while the pass is under way.
int deleter(vorn_guie*, int, int, int, int message) {
  // Entering is the first thing a pass reports when the mouse arrives, so the table empties while
  // the pass still has work to do, including the element whose handler is running.
  if (message == VORN_GUI_ENTER) vorn_gui_clear();
  return 0;
}

TEST_F(Gui, HandlersMayClearTheTableDuringThePass) {
  for (int i = 0; i < 5; i++) vorn_add_guie(nullptr, 0, 0, 10, 10, 1, deleter);
  pass(16, 1, 1, 0);
  EXPECT_EQ(vorn_gui_num_elements(), 0);
  // A further pass checks that no hovered or pressed element is remembered from the cleared table.
  pass(16, 1, 1, 0);
}

// A plain TEST without the fixture, so vorn_gui_init has not been called for it. Adding must
// answer -1, lookups must find nothing, and the remaining calls must return without touching a
// table.
TEST(GuiTable, WithoutATable) {
  EXPECT_EQ(vorn_add_guie(nullptr, 0, 0, 1, 1, 1, nullptr), -1);
  EXPECT_EQ(vorn_gui_num_elements(), 0);
  EXPECT_EQ(vorn_gui_cursor_element(), -1);
  EXPECT_EQ(vorn_get_gui_element(0), nullptr);
  vorn_process_gui();
  vorn_gui_broadcast(VORN_GUI_DRAW, 0);
  vorn_gui_key_event('x');
  vorn_gui_clear();
}

}  // namespace
