// Adapters to the parts the console core calls (audio, buttons, cart data, GPIO, clips,
// browser).
#include "console/vexa_hooks.h"

#include "audio/audio.h"
#include "console/browse_calls.h"
#include "console/button.h"
#include "console/cart.h"
#include "console/cdata.h"
#include "console/gpio.h"
#include "console/misc.h"
#include "console/vexa.h"
#include "engine/config.h"
#include "engine/vorn.h"
#include "engine/pod.h"
#include "engine/text.h"

// Passes the console core's calls on to the engine and to the audio, button, cart data, capture
// and browser code, so callers can do without those headers. Draw state lives in pstate.draw and
// button state in player_buttons, an array of eight slots per player, which several queries read
// directly. The font getter falls back to the engine's built-in font while the console's font pod
// is absent or empty, so text can be drawn before that data is loaded.
cpod* vexa_console_font() {
  if (pstate.font_pod && pstate.font_pod->count > 0) return pstate.font_pod;
  return vorn_font1;
}

void vexa_reset_draw_state() {
  draw_state_registers& d = pstate.draw;
  // Each colour maps to itself, with 16 added on colour 0: entry 0 holds 16 and entry 5 holds 5.
  for (int i = 0; i < 16; i++) d.draw_pal[i] = i | (i == 0 ? 16 : 0);
  d.clip_x0 = d.clip_y0 = 0;
  d.clip_x1 = d.clip_y1 = 128;
  d.camera_x = d.camera_y = 0;
  d.fill_pattern = 0;
}

void vexa_get_camera(int32_t* x, int32_t* y) {
  if (x) *x = pstate.draw.camera_x;
  if (y) *y = pstate.draw.camera_y;
}

void vexa_set_camera(int32_t x, int32_t y) {
  pstate.draw.camera_x = x;
  pstate.draw.camera_y = y;
}

// audio engine
void vexa_sound_init() {
  vorn_mixer.effect_masks = pstate.audio_effect_masks;
  vorn_sound_init(16);
  vorn_atomic_store(cconfig.console, 1);
}
void vexa_stop_all_audio() {
  vorn_stop_all_sounds();
  cmusic_stop(nullptr, 0);
}
void vexa_play_system_sfx(int n) {
  // Does nothing without a system cart or when n lies outside its sfx array.
  if (pstate.system_cart && n >= 0 && n < VEXA_SFX_COUNT) vorn_play_sfx(&pstate.system_cart->sfx[n]);
}

// buttons
void vexa_update_buttons() { update_buttons(); }
void vexa_read_buttons() { read_buttons(); }
void vexa_block_buttons() { block_buttons(); }
int vexa_any_player0_button_down() {
  for (int i = 0; i < 7; i++)
    if (player_buttons.down[i]) return 1;
  return 0;
}
// Button 5 of player 1 is down[13]. An index out of range reads as up.
int vexa_btn(int i, int p) { return i >= 0 && i < 8 && p >= 0 && p < 8 && player_buttons.down[p * 8 + i]; }
int vexa_btnp(int i, int p) { return button_pressed(i, p); }
int vexa_btn_bits() {
  int v = 0;
  // Player 0 fills bits 0..7 and player 1 bits 8..15, so player 1's button 2 gives 1024.
  for (int k = 0; k < 16; k++)
    if (player_buttons.down[k]) v |= 1 << k;
  return v;
}
int vexa_btnp_bits() {
  int v = 0;
  for (int k = 0; k < 16; k++)
    if (player_buttons.pressed[k]) v |= 1 << k;
  return v;
}

// cart data and GPIO
void vexa_save_cdata() { save_cdata(); }
void vexa_clear_cdata_id() { clear_cdata_id(); }
void vexa_gpio_open() { gpio_open(); }
void vexa_gpio_close() { gpio_close(); }

// clips and screenshots
void vexa_record_clip_frame() { record_video_frame(app.capture); }
void vexa_save_screenshot() { save_png_screenshot(pstate.display_picture); }

// browser
void vexa_browse_init() { browse_calls()->browse_init(); }
