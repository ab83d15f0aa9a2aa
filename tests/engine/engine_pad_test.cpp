// Game controllers with virtual devices under the dummy drivers: readings that count only
// after an input was seen at rest, the eight-device limit, and the user's mapping file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/sdl2.h"
#include "engine/sdl2_pad.h"
#include "tests/support/read_file.h"

namespace {

// A fresh HOME, SDL's joystick layer, and virtual controllers attached before start-up.
struct Pads {
  std::string home;
  std::vector<int> devices;
  Pads() {
    char tmpl[] = "/tmp/vexa_pad_XXXXXX";
    home = mkdtemp(tmpl);
    setenv("HOME", home.c_str(), 1);
    cconfig.home_path[0] = 0;
    EXPECT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  ~Pads() {
    vorn_joystick_exit();
    for (int d : devices) SDL_JoystickDetachVirtual(d);
    SDL_Quit();
    std::string cmd = "rm -rf '" + home + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << home;
  }
  SDL_Joystick* attach() {
    int d = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_GE(d, 0) << SDL_GetError();
    devices.push_back(d);
    return SDL_JoystickOpen(d);  // kept open so the test can drive it
  }
  static void sync() { SDL_JoystickUpdate(); }
};

// The platform field of a mapping row ("" when the row names none).
std::string row_platform(const std::string& row) {
  size_t at = row.find(",platform:");
  if (at == std::string::npos) return "";
  at += 10;
  return row.substr(at, row.find(',', at) - at);
}

std::string mapping_for(const std::string& guid) {
  char* m = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
  std::string s = m ? m : "";
  SDL_free(m);
  return s;
}

TEST(Pad, NoDevicesAnswerZeros) {
  Pads p;
  vorn_joystick_init();
  int x = 1, y = 1;
  uint32_t b = 1;
  EXPECT_EQ(vorn_get_joystick(0, &x, &y, &b), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(vorn_get_joystick(-1, nullptr, nullptr, nullptr), 0);
}

TEST(Pad, ButtonHeldAtStartCountsOnlyAfterRelease) {
  Pads p;
  SDL_Joystick* j = p.attach();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  Pads::sync();
  vorn_joystick_init();
  uint32_t b = 0;
  Pads::sync();
  ASSERT_EQ(vorn_get_joystick(0, nullptr, nullptr, &b), 1);
  EXPECT_EQ(b & 1u, 0u);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  Pads::sync();
  vorn_get_joystick(0, nullptr, nullptr, &b);
  EXPECT_EQ(b, 0u);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  Pads::sync();
  vorn_get_joystick(0, nullptr, nullptr, &b);
  EXPECT_EQ(b, (1u << 0) | (1u << 14));
  SDL_JoystickClose(j);
}

TEST(Pad, StickRestingOffCentreAnswersZeroUntilItCentres) {
  Pads p;
  SDL_Joystick* j = p.attach();
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  Pads::sync();
  vorn_joystick_init();
  Pads::sync();
  int x = 7, y = 7;
  vorn_get_joystick(0, &x, &y, nullptr);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 100);
  Pads::sync();
  vorn_get_joystick(0, &x, &y, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 0);  // y never rested yet
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
  Pads::sync();
  vorn_get_joystick(0, &x, &y, nullptr);
  EXPECT_EQ(x, 20000);
  SDL_JoystickClose(j);
}

TEST(Pad, NinthControllerIsIgnored) {
  Pads p;
  std::vector<SDL_Joystick*> js;
  for (int i = 0; i < 9; i++) js.push_back(p.attach());
  vorn_joystick_init();
  Pads::sync();
  EXPECT_EQ(vorn_get_joystick(7, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(vorn_get_joystick(8, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vorn_count_joysticks(), 9);
  for (SDL_Joystick* j : js) SDL_JoystickClose(j);
}

TEST(Pad, MissingMappingFileIsCreatedWithTheCommentLine) {
  Pads p;
  vorn_joystick_init();
  char path[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("sdl_controllers.txt", path);
  EXPECT_EQ(read_file(path), "// add SDL2 game controller mappings to this file\n");
}

TEST(Pad, MappingFileSkipsCommentsAndEmptyLines) {
  Pads p;
  char path[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("sdl_controllers.txt", path);
  {
    std::ofstream f(path);
    f << "// my pads\n\n   \n"
      << "  03000000aa00000000bb000000000000,Test Pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:Linux,  \n"
      << "not a mapping\n";
  }
  EXPECT_EQ(add_sdl_controllers(), 1);
  EXPECT_EQ(vorn_add_controller_mapping_line("   "), -2);
  EXPECT_EQ(vorn_add_controller_mapping_line("/ comment"), -2);
  EXPECT_EQ(
      vorn_add_controller_mapping_line("03000000aa00000000bb000000000000,Test Pad,a:b1,b:b0,platform:Linux,"),
      0);  // the device had a mapping: updated
}

// Rows of other platforms in the user's file are skipped, wherever they stand, as SDL's own
// file reader skips them; rows without a platform apply everywhere.
TEST(Pad, MappingFileSkipsRowsOfOtherPlatforms) {
  ASSERT_STREQ(SDL_GetPlatform(), "Linux");
  Pads p;
  char path[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("sdl_controllers.txt", path);
  {
    std::ofstream f(path);
    f << "03000000aa00000000cc000000000000,Here Pad,a:b0,b:b1,platform:Linux,\n"
      << "03000000aa00000000cc000000000000,Mac Pad,a:b5,b:b6,platform:Mac OS X,\n"
      << "03000000aa00000000dd000000000000,Win Pad,a:b2,platform:Windows,\n"
      << "03000000aa00000000ee000000000000,Any Pad,a:b3,\n";
  }
  EXPECT_EQ(add_sdl_controllers(), 2);
  std::string m = mapping_for("03000000aa00000000cc000000000000");
  EXPECT_EQ(m.rfind("03000000aa00000000cc000000000000,Here Pad,a:b0,b:b1,", 0), 0u) << m;
  EXPECT_EQ(mapping_for("03000000aa00000000dd000000000000"), "");
  m = mapping_for("03000000aa00000000ee000000000000");
  EXPECT_EQ(m.rfind("03000000aa00000000ee000000000000,Any Pad,a:b3,", 0), 0u) << m;
}

TEST(Pad, BuiltInTableHoldsTheRowsOfEachPlatform) {
  std::map<std::string, int> per_platform;
  for (int i = 0; controller_db_mapping[i]; i++) {
    std::string r = controller_db_mapping[i];
    ASSERT_GT(r.size(), 33u);
    EXPECT_EQ(r[32], ',');
    for (int k = 0; k < 32; k++) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(r[k]))) << r;
    size_t at = r.find(",platform:");
    per_platform[at == std::string::npos ? "" : r.substr(at + 10, r.size() - at - 11)]++;
  }
  EXPECT_EQ(per_platform["Linux"], 92);
  EXPECT_EQ(per_platform["Windows"], 46);
  EXPECT_EQ(per_platform["Mac OS X"], 32);
  EXPECT_EQ(per_platform[""], 1);
  EXPECT_EQ(per_platform.size(), 4u);
}

// A pad whose GUID has rows for several platforms gets this platform's row: the Linux row of
// this pad puts the d-pad on the hat and Start on button 7, its Mac OS X row (later in the
// table) on buttons 11 to 14 and 8.
TEST(Pad, PadWithRowsForSeveralPlatformsGetsThisPlatformsRow) {
  ASSERT_STREQ(SDL_GetPlatform(), "Linux");
  Pads p;
  vorn_joystick_init();
  std::string m = mapping_for("030000005e040000ea02000000000000");
  EXPECT_EQ(m.rfind("030000005e040000ea02000000000000,Xbox One Wireless Controller,", 0), 0u) << m;
  for (const char* want : {",dpup:h0.1,", ",dpdown:h0.4,", ",start:b7,", ",guide:b8,"})
    EXPECT_NE(m.find(want), std::string::npos) << want << " in " << m;
  EXPECT_EQ(row_platform(m), "Linux") << m;
}

// Every GUID of the table answers, after start-up, the table's row for this platform (or the
// row without a platform); a GUID listed only for other platforms never answers their rows.
// SDL looks a device's mapping up by exactly this GUID when the device is opened. (A virtual
// device cannot stand in: SDL gives it a GUID on a virtual bus that no listed row carries.)
TEST(Pad, EveryGuidOfTheTableAnswersThisPlatformsRow) {
  Pads p;
  vorn_joystick_init();
  const std::string here = SDL_GetPlatform();
  std::map<std::string, std::string> own;                 // GUID -> its row for this platform
  std::map<std::string, std::vector<std::string>> other;  // GUID -> rows of other platforms
  for (int i = 0; controller_db_mapping[i]; i++) {
    std::string r = controller_db_mapping[i];
    std::string platform = row_platform(r);
    if (platform.empty() || platform == here)
      own[r.substr(0, 32)] = r;
    else
      other[r.substr(0, 32)].push_back(r);
  }
  ASSERT_FALSE(own.empty());
  for (const auto& [guid, row] : own) {
    std::string m = mapping_for(guid);
    // SDL answers the row, with this platform's field added when the row had none
    std::string want = row_platform(row).empty() ? row + "platform:" + here : row;
    EXPECT_EQ(m, want);
  }
  for (const auto& [guid, rows] : other) {
    if (own.count(guid)) continue;
    std::string m = mapping_for(guid);
    for (const std::string& r : rows) EXPECT_NE(m, r);
    if (!m.empty()) { EXPECT_EQ(row_platform(m), here) << m; }
  }
}

}  // namespace
