// The key-state machine: presses, repeat timing, blocking, the typed-key queue and the
// engine's own combinations, driven by sampled keyboard states and platform events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/config.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/sdl2.h"
#include "engine/video.h"
#include "engine/vorn.h"

namespace {

int32_t fake_now = 0;
int32_t fake_clock() { return fake_now; }

SDL_Event key_event(SDL_Scancode s, SDL_Keycode k) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = s;
  e.key.keysym.sym = k;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_TEXTINPUT;
  strcpy(e.text.text, text);
  return e;
}

SDL_Event window_event(Uint8 which) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = which;
  return e;
}

struct EngineKeys : ::testing::Test {
  uint8_t state[512] = {};
  uint32_t mods = 0;
  void SetUp() override {
    vorn_config_default();
    vorn_keys_init();
    vorn_keys.vornkey_buffer_pos = 0;
    fake_now = 100000;
    vorn_time_hook = fake_clock;
    // settle the repeat deadline and the window activation time far in the past
    pump(0);
    fake_now += 1000;
  }
  void TearDown() override { vorn_time_hook = nullptr; }
  // one pump at the current time advanced by dt, with the given events
  void pump(int32_t dt, std::initializer_list<SDL_Event> events = {}) {
    fake_now += dt;
    vorn_keys_sample(state, 512, mods, fake_now);
    for (const SDL_Event& e : events) vorn_handle_event(&e);
    vorn_keys_end_pump();
  }
  std::vector<int> queue() {
    return std::vector<int>(vorn_keys.vornkey_buffer,
                            vorn_keys.vornkey_buffer + vorn_keys.vornkey_buffer_pos);
  }
};

TEST_F(EngineKeys, TapBetweenSamplesReadsPressedForOneIteration) {
  pump(16, {key_event(SDL_SCANCODE_A, SDLK_a)});  // the platform state never showed it down
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_A), 3);
  pump(16);
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_A), 0);
}

TEST_F(EngineKeys, HeldKeyRepeatsAfter500ThenEvery80) {
  state[SDL_SCANCODE_A] = 1;
  std::vector<int> threes;  // times (ms after the press) at which A read 3
  int32_t start = fake_now + 16;
  for (int i = 0; i < 60; i++) {
    pump(16);
    int s = vorn_get_key_state(SDL_SCANCODE_A);
    ASSERT_TRUE(s == 1 || s == 3);
    if (s == 3) threes.push_back(fake_now - start);
  }
  // pressed at 0; the deadline is set by the first two samples that see the key down (the
  // second still finds vorn_keys.last_vornkey 0), so the first repeat is the first iteration at or
  // after 16 + 500 ms; then each iteration at or after the previous repeat + 80 ms
  EXPECT_EQ(threes, (std::vector<int>{0, 528, 608, 688, 768, 848, 928}));
  state[SDL_SCANCODE_A] = 0;
  pump(16);
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_A), 0);
}

TEST_F(EngineKeys, NewPressRestartsTheSharedDeadline) {
  state[SDL_SCANCODE_A] = 1;
  for (int i = 0; i < 25; i++) pump(16);  // A held 400 ms
  state[SDL_SCANCODE_B] = 1;
  pump(16);
  int32_t b_pressed = fake_now;
  int a_first = -1, b_first = -1;
  for (int i = 0; i < 40 && (a_first < 0 || b_first < 0); i++) {
    pump(16);
    if (a_first < 0 && vorn_get_key_state(SDL_SCANCODE_A) == 3) a_first = fake_now - b_pressed;
    if (b_first < 0 && vorn_get_key_state(SDL_SCANCODE_B) == 3) b_first = fake_now - b_pressed;
  }
  // A waits for B's deadline: both repeat first together, about 500 ms after B
  EXPECT_EQ(a_first, b_first);
  EXPECT_GE(a_first, 500);
  EXPECT_LT(a_first, 540);
}

TEST_F(EngineKeys, BlockedKeyReadsUpUntilReleased) {
  state[SDL_SCANCODE_X] = 1;
  pump(16);
  vorn_keys.block_vornkey[SDL_SCANCODE_X] = 1;
  for (int i = 0; i < 50; i++) {
    pump(16);
    EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_X), 0);  // also no repeats
  }
  state[SDL_SCANCODE_X] = 0;
  pump(16);
  EXPECT_EQ(vorn_keys.block_vornkey[SDL_SCANCODE_X], 0);
  state[SDL_SCANCODE_X] = 1;
  pump(16);
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_X), 3);
}

TEST_F(EngineKeys, QueueEntriesTable) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"escape", {key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {27}},
      {"return", {key_event(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {13}},
      {"keypad enter", {key_event(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {13}},
      {"backspace", {key_event(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {8}},
      {"tab", {key_event(SDL_SCANCODE_TAB, SDLK_TAB)}, {9}},
      {"arrow", {key_event(SDL_SCANCODE_LEFT, SDLK_LEFT)}, {-1}},
      {"letter + its text", {key_event(SDL_SCANCODE_A, SDLK_a), text_event("a")}, {'a'}},
      {"text of two bytes", {text_event("\xc3\xa9")}, {}},
      {"high byte is signed", {text_event("\xe9")}, {-23}},
  };
  for (const Case& c : cases) {
    SetUp();
    fake_now += 16;
    vorn_keys_sample(state, 512, mods, fake_now);
    for (const SDL_Event& e : c.events) vorn_handle_event(&e);
    vorn_keys_end_pump();
    EXPECT_EQ(queue(), c.expected) << c.what;
  }
}

TEST_F(EngineKeys, TabRightAfterFocusIsNotQueuedAsTab) {
  pump(16, {window_event(SDL_WINDOWEVENT_FOCUS_GAINED)});
  pump(5, {key_event(SDL_SCANCODE_TAB, SDLK_TAB)});
  EXPECT_EQ(queue(), std::vector<int>{-1});
  vorn_keys.vornkey_buffer_pos = 0;
  pump(16, {key_event(SDL_SCANCODE_TAB, SDLK_TAB)});
  EXPECT_EQ(queue(), std::vector<int>{9});
}

TEST_F(EngineKeys, CtrlDigitMarksTheDigitAndQueuesIt) {
  state[SDL_SCANCODE_LCTRL] = 1;
  pump(16, {key_event(SDL_SCANCODE_5, SDLK_5)});
  EXPECT_NE(vorn_keys.vornkey[34], 0);
  EXPECT_EQ(queue(), std::vector<int>{'5'});
  vorn_keys.vornkey_buffer_pos = 0;
  pump(16, {key_event(SDL_SCANCODE_0, SDLK_0)});
  EXPECT_NE(vorn_keys.vornkey[39], 0);
  EXPECT_EQ(queue(), std::vector<int>{'0'});
}

TEST_F(EngineKeys, CtrlOneTogglesCounterAndQueuesNothing) {
  state[SDL_SCANCODE_LCTRL] = 1;
  pump(16);
  vorn_keys.vornkey_buffer_pos = 0;  // the ctrl press itself queued -1
  cconfig.show_fps = 0;
  pump(16, {key_event(SDL_SCANCODE_1, SDLK_1)});
  EXPECT_EQ(cconfig.show_fps, 1);
  EXPECT_TRUE(queue().empty());
}

TEST_F(EngineKeys, ModifiersComeFromThePlatformModState) {
  mods = KMOD_RALT;
  pump(16);
  EXPECT_NE(vorn_keys.vornkey[230], 0);
  EXPECT_EQ(vorn_get_key_state(VORN_KEY_ALT), 3);
  mods = KMOD_LGUI;
  pump(16);
  EXPECT_EQ(vorn_get_key_state(VORN_KEY_GUI), 3);
  EXPECT_EQ(vorn_get_key_state(VORN_KEY_CTRL), 3);  // GUI keys count as ctrl when no ctrl is down
  EXPECT_EQ(vorn_get_key_state(VORN_KEY_SHIFT), 0);
  EXPECT_EQ(vorn_get_key_state(600), 0);
  EXPECT_EQ(vorn_get_key_state(-7), 0);
}

TEST_F(EngineKeys, AltGrIsNotCtrl) {
  mods = KMOD_RALT | KMOD_LCTRL;  // what AltGr reports on some layouts
  pump(16);
  vorn_keys.vornkey_buffer_pos = 0;
  pump(16, {key_event(SDL_SCANCODE_Q, SDLK_q), text_event("@")});
  EXPECT_EQ(vorn_keys.vornkey[224], 0);
  EXPECT_EQ(queue(), std::vector<int>{'@'});  // and no ctrl+Q quit happened
}

TEST_F(EngineKeys, AltEnterTogglesFullScreenOncePerPress) {
  int mode = vorn_screen_mode;
  state[SDL_SCANCODE_LALT] = 1;
  pump(16);
  vorn_keys.vornkey_buffer_pos = 0;
  state[SDL_SCANCODE_RETURN] = 1;
  pump(16, {key_event(SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_NE(vorn_screen_mode, mode);
  EXPECT_TRUE(queue().empty());
  // the platform's own key repeat while Enter stays down does not toggle again
  pump(16, {key_event(SDL_SCANCODE_RETURN, SDLK_RETURN)});
  pump(16, {key_event(SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_NE(vorn_screen_mode, mode);
  state[SDL_SCANCODE_RETURN] = 0;
  pump(16);
  state[SDL_SCANCODE_RETURN] = 1;
  pump(16, {key_event(SDL_SCANCODE_RETURN, SDLK_RETURN)});
  EXPECT_EQ(vorn_screen_mode, mode);
}

TEST_F(EngineKeys, EmulatedTextInputUsesUsLayout) {
  cconfig.emulate_textinput = 1;
  state[SDL_SCANCODE_LSHIFT] = 1;
  pump(16, {key_event(SDL_SCANCODE_A, SDLK_a), key_event(SDL_SCANCODE_2, SDLK_2), text_event("A"),
            key_event(SDL_SCANCODE_SLASH, SDLK_SLASH), key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)});
  // the character keys come after the ones queued during the pump; typed text is ignored
  EXPECT_EQ(queue(), (std::vector<int>{27, 'a', '@', '?'}));
}

TEST_F(EngineKeys, QueueHoldsAtMost32) {
  std::vector<SDL_Event> many(40, text_event("z"));
  fake_now += 16;
  vorn_keys_sample(state, 512, mods, fake_now);
  for (const SDL_Event& e : many) vorn_handle_event(&e);
  vorn_keys_end_pump();
  EXPECT_EQ(vorn_keys.vornkey_buffer_pos, 32);
  EXPECT_EQ(vorn_keypressed(), 1);
}

TEST_F(EngineKeys, AnyKeyDownSkipsCapsLock) {
  state[57] = 1;
  pump(16);
  EXPECT_EQ(vorn_get_any_key_down(), 0);
  state[SDL_SCANCODE_Z] = 1;
  pump(16);
  EXPECT_EQ(vorn_get_any_key_down(), SDL_SCANCODE_Z);
}

TEST_F(EngineKeys, WindowCloseSetsQuitAndLogs) {
  vorn_state.log = tmpfile();
  vorn_quit = 0;
  pump(16, {window_event(SDL_WINDOWEVENT_CLOSE)});
  EXPECT_EQ(vorn_quit, 1);
  rewind(vorn_state.log);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, vorn_state.log), nullptr);
  EXPECT_STREQ(line, "window closed (14)\n");
  fclose(vorn_state.log);
  vorn_state.log = nullptr;
  vorn_quit = 0;
}

TEST_F(EngineKeys, WheelMotionIsSummed) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = 1;
  e.wheel.y = -2;
  vorn_state.wheel_x = vorn_state.wheel_y = 0;
  pump(16, {e, e});
  EXPECT_EQ(vorn_state.wheel_x, 2);
  EXPECT_EQ(vorn_state.wheel_y, -4);
  EXPECT_EQ(vorn_state.wheel_y_copy, -4);
}

TEST_F(EngineKeys, CtrlQEndsTheProgramAtOnce) {
  auto quit = [&] {
    state[SDL_SCANCODE_LCTRL] = 1;
    pump(16, {key_event(SDL_SCANCODE_Q, SDLK_q)});
    fprintf(stderr, "still running\n");
    exit(3);
  };
  EXPECT_EXIT(quit(), testing::ExitedWithCode(0), "");
}

// The real pump: events pushed through SDL under the dummy video driver, the keyboard state
// given through the seam (pushed events do not change SDL's keyboard state).
const uint8_t* hooked_state = nullptr;
const uint8_t* keyboard_hook(int* count, uint32_t* mods) {
  *count = 512;
  *mods = 0;
  return hooked_state;
}

TEST(EngineKeysPump, PushedEventsReachTheQueue) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  vorn_config_default();
  cconfig.foreground_sleep_ms = cconfig.background_sleep_ms = 0;
  vorn_keys_init();
  vorn_keys.vornkey_buffer_pos = 0;
  static uint8_t st[512] = {};
  hooked_state = st;
  vorn_keyboard_state_hook = keyboard_hook;
  SDL_Event e = key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  vorn_handle_system_messages();
  EXPECT_EQ(vorn_keys.vornkey_buffer_pos, 1);
  EXPECT_EQ(vorn_readkey(), 27);
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_ESCAPE), 3);
  vorn_handle_system_messages();
  EXPECT_EQ(vorn_get_key_state(SDL_SCANCODE_ESCAPE), 0);
  vorn_keyboard_state_hook = nullptr;
  SDL_Quit();
}

// Key names come from the platform at start-up, in capitals, for scancodes 0..310; a
// scancode the platform does not name has an empty name.
TEST(EngineKeyNames, Table) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  memset(vorn_key_name, 0, sizeof vorn_key_name);
  ASSERT_EQ(vorn_system_init(), 0);
  const struct {
    int scancode;
    const char* name;
  } cases[] = {
      {4, "A"},
      {29, "Z"},
      {30, "1"},
      {39, "0"},
      {40, "RETURN"},
      {41, "ESCAPE"},
      {44, "SPACE"},
      {57, "CAPSLOCK"},
      {58, "F1"},
      {80, "LEFT"},
      {224, "LEFT CTRL"},
      {226, "LEFT ALT"},
      {229, "RIGHT SHIFT"},
      {221, "KEYPAD HEXADECIMAL"},  // 18 characters: kept
      {0, ""},
      {100, ""},
      {310, ""},
  };
  for (const auto& c : cases) {
    ASSERT_NE(vorn_key_name[c.scancode], nullptr) << c.scancode;
    EXPECT_STREQ(vorn_key_name[c.scancode], c.name) << c.scancode;
  }
  for (int i = 0; i < 311; i++) {
    EXPECT_EQ(vorn_key_name[i], vorn_key_name_dat[i]) << i;
    for (const char* p = vorn_key_name_dat[i]; *p; p++) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << i;
  }
  SDL_Quit();
}

}  // namespace
