// The splash picture stays until a key (caps lock aside) or one of player 0's buttons 0 to 6
// is down at a stepped frame; then the boot sequence starts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/config.h"
#include "engine/ctext.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/sdl2.h"
#include "engine/vorn.h"
#include "tests/support/console_records.h"
#include "tests/support/state_reset.h"
#include "tests/support/temp_dir.h"

namespace {

int32_t fake_now = 0;
int32_t fake_time() { return fake_now; }

// A console showing a splash picture, with a virtual controller attached.
struct Splash {
  SDL_Joystick* pad = nullptr;
  int device = -1;
  Splash() {
    vorn_config_default();
    snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", make_temp_dir("vexa_splash").c_str());
    reset_console_state();
    vorn_keys_reset();
    set_console_defaults();
    console_records_create();
    app.splash = vorn_create_bitmap(64, 32, 8);
    pstate.console_mode = VEXA_MODE_SPLASH;
    fake_now = 1000;
    vorn_time_hook = fake_time;
    EXPECT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    pad = SDL_JoystickOpen(device);
    vorn_joystick_init();
    SDL_JoystickUpdate();
    frames(2);  // every pad input seen at rest
  }
  ~Splash() {
    vorn_joystick_exit();
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(device);
    SDL_Quit();
    vorn_time_hook = nullptr;
    vexa_runner_reset();
    console_records_destroy();
    vorn_destroy_bitmap(app.splash);
    reset_pstate();
    vorn_keys_reset();
  }
  // n updates, each late enough to step one console frame
  static void frames(int n) {
    for (int i = 0; i < n; i++) {
      fake_now += 34;
      vorn_main_update();
    }
  }
};

TEST(ConsoleSplash, StaysUntilAKeyOrAButtonThenBoots) {
  const struct {
    const char* what;
    int key;         // a scancode held, or 0
    int pad_button;  // a controller button held, or -1
    bool boots;
  } cases[] = {
      {"nothing", 0, -1, false},
      {"caps lock", 57, -1, false},
      {"the Z key", 29, -1, true},
      {"the Escape key", 41, -1, true},
      {"pad A (button 4)", 0, SDL_CONTROLLER_BUTTON_A, true},
      {"pad start (button 6)", 0, SDL_CONTROLLER_BUTTON_START, true},
      {"pad left stick press (no player button)", 0, SDL_CONTROLLER_BUTTON_LEFTSTICK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Splash s;
    Splash::frames(150);  // longer than a whole boot sequence
    ASSERT_EQ(pstate.console_mode, VEXA_MODE_SPLASH);
    if (c.key) vorn_keys.vornkey[c.key] = 1;
    if (c.pad_button >= 0) {
      SDL_JoystickSetVirtualButton(s.pad, c.pad_button, 1);
      SDL_JoystickUpdate();
    }
    int before = pstate.frame_counter;
    Splash::frames(1);
    if (c.boots) {
      EXPECT_EQ(pstate.console_mode, VEXA_MODE_BOOT);
      EXPECT_EQ(pstate.frame_counter, -14) << "the boot sequence starts at -15 in that frame";
    } else {
      EXPECT_EQ(pstate.console_mode, VEXA_MODE_SPLASH);
      EXPECT_EQ(pstate.frame_counter, before + 1);
    }
  }
}

}  // namespace
