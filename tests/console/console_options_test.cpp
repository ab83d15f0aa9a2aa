// Console command-line options and config.txt keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "tests/support/state_reset.h"

namespace {

void reset() {
  // The name is heap memory owned by app, so it is freed while the pointer is still there; freeing
  // null is harmless. This makes reset usable before the first run and between runs.
  free(app.auto_load_fn);
  reset_console_state();
  // Headless mode is held in both pstate and cconfig. This copy is cleared by hand so that one
  // case cannot carry over to the next.
  cconfig.headless = 0;
  set_console_defaults();
}

void run_args(std::vector<std::string> args) {
  // The program name goes in before the pointers are taken, because an insertion can move the
  // strings. The strings end with this function, so a value checked afterwards must have been
  // copied by the parser.
  args.insert(args.begin(), "vexa");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  process_arguments((int)argv.size(), argv.data());
}

std::string saved_config() {
  vorn_file* f = vorn_create_buffer(4096);
  vexa_save_config(f);
  // The length comes from the buffer's size, so the text needs no terminator.
  std::string s((const char*)f->data, (size_t)f->size);
  vorn_destroy_buffer(f);
  return s;
}

TEST(ConsoleOptions, ExecOptionsAndCartName) {
  struct Case {
    std::vector<std::string> args;
    int headless;
    const char* cart;
  } cases[] = {
      {{"-x", "game.vx"}, 1, "game.vx"},
      {{"-exec", "game.vx"}, 1, "game.vx"},
      {{"-xgame.vx"}, 0, nullptr},          // not an option the console knows
      {{"-run", "game.vx"}, 0, "game.vx"},  // run flag only
      {{"bare.vx", "-x", "other.vx"}, 1, "other.vx"},
      {{"bare.vx"}, 0, "bare.vx"},
      {{"-width", "400", "-x", "a.vx"}, 1, "a.vx"},  // engine option value skipped
      {{"-x", "a.vx", ">", "b.vx"}, 1, "a.vx"},      // scan ends at a separator
  };
  // Each case starts from a reset, so a null cart name means that these arguments set none. A name
  // after -x wins over a bare one given earlier, and -run takes a name without going headless.
  for (auto& c : cases) {
    reset();
    run_args(c.args);
    EXPECT_EQ(pstate.headless, c.headless) << c.args[0];
    EXPECT_EQ(cconfig.headless, c.headless) << c.args[0];
    if (c.cart)
      EXPECT_STREQ(app.auto_load_fn, c.cart) << c.args[0];
    else
      EXPECT_EQ(app.auto_load_fn, nullptr) << c.args[0];
  }
}

TEST(ConsoleOptions, ParameterAndNumbers) {
  reset();
  run_args({"-p", "hello", "-x", "game.vx", "-gif_len", "30", "-gif_scale", "4", "-joystick", "2"});
  EXPECT_STREQ(pstate.next_param, "hello");
  EXPECT_EQ(app.gif_len, 30);
  EXPECT_EQ(app.gif_scale, 4);
  EXPECT_EQ(app.joystick_index, 2);
  EXPECT_EQ(app.run_flag, 1);
  std::string s = saved_config();
  // The newline in the search makes the number match whole, so 40 would not pass for 4.
  EXPECT_NE(s.find("gif_scale 4\n"), std::string::npos);
  EXPECT_NE(s.find("gif_len 30\n"), std::string::npos);
}

TEST(ConsoleOptions, LongParameterIsCut) {
  reset();
  run_args({"-p", std::string(2000, 'a')});
  // The text keeps 1024 characters, and the terminator comes on top of them.
  EXPECT_EQ(strlen(pstate.next_param), 1024u);
}

TEST(ConsoleOptions, OutOfRangeValuesAreClamped) {
  reset();
  // Each value lies outside its range: 100000 falls to 120, 0 rises to 1 and 99 falls to 7.
  run_args({"-gif_len", "100000", "-gif_scale", "0", "-joystick", "99"});
  EXPECT_EQ(app.gif_len, 120);
  EXPECT_EQ(app.gif_scale, 1);
  EXPECT_EQ(app.joystick_index, 7);
  // the screenshot scale is held to 1..32 only when a screenshot is saved
  reset();
  run_args({"-screenshot_scale", "20"});
  EXPECT_EQ(app.screenshot_scale, 20);
  vexa_load_config("screenshot_scale 32");
  EXPECT_EQ(app.screenshot_scale, 32);
  reset();
  // Thirteen numbers fill slots 0 to 12, and only the last is out of range. It must not spoil the
  // valid keys before it.
  vexa_load_config("button_keys 1 2 3 4 5 6 7 8 9 10 11 12 99999");
  EXPECT_EQ(app.button_keys[0], 1);
  EXPECT_EQ(app.button_keys[12], 0);  // no scancode: the slot keeps its built-in keys
}

// Everything up to the last slash or backslash is kept, so "/home/u/carts" becomes "/home/u/". A
// folder needs its closing slash to be kept whole, and text without a separator leaves an empty
// path.
TEST(ConsoleConfig, PathsAreCutAfterTheLastSlash) {
  struct Case {
    const char* line;
    const char* root;
  } cases[] = {
      {"root_path /home/u/carts/", "/home/u/carts/"},
      {"root_path /home/u/carts", "/home/u/"},
      {"root_path carts", ""},
      {"root_path c:\\games\\x", "c:\\games\\"},
  };
  for (auto& c : cases) {
    reset();
    vexa_load_config(c.line);
    EXPECT_STREQ(pstate.root_path, c.root) << c.line;
  }
  reset();
  vexa_load_config("cdata_path /tmp/d/");
  EXPECT_STREQ(pstate.cdata_path, "/tmp/d/");
}

TEST(ConsoleConfig, NumbersNeedTheirColumn) {
  reset();
  vexa_load_config("gif_len 12");
  EXPECT_EQ(app.gif_len, 12);
  // A key with an extra letter is not taken for gif_len, so the earlier 12 stays.
  vexa_load_config("gif_lenx 14");
  EXPECT_EQ(app.gif_len, 12);
  vexa_load_config("host_framerate_control 0");
  EXPECT_EQ(app.host_framerate_control, 0);
  vexa_load_config("version 0.1.11g");
  EXPECT_EQ(app.gif_len, 12);
}

TEST(ConsoleConfig, WrittenFileReadsBack) {
  reset();
  snprintf(pstate.root_path, sizeof pstate.root_path, "/r/carts/");
  app.gif_len = 20;
  app.content_filter = 2;
  for (int i = 0; i < 13; i++) app.button_keys[i] = i + 4;
  std::string s = saved_config();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(s.rfind("version 0.1.11g\n\n", 0), 0u);
  // Back to the defaults, so the values checked below can come only from the saved text.
  reset();
  size_t p = 0;
  // The loader is given one line at a time without its newline. A last line without a newline runs
  // to the end of the text, and blank lines are passed as empty strings.
  while (p < s.size()) {
    size_t e = s.find('\n', p);
    if (e == std::string::npos) e = s.size();
    vexa_load_config(s.substr(p, e - p).c_str());
    p = e + 1;
  }
  EXPECT_STREQ(pstate.root_path, "/r/carts/");
  EXPECT_EQ(app.gif_len, 20);
  EXPECT_EQ(app.content_filter, 2);
  // Slot 12 was set to 12 + 4, so the last of the thirteen keys survived the trip.
  EXPECT_EQ(app.button_keys[12], 16);
}

}  // namespace
