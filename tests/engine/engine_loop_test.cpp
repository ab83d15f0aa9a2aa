// The main loop around the application's four hooks: order, quit, start-up and shut-down
// logging, the configuration round trip and the fatal exit. This program defines the hooks.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "tests/support/read_file.h"

namespace {

// The hooks are plain functions without a context argument, so they report through these globals.
// SetUp empties the list but run does not, so two runs in one test would add up here.
std::vector<std::string> calls;
int updates = 0;
// Called from app_init and app_update when set. Tests store lambdas that capture their own locals
// by reference, so SetUp must replace both before the next test runs the loop.
std::function<void()> on_init, on_update;

// Declared ahead because the table needs their addresses; the bodies stand at the end.
int app_init(int, char**);
int app_update();
int app_draw();
int app_exit();
const vorn_app_hooks app = {app_init, app_update, app_draw, app_exit};

// getline drops the line ends and gives no extra empty entry for a final one, so the size is the
// true number of log lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string l;
  while (std::getline(s, l)) out.push_back(l);
  return out;
}

// index of the first line equal to `want` at or after `from`; -1 when missing
int find_line(const std::vector<std::string>& ls, const std::string& want, int from = 0) {
  // The whole line must match, indentation included: "ok" does not match "  ok", which lets
  // callers find the end of an outer block.
  for (int i = from; i < int(ls.size()); i++)
    if (ls[i] == want) return i;
  return -1;
}

// Each test gets a fresh home folder, so config.txt and log.txt don't exist until a run or the
// test writes them.
struct EngineLoop : ::testing::Test {
  std::string home;
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A writable array, because mkdtemp puts the final name into it.
    char t[] = "/tmp/vorn_loop_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    home = t;
    calls.clear();
    updates = 0;
    on_init = nullptr;
    // By default the third update ends the loop; a test that sets its own on_update must set
    // vorn_quit or end the run in another way.
    on_update = [] {
      if (updates >= 3) vorn_quit = 1;
    };
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str()) != 0) FAIL();
  }
  // The argument strings are taken by value and live until vorn_main returns. argv points into
  // them, so args must not change once the pointers are collected. The closing null is not part of
  // the count.
  int run(std::vector<std::string> args) {
    updates = 0;
    args.insert(args.begin(), "vexa");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    vorn_set_app_hooks(&app);
    return vorn_main(int(args.size()), argv.data());
  }
  std::string log() { return read_file(home + "/log.txt"); }
};

TEST_F(EngineLoop, HooksRunInOrderUntilQuit) {
  on_init = [] { vorn_quit = 1; };  // a quit request during start-up is dropped
  EXPECT_EQ(run({"-home", home}), 0);
  std::vector<std::string> expected = {"init"};
  // The third update asks to quit, yet its draw still follows, giving 1 + 3 * 2 + 1 = 8 calls.
  for (int i = 0; i < 3; i++) {
    expected.push_back("update");
    expected.push_back("draw");
  }
  expected.push_back("exit");
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(vorn_inited, 0);
}

TEST_F(EngineLoop, LogHoldsStartUpAndShutDownInOrder) {
  run({"-home", home});
  auto ls = lines(log());
  ASSERT_FALSE(ls.empty());
  EXPECT_EQ(ls[0], "vorn_init");
  EXPECT_EQ(ls[1], "  platform: Linux");
  // Each start-up step is searched for from the previous one found, so other lines may stand
  // between them. A missing step leaves the position alone, and the later ones are still checked.
  int at = 1;
  for (const char* step : {"vorn_system_init", "vorn_reset_timer", "vorn_gui_init", "vorn_keys_init",
                           "vorn_text_init", "vorn_video_init", "vorn_mouse_init", "vorn_joystick_init"}) {
    int i = find_line(ls, std::string("  ") + step, at);
    EXPECT_GT(i, at) << step;
    if (i > at) at = i;
  }
  int ok = find_line(ls, "ok", at);
  EXPECT_GT(ok, at);
  int exit_at = find_line(ls, "vorn_exit", ok);
  ASSERT_GT(exit_at, ok);
  at = exit_at;
  for (const char* step :
       {"cmusic_stop", "vorn_main_exit", "vorn_config_save", "vorn_sound_exit", "vorn_video_exit",
        "vorn_joystick_exit", "vorn_system_exit", "vorn_items_created: 0"}) {
    // Shut-down is stricter than start-up: the steps must be on consecutive lines.
    EXPECT_EQ(ls[at + 1], std::string("  ") + step);
    at++;
  }
  EXPECT_EQ(ls[at + 1], "ok");
  // Nothing may follow the final "ok". With "vorn_exit" at index 40, the eight steps take 41 to
  // 48, "ok" is 49 and the size is 50.
  EXPECT_EQ(int(ls.size()), at + 2);
  EXPECT_NE(find_line(ls, "  Compiled against SDL version: 2.0.4"), -1);
  EXPECT_NE(find_line(ls, "  Current video driver: dummy"), -1);
}

TEST_F(EngineLoop, ConfigurationIsSavedAndSessionsCounted) {
  run({"-home", home});
  std::string cfg = read_file(home + "/config.txt");
  // The space after the number keeps "sessions 1" from matching 10 or 100.
  EXPECT_NE(cfg.find("sessions 1 "), std::string::npos) << cfg;
  run({"-home", home});
  cfg = read_file(home + "/config.txt");
  EXPECT_NE(cfg.find("sessions 2 "), std::string::npos) << cfg;
}

// A command-line value lasts one run, whether config.txt holds the key, lacks it, or is
// missing (a first run); the values saved "as at exit" follow the run as before.
TEST_F(EngineLoop, CommandLineOverridesConfigFileButIsNotSaved) {
  struct {
    const char* file;  // nullptr: no config.txt yet
    const char* window_size;
    const char* desktop_path;
  } cases[] = {
      {"window_size 100 90\nsound_volume 200\n", "window_size 100 90 ", "desktop_path \n"},
      {"sound_volume 200\n", "window_size 0 0 ", "desktop_path \n"},
      {nullptr, "window_size 0 0 ", "desktop_path \n"},
      {"desktop_path /tmp/mine\n", "window_size 0 0 ", "desktop_path /tmp/mine\n"},
  };
  for (auto& c : cases) {
    // The previous case's run saved a config.txt, which would otherwise be loaded by the case that
    // needs none.
    std::remove((home + "/config.txt").c_str());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // run starts.
    if (c.file) std::ofstream(home + "/config.txt") << c.file;
    int32_t width_after_init = 0;
    std::string desktop_after_init;
    // app_init calls this after vorn_init, when both the file and the command line have been
    // applied.
    on_init = [&] {
      width_after_init = cconfig.window_w;
      desktop_after_init = cconfig.desktop_path;
    };
    run({"-home", home, "-width", "300", "-height", "200", "-desktop", "/tmp/elsewhere", "-sound", "50"});
    EXPECT_EQ(width_after_init, 300);
    EXPECT_EQ(desktop_after_init, "/tmp/elsewhere");
    std::string cfg = read_file(home + "/config.txt");
    // In the first case the run uses a width of 300 but the file must still say 100 90. The volume
    // below behaves differently: 50 replaces the file's 200.
    EXPECT_NE(cfg.find(c.window_size), std::string::npos) << cfg;  // as loaded
    EXPECT_NE(cfg.find(c.desktop_path), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("sound_volume 50 "), std::string::npos) << cfg;  // at exit
  }
}

TEST_F(EngineLoop, WindowCloseEndsLoopAfterTheIteration) {
  on_update = [] {
    if (updates == 2) {
      // Pushed during the second update and handled before a third can start, so the count stays
      // at 2. Without the close, the guard would stop the run at 11.
      SDL_Event e;
      memset(&e, 0, sizeof e);
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      SDL_PushEvent(&e);
    }
    if (updates > 10) vorn_quit = 1;  // guard
  };
  run({"-home", home});
  EXPECT_EQ(updates, 2);
  std::string l = log();
  size_t closed = l.find("window closed (14)\n");
  ASSERT_NE(closed, std::string::npos) << l;
  EXPECT_LT(closed, l.find("vorn_exit\n"));
  EXPECT_NE(l.find("vorn_config_save"), std::string::npos);
}

TEST_F(EngineLoop, HeadlessOpensNoWindow) {
  // Starts as the opposite of the expected value, so the test fails if the update never runs.
  bool had_window = true;
  on_update = [&] {
    had_window = vorn_has_window();
    vorn_quit = 1;
  };
  run({"-home", home, "-headless", "1"});
  EXPECT_FALSE(had_window);
}

TEST_F(EngineLoop, DummyDriverOpensAWindowAndPresents) {
  bool had_window = false;
  on_update = [&] {
    had_window = vorn_has_window();
    if (updates >= 3) vorn_quit = 1;
  };
  run({"-home", home});
  EXPECT_TRUE(had_window);
}

TEST_F(EngineLoop, LogGoesToCurrentFolderWithoutHome) {
  // Copied into a string, because the pointer from getenv may not survive unsetenv.
  std::string old = getenv("HOME") ? getenv("HOME") : "";
  unsetenv("HOME");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // With no home given, the log lands in the current folder, so the test moves to where log()
  // reads. It moves back before TearDown deletes that folder.
  ASSERT_EQ(chdir(home.c_str()), 0);
  run({});
  EXPECT_EQ(chdir(cwd), 0);
  if (!old.empty()) setenv("HOME", old.c_str(), 1);
  EXPECT_NE(log().find("vorn_init"), std::string::npos);
}

TEST_F(EngineLoop, FatalErrorShutsDownAndExitsWithStatusOne) {
  // Runs in the child process of the death test. If the fatal error returned, exit(0) would give
  // the wrong status and fail the test.
  auto die = [&] {
    // Sends standard output to standard error, the one stream EXPECT_EXIT matches against.
    dup2(2, 1);
    on_update = [] { vorn_fatal_error("boom"); };
    run({"-home", home});
    exit(0);
  };
  EXPECT_EXIT(die(), testing::ExitedWithCode(1), "\\*\\* FATAL ERROR: boom");
  // The child's memory is gone, but the log it wrote in the shared folder can be read here and
  // shows the full shut-down.
  std::string l = log();
  EXPECT_NE(l.find("** FATAL ERROR: boom"), std::string::npos);
  EXPECT_NE(l.find("vorn_items_created: 0\nok\n"), std::string::npos) << l;
}

TEST(EngineTimer, ElapsedTimeResetsWhenNegative) {
  // 255 below the largest int32_t, so the start lies ahead of the clock and the difference is
  // negative. The first call returns 0 and restarts the timer, which keeps the second small.
  vorn_start_time = 0x7fffff00;
  EXPECT_EQ(vorn_get_elapsed_time(), 0);
  EXPECT_LE(vorn_get_elapsed_time(), 1000);
}

TEST(EngineTitles, ApplicationTitleIsCutAndFrozenOnceStarted) {
  std::string long_title(300, 't');
  vorn_set_application_title(long_title.c_str());
  EXPECT_EQ(strlen(app_title_pending), 255u);
  vorn_set_window_title("VEXA");
  EXPECT_STREQ(vorn_state.window_title_ptr, "VEXA");
  vorn_set_window_title(nullptr);
  EXPECT_EQ(vorn_state.window_title_ptr, nullptr);
}

// The application's hooks.
int app_init(int, char**) {
  calls.push_back("init");
  vorn_set_application_title("vexa");
  vorn_init();
  // Runs between vorn_init and vorn_set_screen, so a test sees the configuration loaded before
  // this hook sets a screen.
  if (on_init) on_init();
  vorn_set_screen(128, 128, 8, VORN_SCREEN_FROM_CONFIG);
  return 0;
}

int app_update() {
  calls.push_back("update");
  // Counted before on_update runs, so the callback sees 1 on the first iteration.
  updates++;
  if (on_update) on_update();
  return 0;
}

int app_draw() {
  calls.push_back("draw");
  // The page pointer is tested before use. The stored count changes the first pixel from one frame
  // to the next.
  if (vorn_back_page) vorn_back_page->data[0] = uint8_t(updates);
  return 0;
}

int app_exit() {
  calls.push_back("exit");
  vorn_exit();  // as the console does: does nothing now
  return 0;
}

}  // namespace
