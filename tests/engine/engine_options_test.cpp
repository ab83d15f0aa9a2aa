// The engine's pass over the command line: prefix matching, value rules and clamps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/vorn.h"

namespace {

// Feeds made-up command lines to vorn_process_arguments and checks the global cconfig afterwards.
// An option name stays pending until a value arrives, an unknown option does not cancel it, and a
// separator such as | or & ends the scan. Each call to run first restores the defaults, so results
// do not carry over from one command line to the next. Tests that need earlier settings to survive
// call the parser directly.
void run(std::vector<std::string> args) {
  vorn_config_default();
  args.insert(args.begin(), "vexa");
  std::vector<char*> argv;
  // The pointers are taken after the insert above, which moves the strings and would leave earlier
  // ones dangling. They stay valid for the call because args is a local copy.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The count leaves out the closing null.
  vorn_process_arguments(int(args.size()), argv.data());
}

TEST(EngineOptions, IntegerSettingsTable) {
  struct Case {
    std::vector<std::string> args;
    // A pointer to member lets one table check different fields of the configuration.
    int32_t vorn_config::*field;
    int32_t expected;
  };
  // Where a row expects no change, the wanted value is the default: 0 for the window width and 256
  // for the sound volume. Clamping has an exception, as a mix_buffer_size of 256 is raised to 1024
  // but 0 is kept. The headless option needs a value to follow, yet even 0 switches it on.
  const Case cases[] = {
      {{"-width", "300"}, &vorn_config::window_w, 300},
      {{"-widthabc", "640"}, &vorn_config::window_w, 640},  // the name is a prefix of the argument
      {{"-height", "200"}, &vorn_config::window_h, 200},
      {{"-sound_volume", "0"}, &vorn_config::sound_volume, 0},
      {{"-sound", "0"}, &vorn_config::sound_volume, 0},
      {{"-sound", "100"}, &vorn_config::sound_volume, 100},
      {{"-music", "12"}, &vorn_config::music_volume, 12},
      {{"-music_volume", "999"}, &vorn_config::music_volume, 256},  // clamped like config.txt
      {{"-sound", "-5"}, &vorn_config::sound_volume, 256},          // "-5" is not a value: unchanged
      {{"-foreground_sleep_ms", "300"}, &vorn_config::foreground_sleep_ms, 200},
      {{"-background_sleep_ms", "7"}, &vorn_config::background_sleep_ms, 7},
      {{"-mix_buffer_size", "0"}, &vorn_config::mix_buffer_size, 0},  // 0: no audio device
      {{"-mix_buffer_size", "256"}, &vorn_config::mix_buffer_size, 1024},
      {{"-mix_buffer_size", "8192"}, &vorn_config::mix_buffer_size, 8192},
      {{"-timeout", "0"}, &vorn_config::download_timeout, 1},
      {{"-timeout", "999"}, &vorn_config::download_timeout, 240},
      {{"-timeout", "45"}, &vorn_config::download_timeout, 45},
      {{"-headless"}, &vorn_config::headless, 0},  // needs a following value
      {{"-headless", "0"}, &vorn_config::headless, 1},
      {{"-windowed", "1"}, &vorn_config::windowed, 1},
      {{"-window_x", "5", "-window_y", "6"}, &vorn_config::window_y, 6},
      {{"-width", "abc"}, &vorn_config::window_w, 0},            // does not convert: 0
      {{"-width", "-bogus", "77"}, &vorn_config::window_w, 77},  // unknown option keeps the pending one
      {{"-width", "|", "300"}, &vorn_config::window_w, 0},       // scan ends at a separator
      {{"-width", "300", "&", "-width", "9"}, &vorn_config::window_w, 300},
      {{"300"}, &vorn_config::window_w, 0},  // a value with no pending option
      {{"-software_blit", "1"}, &vorn_config::software_blit, 1},
      {{"-pixel_perfect", "0"}, &vorn_config::pixel_perfect, 0},
      {{"-emulate_textinput", "1"}, &vorn_config::emulate_textinput, 1},
      {{"-show_fps", "1"}, &vorn_config::show_fps, 1},
      {{"-frameless", "1"}, &vorn_config::frameless, 1},
      {{"-fullscreen_method", "2"}, &vorn_config::fullscreen_method, 2},
  };
  for (const Case& c : cases) {
    run(c.args);
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    EXPECT_EQ(cconfig.*c.field, c.expected) << joined;
  }
}

TEST(EngineOptions, DrawRectFieldsThatDoNotConvertKeepDefaults) {
  // Only two of the four numbers are given, so the last two keep their default of 4096.
  run({"-draw_rect", "10,20"});
  EXPECT_EQ(cconfig.draw_rect[0], 10);
  EXPECT_EQ(cconfig.draw_rect[1], 20);
  EXPECT_EQ(cconfig.draw_rect[2], 4096);
  EXPECT_EQ(cconfig.draw_rect[3], 4096);
  run({"-draw_rect", "1,2,3,4"});
  EXPECT_EQ(cconfig.draw_rect[3], 4);
}

TEST(EngineOptions, HomeAndDesktopTakeTextThatFits) {
  run({"-home", "/tmp/x", "-desktop", "/tmp/d"});
  EXPECT_STREQ(cconfig.home_path, "/tmp/x");
  EXPECT_STREQ(cconfig.desktop_path, "/tmp/d");
  run({"-home", "/tmp/x"});
  std::vector<std::string> args = {"-home", std::string(1024, 'h')};
  // Built by hand because run would reset the home path, and the check is that the earlier /tmp/x
  // survives.
  std::vector<char*> argv = {const_cast<char*>("vexa")};
  for (auto& a : args) argv.push_back(a.data());
  // This array has no closing null, so the count of 3 is the only limit on what is read.
  vorn_process_arguments(3, argv.data());
  EXPECT_STREQ(cconfig.home_path, "/tmp/x");  // too long for its field: not taken
}

TEST(EngineOptions, FewerThanTwoArgumentsDoNothing) {
  vorn_config_default();
  // A value other than the default, so that a reset or a stray write would be noticed.
  cconfig.window_w = 5;
  char name[] = "vexa";
  char* argv[] = {name, nullptr};
  vorn_process_arguments(1, argv);
  // With a count of zero the null array must not be read.
  vorn_process_arguments(0, nullptr);
  EXPECT_EQ(cconfig.window_w, 5);
}

}  // namespace
