// Game controllers through the platform's controller layer: built-in and user mappings,
// devices opened at start-up, readings that count only after an input was seen at rest.
#include "engine/sdl2_pad.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/disk.h"
#include "engine/p_common.h"
#include "engine/sdl2.h"
#include "engine/vorn.h"

// Rows from data/controllers/controller_db.txt, in file order.
const char* const controller_db_mapping[] = {
#include "controller_db.inc"
    nullptr,
};

namespace {

// One opened device with its record of inputs seen at rest: a button gets its bit once seen up, an
// axis its entry once seen near the centre, and until then either reads as 0. When controller is
// set, joystick is borrowed from it and must not be closed on its own.
struct pad_slot {
  SDL_GameController* controller;
  SDL_Joystick* joystick;  // raw device (unmapped), or the controller's own joystick
  uint32_t button_validated;
  int32_t axis_validated[32];
};

// The index is the SDL device index at start-up and also the n that callers pass. A device that
// failed to open keeps its slot with both handles null, which attached() answers with false.
pad_slot pads[VORN_MAX_CONTROLLERS];
int pad_count = 0;
int pad_inited = 0;
// Each warning is given once per run; vorn_joystick_exit does not clear these flags.
int warned_axes = 0, warned_buttons = 0, warned_detached = 0;

// Copies at most cap - 1 bytes and ends them with a zero, so cap must be at least 1. Trailing
// white space goes before the length is cut, which also removes the line end left by fgets.
void trim_into(const char* in, char* out, size_t cap) {
  while (*in && isspace(static_cast<unsigned char>(*in))) in++;
  size_t n = strlen(in);
  while (n > 0 && isspace(static_cast<unsigned char>(in[n - 1]))) n--;
  if (n >= cap) n = cap - 1;
  memcpy(out, in, n);
  out[n] = 0;
}

int read_mapping_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  vorn_debugf("Reading controller mappings: %s\n", path);
  char line[1024];
  int added = 0;
  while (fgets(line, sizeof line, f)) {
    // A line longer than the buffer: keep its first part, drop the rest of it.
    if (!strchr(line, '\n') && !feof(f)) {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {}
    }
    // Rows that only update a known mapping answer 0 and are not counted.
    if (vorn_add_controller_mapping_line(line) == 1) added++;
  }
  fclose(f);
  return added;
}

// A row applies when it names no platform or this one: SDL's adding of one row does not look
// at the field, and a GUID can have rows for several platforms.
bool row_fits_platform(const char* row, const char* platform) {
  const char* field = strstr(row, ",platform:");
  if (!field) return true;
  field += strlen(",platform:");
  size_t n = strcspn(field, ",");
  // Both lengths must agree, since strncmp alone would let a field "Win" pass for "Windows". The
  // field ends at the next comma or at the end of the row.
  return strlen(platform) == n && strncmp(field, platform, n) == 0;
}

bool attached(const pad_slot& p) {
  if (p.controller) return SDL_GameControllerGetAttached(p.controller) == SDL_TRUE;
  if (p.joystick) return SDL_JoystickGetAttached(p.joystick) == SDL_TRUE;
  return false;
}

int16_t raw_axis(const pad_slot& p, int axis) {
  if (p.controller) {
    // The valid range differs by kind: a mapped controller has SDL's fixed axis set, a raw device
    // as many axes as it reports. Outside it the answer is 0.
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
    return SDL_GameControllerGetAxis(p.controller, static_cast<SDL_GameControllerAxis>(axis));
  }
  if (axis < 0 || axis >= SDL_JoystickNumAxes(p.joystick)) return 0;
  return SDL_JoystickGetAxis(p.joystick, axis);
}

// An axis answers 0 until it was once seen within -16383..16383.
int validated_axis(pad_slot& p, int n, int axis, char which) {
  int v = raw_axis(p, axis);
  // The record holds 32 axes. A higher axis passes through without the rest check, and a negative
  // one has already become 0 in raw_axis.
  if (axis < 0 || axis >= 32) return v;
  if (!p.axis_validated[axis]) {
    // An axis that starts at 32767 answers 0 until it comes inside this range; from then on a
    // value such as 20000 is returned unchanged, because the entry stays set until the next
    // start-up.
    if (v >= -16383 && v <= 16383) {
      p.axis_validated[axis] = 1;
    } else {
      if (!warned_axes) {
        warned_axes = 1;
        printf("** %c axis %d not validated on joystick %d\n", which, axis, n);
        fflush(stdout);
      }
      return 0;
    }
  }
  return v;
}

}  // namespace

int vorn_add_controller_mapping_line(const char* text) {
  if (!text) return -2;
  char line[1024];
  trim_into(text, line, sizeof line);
  if (!line[0] || line[0] == '/') return -2;
  if (!row_fits_platform(line, SDL_GetPlatform())) return -2;  // as SDL's own file reader does
  int r = SDL_GameControllerAddMapping(line);
  if (r == 1)
    vorn_debugf(" added controller mapping: %s\n", line);
  else if (r == 0)
    vorn_debugf(" updated controller mapping: %s\n", line);
  else
    vorn_debugf(" failed to add controller mapping: %s\n", line);
  // Folds SDL's answer into the declared results, so that any value other than 1 or 0 becomes -1.
  return r == 1 ? 1 : r == 0 ? 0 : -1;
}

int vorn_read_controller_mappings(const char* path) { return path ? read_mapping_file(path) : 0; }

int add_sdl_controllers() {
  char path[VORN_PATH_MAX];
  int added = 0;
  vorn_prefix_with_program_path("sdl_controllers.txt", path);
  added += read_mapping_file(path);
  vorn_prefix_with_appdata_path("sdl_controllers.txt", path);
  // Opened only to learn whether the file exists, so that the hint line is never written over a
  // user's own mappings.
  FILE* f = fopen(path, "rb");
  if (f) {
    fclose(f);
    added += read_mapping_file(path);
  } else {
    static const char kHint[] = "// add SDL2 game controller mappings to this file\n";
    // The size leaves out the terminating zero, which does not belong in a text file.
    vorn_write_file(path, kHint, int(sizeof kHint - 1));
  }
  return added;
}

int vorn_joystick_init() {
  // A second call does nothing until vorn_joystick_exit has cleared the flag.
  if (pad_inited) return 0;
  memset(pads, 0, sizeof pads);
  pad_count = 0;
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    vorn_debugf("no game controller support: %s\n", SDL_GetError());
    // Counts as started with no devices: the readers then answer 0 and a later call does not try
    // the subsystem again.
    pad_inited = 1;
    return 0;
  }
  // Mappings must be in place before the devices are looked at, because SDL_IsGameController
  // depends on them. The user files come after the built-in rows, so a user row for the same
  // device replaces the built-in one.
  for (int i = 0; controller_db_mapping[i]; i++)
    if (row_fits_platform(controller_db_mapping[i], SDL_GetPlatform()))
      SDL_GameControllerAddMapping(controller_db_mapping[i]);
  add_sdl_controllers();

  vorn_debug(">searching for joysticks\n");
  int n = SDL_NumJoysticks();
  if (n < 0) n = 0;
  vorn_debugf("found %d joysticks\n", n);
  if (n > VORN_MAX_CONTROLLERS) n = VORN_MAX_CONTROLLERS;
  for (int i = 0; i < n; i++) {
    pad_slot& p = pads[i];
    // A device with a mapping that still fails to open as a controller falls through to the raw
    // joystick branch.
    if (SDL_IsGameController(i) && (p.controller = SDL_GameControllerOpen(i))) {
      p.joystick = SDL_GameControllerGetJoystick(p.controller);
      const char* name = SDL_GameControllerName(p.controller);
      vorn_debugf("Controller %d: %s\n", i, name ? name : "");
      vorn_debugf("Number of Axes: %d\n", SDL_JoystickNumAxes(p.joystick));
      vorn_debugf("Number of Buttons: %d\n", SDL_JoystickNumButtons(p.joystick));
      vorn_debugf("Number of Balls: %d\n", SDL_JoystickNumBalls(p.joystick));
      char* mapping = SDL_GameControllerMapping(p.controller);
      vorn_debugf("Mapping: %s\n", mapping ? mapping : "");
      // SDL hands over the mapping string, so it is released here with SDL's own function.
      SDL_free(mapping);
    } else if ((p.joystick = SDL_JoystickOpen(i))) {
      const char* name = SDL_JoystickName(p.joystick);
      vorn_debugf("Unmapped Joystick %d: %s\n", i, name ? name : "");
      vorn_debugf("Number of Axes: %d\n", SDL_JoystickNumAxes(p.joystick));
      vorn_debugf("Number of Buttons: %d\n", SDL_JoystickNumButtons(p.joystick));
      vorn_debugf("Number of Balls: %d\n", SDL_JoystickNumBalls(p.joystick));
    }
    p.button_validated = 0;
    memset(p.axis_validated, 0, sizeof p.axis_validated);
  }
  // Counts the slots tried, not those opened, so that slot numbers keep matching device indexes.
  pad_count = n;
  vorn_debug("<ok\n");
  pad_inited = 1;
  return 0;
}

int vorn_joystick_exit() {
  for (pad_slot& p : pads) {
    if (!p.controller && p.joystick) SDL_JoystickClose(p.joystick);
    p = {};
  }
  pad_count = 0;
  pad_inited = 0;
  return 0;
}

int vorn_get_joystick(int n, int* x, int* y, uint32_t* buttons) {
  // The outputs are cleared before any check, so a caller that ignores the result still sees a
  // centred stick and no buttons.
  if (x) *x = 0;
  if (y) *y = 0;
  if (buttons) *buttons = 0;
  if (!pad_inited || n < 0 || n >= pad_count) return 0;
  pad_slot& p = pads[n];
  if (!attached(p)) {
    if (!warned_detached) {
      warned_detached = 1;
      vorn_debugf("** could not read joystick %d (not attached)\n", n);
    }
    return 0;
  }
  int ax = validated_axis(p, n, 0, 'x');
  int ay = validated_axis(p, n, 1, 'y');
  if (x) *x = ax;
  if (y) *y = ay;
  uint32_t mask = 0;
  // The loop below always covers the 15 bits of the mask; this count keeps a raw device with fewer
  // buttons from being asked for ones it lacks.
  int raw_buttons = p.controller ? 15 : SDL_JoystickNumButtons(p.joystick);
  for (int b = 0; b < 15; b++) {
    int down = 0;
    if (p.controller)
      down = SDL_GameControllerGetButton(p.controller, static_cast<SDL_GameControllerButton>(b));
    else if (b < raw_buttons)
      down = SDL_JoystickGetButton(p.joystick, b);
    // A button held down at start-up stays out of the mask. Its first reading as up sets the
    // validated bit, and the next press is then reported.
    if (!down) {
      p.button_validated |= 1u << b;
    } else if (p.button_validated & (1u << b)) {
      mask |= 1u << b;
    } else if (p.controller && !warned_buttons) {
      warned_buttons = 1;
      vorn_debugf("** button %d not validated on joystick %d\n", b, n);
    }
  }
  if (buttons) *buttons = mask;
  return 1;
}

int vorn_get_joystick_axes(int n, int x_axis, int y_axis, int* x, int* y) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (!pad_inited || n < 0 || n >= pad_count || !attached(pads[n])) return 0;
  // Shares the rest record with vorn_get_joystick, so an axis validated through one call counts
  // for the other. An axis whose output pointer is null is not read.
  if (x) *x = validated_axis(pads[n], n, x_axis, 'x');
  if (y) *y = validated_axis(pads[n], n, y_axis, 'y');
  return 1;
}

int vorn_count_joysticks() {
  // Asks SDL for its current list rather than the opened slots, so the answer can differ from
  // pad_count and exceed VORN_MAX_CONTROLLERS.
  int n = SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_NumJoysticks() : 0;
  return n < 0 ? 0 : n;
}

int vorn_count_joystick_buttons(int n) {
  if (!pad_inited || n < 0 || n >= pad_count || !pads[n].joystick) return 0;
  // The raw device's own count, which can be larger than the 15 buttons the mask can hold.
  return SDL_JoystickNumButtons(pads[n].joystick);
}
