// Program runner pieces: joining and splitting the code tabs, line mapping, names, and
// the CPU accounting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/cart.h"
#include "console/disk.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/vorn.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/config.h"
#include "tests/support/state_reset.h"

namespace {

// Owns the code tab buffers and the working cart that the runner reads through the global pstate.
// Construction resets pstate before it stores new pointers there, and destruction frees them
// before the final reset, which would otherwise drop the only references to them.
struct Tabs {
  Tabs() {
    reset_pstate();
    for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, 65538);
    pstate.current_tab = pstate.code_tab[0];
    pstate.working_cart = vorn_create_vexa_cart();
  }
  ~Tabs() {
    for (auto& t : pstate.code_tab) vorn_destroy_ctext(t);
    vorn_destroy_vexa_cart(pstate.working_cart);
    reset_pstate();
  }
  // Copies straight into the tab's buffer with no length check, so the text must fit the allocated
  // size. No other field of the ctext is updated.
  void set(int i, const char* s) { strcpy(pstate.code_tab[i]->text, s); }
};

// The join runs up to whichever is further along, the last tab with text or the current one. With
// only tab 0 filled and tab 2 current, tabs 0 to 2 are written, which gives two separators with
// empty text after each.
TEST(RunnerTabs, JoinKeepsTabsUpToTheLastNonEmptyOrCurrent) {
  struct Case {
    const char* tabs[8];
    int current;
    const char* joined;
  } cases[] = {
      {{"a", "", "b"}, 0, "a\n-->8\n\n-->8\nb"},
      {{"a"}, 0, "a"},
      {{"a"}, 2, "a\n-->8\n\n-->8\n"},
      {{""}, 1, "\n-->8\n"},
      {{""}, 0, ""},
  };
  for (auto& c : cases) {
    // A new fixture for each case keeps text from the previous case out of the tabs.
    Tabs t;
    // Entries left out of an initializer are null pointers, so they are turned into empty strings
    // before the copy.
    for (int i = 0; i < 8; i++) t.set(i, c.tabs[i] ? c.tabs[i] : "");
    pstate.current_tab_index = c.current;
    merge_code_from_tabs();
    EXPECT_STREQ(pstate.working_cart->code, c.joined);
  }
}

TEST(RunnerTabs, SplitThenJoinGivesTheTextBack) {
  Tabs t;
  // Two separators with nothing between them stand for an empty tab, so tab 2 has to survive the
  // trip in both directions.
  const char* text = "x=1\n-->8\ny=2\n-->8\n\n-->8\nz=3";
  strcpy(pstate.working_cart->code, text);
  split_code_to_tabs();
  EXPECT_STREQ(pstate.code_tab[0]->text, "x=1");
  EXPECT_STREQ(pstate.code_tab[1]->text, "y=2");
  EXPECT_STREQ(pstate.code_tab[2]->text, "");
  EXPECT_STREQ(pstate.code_tab[3]->text, "z=3");
  merge_code_from_tabs();
  EXPECT_STREQ(pstate.working_cart->code, text);
}

TEST(RunnerTabs, PiecesPastTheEighthStayInTheLastTab) {
  Tabs t;
  std::string s;
  // Builds ten pieces, "0" to "9", with nine separators between them, two pieces more than there
  // are tabs.
  for (int i = 0; i < 10; i++) s += (i ? "\n-->8\n" : "") + std::to_string(i);
  strcpy(pstate.working_cart->code, s.c_str());
  split_code_to_tabs();
  EXPECT_STREQ(pstate.code_tab[6]->text, "6");
  // The last tab takes the rest of the text with its separators intact, which is why the join can
  // restore the original exactly.
  EXPECT_STREQ(pstate.code_tab[7]->text, "7\n-->8\n8\n-->8\n9");
  merge_code_from_tabs();
  EXPECT_EQ(pstate.working_cart->code, s);
}

TEST(RunnerTabs, CompiledLinesMapToTabLines) {
  Tabs t;
  t.set(0, "a\nb\nc");  // 3 lines + separator: span 4
  t.set(1, "d\ne");
  int tab = -1;
  EXPECT_EQ(find_tab_line(3, &tab), 1);
  EXPECT_EQ(tab, 0);
  EXPECT_EQ(find_tab_line(7, &tab), 1);  // first line of tab 1
  EXPECT_EQ(tab, 1);
  EXPECT_EQ(find_tab_line(8, &tab), 2);
  EXPECT_EQ(tab, 1);
  EXPECT_EQ(find_tab_line(2 + 4 + 3 + 8 * 2 + 50, &tab), 0);  // past every tab
  EXPECT_EQ(tab, 0);
}

TEST(RunnerText, NthLine) {
  EXPECT_STREQ(get_nth_line("one\ntwo\nthree", 2), "two");
  EXPECT_STREQ(get_nth_line("one\ntwo", 3), "<eof>");
  EXPECT_STREQ(get_nth_line("", 1), "<eof>");
  EXPECT_STREQ(get_nth_line(nullptr, 1), "");
}

TEST(RunnerText, OnlineIdFromPath) {
  EXPECT_STREQ(get_lid_from_filename("/h/.kelvane/vexa/bbs/carts/my_cart-2.vx.png"), "my_cart-2");
  EXPECT_STREQ(get_lid_from_filename("/h/bbs/carts/12345.vx"), "12345");
  // The capital letter is not accepted as part of an id, so only the run of characters after it
  // comes back.
  EXPECT_STREQ(get_lid_from_filename("Weird.vx"), "eird");
}

// The extension goes in front of a trailing .png but after any other ending, and a name that
// already has it is left unchanged.
TEST(RunnerText, VxExtensionGoesIn) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"game", "game.vx"},
      {"game.png", "game.vx.png"},
      {"game.txt", "game.txt.vx"},
      {"game.vx", "game.vx"},
      {"dir/game.vx.png", "dir/game.vx.png"},
  };
  for (auto& c : cases) {
    char out[1024];
    inject_vx_extention(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST(RunnerAssert, MessageIsKeptShort) {
  std::string longer(400, 'q');
  vexa_assert_message(longer.c_str());
  EXPECT_EQ(strlen(pstate.assert_text), 254u);
  // A null message must clear the long text left by the call above.
  vexa_assert_message(nullptr);
  EXPECT_STREQ(pstate.assert_text, "");
}

TEST(CpuBudget, ChargesWithoutAStateOnlyAnswer) {
  // The Lua state is a shared global, so it is put back at the end for whatever runs next.
  lua_State* keep = vexa_runner.L0;
  vexa_runner.L0 = nullptr;
  reset_pstate();
  EXPECT_EQ(spend_cpu(0), 1);
  EXPECT_EQ(spend_cpu(-5), 1);
  EXPECT_EQ(pstate.frame_cycles, 0);
  vexa_runner.L0 = keep;
}

TEST(CpuBudget, CarriedCyclesReachTheHookInUnits) {
  reset_console_state();
  start_lua_machine();
  ASSERT_NE(vexa_runner.L0, nullptr);
  pstate.carried_cycles = 1000;
  // The 1000 carried cycles and the new 100 make 1100. Of these 1024 are passed on in whole units
  // and 76 stay carried.
  spend_cpu(100);
  EXPECT_EQ(pstate.carried_cycles, 76);
  EXPECT_EQ(pstate.frame_cycles, 100);
  EXPECT_EQ(app.api_frame_cycles, 100);
  // A refund takes a negative amount. It lowers the frame count and the carried cycles but leaves
  // api_frame_cycles as it was.
  refund_cpu(-3);
  EXPECT_EQ(pstate.frame_cycles, 97);
  EXPECT_EQ(app.api_frame_cycles, 100);
  EXPECT_EQ(pstate.carried_cycles, 73);
  // A charge of zero still costs one cycle, so the frame count goes from 97 to 98.
  spend_cpu(0);
  EXPECT_EQ(pstate.frame_cycles, 98);
  vexa_runner_reset();
}

// A full frame reads as 65536. At 30 fps it holds 4194304 / 30 = 139810 cycles after truncation,
// and spending that many counts as exactly full.
TEST(CpuBudget, CapacityIsAFractionOfTheFrame) {
  reset_pstate();
  pstate.fps_target = 30;
  EXPECT_EQ(cycles_2_frame_capacity(4194304 / 30), 65536);
  EXPECT_EQ(cycles_2_frame_capacity(0), 0);
  pstate.fps_target = 0;  // counts as 1
  EXPECT_EQ(cycles_2_frame_capacity(4194304), 65536);
}

TEST(FrameRate, OverrunHalvesAndRecovers) {
  reset_console_state();
  app.host_framerate_control = 0;
  pstate.fps_now = pstate.fps_target = 30;
  app.frame_overrun = 1;
  update_frame_rate();
  EXPECT_EQ(pstate.fps_now, 15);
  // The flag is used up by one update, so the next call is decided by the cycle marks and not by
  // the same overrun.
  EXPECT_EQ(app.frame_overrun, 0);
  // light frame: capacity well under a frame
  pstate.mark_cycles[0] = 0;
  // 1000 cycles between marks 0 and 2 are far below the 139810 of a frame at 30 fps, so the full
  // rate fits again.
  pstate.mark_cycles[2] = 1000;
  update_frame_rate();
  EXPECT_EQ(pstate.fps_now, 30);
}

TEST(FrameRate, HeavyFramesKeepTheReducedRate) {
  reset_console_state();
  app.host_framerate_control = 0;
  pstate.fps_now = 15;
  pstate.fps_target = 30;
  pstate.mark_cycles[0] = 0;
  pstate.mark_cycles[2] = 4194304 / 30;  // a whole frame
  update_frame_rate();
  EXPECT_EQ(pstate.fps_now, 15);
}

TEST(RunnerLimits, CharLimitIsExact) {
  Tabs t;
  // Set after the fixture is built, because its constructor resets pstate.
  pstate.headless = 1;
  pstate.console_mode = VEXA_MODE_PROMPT;
  start_lua_machine();
  ASSERT_NE(vexa_runner.L0, nullptr);
  // Two dashes and 65534 letters make 65536 characters. Being one Lua comment, the text compiles
  // whatever its length.
  std::string at_limit = "--" + std::string(65534, 'x');
  EXPECT_EQ(run_program(at_limit.c_str(), 0), 0);
  EXPECT_EQ(pstate.console_mode, VEXA_MODE_RUNNING);

  // Back to the prompt first, so the check after the refused run can tell that no program was
  // started.
  pstate.console_mode = VEXA_MODE_PROMPT;
  std::string over = at_limit + "x";
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_program(over.c_str(), 0), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "** program exceeds char limit\n** 65537 / 65536 chars\n\n");
  EXPECT_EQ(pstate.console_mode, VEXA_MODE_PROMPT);
  vexa_runner_reset();
  vorn_quit = 0;
}

TEST(RunnerLimits, OneLineCommandsBecomeCalls) {
  Tabs t;
  pstate.headless = 1;
  start_lua_machine();
  ASSERT_NE(vexa_runner.L0, nullptr);
  // "ls" alone and "mkdir new folder" become calls (neither would compile as typed);
  // a text that does not begin with a command name compiles unchanged.
  EXPECT_EQ(run_program("ls", 1), 0);
  EXPECT_EQ(run_program("mkdir new folder", 1), 0);
  EXPECT_EQ(run_program("load \"demo\"", 1), 0);
  pstate.console_mode = VEXA_MODE_PROMPT;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_program("mk new folder", 1), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("** syntax error", 0), 0u) << out;
  vexa_runner_reset();
  vorn_quit = 0;
}

int32_t fake_ms = 0;
int32_t fake_clock() { return fake_ms; }

void present_at_rate(int fps, int n) {
  for (int i = 0; i < n; i++) {
    // Integer division sets the step: 45 fps gives 22 ms per present, so 200 presents advance the
    // clock by 4400 ms.
    fake_ms += 1000 / fps;
    vorn_measure_frame_rate(fake_ms);
  }
}

TEST(FrameRate, LowPresentationRateDropsSixtyAndRecovers) {
  reset_console_state();
  app.host_framerate_control = 1;
  vorn_time_hook = fake_clock;
  vorn_state.system_active = 1;
  fake_ms = 10000;
  vorn_reset_frame_rate();
  pstate.fps_now = pstate.fps_target = 60;
  present_at_rate(45, 200);  // the host manages about 45 presents a second
  update_frame_rate();
  EXPECT_EQ(pstate.fps_now, 30);
  EXPECT_EQ(pstate.fps_penalty, 0);
  // dropping again within 199 ms with focus adds a millisecond of penalty
  pstate.fps_now = 60;
  fake_ms += 100;
  update_frame_rate();
  EXPECT_EQ(pstate.fps_now, 30);
  EXPECT_EQ(pstate.fps_penalty, 1);
  // fast presents, light frames of 5 ms: back to 60
  present_at_rate(200, 400);
  for (int i = 0; i < 30; i++) {
    pstate.mark_cycles[0] = 0;
    pstate.mark_cycles[2] = 2000;
    pstate.mark_time[0] = fake_ms;
    pstate.mark_time[2] = fake_ms + 5;
    update_frame_rate();
  }
  EXPECT_EQ(pstate.fps_now, 60);
  // The hook is global, and leaving it set would give later tests a clock that stands still.
  vorn_time_hook = nullptr;
}

}  // namespace
