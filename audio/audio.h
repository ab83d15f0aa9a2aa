// The audio engine: eight mixer channels, the sound-effect synthesiser and the song
// player. The mixer runs on the audio device's thread; everything else here runs on the
// main thread and changes channels under the nesting audio lock.
#pragma once

#include <cstdint>

struct vexa_cart;
struct sfx_record;
struct vorn_file;

constexpr int VORN_MIX_BUFFER = 4096;  // samples per channel buffer (one slice)
constexpr int VORN_TICK_SAMPLES = 183;
constexpr int VORN_RAMP_SAMPLES = 64;
constexpr int VORN_ECHO_TICKS = 8;

// A sampled sound attached to a channel (created by pods and synths; the mixer only copies it).
struct csound {
  uint32_t frames;
  int32_t bits;
  int32_t frequency;
  uint32_t header_word;
  void* data;
  void* play_pointer;  // 16-bit samples
  int32_t loop;
  int32_t volume;
  int32_t channel;
};

struct sfx_oscillator_state {
  int32_t waveform;
  uint32_t phase;
  int32_t phase_step;
  uint32_t phaser_phase;
  int32_t reserved;
  int32_t noise_level;
  int32_t noise_toggle;
  int32_t volume;  // 8.8, 1792 = full
  int32_t pitch;   // 16.16 note number
  int32_t raw_pitch;
  int32_t raw_volume;
  int32_t note_volume;
  int32_t note_pitch;
  int32_t note_waveform;
};

struct vorn_mixer_channel {
  int16_t mix_buffer[VORN_MIX_BUFFER];
  csound* sound;
  int32_t sound_position;
  vexa_cart* cart;
  sfx_record* sfx;
  int32_t tick;
  int32_t loop;
  int32_t group_index;
  int16_t tick_buffer[VORN_TICK_SAMPLES];
  int16_t echo_ring[VORN_ECHO_TICKS][VORN_TICK_SAMPLES];
  int32_t echo_index;
  int16_t tick_read_position;
  int32_t music_driven;
  int32_t pattern;
  sfx_oscillator_state oscillator;
  int32_t previous_note[3];  // pitch, waveform, volume
  int32_t previous_instrument_note[3];
  int32_t instrument_tick;
  int32_t ticks_left;
};

extern vorn_mixer_channel ms0[8];

// The mixer's state besides the channels.
struct vorn_mixer_state {
  int16_t xmbuf[VORN_MIX_BUFFER];  // the tracker module's samples of one slice
  // Effect switch masks: 0 half speed, 1 echo, 2 bitcrush, 3 low-pass. Points at the
  // console's memory-mapped masks (pstate.audio_effect_masks); a zeroed array of our own
  // until the console sets it.
  int32_t* effect_masks;
  void (*vorn_post_mix_func)(int16_t* samples, int count);
  // Set by the synthesiser when a song channel entered a new pattern during this request.
  int32_t pattern_advanced_this_request;
  // The song's reserved-channel mask: bits 0..3 keep the automatic chooser off those sfx
  // channels (main thread only).
  int32_t song_reserved_mask;
};
extern vorn_mixer_state vorn_mixer;
void vorn_mixer_reset();  // silent buffer, our own zeroed masks, no post-mix function, no reserved channels

// Music fade (16.16 volume, ms durations). fade_vol is read by the mixer unlocked.
struct vorn_fade_state {
  int32_t fade_vol, fade0, fade1, fade_len, fade_start_t;
};
extern vorn_fade_state vorn_fade;
void vorn_fade_reset();  // all 0: silent, no fade running

extern vorn_file* vorn_audio_buffer;  // capture buffer, absent until capture starts

// Holds the nesting audio lock for a scope (main thread).
struct vorn_audio_lock {
  vorn_audio_lock();
  ~vorn_audio_lock();
  vorn_audio_lock(const vorn_audio_lock&) = delete;
  vorn_audio_lock& operator=(const vorn_audio_lock&) = delete;
};

// Device and mixer. vorn_sound_init also hands the C-linkage functions below to the engine
// as its audio hooks and registers the pod items.
int vorn_sound_init(int flags);
void vorn_clear_mixer_channel(vorn_mixer_channel* ch);
int32_t vorn_soft_clip(int32_t sum);
void vorn_set_post_mix_func(void (*function)(int16_t*, int));
extern "C" {
void vorn_mixer_callback(void* user, uint8_t* stream, int length);
int vorn_sound_exit(void);
void vorn_set_sound_volume(int volume);
void vorn_set_music_volume(int volume);
void cmusic_stop(void* music, int fade_ms);
void vorn_update_music_fading(void);
}

// Synthesiser (audio thread).
void mix_sfx_channel(vorn_mixer_channel* ch, int n);
void mix_sfx_tick(vorn_mixer_channel* ch, int16_t* buffer);
void calculate_osc_state(vorn_mixer_channel* ch, sfx_oscillator_state* osc);
void apply_meta_instrument(vorn_mixer_channel* ch, int note, sfx_oscillator_state* osc);
void mix_osc_tick(sfx_oscillator_state* osc, int16_t* out, int k);
int32_t get_dx_for_note(int note);
int32_t get_dx_for_note_fine(int32_t pitch);
extern const int32_t note_dx[13];

// Playback (main thread; each takes the audio lock).
int vorn_play_sfx_ex(sfx_record* sfx, int offset, int length, vexa_cart* cart, int channel);
int vorn_play_sfx(sfx_record* sfx);
int vorn_play_sfx_cart(sfx_record* sfx, vexa_cart* cart);
void vorn_stop_sfx(sfx_record* sfx);
void vorn_release_looping_vexa_channel(int channel);
sfx_record* vorn_get_vexa_channel_sfx(int channel);
int vorn_get_sfx_playing_note(sfx_record* sfx);
int vorn_sfx_is_playing(sfx_record* sfx);
void vorn_play_vexa_song(vexa_cart* cart, int pattern, int fade_ms);
void vorn_stop_vexa_song(vexa_cart* cart);
int vorn_vexa_song_is_playing(vexa_cart* cart);
int vorn_music_is_playing();
int vorn_music_get_fading_state();
int vorn_get_vexa_song_ticks();
void vorn_stop_all_sounds();
int vorn_any_sound_is_playing();
void debug_vexa_channels();

// Sound objects (audio_sound.cpp; main thread).
constexpr int64_t VORN_SOUND_MAX_BYTES = 64 * 1024 * 1024;
// None when the record or block cannot be allocated, bits is not 8, 16 or 32, or the
// block would pass VORN_SOUND_MAX_BYTES.
csound* vorn_create_sound(uint32_t frames, int bits);
void vorn_destroy_sound(csound* sound);  // accepts none; detaches it from its channel first
void csound_set_frequency(csound* sound, int frequency);
void csound_set_volume(csound* sound, int volume);  // only while the device is open
// Attach to the lowest idle channel, else replace the shortest sound unless that one loops.
void vorn_play_sound(csound* sound);
void vorn_stop_sound(csound* sound);
int vorn_sound_is_playing(csound* sound);
// The sample block for writing (no lock is taken); release does nothing.
void* vorn_sound_lock(csound* sound);
void vorn_sound_release(csound* sound);
int vorn_get_sound_position(csound* sound);                 // 0
void vorn_set_sound_position(csound* sound, int position);  // does nothing
int vorn_sound_status(csound* sound);                       // 0

// Lets the engine's pods free, read and write sounds (CPOD_SOUND) and synths (CPOD_SYNTH).
// Called by vorn_sound_init; a program that loads pods without starting audio calls it
// itself. Calling it again changes nothing.
void vorn_audio_register_pod_items();

// Capture of the mixer's output as 16-bit little-endian samples. rec creates (once) and
// empties the buffer and starts capturing; end stops and answers the buffer, none when
// not capturing. The buffer stays the engine's.
constexpr int VORN_CAPTURE_START_BYTES = 352000;
vorn_file* vorn_audio_rec();
vorn_file* vorn_audio_end();
