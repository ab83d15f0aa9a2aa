// Player buttons: sampling, stepping with the shared repeat timer, blocking.
#include "console/button.h"

#include <algorithm>
#include <cstring>

#include "console/vexa.h"
#include "engine/keys0.h"
#include "engine/math.h"
#include "engine/sdl2.h"
#include "engine/vorn.h"

// Samples all players' buttons and turns them into presses with repeat. read_buttons fills down
// from keys, controllers and forced bits, then update_buttons derives pressed from down and
// previous. The read must come first in a frame, because it restarts the shared timer by comparing
// with previous, which the update overwrites. block_buttons silences everything until a later read
// finds each button released.
player_button_state player_buttons;

int button_repeat_delay() { return 15; }
int button_repeat_period() { return 4; }

int button_key(int slot) {
  if (slot < 0 || slot > 12) return 0;
  int k = app.button_keys[slot];
  return (k >= 1 && k < VORN_NUM_KEYS) ? k : 0;
}

namespace {

int frame_rate() { return pstate.fps_now > 0 ? pstate.fps_now : 30; }

bool menu_or_engine_paused() { return app.pause_menu_open || vorn_atomic_load(vorn_state.engine_paused); }

// Repeats fire when the timer reads 1, hence the extra 1: at 30 frames per second it starts at 16
// and the first repeat comes 15 updates after the press. At 60 it starts at 31.
int first_delay() { return menu_or_engine_paused() ? 16 : frame_rate() * 15 / 30 + 1; }
int repeat_period() { return menu_or_engine_paused() ? 4 : frame_rate() * 4 / 30; }

bool held(int code) { return vorn_get_key_state(code) != 0; }

// Built-in keys of player 0 and 1's buttons 0..5 (0 ends a list).
const int builtin_keys[2][6][7] = {
    {{80, 92}, {79, 94}, {82, 96}, {81, 93}, {29, 6, 17, 86, 89, 73}, {27, 25, 37, 90, 76}},
    {{22}, {9}, {8}, {7}, {225, 43, 26}, {4, 20}},
};

}  // namespace

int player_key(int button, int player) {
  if (button < 0 || button > 7 || player < 0 || player > 1) return 0;
  if (button == 7) return 0;
  if (button == 6) {
    if (player != 0) return 0;
    // A custom key replaces the built-in ones entirely, here and for the other buttons below.
    if (int k = button_key(12)) return held(k);
    if (held(19) || held(40)) return 1;
    return held(41) && pstate.console_mode == VEXA_MODE_RUNNING && pstate.running_cart &&
           !app.pause_menu_open;
  }
  if (int k = button_key(player * 6 + button)) return held(k);
  for (int code : builtin_keys[player][button]) {
    if (code == 0) break;
    if (held(code)) return 1;
  }
  // M is X for player 0 only while ctrl is not held (ctrl+M is a console key).
  if (player == 0 && button == 5 && held(16) && !vorn_get_key_state(VORN_KEY_CTRL)) return 1;
  return 0;
}

int player_button(int button, int player) {
  if (button < 0 || button > 7 || player < 0 || player > 7) return 0;
  // Players below joystick_index have no controller; with an index of 1, player 1 reads controller
  // 0.
  int n = player - app.joystick_index;
  if (n < 0) return 0;
  int x = 0, y = 0;
  uint32_t mask = 0;
  vorn_get_joystick(n, &x, &y, &mask);
  // Halving one factor keeps the sum within 32 bits: full travel of 32768 on both axes gives 2^30.
  // The limit below is 2^27, which one axis alone passes beyond 16384.
  int32_t s = (y / 2) * y + (x / 2) * x;
  bool stick = s > 134217728;
  auto clamp255 = [](int v) { return std::clamp(v, 0, 255); };
  auto bit = [mask](int b) { return ((mask >> b) & 1) ? 255 : 0; };
  switch (button) {
    // Once the stick is past the limit it replaces the pad's direction bits. The clamp leaves the
    // opposite direction at 0, and full travel of 32767 gives 255.
    case 0: return stick ? clamp255(-x / 128) : bit(13);
    case 1: return stick ? clamp255(x / 128) : bit(14);
    case 2: return stick ? clamp255(-y / 128) : bit(11);
    case 3: return stick ? clamp255(y / 128) : bit(12);
    case 4: return bit(0) | bit(3);
    case 5: return bit(1) | bit(2);
    case 6: return bit(6);
    default: return 0;
  }
}

void read_buttons() {
  player_button_state& b = player_buttons;
  std::memset(b.down, 0, sizeof b.down);
  // The glitch test replaces real input with random bits for buttons 0..5 and returns before the
  // wheel is read.
  if (app.glitch_test_counter) {
    for (int p = 0; p < VEXA_PLAYERS; p++)
      for (int i = 0; i < 6; i++) b.down[p * 8 + i] = static_cast<int32_t>(vorn_random(2));
    return;
  }
  for (int p = 0; p < VEXA_PLAYERS; p++) {
    int32_t forced = pstate.forced_button_mask[p];
    for (int i = 0; i < VEXA_BUTTONS; i++) {
      int k = p * 8 + i;
      // A controller button needs at least 129 of 255 to count as down. A forced mask of -1 means
      // nothing is forced, not every bit.
      bool on = player_key(i, p) || player_button(i, p) >= 129 || (forced != -1 && ((forced >> i) & 1));
      if (!on) {
        // Seeing the button up is what lifts a block, so one held since block_buttons stays
        // silent.
        b.blocked[k] = 0;
      } else if (!b.blocked[k]) {
        b.down[k] = 1;
        // A new press restarts the timer for all buttons, which also delays the repeats of those
        // already held.
        if (!b.previous[k]) b.repeat_timer = first_delay();
      }
    }
  }
  pstate.wheel_x = vorn_state.wheel_x;
  pstate.wheel_y = vorn_state.wheel_y;
  // The wheel counts are taken and zeroed, so each read reports only the movement since the last
  // one.
  vorn_state.wheel_x = vorn_state.wheel_y = 0;
}

void update_buttons() {
  player_button_state& b = player_buttons;
  // Decided once before the loop, so all held buttons repeat in the same frame.
  bool fire = b.repeat_timer == 1;
  for (int k = 0; k < VEXA_BUTTON_SLOTS; k++) {
    b.pressed[k] = b.down[k] && (!b.previous[k] || fire) && !b.blocked[k];
    b.previous[k] = b.down[k];
  }
  if (b.repeat_timer > 0) {
    b.repeat_timer--;
    // The timer has just dropped to 0; a period of 4 makes the next repeat fire four updates
    // later.
    if (fire) b.repeat_timer = repeat_period();
  }
}

void block_buttons() {
  player_button_state& b = player_buttons;
  for (int k = 0; k < VEXA_BUTTON_SLOTS; k++) {
    b.down[k] = 0;
    b.blocked[k] = 1;
  }
  b.repeat_timer = first_delay();
}

void clear_buttons() { player_buttons = {}; }

int button_pressed(int button, int player) {
  if (button < 0 || button > 7 || player < 0 || player > 7) return 0;
  return player_buttons.pressed[player * 8 + button] ? 1 : 0;
}

int button_pressed_nok(int button, int player) {
  if (!button_pressed(button, player)) return 0;
  // Demands a controller share in the press, so one made by keyboard alone gives 0.
  return player_button(button, player) > 0 ? 1 : 0;
}

int is_key_bound(int scancode) {
  if (scancode < 1) return 0;
  // Only player 0's six button slots are checked; player 1's keys and the pause key do not count.
  for (int i = 0; i < 6; i++)
    if (button_key(i) == scancode) return 1;
  return 0;
}
