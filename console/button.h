// Player buttons: 8 players x 8 buttons sampled from the keyboard and game controllers,
// stepped into pressed states with one shared repeat timer, and blockable until release.
#pragma once

#include <cstdint>

constexpr int VEXA_PLAYERS = 8;
constexpr int VEXA_BUTTONS = 8;
constexpr int VEXA_BUTTON_SLOTS = VEXA_PLAYERS * VEXA_BUTTONS;

// Indexed by player * 8 + button.
struct player_button_state {
  int32_t down[VEXA_BUTTON_SLOTS];
  int32_t previous[VEXA_BUTTON_SLOTS];
  int32_t blocked[VEXA_BUTTON_SLOTS];
  int32_t pressed[VEXA_BUTTON_SLOTS];
  int32_t repeat_timer;  // frames; one for all buttons
};
extern player_button_state player_buttons;

// Custom keys live in app.button_keys (slots 0-5 player 0's left..X, 6-11 player 1's,
// 12 pause; 0 = built-in keys). Only scancodes 1..511 count; anything else reads as 0.
int button_key(int slot);  // the usable custom key of a slot, or 0

void read_buttons();
void update_buttons();
void block_buttons();
void clear_buttons();  // every state and the timer to 0
int player_key(int button, int player);
int player_button(int button, int player);  // controller part, 0..255
int button_pressed(int button, int player);
int button_pressed_nok(int button, int player);
int is_key_bound(int scancode);

// The two repeat numbers at 30 frames per second (used inline elsewhere).
int button_repeat_delay();   // 15
int button_repeat_period();  // 4
