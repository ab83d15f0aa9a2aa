// Engine key states: one entry per platform scancode (0..511).
#pragma once

#include <cstdint>

constexpr int VORN_NUM_KEYS = 512;
constexpr int VORN_KEY_BUFFER_SIZE = 32;
constexpr int VORN_KEY_LGUI = 500;
constexpr int VORN_KEY_RGUI = 501;

struct vorn_key_state {
  // 0 up, 1 down, 3 down and repeating this iteration
  uint8_t vornkey[VORN_NUM_KEYS];
  uint8_t last_vornkey[VORN_NUM_KEYS];
  // non-zero: the key reads as up until it is released
  uint8_t block_vornkey[VORN_NUM_KEYS];
  // typed-key queue, oldest first: characters, 13, 8, 27, 9, or -1 for a press without one
  int32_t vornkey_buffer[VORN_KEY_BUFFER_SIZE];
  int32_t vornkey_buffer_pos;
};
extern vorn_key_state vorn_keys;
void vorn_keys_reset();  // every key up and unblocked, the queue empty

extern const char* vorn_key_name[311];
extern char vorn_key_name_dat[311][20];

// Pseudo codes for vorn_get_key_state.
constexpr int VORN_KEY_SHIFT = -6;
constexpr int VORN_KEY_CTRL = -5;  // either ctrl, or else either GUI key
constexpr int VORN_KEY_ALT = -4;
constexpr int VORN_KEY_GUI = -3;
constexpr int VORN_KEY_RESERVED = -2;

void vorn_keys_init();
void vorn_keys_exit();
int vorn_get_key_state(int code);  // 0 up/blocked, 1 held, 3 new press or repeat
int vorn_get_any_key_down();
int vorn_keypressed();
int vorn_readkey();
