// Script API: sfx(), music() and the channel queries of stat(16..26), all on the
// running cart through the audio engine's playback functions.
#include "audio/audio.h"
#include "console/api.h"
#include "console/cart.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/vorn.h"

// Turns the negative codes of sfx and music into stop and release calls, other numbers into
// playback, and reads the playback state back for stat. Sounds go to the audio engine as pointers
// into the running cart, so the queries recover a number from a record's place in cart->sfx.
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static int sfx_index(const sfx_record* s) {
  const vexa_cart* cart = pstate.ram_cart;
  // A record outside this cart's array, or none at all, has no number and gives -1.
  if (!s || !cart || s < cart->sfx || s >= cart->sfx + VEXA_SFX_COUNT) return -1;
  return int(s - cart->sfx);
}

int vx_sfx(lua_State* L) {
  if (lua_gettop(L) == 0) return 0;
  vexa_cart* cart = pstate.ram_cart;
  int n = vx_int_arg(L, 1);
  int channel = lua_isnoneornil(L, 2) ? -1 : vx_int_arg(L, 2);
  if (channel < -2 || channel > 3 || !cart) return 0;
  if (n == -1) {
    vorn_play_sfx_ex(nullptr, 0, 0, cart, channel);
  } else if (n == -2) {
    // Only a loop on a named channel is released; with the channel left out this does nothing.
    if (channel >= 0) vorn_release_looping_vexa_channel(channel);
  } else if (channel == -2) {
    // Numbers out of range are ignored here but clamped when playing: 70 stops nothing, yet plays
    // sound 63.
    if (n >= 0 && n <= 63) vorn_stop_sfx(&cart->sfx[n]);
  } else {
    int offset = clampi(vx_int_arg(L, 3), 0, 31);
    int length = vx_int_arg(L, 4);
    sfx_record* s = &cart->sfx[clampi(n, 0, 63)];
    vorn_stop_sfx(s);
    vorn_play_sfx_ex(s, offset, length, cart, channel);
    spend_cpu(16);
  }
  return 0;
}

int vx_music(lua_State* L) {
  int n = vx_int_arg(L, 1);
  int fade = vx_int_arg(L, 2);
  if (n == -1) {
    cmusic_stop(nullptr, fade);
  } else if (pstate.ram_cart) {
    vorn_play_vexa_song(pstate.ram_cart, clampi(n, 0, 63), fade);
    vorn_mixer.song_reserved_mask = vx_int_arg(L, 3);
  }
  spend_cpu(16);
  return 0;
}

// stat(16..26); answers 0 for other n.
int32_t vexa_stat_sound(int n) {
  if (n >= 16 && n <= 19) {
    int i = sfx_index(vorn_get_vexa_channel_sfx(n - 16));
    // Channels 0..3 are asked first, then 4..7: for n = 16 that is channel 0, then channel 4.
    if (i < 0) i = sfx_index(vorn_get_vexa_channel_sfx(n - 12));
    return i;
  }
  if (n >= 20 && n <= 23) {
    sfx_record* s = vorn_get_vexa_channel_sfx(n - 20);
    if (!s) s = vorn_get_vexa_channel_sfx(n - 16);
    return s ? vorn_get_sfx_playing_note(s) : -1;
  }
  // Silence also answers 0, so 0 alone does not show that pattern 0 is playing.
  if (n == 24) return vorn_music_is_playing() ? vorn_atomic_load(vorn_state.song_pattern) : 0;
  if (n == 25) return vorn_music_is_playing() ? vorn_atomic_load(vorn_state.patterns_advanced) : 0;
  if (n == 26) return vorn_get_vexa_song_ticks();
  return 0;
}
