// The console frame: pacing (at most one console frame per update, at the cart's rate) and
// the display picture (screen palette, screen modes, held frames).
#include <gtest/gtest.h>

#include <cstring>

#include "console/cart.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "tests/support/console_records.h"
#include "tests/support/state_reset.h"

namespace {

int32_t fake_now = 0;
int32_t fake_time() { return fake_now; }

struct Console {
  Console() {
    reset_console_state();
    set_console_defaults();
    console_records_create();
    for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
    fake_now = 1000;
    vorn_time_hook = fake_time;
  }
  ~Console() {
    vorn_time_hook = nullptr;
    vexa_runner_reset();
    console_records_destroy();
    reset_pstate();
    vorn_quit = 0;
  }
  void run(const char* code) {
    strcpy(pstate.working_cart->code, code);
    split_code_to_tabs();
    pstate.pending_command = VEXA_CMD_RUN;
    vorn_main_update();
    ASSERT_EQ(pstate.console_mode, VEXA_MODE_RUNNING);
  }
  // Updates every ms milliseconds for the given time; the most console frames one update stepped.
  int updates(int ms, int total_ms) {
    int most = 0;
    for (int t = 0; t < total_ms; t += ms) {
      fake_now += ms;
      int before = pstate.frame_counter;
      vorn_main_update();
      most = std::max(most, pstate.frame_counter - before);
    }
    return most;
  }
};

TEST(ConsoleFrame, ThirtyFramesASecondAtMostOnePerUpdate) {
  Console c;
  c.run("n=0 function _update() n+=1 end");
  c.updates(5, 300);  // the accumulator may start with frames banked
  int start = pstate.frame_counter;
  EXPECT_EQ(c.updates(5, 1000), 1);
  EXPECT_NEAR(pstate.frame_counter - start, 30, 1);
  EXPECT_EQ(pstate.fps_now, 30);
}

TEST(ConsoleFrame, SixtyWithUpdate60) {
  Console c;
  c.run("function _update60() end");
  c.updates(5, 100);  // the wrapper sets the rate during the first frames
  int start = pstate.frame_counter;
  EXPECT_EQ(c.updates(5, 1000), 1);
  EXPECT_NEAR(pstate.frame_counter - start, 60, 1);
  EXPECT_EQ(pstate.fps_target, 60);
}

TEST(ConsoleFrame, LongPauseIsClampedNotCaughtUp) {
  Console c;
  c.run("function _update() end");
  // a stall, a stopped process, a suspended machine: each gap banks the most (four frames)
  // and steps one of them, with no catch-up loop
  for (int32_t gap : {3000, 40000, 3600000, 2000000000}) {
    SCOPED_TRACE(gap);
    fake_now += gap;
    int before = pstate.frame_counter;
    vorn_main_update();
    EXPECT_EQ(pstate.frame_counter - before, 1);
    EXPECT_EQ(app.frame_acc, 262144 - 65536);
  }
}

TEST(ConsoleFrame, SpinningCartIsPreemptedEveryFrame) {
  Console c;
  c.run("while true do end");
  c.updates(5, 300);
  int before = pstate.frame_counter;
  c.updates(5, 1000);
  EXPECT_EQ(pstate.console_mode, VEXA_MODE_RUNNING);
  EXPECT_NEAR(pstate.frame_counter - before, 30, 1);
  // one console frame of spinning: 137 hook calls, 136 * 1024 still being under 4194304 / 30
  for (int i = 0; i < 20; i++) {
    int32_t cycles = pstate.frame_cycles;
    int frames = pstate.frame_counter;
    fake_now += 5;
    vorn_main_update();
    if (pstate.frame_counter != frames) {
      EXPECT_EQ(pstate.frame_cycles - cycles, 137 * 1024);
      return;
    }
  }
  ADD_FAILURE() << "no frame stepped";
}

TEST(ConsoleFrame, RunRequestDrawsNothingThatIteration) {
  Console c;
  c.run("function _update() end function _draw() end");
  vorn_main_draw();
  ASSERT_NE(vorn_back_page, nullptr);
  vorn_back_page->rows[0][0] = 9;
  pstate.pending_command = VEXA_CMD_RUN;
  vorn_main_draw();
  EXPECT_EQ(vorn_back_page->rows[0][0], 9);
}

struct DrawCase {
  int mode;
  int x, y;            // a display pixel
  int from_x, from_y;  // the screen pixel it shows
};

TEST(ConsoleFrame, ScreenModesStretchAndMirror) {
  DrawCase cases[] = {
      {0, 100, 100, 100, 100}, {1, 101, 5, 50, 5}, {2, 5, 101, 5, 50},  {3, 101, 101, 50, 50},
      {5, 120, 9, 7, 9},       {6, 9, 120, 9, 7},  {7, 120, 120, 7, 7}, {4, 120, 120, 120, 120},
  };
  for (auto& d : cases) {
    Console c;
    c.run("function _update() end");
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) pstate.console_screen->rows[y][x] = (uint8_t)((x * 7 + y * 3) & 15);
    vexa_poke(&pstate, pstate.ram_cart, 0x5f2c, d.mode);
    pstate.frame_in_progress = 0;
    vorn_main_draw();
    EXPECT_EQ(pstate.display_picture->rows[d.y][d.x], pstate.console_screen->rows[d.from_y][d.from_x])
        << "mode " << d.mode;
  }
}

TEST(ConsoleFrame, ScreenPaletteIsMaskedWithoutTheHiddenPattern) {
  Console c;
  c.run("function _update() end");
  pstate.screen_pal[3] = 0x8f;
  memset(pstate.console_screen->data, 3, 128 * 128);
  vorn_main_draw();
  EXPECT_EQ(pstate.screen_pal[3], 0x0f);
  EXPECT_EQ(pstate.display_picture->rows[0][0], 0x0f);
}

TEST(ConsoleFrame, HeldFrameKeepsThePreviousPicture) {
  Console c;
  c.run("function _update() end");
  memset(pstate.console_screen->data, 4, 128 * 128);
  vorn_main_draw();
  EXPECT_EQ(pstate.display_picture->rows[10][10], 4);
  memset(pstate.console_screen->data, 5, 128 * 128);
  pstate.frame_in_progress = 1;
  vorn_main_draw();
  EXPECT_EQ(pstate.display_picture->rows[10][10], 4);
  pstate.frame_in_progress = 0;
  vorn_main_draw();
  EXPECT_EQ(pstate.display_picture->rows[10][10], 5);
}

}  // namespace

// The mixer is silent while the pause menu is open and for four more updates after it closes
// (the hold counts 2, 3, 4, 5, then 0); 0x5f2f set to 1 holds it always, 2 keeps playing.
TEST(ConsoleFrame, AudioHoldFollowsThePauseMenu) {
  Console c;
  c.run("function _update() end");
  c.updates(5, 100);
  EXPECT_EQ(vorn_state.audio_hold, 0);
  app.pause_menu_open = 1;
  fake_now += 5;
  vorn_main_update();
  EXPECT_EQ(vorn_state.audio_hold, 1);
  app.pause_menu_open = 0;
  for (int expected : {2, 3, 4, 5, 0, 0}) {
    fake_now += 5;
    vorn_main_update();
    EXPECT_EQ(vorn_state.audio_hold, expected);
  }
  vexa_poke(&pstate, pstate.ram_cart, 0x5f2f, 2);
  app.pause_menu_open = 1;
  fake_now += 5;
  vorn_main_update();
  EXPECT_EQ(vorn_state.audio_hold, 0);
  app.pause_menu_open = 0;
  vexa_poke(&pstate, pstate.ram_cart, 0x5f2f, 1);
  fake_now += 5;
  vorn_main_update();
  EXPECT_EQ(vorn_state.audio_hold, 1);
  vexa_poke(&pstate, pstate.ram_cart, 0x5f2f, 0);
  vorn_state.audio_hold = 0;
}
