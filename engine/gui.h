// Engine GUI: a table of rectangular elements with handlers; the per-frame pass.
#pragma once

#include <cstdint>

// Declares the element record, its flags, the message numbers and the calls that manage elements
// by slot or by pointer. A handler gets every message through one signature, and the message
// number decides what the other arguments mean. The per-frame pass keeps the hovered and pressed
// flags up to date, while focus and elevation are requested through their own calls.
struct ctext;
struct vorn_guie;

// For a key message x is the character, and for a wheel message x and y are the wheel movement;
// the pass's other messages carry the cursor position.
typedef int (*vorn_gui_handler)(vorn_guie* element, int x, int y, int buttons, int message);

struct vorn_guie {
  int32_t kind;  // 4 text field, 7 receives every key
  int32_t x, y, width, height;
  uint32_t flags;  // 1 hovered, 2 pressed, 16 keyboard focus, 32 elevated
  void* owner;
  vorn_gui_handler handler;
  ctext* field;
};

constexpr int VORN_GUI_SLOTS = 1024;
constexpr uint32_t VORN_GUIE_HOVERED = 1, VORN_GUIE_PRESSED = 2, VORN_GUIE_FOCUS = 16,
                   VORN_GUIE_ELEVATED = 32;
enum {
  VORN_GUI_ENTER = 1,
  VORN_GUI_LEAVE = 2,
  VORN_GUI_HOVER = 3,
  VORN_GUI_PRESS = 4,
  VORN_GUI_HOLD = 5,
  VORN_GUI_RELEASE = 6,
  VORN_GUI_DRAW = 7,
  VORN_GUI_KEY = 9,
  VORN_GUI_DOUBLE_PRESS = 11,
  VORN_GUI_DOUBLE_RELEASE = 12,
  VORN_GUI_RELEASE_AGAIN = 15,
  VORN_GUI_WHEEL = 16
};

int vorn_gui_init();
int vorn_gui_exit();
int vorn_add_guie(void* owner, int x, int y, int width, int height, int kind, vorn_gui_handler handler);
void vorn_delete_guie(int slot);
vorn_guie* vorn_get_gui_element(int slot);
int vorn_gui_num_elements();
int vorn_gui_message(int slot, int message);
int vorn_gui_message_ex(int slot, int message, int x, int y, int buttons);
void vorn_gui_broadcast(int message, int kind);
void vorn_gui_key_event(int character);
void vorn_gui_set_keyboard_focus(vorn_guie* element);
vorn_guie* vorn_gui_get_keyboard_focus();
void vorn_gui_elevate_element(vorn_guie* element);
int vorn_gui_cursor_element();
void vorn_gui_clear();
void vorn_process_gui();  // the per-frame pass
