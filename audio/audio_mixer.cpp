// The device callback: renders the eight channels, sums them through the soft clip,
// applies the master volume and hands the result to the device.
#include <cstring>

#include "audio/audio.h"
#include "audio/xm.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// Each device request is cut into slices, and mix_slice carries one slice through the whole path.
// The synthesiser fills the channel buffers, attached sounds overwrite them, and pairwise sums
// bring the result into channel 0, where volume, module music, the post-mix function and capture
// follow in that order. ms0 and vorn_mixer are shared with the main thread, while volumes and
// switches are read atomically. Start-up zeroes this state and installs the hooks before the
// device opens; shutdown clears it before the device closes.
vorn_mixer_channel ms0[8];
vorn_file* vorn_audio_buffer = nullptr;

// The mixer indexes effect_masks without a null check, so the pointer starts on these zeros and
// returns to them on reset.
static int32_t no_effect_masks[4];
vorn_mixer_state vorn_mixer = {{}, no_effect_masks, nullptr, 0, 0};

void vorn_mixer_reset() { vorn_mixer = vorn_mixer_state{{}, no_effect_masks, nullptr, 0, 0}; }

vorn_audio_lock::vorn_audio_lock() { vorn_lock_audio_plat(); }
vorn_audio_lock::~vorn_audio_lock() { vorn_unlock_audio_plat(); }

static int32_t load32(int32_t& v) { return vorn_atomic_load(v); }

// The oscillator and tick buffer stay as they are: the next mix_sfx_tick uses the old oscillator
// to fade the note out instead of cutting it off.
void vorn_clear_mixer_channel(vorn_mixer_channel* ch) {
  ch->cart = nullptr;
  ch->sfx = nullptr;
  ch->sound = nullptr;
  ch->music_driven = 0;
  ch->loop = 0;
}

static const vorn_audio_hooks audio_hooks = {cmusic_stop,           vorn_update_music_fading,
                                             vorn_sound_exit,       vorn_mixer_callback,
                                             vorn_set_sound_volume, vorn_set_music_volume};

int vorn_sound_init(int flags) {
  memset(vorn_mixer.xmbuf, 0, sizeof vorn_mixer.xmbuf);
  memset(ms0, 0, sizeof ms0);
  ps0.module = nullptr;
  vorn_debugf("vorn_sound_init mix_buffer_size: %d\n", cconfig.mix_buffer_size);
  vorn_audio_register_pod_items();
  vorn_set_audio_hooks(&audio_hooks);
  return vorn_sound_init_plat(flags);
}

// Channels are cleared under the lock, then the platform closes the device.
extern "C" int vorn_sound_exit(void) {
  vorn_lock_audio_plat();
  for (auto& ch : ms0) vorn_clear_mixer_channel(&ch);
  vorn_atomic_store(cconfig.console, 0);
  vorn_mixer_reset();
  vorn_unlock_audio_plat();
  return vorn_sound_exit_plat();
}

extern "C" void vorn_set_sound_volume(int volume) {
  if (vorn_sound_inited == 1) vorn_atomic_store(cconfig.sound_volume, volume);
}

extern "C" void vorn_set_music_volume(int volume) { vorn_atomic_store(cconfig.music_volume, volume); }

void vorn_set_post_mix_func(void (*function)(int16_t*, int)) { vorn_mixer.vorn_post_mix_func = function; }

// Beyond 24576 the slope drops to a fifth, which brings any sum of two 16-bit samples back into
// range: 65534 gives 40958 / 5 + 24576 = 32767, and -65536 gives -32768.
int32_t vorn_soft_clip(int32_t s) {
  if (s >= 24576) return (s - 24576) / 5 + 24576;
  if (s <= -24576) return (s + 24576) / 5 - 24576;
  return s;
}

static void mix_down(int16_t* dst, const int16_t* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = (int16_t)vorn_soft_clip((int32_t)dst[i] + src[i]);
}

// Copies the attached sound over the channel's samples; clears the channel when the sound
// has nothing left (also a looping sound without frames, which would otherwise spin).
static void copy_sound(vorn_mixer_channel* ch, int n) {
  int filled = 0;
  while (filled < n && ch->sound) {
    csound* s = ch->sound;
    // samples are read as 16 bits: a block of 8-bit frames holds half as many
    int64_t bytes = (int64_t)s->frames * (s->bits > 0 ? s->bits / 8 : 0);
    // Wider samples are capped by the frame count: 1000 frames of 32 bits hold 2000 halves, but
    // 1000 are used.
    int32_t length = (int32_t)(bytes / 2 < (int64_t)s->frames ? bytes / 2 : (int64_t)s->frames);
    if (!s->play_pointer || length <= 0 || ch->sound_position < 0 || ch->sound_position >= length) {
      vorn_clear_mixer_channel(ch);
      break;
    }
    int k = length - ch->sound_position;
    if (k > n - filled) k = n - filled;
    memcpy(ch->mix_buffer + filled, (const int16_t*)s->play_pointer + ch->sound_position,
           size_t(k) * sizeof(int16_t));
    filled += k;
    ch->sound_position += k;
    // A looping sound of 300 samples fills a slice of 1000 as 300, 300, 300 and 100. Without the
    // loop flag the position stays at the end, and the next pass or slice clears the channel.
    if (s->loop && ch->sound_position >= length) ch->sound_position = 0;
  }
}

static void capture_samples(const int16_t* samples, int n) {
  if (!vorn_audio_buffer) return;
  for (int i = 0; i < n; i++) {
    uint8_t b[2] = {uint8_t(samples[i] & 0xff), uint8_t((uint16_t)samples[i] >> 8)};
    cbuffer_add_data(vorn_audio_buffer, b, 2);
  }
}

// The module player's output, scaled by the music fade and volume (not the master volume).
static void mix_in_xm(int16_t* mix, int n) {
  int32_t fade = load32(vorn_fade.fade_vol);
  if (!ps0.playing || !ps0.module || fade == 0) return;
  // Full fade (0x10000) with music volume 256 gives 256, which the shift by 8 below treats as
  // unchanged level; half fade gives 128.
  int32_t gain = (int32_t)(((int64_t)fade * load32(cconfig.music_volume)) >> 16);
  if (vorn_current_music) vorn_mix_xm_chunk(&ps0, vorn_mixer.xmbuf, n);
  for (int i = 0; i < n; i++) mix[i] = (int16_t)vorn_soft_clip(mix[i] + ((vorn_mixer.xmbuf[i] * gain) >> 8));
}

// One slice of at most VORN_MIX_BUFFER samples, treated as a request of its own.
static void mix_slice(int16_t* out, int n) {
  vorn_mixer.pattern_advanced_this_request = 0;
  int synth = load32(cconfig.console) != 0;
  int32_t half = load32(vorn_mixer.effect_masks[0]);
  for (int c = 0; c < 8; c++) {
    vorn_mixer_channel* ch = &ms0[c];
    memset(ch->mix_buffer, 0, sizeof ch->mix_buffer);
    if (synth) {
      if (half >> (ch->group_index & 3) & 1) {
        mix_sfx_channel(ch, n / 2 + 1);
        // Each rendered sample is doubled in place. Going from the back keeps sources unread until
        // used: with n = 5, three samples spread to 0, 0, 1, 1, 2.
        for (int i = n - 1; i >= 0; i--) ch->mix_buffer[i] = ch->mix_buffer[i / 2];
      } else {
        mix_sfx_channel(ch, n);
      }
    }
    if (ch->sound) copy_sound(ch, n);
  }
  // Several song channels can enter the new pattern in one slice, yet the counter rises by one.
  if (vorn_mixer.pattern_advanced_this_request)
    vorn_atomic_store(vorn_state.patterns_advanced, vorn_atomic_load(vorn_state.patterns_advanced) + 1);
  if (synth) {
    // An effect on channel c silences song channel c + 4. That channel was still rendered above,
    // so the song keeps its place.
    for (int c = 0; c < 4; c++)
      if (ms0[c].sfx) memset(ms0[c + 4].mix_buffer, 0, size_t(n) * sizeof(int16_t));
  }
  if (n >= 1) {
    static const int order[7][2] = {{0, 1}, {2, 3}, {0, 2}, {4, 5}, {6, 7}, {4, 6}, {0, 4}};
    // Clipping happens at each of the seven sums, so changing this order changes loud passages.
    for (auto& o : order) mix_down(ms0[o[0]].mix_buffer, ms0[o[1]].mix_buffer, n);
  }
  int16_t* mix = ms0[0].mix_buffer;
  int32_t volume = load32(cconfig.sound_volume);
  if (volume != 256)
    for (int i = 0; i < n; i++) mix[i] = (int16_t)((mix[i] * volume) >> 8);
  mix_in_xm(mix, n);
  if (vorn_mixer.vorn_post_mix_func) vorn_mixer.vorn_post_mix_func(mix, n);
  memcpy(out, mix, size_t(n) * sizeof(int16_t));
  if (load32(vorn_state.capture)) capture_samples(mix, n);
}

extern "C" void vorn_mixer_callback(void*, uint8_t* stream, int length) {
  if (length <= 0) return;
  // While paused or held, no channel is rendered, so playback resumes from the same position.
  if (load32(vorn_state.engine_paused) || load32(vorn_state.audio_hold)) {
    memset(stream, 0, size_t(length));
    return;
  }
  int n = length / 2;
  int16_t slice[VORN_MIX_BUFFER];
  for (int done = 0; done < n;) {
    // A request for 10000 samples becomes slices of 4096, 4096 and 1808, since the channel buffers
    // hold no more.
    int k = n - done < VORN_MIX_BUFFER ? n - done : VORN_MIX_BUFFER;
    mix_slice(slice, k);
    memcpy(stream + 2 * size_t(done), slice, size_t(k) * 2);
    done += k;
  }
  if (length & 1) stream[length - 1] = 0;
}
