// Pause menu, message bar, hot keys, mute, the running cart's keys and typed-character
// queue, and the reset glitch. The frame entry points themselves are declared in
// console/vexa.h; this header adds the records and helpers around them.
#pragma once

#include <cstdint>

struct vorn_bitmap;

// Menu actions.
enum {
  VEXA_MENU_CONTINUE = 0,
  VEXA_MENU_RESET = 1,
  VEXA_MENU_FAVOURITE = 2,
  VEXA_MENU_EXIT_TO_BROWSER = 3,
  VEXA_MENU_BACK = 4,
  VEXA_MENU_RUN_CHAIN = 5,
  VEXA_MENU_QUIT = 6,
  VEXA_MENU_CART_ITEM = 0x100,  // + 1..5
};

constexpr int VEXA_MENU_MAX = 16;
struct paused_menu_entry {
  char label[64];
  int32_t action;
};
struct paused_menu_state {
  paused_menu_entry item[VEXA_MENU_MAX];
  int32_t count;
  int32_t selection;
};
extern paused_menu_state paused_menu;

void build_paused_menu();

// The timer ctrl+R and extcmd("reset") share: the time of the last accepted one (ms).
struct quick_load_timer_state {
  int32_t last_time;
};
extern quick_load_timer_state quick_load_timer;
void quick_load_timer_reset();  // long ago: the next one is accepted

void show_message_ex(const char* text, int ms, int flag);
void draw_message_bar(vorn_bitmap* page);

// Slide of the message bar in pixels at time now (0 when no slide).
int message_slide_offset(int32_t start, int32_t end, int32_t now);

// The hot-key choice of one update from key states (3 = pressed) of F1..F10 and ctrl+6..0:
// 0 none, 1 screenshot, 2 clip start, 3 save clip.
int choose_capture_hotkey();

// Typed characters: the conversion of one queued key (-1 dropped) and the cart-side queue.
int typed_key_for_cart(int key);
void queue_typed_key(int c);
int vexa_key_queue_waiting();  // 1 when a typed character is queued
int vexa_key_queue_take();     // the oldest one, or -1

// One glitch corruption pass (state 2); glitch_test = the glitch-test cycles or 0.
void glitch_corrupt_memory(int glitch_test);
// A copy inside console memory: the source and target are moved so that both ranges
// lie within 0..0x7fff; lengths below 1 do nothing.
void glitch_memcpy(int dest, int src, int length);

// Shell pieces.
int is_input_char(int c);
int visual_strlen(const char* text);
