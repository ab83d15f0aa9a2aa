// Starting, stopping and querying sound effects and songs (main thread, under the audio
// lock), and the music fade.
#include <cstdio>

#include "audio/audio.h"
#include "audio/sfx.h"
#include "audio/xm.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/text.h"
#include "engine/video.h"
#include "engine/vorn.h"

// Starting a sound writes its record, position and remaining ticks into a mixer channel, which the
// audio thread then plays on from. A song is four such effects placed on channels 4 to 7 and
// marked music_driven, with a common length so that they change pattern together. Because the lock
// nests, these functions can call one another while holding it. The fade moves only when
// vorn_update_music_fading is called, and that call also stops the music once a fade-out has
// finished.
vorn_fade_state vorn_fade;

void vorn_fade_reset() { vorn_fade = vorn_fade_state{}; }

namespace {

bool console_sound() { return vorn_atomic_load(cconfig.console) != 0; }
// A song channel without an sfx is still busy: it counts the ticks of its pattern.
bool idle(const vorn_mixer_channel& ch) { return !ch.sound && !ch.sfx && !ch.music_driven; }
// Speed is used as a divisor and a factor, so values below 1 count as 1.
int32_t spd_of(const sfx_record* s) {
  int32_t v = vorn_load32(s->speed);
  return v < 1 ? 1 : v;
}

// With the console active, effects are kept to channels 0 to 3, and the passes go from least to
// most disturbing. They try a free channel with a free song partner, then one whose partner plays
// no sfx, then one that would mute a song part, and last an effect to replace. Reserved channels
// are passed over unless the partner is idle. The answer is -1 when nothing fits.
int choose_channel() {
  int32_t r = vorn_mixer.song_reserved_mask;
  if (console_sound()) {
    for (int c = 0; c < 4; c++)
      if (idle(ms0[c]) && idle(ms0[c + 4])) return c;
    for (int c = 0; c < 4; c++)
      if (idle(ms0[c]) && !ms0[c + 4].sound && !ms0[c + 4].sfx && !(r >> c & 1)) return c;
    for (int c = 0; c < 4; c++)
      if (idle(ms0[c]) && !(r >> c & 1)) return c;
    int best = -1;
    int32_t best_speed = 0;
    for (int c = 0; c < 4; c++) {
      if (!ms0[c].sfx || !(!(r >> c & 1) || idle(ms0[c + 4]))) continue;
      int32_t sp = vorn_load32(ms0[c].sfx->speed);
      // The lowest speed value loses its channel, and a tie goes to the later one: speeds 16, 8,
      // 8, 32 give channel 2. The eight-channel search below keeps the earlier one.
      if (best < 0 || sp <= best_speed) {
        best = c;
        best_speed = sp;
      }
    }
    return best;
  }
  for (int c = 0; c < 8; c++)
    if (idle(ms0[c])) return c;
  int best = -1;
  int32_t best_speed = 0;
  for (int c = 0; c < 8; c++) {
    if (!ms0[c].sfx || ms0[c].music_driven) continue;
    int32_t sp = vorn_load32(ms0[c].sfx->speed);
    if (best < 0 || sp < best_speed) {
      best = c;
      best_speed = sp;
    }
  }
  return best;
}

// The first column without a loop sets the length, even if a longer one exists. Speeds 16 looping
// and 8 not looping give 32 * 8 = 256 ticks. The synthesiser's pattern_length follows the same
// rule for later patterns, so both have to agree.
int32_t song_pattern_length(const vexa_cart* cart, int p) {
  int32_t longest = 0;
  for (int k = 0; k < 4; k++) {
    int32_t id = vorn_cart_pattern_sfx(cart, p, k);
    if (id < 0 || id > 63) continue;
    const sfx_record* s = vorn_cart_sfx(cart, id);
    int32_t len = 32 * spd_of(s);
    if (vorn_load32(s->loop_start) >= vorn_load32(s->loop_end)) return len;
    if (len > longest) longest = len;
  }
  return longest;
}

void stop_all_music() {
  vorn_audio_lock lock;
  ps0.playing = 0;
  for (auto& ch : ms0)
    if (ch.music_driven) vorn_clear_mixer_channel(&ch);
}

}  // namespace

int vorn_play_sfx_ex(sfx_record* sfx, int offset, int length, vexa_cart* cart, int channel) {
  vorn_audio_lock lock;
  // A null record is a stop request. With channel -1 and the console active it leaves channels 4
  // to 7 alone, so a song goes on.
  if (!sfx) {
    if (channel == -1) {
      int last = console_sound() ? 4 : 8;
      for (int c = 0; c < last; c++) vorn_clear_mixer_channel(&ms0[c]);
    } else if (channel >= 0 && channel <= 7) {
      vorn_clear_mixer_channel(&ms0[channel]);
    }
    return -1;
  }
  if (channel > 7 || channel < -1) return -1;
  int c = channel == -1 ? choose_channel() : channel;
  if (c < 0) return -1;
  vorn_mixer_channel& ch = ms0[c];
  int32_t spd = spd_of(sfx);
  ch.sfx = sfx;
  ch.cart = cart;
  ch.tick = offset * spd;
  ch.group_index = c % 4;
  ch.music_driven = 0;
  ch.loop = 1;
  // Length 10 at speed 8 gives 80 ticks. A zero or negative length starts below zero and counts
  // down, so the test for exactly zero in mix_sfx_tick does not end the effect.
  ch.ticks_left = spd * (length == 0 ? -1 : length);
  return c;
}

int vorn_play_sfx_cart(sfx_record* sfx, vexa_cart* cart) {
  vorn_audio_lock lock;
  // Stopping earlier copies first makes this a restart. A null record therefore stops all channels
  // that are not music_driven before -1 is returned.
  vorn_stop_sfx(sfx);
  if (!sfx) return -1;
  int length = vorn_load32(sfx->loop_start) < vorn_load32(sfx->loop_end) ? -1 : 32;
  return vorn_play_sfx_ex(sfx, 0, length, cart, -1);
}

int vorn_play_sfx(sfx_record* sfx) { return vorn_play_sfx_cart(sfx, nullptr); }

void vorn_stop_sfx(sfx_record* sfx) {
  vorn_audio_lock lock;
  for (auto& ch : ms0) {
    // A given record is stopped on song channels too; null spares those.
    if (sfx ? ch.sfx == sfx : !ch.music_driven) vorn_clear_mixer_channel(&ch);
  }
}

void vorn_release_looping_vexa_channel(int channel) {
  if (channel < 0 || channel > 7) return;
  vorn_audio_lock lock;
  // Without the flag mix_sfx_tick no longer jumps back to loop_start, so the effect plays on
  // through its remaining notes.
  ms0[channel].loop = 0;
}

sfx_record* vorn_get_vexa_channel_sfx(int channel) {
  if (channel < 0 || channel > 7) return nullptr;
  vorn_audio_lock lock;
  return ms0[channel].sfx;
}

int vorn_get_sfx_playing_note(sfx_record* sfx) {
  if (!sfx) return -1;
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.sfx == sfx) return ch.tick / spd_of(sfx);
  return -1;
}

int vorn_sfx_is_playing(sfx_record* sfx) {
  if (!sfx) return 0;
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.sfx == sfx) return 1;
  return 0;
}

void vorn_play_vexa_song(vexa_cart* cart, int pattern, int fade_ms) {
  if (!cart || !vorn_cart_sound_layout_set()) return;
  {
    vorn_audio_lock lock;
    // The cart's old song is cleared before the pattern is checked, so a pattern outside 0 to 63
    // simply stops it.
    for (auto& ch : ms0)
      if (ch.music_driven && ch.cart == cart) vorn_clear_mixer_channel(&ch);
    if (pattern < 0 || pattern > 63) return;
    int present = 0;
    for (int k = 0; k < 4; k++) {
      int32_t id = vorn_cart_pattern_sfx(cart, pattern, k);
      if (id >= 0 && id <= 63) present = 1;
    }
    if (!present) return;
    vorn_atomic_store(vorn_state.patterns_advanced, 0);
    vorn_atomic_store(vorn_state.song_pattern, pattern);
    int32_t length = song_pattern_length(cart, pattern);
    for (int k = 0; k < 4; k++) {
      int32_t id = vorn_cart_pattern_sfx(cart, pattern, k);
      int idx = id < 0 ? 0 : id > 63 ? 63 : id;
      int c = vorn_play_sfx_ex(vorn_cart_sfx(cart, idx), 0, 32, cart, k + 4);
      if (c < 0) continue;
      vorn_mixer_channel& ch = ms0[c];
      // The clamped record only served to start the channel. An empty column then stays silent but
      // keeps counting.
      if (id > 63) ch.sfx = nullptr;
      ch.music_driven = 1;
      ch.cart = cart;
      ch.pattern = pattern;
      ch.group_index = k;
      // Replaces the length based on each column's own speed, so all four reach zero on the same
      // tick.
      ch.ticks_left = length;
    }
  }
  vorn_fade.fade_len = fade_ms;
  vorn_fade.fade_start_t = vorn_get_time();
  vorn_fade.fade0 = 0;
  vorn_fade.fade1 = 0x10000;
  vorn_update_music_fading();
}

void vorn_stop_vexa_song(vexa_cart* cart) {
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.music_driven && (!cart || ch.cart == cart)) vorn_clear_mixer_channel(&ch);
}

int vorn_vexa_song_is_playing(vexa_cart* cart) {
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.music_driven && ch.cart && (!cart || ch.cart == cart)) return ch.pattern;
  return -1;
}

extern "C" void vorn_update_music_fading(void) {
  int32_t v = vorn_atomic_load(vorn_fade.fade_vol);
  if (v != vorn_fade.fade1) {
    int32_t t = vorn_get_time() - vorn_fade.fade_start_t;
    if (vorn_fade.fade_len != 0 && t < vorn_fade.fade_len) {
      // The products need 64 bits. A fade from 0 to 0x10000 over 1000 ms stands at 16384 after 250
      // ms.
      int64_t x = ((int64_t)t * vorn_fade.fade1 + (int64_t)(vorn_fade.fade_len - t) * vorn_fade.fade0) /
                  vorn_fade.fade_len;
      if (x < 0) x = 0;
      if (x > 0x10000) x = 0x10000;
      vorn_atomic_store(vorn_fade.fade_vol, (int32_t)x);
      // Returning here matters at the start of a fade-in, where volume 0 would otherwise stop the
      // new song below.
      return;
    }
    v = vorn_fade.fade1;
    vorn_atomic_store(vorn_fade.fade_vol, v);
  }
  if (v == 0) stop_all_music();
}

extern "C" void cmusic_stop(void*, int fade_ms) {
  vorn_fade.fade1 = 0;
  // Starting from the current volume avoids a jump when a fade-in is interrupted. A fade of 0 ms
  // stops the music within this call.
  vorn_fade.fade0 = vorn_atomic_load(vorn_fade.fade_vol);
  vorn_fade.fade_start_t = vorn_get_time();
  vorn_fade.fade_len = fade_ms;
  vorn_update_music_fading();
}

int vorn_music_is_playing() {
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.music_driven && ch.cart) return ch.pattern != -1;
  if (vorn_current_music && vorn_current_music->module) {
    if (vorn_fade.fade1 == 0 && vorn_atomic_load(vorn_fade.fade_vol) == 0) return 0;
    return ps0.playing;
  }
  return 0;
}

// Answers 1 while rising, 2 while falling and 0 when steady or not playing.
int vorn_music_get_fading_state() {
  if (!vorn_music_is_playing()) return 0;
  int32_t v = vorn_atomic_load(vorn_fade.fade_vol);
  if (vorn_fade.fade1 > 0) return v < vorn_fade.fade1 ? 1 : 0;
  return v > 0 ? 2 : 0;
}

int vorn_get_vexa_song_ticks() {
  vorn_audio_lock lock;
  int32_t best = 0;
  for (auto& ch : ms0)
    if (ch.music_driven && ch.sfx && ch.tick > best) best = ch.tick;
  return best;
}

void vorn_stop_all_sounds() {
  vorn_audio_lock lock;
  for (auto& ch : ms0) vorn_clear_mixer_channel(&ch);
}

int vorn_any_sound_is_playing() {
  vorn_audio_lock lock;
  for (auto& ch : ms0)
    if (ch.sfx || ch.sound) return 1;
  return 0;
}

void debug_vexa_channels() {
  vorn_audio_lock lock;
  if (!vorn_back_page) return;
  for (int c = 0; c < 8; c++) {
    const vorn_mixer_channel& ch = ms0[c];
    char line[64];
    snprintf(line, sizeof line, "chan %d %c %c %d", c, (ch.sound || ch.sfx || ch.music_driven) ? 'P' : '-',
             ch.music_driven ? 'S' : '-', ch.ticks_left);
    vorn_draw_text(vorn_back_page, line, vorn_font2, 0, 8 * c);
  }
}
