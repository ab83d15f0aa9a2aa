// Tracker modules in the XM format: the module record, its reader and writer
// (xm_file.cpp), the module player the mixer adds to the mix and offline rendering
// into a sound (xm_play.cpp). At most 8 channels, 64 rows a pattern, one sample an
// instrument.
#pragma once

#include <cstdint>

struct csound;
struct vorn_file;

constexpr int VORN_XM_CHANNELS = 8;
constexpr int VORN_XM_ROWS = 64;
constexpr int VORN_XM_CELL = 5;  // note, instrument, volume, effect, parameter
constexpr int VORN_XM_ENVELOPE_POINTS = 12;
constexpr int VORN_XM_MAX_PATTERNS = 256;
constexpr int VORN_XM_MAX_INSTRUMENTS = 128;
constexpr int VORN_XM_MAX_SAMPLES = 16;  // sample headers an instrument may carry
constexpr int VORN_XM_TICK_MAX = 8192;   // samples of one tick a channel can hold
constexpr int VORN_XM_CROSSFADE = 128;

struct vorn_xm_pattern {
  int32_t rows;                                                   // 0..64
  uint8_t cells[VORN_XM_CHANNELS * VORN_XM_ROWS * VORN_XM_CELL];  // (c, r) at 320c + 5r
};

struct vorn_xm_channel;

struct vorn_xm_instrument {
  char name[23];
  char sample_name[23];
  int32_t samples;      // 0 or 1
  int32_t length;       // frames
  int16_t* data;        // length + 1 samples (a guard equal to the first), owned
  int32_t loop_start;   // frames
  int32_t loop_length;  // frames
  int32_t volume;       // 0..64
  int32_t finetune;     // signed
  int32_t type;         // bits 0..1 loop kind, bit 4 16-bit
  int32_t panning;
  int32_t relative_note;  // signed
  int32_t bits;           // 16 once loaded
  // volume and panning point counts, sustain and loop points, types, vibrato type,
  // sweep, depth and rate, as in the file
  uint8_t envelope_bytes[14];
  int32_t fadeout;
  int32_t volume_points;
  int16_t volume_envelope[VORN_XM_ENVELOPE_POINTS][2];  // x, y
  int32_t panning_points;
  int16_t panning_envelope[VORN_XM_ENVELOPE_POINTS][2];
  // When set, renders the channel's samples in place of the sample data.
  void (*generator)(vorn_xm_channel* channel, int16_t* out, int n);
};

struct vorn_xm {
  char name[32];
  int32_t song_length;  // order entries used, 0..256
  int32_t restart;
  int32_t channels;  // 0..8
  int32_t flags;
  int32_t speed;  // ticks per row
  int32_t tempo;  // beats per minute
  int32_t pattern_count;
  vorn_xm_pattern* patterns;
  int32_t instrument_count;
  vorn_xm_instrument* instruments;  // instrument_count + 1 slots; slot 0 is never played
  uint8_t order[256];
};

struct vorn_xm_channel {
  int32_t number;
  int32_t instrument;
  int32_t volume;           // 0..64
  int32_t envelope_volume;  // 0..64
  int32_t envelope_point;
  int32_t envelope_tick;
  int32_t effect, parameter;
  int32_t previous_effect, previous_parameter;
  int32_t position;  // sample frame
  uint32_t phase;    // 24-bit fraction of a frame
  int32_t step;      // frames per output sample, 8.24
  int32_t vibrato_position;
  int32_t note;
  int32_t fine;            // 1/256 semitone, 0..255
  int32_t target_note;     // tone portamento
  int32_t vibrato_offset;  // 1/256 semitone, this tick
  int32_t arpeggio;        // semitones added for this tick
};

struct vorn_xm_player {
  vorn_xm* module;
  vorn_xm_channel channels[2 * VORN_XM_CHANNELS];  // 8..15: each channel as the tick began
  int32_t order_position;
  int32_t row;
  int32_t tick;
  int32_t speed;
  int32_t samples_per_tick;
  int32_t jump_target;  // -1 none
  int32_t delivered;    // samples of the current tick already delivered
  int32_t loop;
  int32_t playing;
  int16_t buffers[VORN_XM_CHANNELS][VORN_XM_TICK_MAX];  // each channel's current tick
};

struct cmusic {
  vorn_xm* module;
  int32_t zero[2];
};

extern vorn_xm_player ps0;
extern cmusic* vorn_current_music;

// Records.
vorn_xm* vorn_create_xm();
void vorn_destroy_xm(vorn_xm* xm);  // accepts none
cmusic* vorn_create_music();
void vorn_destroy_music(cmusic* music);  // accepts none; stops the player when it is current

// Reading and writing. The reader checks every count and length against the bytes that
// remain and the records' sizes; none for a file it cannot read whole.
vorn_xm* vorn_load_xm(const char* path);
vorn_xm* vorn_load_xm_from_file(vorn_file* file);
int vorn_save_xm(vorn_xm* xm, const char* path);         // 1 when the file cannot be created
int vorn_save_xm_to_file(vorn_xm* xm, vorn_file* file);  // 0
int cmusic_load(cmusic* music, const char* path);        // 1 on failure
int cmusic_load_from_file(cmusic* music, vorn_file* file);

// Playing (main thread, under the audio lock) and the player (audio thread).
void cmusic_play(cmusic* music, int fade_ms, int start_order, int loop);
cmusic* vorn_get_current_music();
vorn_xm_player* vorn_get_xm_playstate();
void disable_music(cmusic* music);
int vorn_mix_xm_init(vorn_xm* xm, vorn_xm_player* player, int rate);  // 1 when it cannot play
void vorn_mix_xm_chunk(vorn_xm_player* player, int16_t* out, int n);
int32_t get_delta(int note, int fine);
void unify_note_identity(vorn_xm_channel* channel);

// Offline rendering: the whole song into a 16-bit sound of at least that many frames.
int64_t vorn_calculate_xm_length(vorn_xm* xm);
int vorn_mix_xm(vorn_xm* xm, csound* sound);  // 0 rendered; 1 refused
