// Key configuration screen: asks for a key for each of the 13 keyboard slots in turn.
#pragma once

struct lua_State;

struct keyconfig_state {
  int slot;   // 0..12 asked for, 13 done
  int ready;  // every key was up since the last assignment
  int backup[16];
};
extern keyconfig_state keyconfig_screen;

extern const char* const button_name[13];
extern const char* const default_key_label[13];

void keyconfig_init();
void keyconfig_update();
void keyconfig_draw();
void keyconfig_keypress(int key);

int vx_keyconfig(lua_State* L);  // keyconfig(): opens the screen (console_overlay 1)
