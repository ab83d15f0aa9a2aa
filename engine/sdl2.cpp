// Platform start-up over SDL2 and the per-iteration event pump with the key-state machine.
#include "engine/sdl2.h"

#include <SDL.h>

#include <cctype>
#include <cstring>

#include "engine/config.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/video.h"
#include "engine/vorn.h"

// Starts SDL and, once per loop iteration, turns its keyboard state and events into key states and
// a character queue. vorn_handle_system_messages drives each pass: vorn_keys_sample rebuilds
// vorn_keys from the held keys, vorn_handle_event adds presses and characters on top, and
// vorn_keys_end_pump queues what was held back. The order matters, because sampling overwrites the
// key states and resets the per-pump data that the later steps fill. In vornkey, 0 means up, 1
// held and 3 a repeat, and block_vornkey keeps a key from repeating until it is released.
void vorn_log_video_drivers();  // video.cpp

// When set, supplies the held keys, their count and the modifier mask in place of SDL; a null
// result reads as no key held.
const uint8_t* (*vorn_keyboard_state_hook)(int* count, uint32_t* mods) = nullptr;
void (*vorn_controller_event_hook)(const SDL_Event* event) = nullptr;

namespace {

// One deadline in milliseconds for all keys, so a new press also delays the repeat of keys already
// held.
int32_t repeat_deadline = 0;
int32_t activation_time = 0;
bool queued_this_pump = false;
// Emulated characters wait here until the end of the pump; past 64 they are dropped.
int32_t typed_list[64];
int typed_count = 0;

constexpr int SC_RETURN = SDL_SCANCODE_RETURN;  // 40
constexpr int SC_1 = SDL_SCANCODE_1;            // 30
constexpr int SC_F4 = SDL_SCANCODE_F4;
constexpr int SC_F11 = SDL_SCANCODE_F11;

bool down(int code) { return vorn_keys.vornkey[code] != 0; }
// In SDL scancodes, 224 and 228 are left and right Ctrl, 226 and 230 Alt, 225 and 229 Shift.
bool ctrl_held() { return down(224) || down(228); }
bool alt_held() { return down(226) || down(230); }
bool shift_held() { return down(225) || down(229); }

// Leaves a 3 alone, so an event cannot turn a repeat back into a plain hold. The range check is
// needed because key_down passes scancodes straight from the event.
void set_if_up(int code) {
  if (code >= 0 && code < VORN_NUM_KEYS && vorn_keys.vornkey[code] == 0) vorn_keys.vornkey[code] = 1;
}

void queue_key(int32_t c) {
  // A full buffer drops the character and leaves queued_this_pump unset.
  if (vorn_keys.vornkey_buffer_pos < VORN_KEY_BUFFER_SIZE) {
    vorn_keys.vornkey_buffer[vorn_keys.vornkey_buffer_pos++] = c;
    queued_this_pump = true;
  }
}

void character_path(int c) {
  // The block stops further key events from toggling again while Enter is held; vorn_keys_sample
  // lifts it once the key is up.
  if (alt_held() && c == 13 && !vorn_keys.block_vornkey[SC_RETURN]) {
    vorn_toggle_fullscreen();
    vorn_keys.block_vornkey[SC_RETURN] = 1;
    return;
  }
  if (ctrl_held() && vorn_get_key_state(SC_1) == 3) {
    vorn_keys.vornkey[SC_1] = 0;
    cconfig.show_fps = cconfig.show_fps ? 0 : 1;
    return;
  }
  if (c == 'q' && ctrl_held()) vorn_exit_process(0);
  if (down(SC_F11) && !vorn_keys.block_vornkey[SC_F11]) {
    vorn_toggle_fullscreen();
    vorn_keys.block_vornkey[SC_F11] = 1;
    return;
  }
  if (down(SC_F4) && alt_held()) vorn_exit_process(0);
  queue_key(c);
}

// The character a key makes on a US layout (emulated text input); 0 for none.
int us_layout_char(int s, bool shift) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'a' + (s - SDL_SCANCODE_A);
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) {
    static const char plain[] = "1234567890";
    static const char shifted[] = "!@#$%^&*()";
    // SDL numbers the digit keys 1 to 9 and then 0, so SDL_SCANCODE_0 gives index 9: '0', or ')'
    // with shift.
    int i = s - SDL_SCANCODE_1;
    return shift ? shifted[i] : plain[i];
  }
  struct pair {
    int scancode;
    char plain, shifted;
  };
  static const pair table[] = {
      {SDL_SCANCODE_MINUS, '-', '_'},        {SDL_SCANCODE_EQUALS, '=', '+'},
      {SDL_SCANCODE_GRAVE, '`', '~'},        {SDL_SCANCODE_LEFTBRACKET, '[', '{'},
      {SDL_SCANCODE_RIGHTBRACKET, ']', '}'}, {SDL_SCANCODE_SEMICOLON, ';', ':'},
      {SDL_SCANCODE_APOSTROPHE, '\'', '"'},  {SDL_SCANCODE_BACKSLASH, '\\', '|'},
      {SDL_SCANCODE_COMMA, ',', '<'},        {SDL_SCANCODE_PERIOD, '.', '>'},
      {SDL_SCANCODE_SLASH, '/', '?'},        {SDL_SCANCODE_SPACE, ' ', ' '},
  };
  for (const pair& p : table)
    if (p.scancode == s) return shift ? p.shifted : p.plain;
  return 0;
}

void key_down(const SDL_KeyboardEvent& e) {
  int s = e.keysym.scancode;
  SDL_Keycode k = e.keysym.sym;
  // The keys were sampled before the events, so a key pressed and released within one pump would
  // go unseen without this.
  set_if_up(s);
  int c = 0;
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: c = 13; break;
    case SDLK_BACKSPACE: c = 8; break;
    case SDLK_ESCAPE: c = 27; break;
    // Alt+Tab back into the window must not type a tab: with focus gained at 5000 ms, a Tab at
    // 5008 gives nothing and one at 5009 gives 9.
    case SDLK_TAB: c = (alt_held() || vorn_get_time() - activation_time < 9) ? 0 : 9; break;
    // Arrows are also set by key code, in case the layout puts them on another physical key.
    case SDLK_LEFT: set_if_up(80); break;
    case SDLK_RIGHT: set_if_up(79); break;
    case SDLK_UP: set_if_up(82); break;
    case SDLK_DOWN: set_if_up(81); break;
    default: break;
  }
  // Works from the key code, so shortcuts follow the layout: on AZERTY the key marked A has the
  // scancode of Q, and Ctrl with it sets SDL_SCANCODE_A as well.
  if (ctrl_held() && !alt_held() && !shift_held()) {
    if (k >= SDLK_a && k <= SDLK_z) {
      c = int(k);
      set_if_up(SDL_SCANCODE_A + int(k - SDLK_a));
    } else if (k >= SDLK_0 && k <= SDLK_9) {
      c = int(k);
      // 0 needs its own case because its key code comes before 1 while its scancode comes after 9.
      // SDLK_3 gives 30 + 2 = 32.
      set_if_up(k == SDLK_0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + int(k - SDLK_1));
    }
  }
  // Some systems report AltGr as Ctrl plus Alt. Ctrl is cleared before character_path, whose
  // shortcuts test it.
  if (down(230)) {  // AltGr is not ctrl
    vorn_keys.vornkey[224] = 0;
    vorn_keys.vornkey[228] = 0;
  }
  // Keys that already have a character, such as Enter or Ctrl with a letter, skip the list and go
  // straight to character_path.
  if (cconfig.emulate_textinput && c == 0) {
    int u = us_layout_char(s, shift_held());
    if (u && typed_count < 64) typed_list[typed_count++] = u;
    return;
  }
  if (c) character_path(c);
}

}  // namespace

int vorn_system_init() {
  // Closing the window is a request the loop serves (vorn_quit), not a platform quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const Uint32 all = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                     SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
  if (SDL_Init(all) != 0) {
    // A machine without a display or sound can still run carts headless.
    vorn_debugf("SDL_Init failed (%s); trying without video and audio\n", SDL_GetError());
    const Uint32 reduced = SDL_INIT_TIMER | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
    if (SDL_Init(reduced) != 0) vorn_fatal_error("Unable to initialize SDL");
    // Drops the message of the failed first attempt, so a later SDL_GetError does not report it.
    SDL_ClearError();
  }
  SDL_version linked;
  SDL_GetVersion(&linked);
  vorn_debugf("Compiled against SDL version: %d.%d.%d\n", 2, 0, 4);
  vorn_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
  vorn_log_video_drivers();
  // SDL uses these attributes when a window and its context are created, so they must be set
  // before that.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  for (int i = 0; i < 311; i++) {
    const char* name = SDL_GetScancodeName(SDL_Scancode(i));
    // Copies at most 19 characters and the terminator.
    if (name && strlen(name) < 20) {
      strcpy(vorn_key_name_dat[i], name);
    } else {
      strcpy(vorn_key_name_dat[i], "?");
    }
    for (char* p = vorn_key_name_dat[i]; *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
    vorn_key_name[i] = vorn_key_name_dat[i];
  }
  return 0;
}

int vorn_system_exit() { return 0; }

int vorn_is_app_active() { return vorn_state.system_active ? 1 : 0; }

void vorn_keys_sample(const uint8_t* state, int count, uint32_t mods, int32_t now) {
  if (count > VORN_NUM_KEYS) count = VORN_NUM_KEYS;
  for (int i = 0; i < VORN_NUM_KEYS; i++) {
    uint8_t d = (i < count && state && state[i]) ? 1 : 0;
    // Tested before last_vornkey is updated below. A key first seen at now = 1000 moves the
    // deadline to 1500.
    if (d && vorn_keys.last_vornkey[i] == 0) repeat_deadline = now + 500;
    vorn_keys.last_vornkey[i] = vorn_keys.vornkey[i];
    vorn_keys.vornkey[i] = d;
  }
  // The modifier mask may show a key that the state array does not, so it is laid on top before
  // the repeat step.
  if (mods & KMOD_LCTRL) vorn_keys.vornkey[224] = 1;
  if (mods & KMOD_RCTRL) vorn_keys.vornkey[228] = 1;
  if (mods & KMOD_LALT) vorn_keys.vornkey[226] = 1;
  if (mods & KMOD_RALT) vorn_keys.vornkey[230] = 1;
  if (mods & KMOD_LGUI) vorn_keys.vornkey[VORN_KEY_LGUI] = 1;
  if (mods & KMOD_RGUI) vorn_keys.vornkey[VORN_KEY_RGUI] = 1;
  // Once the deadline passes, the held, unblocked keys turn to 3 together and the next repeat is
  // due 80 ms later, at 1500 and then 1580 for the press above. The following sample puts them
  // back to 1.
  if (now - repeat_deadline >= 0) {
    for (int i = 0; i < VORN_NUM_KEYS; i++) {
      if (vorn_keys.vornkey[i] == 1 && !vorn_keys.block_vornkey[i]) {
        vorn_keys.vornkey[i] = 3;
        repeat_deadline = now + 80;
      }
    }
  }
  for (int i = 0; i < VORN_NUM_KEYS; i++)
    if (vorn_keys.vornkey[i] == 0) vorn_keys.block_vornkey[i] = 0;
  queued_this_pump = false;
  typed_count = 0;
}

void vorn_handle_event(const SDL_Event* event) {
  const SDL_Event& e = *event;
  switch (e.type) {
    case SDL_QUIT: vorn_exit_process(0);
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_FOCUS_LOST: vorn_state.system_active = 0; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          vorn_state.system_active = 1;
          activation_time = vorn_get_time();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: vorn_request_present(); break;
        case SDL_WINDOWEVENT_CLOSE:
          vorn_quit = 1;
          vorn_debugf("window closed (%d)\n", int(e.window.event));
          break;
        default: break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: vorn_request_present(); break;
    case SDL_MOUSEWHEEL:
      vorn_state.wheel_x += e.wheel.x;
      vorn_state.wheel_y += e.wheel.y;
      vorn_state.wheel_x_copy = vorn_state.wheel_x;
      vorn_state.wheel_y_copy = vorn_state.wheel_y;
      break;
    case SDL_KEYDOWN: key_down(e.key); break;
    case SDL_TEXTINPUT:
      // Only one-byte text passes: "a" does, while "é", two bytes in UTF-8, is ignored. Under
      // emulation key_down supplies the characters, so taking these too would queue them twice.
      if (!cconfig.emulate_textinput && e.text.text[0] && !e.text.text[1]) {
        int c = static_cast<signed char>(e.text.text[0]);
        character_path(c);
      }
      break;
    default:
      // This range of SDL event numbers holds the joystick and game controller events.
      if (vorn_controller_event_hook && e.type >= SDL_JOYAXISMOTION && e.type < SDL_FINGERDOWN)
        vorn_controller_event_hook(event);
      break;
  }
}

void vorn_keys_end_pump() {
  // When no character was queued, the first key in state 3 adds a single -1, however many keys
  // repeat.
  if (!queued_this_pump) {
    for (int i = 0; i < VORN_NUM_KEYS; i++) {
      if (vorn_get_key_state(i) == 3) {
        queue_key(-1);
        break;
      }
    }
  }
  // Queued after the check above, so emulated text does not hold back the -1.
  if (cconfig.emulate_textinput)
    for (int i = 0; i < typed_count; i++) queue_key(typed_list[i]);
  typed_count = 0;
}

int vorn_handle_system_messages() {
  int sleep = vorn_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
  // Caps the wait so events are still served regularly: a setting of 500 sleeps 200 ms.
  if (sleep > 200) sleep = 200;
  if (sleep > 0) SDL_Delay(Uint32(sleep));
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(SDL_DISABLE);

  int count = 0;
  uint32_t mods = 0;
  const uint8_t* state;
  if (vorn_keyboard_state_hook) {
    state = vorn_keyboard_state_hook(&count, &mods);
  } else {
    // This call does not pump events, so it shows the keys as of earlier event handling; newer
    // presses arrive through key_down below.
    state = SDL_GetKeyboardState(&count);
    mods = SDL_GetModState();
  }
  vorn_keys_sample(state, count, mods, vorn_get_time());

  SDL_Event e;
  if (SDL_WasInit(SDL_INIT_EVENTS))
    while (SDL_PollEvent(&e)) vorn_handle_event(&e);
  vorn_keys_end_pump();
  return 0;
}
