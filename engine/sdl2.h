// Platform layer over SDL2: start-up, the per-iteration event pump and the key-state machine.
#pragma once

#include <cstdint>

union SDL_Event;

int vorn_system_init();
int vorn_system_exit();
int vorn_handle_system_messages();  // the per-iteration pump; answers 0

// The steps of the pump, callable on their own (tests drive them with their own input):
// sample the keyboard (state of `count` scancodes, SDL modifier bits) at time `now` (ms)...
void vorn_keys_sample(const uint8_t* state, int count, uint32_t mods, int32_t now);
// ...handle one platform event...
void vorn_handle_event(const SDL_Event* event);
// ...and finish the pump (the -1 entry for a repeat, emulated text input).
void vorn_keys_end_pump();

// Test seam: when set, the pump samples the keyboard from here instead of SDL.
extern const uint8_t* (*vorn_keyboard_state_hook)(int* count, uint32_t* mods);

// Game controllers: start-up/shut-down call these (engine/sdl2_joystick.cpp). The pump hands every
// joystick and game-controller event to this hook when one is set.
extern void (*vorn_controller_event_hook)(const SDL_Event* event);
int vorn_joystick_init();
int vorn_joystick_exit();
int vorn_get_joystick(int n, int* x, int* y, uint32_t* buttons);
int vorn_get_joystick_axes(int n, int x_axis, int y_axis, int* x, int* y);
int vorn_count_joysticks();
int vorn_count_joystick_buttons(int n);
