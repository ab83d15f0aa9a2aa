// Game controllers: the entry points the engine and the console call. Until the controller
// support lands these answer "no controllers".
#include "engine/sdl2.h"

#include "engine/vorn.h"

int vorn_joystick_init() { return 0; }
int vorn_joystick_exit() { return 0; }

int vorn_get_joystick(int, int* x, int* y, uint32_t* buttons) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    return 0;
}

int vorn_get_joystick_axes(int, int, int, int* x, int* y) {
    if (x) *x = 0;
    if (y) *y = 0;
    return 0;
}

int vorn_count_joysticks() { return 0; }
int vorn_count_joystick_buttons(int) { return 0; }
