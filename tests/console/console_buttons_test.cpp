// Player buttons: keyboard and controller sampling, the shared repeat timer, blocking,
// custom keys and the key-configuration setting's range.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "console/button.h"
#include "console/keyconfig.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/sdl2.h"
#include "tests/support/state_reset.h"

namespace {

struct Buttons {
  Buttons() {
    reset_console_state();
    vorn_keys_reset();
    clear_buttons();
    pstate.fps_now = 30;
    for (auto& m : pstate.forced_button_mask) m = -1;
  }
  ~Buttons() {
    vorn_keys_reset();
    clear_buttons();
  }
  // One console frame without the main-loop wrapper: step, then sample.
  void frame() {
    update_buttons();
    read_buttons();
  }
  // btnp as the cart sees it after the next frame's step.
  bool step_pressed(int b, int p = 0) {
    update_buttons();
    bool r = button_pressed(b, p);
    read_buttons();
    return r;
  }
};

TEST(Buttons, HeldKeyRepeatsAfterTheDelayThenEveryFourFrames) {
  struct Case {
    int fps;
    std::vector<int> frames;
  } cases[] = {{30, {1, 16, 20, 24, 28}}, {60, {1, 31, 39, 47}}, {15, {1, 8, 10, 12}}};
  for (const Case& c : cases) {
    Buttons t;
    pstate.fps_now = c.fps;
    read_buttons();
    vorn_keys.vornkey[29] = 1;  // Z
    read_buttons();
    std::vector<int> got;
    for (int f = 1; f <= c.frames.back(); f++)
      if (t.step_pressed(4)) got.push_back(f);
    EXPECT_EQ(got, c.frames) << c.fps << " fps";
  }
}

TEST(Buttons, NewPressRestartsTheDelayForHeldButtons) {
  Buttons t;
  vorn_keys.vornkey[29] = 1;
  read_buttons();
  for (int f = 1; f <= 10; f++) t.step_pressed(4);
  vorn_keys.vornkey[27] = 1;  // X
  read_buttons();             // X is new: the timer restarts
  std::vector<int> z;
  for (int f = 11; f <= 30; f++)
    if (t.step_pressed(4)) z.push_back(f);
  EXPECT_EQ(z, (std::vector<int>{26, 30}));
}

TEST(Buttons, BlockingKeepsHeldButtonsUpUntilReleased) {
  Buttons t;
  vorn_keys.vornkey[29] = 1;
  read_buttons();
  block_buttons();
  read_buttons();
  EXPECT_FALSE(vexa_btn(4, 0));
  vorn_keys.vornkey[27] = 1;  // X was not held at the block: works at once
  t.frame();
  EXPECT_TRUE(vexa_btn(5, 0));
  EXPECT_FALSE(vexa_btn(4, 0));
  vorn_keys.vornkey[29] = 0;
  t.frame();
  vorn_keys.vornkey[29] = 1;
  t.frame();
  EXPECT_TRUE(vexa_btn(4, 0));
}

TEST(Buttons, KeyboardTable) {
  struct Case {
    int key, button, player;
  } cases[] = {
      {80, 0, 0},  {92, 0, 0}, {79, 1, 0}, {82, 2, 0}, {81, 3, 0}, {93, 3, 0}, {29, 4, 0},
      {6, 4, 0},   {17, 4, 0}, {73, 4, 0}, {27, 5, 0}, {25, 5, 0}, {16, 5, 0}, {37, 5, 0},
      {76, 5, 0},  {19, 6, 0}, {40, 6, 0}, {22, 0, 1}, {9, 1, 1},  {8, 2, 1},  {7, 3, 1},
      {225, 4, 1}, {43, 4, 1}, {26, 4, 1}, {4, 5, 1},  {20, 5, 1},
  };
  for (const Case& c : cases) {
    Buttons t;
    vorn_keys.vornkey[c.key] = 1;
    read_buttons();
    int on = 0;
    for (int k = 0; k < VEXA_BUTTON_SLOTS; k++) on += player_buttons.down[k];
    EXPECT_EQ(on, 1) << "key " << c.key;
    EXPECT_TRUE(vexa_btn(c.button, c.player)) << "key " << c.key;
  }
}

TEST(Buttons, CtrlMAndEscapeRules) {
  Buttons t;
  vorn_keys.vornkey[16] = 1;
  vorn_keys.vornkey[224] = 1;  // left ctrl
  read_buttons();
  EXPECT_FALSE(vexa_btn(5, 0));
  vorn_keys.vornkey[224] = 0;
  vorn_keys.vornkey[16] = 0;
  vorn_keys.vornkey[41] = 1;  // Escape: pause only while a cart runs with the menu closed
  read_buttons();
  EXPECT_FALSE(vexa_btn(6, 0));
  pstate.console_mode = VEXA_MODE_RUNNING;
  pstate.running_cart = 1;
  read_buttons();
  EXPECT_TRUE(vexa_btn(6, 0));
  app.pause_menu_open = 1;
  read_buttons();
  EXPECT_FALSE(vexa_btn(6, 0));
}

TEST(Buttons, CustomKeyReplacesTheBuiltInKeysOfItsSlot) {
  Buttons t;
  app.button_keys[4] = 44;  // space for player 0's O
  vorn_keys.vornkey[29] = 1;
  read_buttons();
  EXPECT_FALSE(vexa_btn(4, 0));
  vorn_keys.vornkey[44] = 1;
  read_buttons();
  EXPECT_TRUE(vexa_btn(4, 0));
  EXPECT_TRUE(is_key_bound(44));
  EXPECT_FALSE(is_key_bound(29));
}

TEST(Buttons, ButtonKeysOutsideTheScancodeRangeAreIgnored) {
  Buttons t;
  set_console_defaults();
  vexa_load_config("button_keys 600 -3 512 0 44 511 0 0 0 0 0 0 100000");
  process_arguments(0, nullptr);
  EXPECT_EQ(app.button_keys[0], 0);
  EXPECT_EQ(app.button_keys[1], 0);
  EXPECT_EQ(app.button_keys[2], 0);
  EXPECT_EQ(app.button_keys[4], 44);
  EXPECT_EQ(app.button_keys[5], 511);
  EXPECT_EQ(app.button_keys[12], 0);
  // Even set directly, an out-of-range key reads as none: the built-in keys stay.
  app.button_keys[0] = 70000;
  EXPECT_EQ(button_key(0), 0);
  vorn_keys.vornkey[80] = 1;
  read_buttons();
  EXPECT_TRUE(vexa_btn(0, 0));
}

TEST(Buttons, BitsAndIndices) {
  Buttons t;
  vorn_keys.vornkey[80] = 1;  // player 0 left
  vorn_keys.vornkey[4] = 1;   // player 1 X
  read_buttons();
  EXPECT_EQ(vexa_btn_bits(), 1 + (1 << 13));
  EXPECT_FALSE(vexa_btn(4, 8));
  EXPECT_EQ(button_pressed(8, 0), 0);
  EXPECT_EQ(button_pressed(0, -1), 0);
}

TEST(Buttons, ForcedMaskAddsButtons) {
  Buttons t;
  pstate.forced_button_mask[2] = 1 << 3;
  read_buttons();
  EXPECT_TRUE(vexa_btn(3, 2));
  EXPECT_FALSE(vexa_btn(2, 2));
}

TEST(KeyConfig, AssignsKeysInCodeOrderAndDeleteRestoresTheBuiltInKeys) {
  Buttons t;
  app.button_keys[0] = 50;
  app.button_keys[1] = 51;
  keyconfig_init();
  vorn_keys.vornkey[10] = 1;
  keyconfig_update();  // not ready: a key is down
  EXPECT_EQ(keyconfig_screen.slot, 0);
  vorn_keys.vornkey[10] = 0;
  keyconfig_update();         // all keys up: ready
  vorn_keys.vornkey[76] = 1;  // Delete: slot 0 back to the built-in keys
  vorn_keys.vornkey[44] = 1;  // space: lower code, so it takes slot 0 and Delete slot 1
  keyconfig_update();
  EXPECT_EQ(app.button_keys[0], 44);
  EXPECT_EQ(app.button_keys[1], 0);
  EXPECT_EQ(keyconfig_screen.slot, 2);
  keyconfig_update();  // keys still held: waits until all are up
  EXPECT_EQ(keyconfig_screen.slot, 2);
  // Escape before the end restores the keys of the opening
  pstate.console_overlay = VEXA_OVERLAY_KEYCONFIG;
  keyconfig_keypress(27);
  EXPECT_EQ(app.button_keys[0], 50);
  EXPECT_EQ(app.button_keys[1], 51);
  EXPECT_EQ(pstate.console_overlay, VEXA_OVERLAY_NONE);
}

TEST(KeyConfig, StopsAfterThirteenSlots) {
  Buttons t;
  keyconfig_init();
  keyconfig_update();
  for (int k = 4; k < 4 + 15; k++) vorn_keys.vornkey[k] = 1;  // 15 keys down together
  keyconfig_update();
  EXPECT_EQ(keyconfig_screen.slot, 13);
  EXPECT_EQ(app.button_keys[0], 4);
  EXPECT_EQ(app.button_keys[12], 16);
  keyconfig_keypress('a');  // any key once done closes it
  EXPECT_EQ(pstate.cursor_y, 120);
}

TEST(KeyConfig, ScreenLayout) {
  Buttons t;
  pstate.console_screen = vorn_create_bitmap(128, 128, 8);
  keyconfig_init();
  keyconfig_screen.slot = 2;
  keyconfig_draw();
  vorn_bitmap* s = pstate.console_screen;
  EXPECT_EQ(s->rows[0][0], 7);   // top band
  EXPECT_EQ(s->rows[20][2], 1);  // background
  EXPECT_EQ(s->rows[125][64], 1);
  EXPECT_EQ(s->rows[42][5], 6);            // list area
  EXPECT_EQ(s->rows[44 + 12 - 1][8], 14);  // band of the slot asked for
  EXPECT_EQ(s->rows[44 - 1][8], 6);
  vorn_destroy_bitmap(s);
  pstate.console_screen = nullptr;
}

// A virtual controller drives players from the joystick index on.
struct Controller : Buttons {
  SDL_Joystick* j = nullptr;
  int device = -1;
  Controller() {
    EXPECT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    j = SDL_JoystickOpen(device);
    vorn_joystick_init();
    SDL_JoystickUpdate();
    read_buttons();  // every input seen at rest
  }
  ~Controller() {
    vorn_joystick_exit();
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(device);
    SDL_Quit();
  }
  void set(int button, int v) {
    SDL_JoystickSetVirtualButton(j, button, static_cast<Uint8>(v));
    SDL_JoystickUpdate();
  }
  void stick(int x, int y) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(x));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(y));
    SDL_JoystickUpdate();
  }
};

TEST(ButtonsController, FaceButtonsDpadAndStick) {
  Controller c;
  struct Case {
    int sdl_button, button;
  } cases[] = {{SDL_CONTROLLER_BUTTON_A, 4},          {SDL_CONTROLLER_BUTTON_Y, 4},
               {SDL_CONTROLLER_BUTTON_B, 5},          {SDL_CONTROLLER_BUTTON_X, 5},
               {SDL_CONTROLLER_BUTTON_START, 6},      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0},
               {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1}, {SDL_CONTROLLER_BUTTON_DPAD_UP, 2},
               {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 3}};
  for (const Case& k : cases) {
    c.set(k.sdl_button, 1);
    read_buttons();
    EXPECT_TRUE(vexa_btn(k.button, 0)) << k.sdl_button;
    EXPECT_EQ(vexa_btn_bits(), 1 << k.button) << k.sdl_button;
    c.set(k.sdl_button, 0);
  }
  c.stick(16000, 0);  // inside the radius: only the d-pad counts
  EXPECT_EQ(player_button(1, 0), 0);
  c.stick(32767, 0);
  EXPECT_EQ(player_button(1, 0), 255);
  EXPECT_EQ(player_button(0, 0), 0);
  c.stick(0, -32768);
  EXPECT_EQ(player_button(2, 0), 255);
  c.stick(-20000, 0);
  EXPECT_EQ(player_button(0, 0), 156);
  read_buttons();
  EXPECT_TRUE(vexa_btn(0, 0));
}

TEST(ButtonsController, JoystickIndexShiftsPlayers) {
  Controller c;
  app.joystick_index = 1;
  c.set(SDL_CONTROLLER_BUTTON_A, 1);
  read_buttons();
  EXPECT_FALSE(vexa_btn(4, 0));
  EXPECT_TRUE(vexa_btn(4, 1));
  update_buttons();
  EXPECT_TRUE(button_pressed_nok(4, 1));
}

}  // namespace
