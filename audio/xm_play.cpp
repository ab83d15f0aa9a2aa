// The module player: rows and effects per tick, channels rendered from their samples,
// the music objects the mixer plays, and offline rendering into a sound.
#include <cstring>

#include "audio/audio.h"
#include "audio/xm.h"
#include "engine/math.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// Turns a vorn_xm into one stream of 16 bit samples. vorn_mix_xm_chunk hands out sums of the per
// channel buffers; once these are used up, start_tick reads a row if one is due, applies effects,
// envelope and pitch, and renders the next whole tick. A player has to pass vorn_mix_xm_init
// before its first chunk. Playing, stopping and freeing music change the shared player ps0 under
// vorn_audio_lock, and a module is taken out of ps0 before it is freed, while vorn_mix_xm renders
// with a player of its own.
vorn_xm_player ps0;
cmusic* vorn_current_music = nullptr;

namespace {

// Periods of the 12 semitones in 8 finetune steps each, of the top octave.
const int16_t period_table[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791,
    785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
    678, 674, 670, 665, 660, 655, 651, 646, 640, 637, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592,
    588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457};

constexpr int32_t NOTE_LIMIT = 1 << 12;  // porta cannot walk a note further than this

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rounds down for negative a, with b above 0: -1 and 256 give -1, not 0. That leaves fine a
// remainder of 0 to 255 after a carry.
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

const vorn_xm_instrument* instrument_of(const vorn_xm* xm, int32_t i) {
  if (!xm->instruments || i < 1 || i > xm->instrument_count) return nullptr;
  const vorn_xm_instrument* in = &xm->instruments[i];
  return in->samples > 0 && in->data ? in : nullptr;
}

const vorn_xm_pattern* pattern_at(const vorn_xm* xm, int32_t order_position) {
  if (order_position < 0 || order_position > 255 || !xm->patterns) return nullptr;
  int p = xm->order[order_position];
  return p < xm->pattern_count ? &xm->patterns[p] : nullptr;
}

// An order entry past the pattern table plays as an empty pattern of 64 rows.
int32_t rows_at(const vorn_xm* xm, int32_t order_position) {
  const vorn_xm_pattern* p = pattern_at(xm, order_position);
  return p ? p->rows : VORN_XM_ROWS;
}

const uint8_t* cell_at(const vorn_xm* xm, int32_t order_position, int32_t row, int c) {
  static const uint8_t empty[VORN_XM_CELL] = {};
  const vorn_xm_pattern* p = pattern_at(xm, order_position);
  if (!p || row < 0 || row >= VORN_XM_ROWS || c < 0 || c >= VORN_XM_CHANNELS) return empty;
  return p->cells + 320 * c + 5 * row;
}

void update_channel_row(vorn_xm_player* pl, vorn_xm_channel* ch, const uint8_t* cell) {
  int note = cell[0], inst = cell[1], vol = cell[2], effect = cell[3], param = cell[4];
  // The 0xb has stayed in the channel for the ticks of its own row. Clearing it keeps start_tick's
  // second pass, over the target row, from taking the same jump again.
  if (ch->effect == 0xb) {  // a jump acts at the start of the row after it
    pl->jump_target = ch->parameter;
    ch->effect = ch->parameter = ch->previous_effect = ch->previous_parameter = 0;
  }
  if (inst) ch->instrument = inst;
  if (!ch->instrument && effect != 0xb) return;
  int32_t old_effect = ch->effect, old_param = ch->parameter;
  ch->previous_effect = old_effect;
  ch->previous_parameter = old_param;
  // A zero half keeps what the channel had: effect 0xa with 4, followed by 0xa with 0, goes on
  // sliding by 4. Both zero end the effect.
  if (effect == 0 && param == 0) {
    ch->effect = ch->parameter = 0;
  } else if (param == 0) {
    ch->effect = effect;
  } else if (effect == 0) {
    ch->parameter = param;
  } else {
    ch->effect = effect;
    ch->parameter = param;
  }
  const vorn_xm_instrument* in = instrument_of(pl->module, ch->instrument);
  if (note >= 1 && note <= 96) {
    // A slide takes the note as its goal; the sample runs on and just the envelope starts again.
    if (ch->effect == 3) {
      ch->target_note = note;
      ch->envelope_point = ch->envelope_tick = 0;
    } else {
      ch->note = note;
      if (in) {
        ch->position = 0;
        ch->phase = 0;
        ch->fine = 0;
        ch->envelope_point = ch->envelope_tick = 0;
        ch->vibrato_position = 0;
        ch->volume = in->volume;
      }
    }
  } else if (note > 96) {
    ch->volume = 0;
  }
  // Comes last so that it overrides the instrument's volume. The column is offset by 16: 0x10 is
  // volume 0, 0x50 is 64.
  if (vol) ch->volume = clampi(vol - 16, 0, 64);
}

void update_channel_tick(const vorn_xm_player* pl, vorn_xm_channel* ch) {
  int32_t param = ch->parameter;
  ch->arpeggio = 0;
  if (pl->tick > 0) {
    switch (ch->effect) {
      case 0:
        // Parameter 0x47 plays the plain note, 4 semitones up and 7 semitones up on successive
        // ticks.
        if (pl->tick % 3 == 1) ch->arpeggio = param >> 4;
        if (pl->tick % 3 == 2) ch->arpeggio = param & 15;
        break;
      case 1: ch->fine += 16 * param; break;
      case 2: ch->fine -= 16 * param; break;
      // Works on note and fine joined in 1/256 semitones and stops exactly on the target: from
      // note 48 to 50 with parameter 16 takes two ticks.
      case 3: {
        int32_t at = ch->note * 256 + ch->fine, target = ch->target_note * 256;
        at = at < target ? (at + 16 * param < target ? at + 16 * param : target)
                         : (at - 16 * param > target ? at - 16 * param : target);
        ch->note = floor_div(at, 256);
        ch->fine = at - ch->note * 256;
        break;
      }
      case 0xa: ch->volume = clampi(ch->volume - param, 0, 63); break;
      default: break;
    }
    unify_note_identity(ch);
  }
  ch->vibrato_offset = 0;
  if (ch->effect == 4) {
    ch->vibrato_position = (ch->vibrato_position + 32 * (param >> 4)) & 2047;
    // Folds the position into a triangle wave: 0 gives 0, 512 gives -512 and 1536 gives 512,
    // before the depth scales it. Depth 8 thus swings one semitone, 256, either way.
    int32_t u = (ch->vibrato_position + 512) & 2047;
    if (u > 1023) u = 2048 - u;
    ch->vibrato_offset = (512 - u) * (param & 15) / 16;
  }
}

// Sets the volume factor for the coming tick, 64 meaning unchanged, and counts the envelope on by
// one tick. After the last point its value is held.
void envelope(vorn_xm_channel* ch, const vorn_xm_instrument* in) {
  if (!in || in->volume_points <= 0 || !(in->envelope_bytes[8] & 1)) {
    ch->envelope_volume = 64;
    return;
  }
  int n = in->volume_points > VORN_XM_ENVELOPE_POINTS ? VORN_XM_ENVELOPE_POINTS : in->volume_points;
  int i = clampi(ch->envelope_point, 0, n - 1);
  while (i + 1 < n && ch->envelope_tick >= in->volume_envelope[i + 1][0]) i++;
  ch->envelope_point = i;
  int32_t y;
  if (i + 1 >= n) {
    y = in->volume_envelope[n - 1][1];
  } else {
    int32_t x0 = in->volume_envelope[i][0], y0 = in->volume_envelope[i][1];
    int32_t x1 = in->volume_envelope[i + 1][0], y1 = in->volume_envelope[i + 1][1];
    // Linear between two points: (0, 64) and (10, 32) give 48 at tick 5. Points that do not
    // advance in time would divide by zero, so they use y0.
    y = x1 > x0 ? y0 + (int32_t)((int64_t)(y1 - y0) * (ch->envelope_tick - x0) / (x1 - x0)) : y0;
  }
  ch->envelope_volume = clampi(y, 0, 64);
  if (ch->envelope_tick < (1 << 30)) ch->envelope_tick++;
}

// Arpeggio and vibrato are added to local values, so they bend the step and leave the channel's
// own note and fine as they were.
void channel_pitch(vorn_xm_channel* ch, const vorn_xm_instrument* in) {
  int32_t note = ch->note + ch->arpeggio + (in ? in->relative_note : 0);
  int32_t fine = ch->fine - (in ? in->finetune / 2 : 0) + ch->vibrato_offset;
  ch->step = get_delta(note, fine);
}

void mix_channel(const vorn_xm* xm, vorn_xm_channel* ch, int16_t* out, int n) {
  const vorn_xm_instrument* in = instrument_of(xm, ch->instrument);
  if (!in || ch->volume * ch->envelope_volume == 0) {
    memset(out, 0, size_t(n) * sizeof(int16_t));
    return;
  }
  if (in->generator) {
    in->generator(ch, out, n);
    return;
  }
  bool loops = in->loop_length > 0 && (in->type & 3);
  for (int i = 0; i < n; i++) {
    if (ch->position < 0 || ch->position >= in->length) ch->volume = 0;
    if (ch->volume == 0) {
      memset(out + i, 0, size_t(n - i) * sizeof(int16_t));
      return;
    }
    // The top 8 of the 24 fraction bits weigh this frame against the next; at the last frame the
    // next one is the guard.
    int32_t f = (ch->phase >> 16) & 0xff;
    int32_t s = in->bits == 8 ? (int32_t)vorn_random(32000)
                              : (in->data[ch->position] * (256 - f) + in->data[ch->position + 1] * f) >> 8;
    // Both factors reach 64, and 64 * 64 is 4096, which the shift by 12 takes out again.
    out[i] = (int16_t)((s * ch->volume * ch->envelope_volume) >> 12);
    // The step has 24 fraction bits: 1.5 frames is 25165824 and moves the position by 1 and 2 in
    // turn.
    int64_t acc = (int64_t)ch->phase + (uint32_t)ch->step;
    int64_t pos = ch->position + (acc >> 24);
    ch->phase = (uint32_t)(acc & 0xffffff);
    // The remainder also covers steps longer than the loop: start 100, length 50 and position 153
    // give 103.
    if (loops && pos >= (int64_t)in->loop_start + in->loop_length)
      pos = in->loop_start + (pos - in->loop_start) % in->loop_length;
    ch->position = pos < in->length ? (int32_t)pos : in->length;
  }
}

// k samples of the current tick from the delivered position: the channels summed, / 3.
void mix_channels_to_target(const vorn_xm_player* pl, int16_t* out, int k) {
  int channels = clampi(pl->module->channels, 0, VORN_XM_CHANNELS);
  for (int j = 0; j < k; j++) {
    int32_t sum = 0;
    for (int c = 0; c < channels; c++) sum += pl->buffers[c][pl->delivered + j];
    out[j] = (int16_t)clampi(sum / 3, -32767, 32767);
  }
}

// Starts a tick; false when the song has ended and the player stopped.
bool start_tick(vorn_xm_player* pl) {
  vorn_xm* xm = pl->module;
  int channels = clampi(xm->channels, 0, VORN_XM_CHANNELS);
  // A jump on the song's last row has no row after it to act in, so it is carried out here, and it
  // restarts the song even when loop is off.
  if (pl->order_position >= xm->song_length) {
    bool jumped = false;
    for (int c = 0; c < channels && !jumped; c++) {
      vorn_xm_channel* ch = &pl->channels[c];
      if (ch->effect != 0xb) continue;
      pl->order_position = ch->parameter < xm->song_length ? ch->parameter : 0;
      pl->row = pl->tick = 0;
      ch->effect = ch->parameter = ch->previous_effect = ch->previous_parameter = 0;
      jumped = true;
    }
    if (!jumped) {
      if (!pl->loop) {
        pl->playing = 0;
        return false;
      }
      pl->order_position = 0;
    }
  }
  // Copied before the row changes anything: the second half goes on with the old note for the
  // crossfade below.
  for (int c = 0; c < VORN_XM_CHANNELS; c++) pl->channels[c + VORN_XM_CHANNELS] = pl->channels[c];
  if (pl->tick == 0) {
    pl->jump_target = -1;
    for (int c = 0; c < channels; c++)
      update_channel_row(pl, &pl->channels[c], cell_at(xm, pl->order_position, pl->row, c));
    if (pl->jump_target >= 0) {
      pl->order_position = pl->jump_target;
      pl->row = pl->tick = 0;
      for (int c = 0; c < channels; c++)
        update_channel_row(pl, &pl->channels[c], cell_at(xm, pl->order_position, 0, c));
    }
  }
  int spt = pl->samples_per_tick;
  int fade = spt < VORN_XM_CROSSFADE ? spt : VORN_XM_CROSSFADE;
  for (int c = 0; c < channels; c++) {
    vorn_xm_channel* ch = &pl->channels[c];
    const vorn_xm_instrument* in = instrument_of(xm, ch->instrument);
    update_channel_tick(pl, ch);
    envelope(ch, in);
    channel_pitch(ch, in);
    int16_t* buf = pl->buffers[c];
    mix_channel(xm, ch, buf, spt);
    int16_t old[VORN_XM_CROSSFADE];
    mix_channel(xm, &pl->channels[c + VORN_XM_CHANNELS], old, fade);
    // Fades from the old sound to the new to avoid a click; at i = 64 both count half. The weights
    // add up to VORN_XM_CROSSFADE, which must be 128 for the shift by 7.
    for (int i = 0; i < fade; i++) buf[i] = (int16_t)((old[i] * (VORN_XM_CROSSFADE - i) + buf[i] * i) >> 7);
  }
  pl->delivered = 0;
  // Advances after rendering, so tick, row and order position already point at the tick to come
  // while this one is handed out. A pattern with 0 rows still lasts one row.
  if (++pl->tick >= pl->speed) {
    pl->tick = 0;
    if (++pl->row >= rows_at(xm, pl->order_position)) {
      pl->row = 0;
      pl->order_position++;
    }
  }
  return true;
}

// The module is cleared too, since the callers free it next and vorn_mix_xm_chunk ends on a null
// one.
void stop_player() {
  vorn_audio_lock lock;
  ps0.playing = 0;
  ps0.module = nullptr;
}

}  // namespace

// Moves whole semitones from fine into note, keeping the pitch within the limit: note 48 with fine
// -16 becomes 47 and 240.
void unify_note_identity(vorn_xm_channel* ch) {
  int32_t carry = floor_div(ch->fine, 256);
  ch->note = clampi(ch->note + carry, -NOTE_LIMIT, NOTE_LIMIT);
  ch->fine -= carry * 256;
}

// Gives the frames to advance per output sample, times 2^24. fine picks one of 8 entries per
// semitone and each octave halves the period: note 48 gives 907 * 1024 >> 4 = 58048, a step of
// about 0.353 frames.
int32_t get_delta(int note, int fine) {
  int32_t carry = floor_div(fine, 256);
  note = clampi(note + carry, -NOTE_LIMIT, NOTE_LIMIT);
  fine -= carry * 256;
  if (note < 0) return 1;
  int shift = note / 12;
  int64_t period = (int64_t)period_table[(note % 12) * 8 + (fine >> 5)] * 16 * 64;
  // A shift past the width of the type would be undefined, so very high notes go to 0, and 0 gets
  // a fixed step instead of a division by zero.
  period = shift > 40 ? 0 : period >> shift;
  if (period == 0) return 3749769;
  double step = 916317184.0 / (double)period / 44742.0 * 16777216.0 + 0.5;
  if (step > 2147483647.0) return 2147483647;
  return step < 1 ? 1 : (int32_t)step;
}

// Returns 1 and leaves pl untouched when it cannot play. Setting playing is up to the caller.
int vorn_mix_xm_init(vorn_xm* xm, vorn_xm_player* pl, int rate) {
  if (!xm || !pl || xm->tempo <= 0 || rate <= 0) return 1;
  pl->module = xm;
  memset(pl->channels, 0, sizeof pl->channels);
  for (int c = 0; c < 2 * VORN_XM_CHANNELS; c++) pl->channels[c].number = c % VORN_XM_CHANNELS;
  pl->order_position = pl->row = pl->tick = pl->loop = 0;
  pl->speed = xm->speed < 1 ? 1 : xm->speed;
  // A tick lasts 2.5 / tempo seconds: rate 22050 and tempo 125 give 441 samples.
  pl->samples_per_tick = clampi((int32_t)((int64_t)rate * 5 / (xm->tempo * 2)), 1, VORN_XM_TICK_MAX);
  // Marks the buffers as used up, which makes the first chunk start a tick.
  pl->delivered = pl->samples_per_tick;
  pl->jump_target = -1;
  return 0;
}

// n need not match the ticks: with 441 per tick, 1000 samples take 441, 441 and 118, and the next
// call begins with the other 323.
void vorn_mix_xm_chunk(vorn_xm_player* pl, int16_t* out, int n) {
  int done = 0;
  while (done < n && pl->module) {
    int k = pl->samples_per_tick - pl->delivered;
    if (k > n - done) k = n - done;
    if (k > 0) {
      mix_channels_to_target(pl, out + done, k);
      pl->delivered += k;
      done += k;
      continue;
    }
    if (!start_tick(pl)) break;
  }
  if (done < n) memset(out + done, 0, size_t(n - done) * sizeof(int16_t));  // the song has ended
}

// Counts at 22050 Hz and 64 rows for each order entry: one entry at speed 6 and tempo 125 gives 6
// * 64 * 441 = 169344. Shorter patterns and jumps are not considered.
int64_t vorn_calculate_xm_length(vorn_xm* xm) {
  if (!xm || xm->song_length < 1 || xm->tempo < 1) return 0;
  int64_t speed = xm->speed < 1 ? 1 : xm->speed;
  return (int64_t)xm->song_length * speed * VORN_XM_ROWS * (110250 / (2 * xm->tempo));
}

int vorn_mix_xm(vorn_xm* xm, csound* sound) {
  if (!xm || !sound || sound->bits != 16) return 1;
  int64_t length = vorn_calculate_xm_length(xm);
  if (length <= 0 || length > sound->frames) return 1;
  auto* pl = (vorn_xm_player*)vorn_malloc((int32_t)sizeof(vorn_xm_player));
  if (!pl) return 1;
  memset(pl, 0, sizeof *pl);
  if (vorn_mix_xm_init(xm, pl, sound->frequency)) {
    vorn_free(pl);
    return 1;
  }
  pl->playing = 1;
  auto* out = (int16_t*)vorn_sound_lock(sound);
  for (int64_t done = 0; done < length; done += VORN_MIX_BUFFER) {
    int64_t k = length - done < VORN_MIX_BUFFER ? length - done : VORN_MIX_BUFFER;
    vorn_mix_xm_chunk(pl, out + done, (int)k);
  }
  vorn_sound_release(sound);
  vorn_free(pl);
  return 0;
}

cmusic* vorn_create_music() {
  auto* m = (cmusic*)vorn_malloc((int32_t)sizeof(cmusic));
  if (m) memset(m, 0, sizeof *m);
  return m;
}

void vorn_destroy_music(cmusic* music) {
  if (!music) return;
  {
    // The lock is given back before the freeing; by then the player no longer refers to the
    // module.
    vorn_audio_lock lock;
    if (vorn_current_music == music) {
      ps0.playing = 0;
      ps0.module = nullptr;
      vorn_current_music = nullptr;  // nothing may reach the freed object
    }
  }
  vorn_destroy_xm(music->module);
  vorn_free(music);
}

int cmusic_load_from_file(cmusic* music, vorn_file* file) {
  if (!music || !file) return 1;
  if (vorn_get_current_music() == music) stop_player();
  // The old module is freed before the new one is read, so a failed load leaves music without one.
  vorn_destroy_xm(music->module);
  music->module = vorn_load_xm_from_file(file);
  return music->module ? 0 : 1;
}

int cmusic_load(cmusic* music, const char* path) {
  if (!music) return 1;
  if (vorn_get_current_music() == music) stop_player();
  vorn_destroy_xm(music->module);
  music->module = vorn_load_xm(path);
  return music->module ? 0 : 1;
}

void cmusic_play(cmusic* music, int fade_ms, int start_order, int loop) {
  if (!music || !music->module) return;
  vorn_audio_lock lock;
  ps0.playing = 0;
  ps0.module = nullptr;
  if (vorn_mix_xm_init(music->module, &ps0, 22050)) return;
  // Set after the init, which puts the position back to 0; the same holds for loop below.
  ps0.order_position =
      clampi(start_order, 0, music->module->song_length > 0 ? music->module->song_length - 1 : 0);
  // Starts from the present fade volume, so a fade already running goes on without a jump.
  vorn_fade.fade0 = vorn_atomic_load(vorn_fade.fade_vol);
  vorn_fade.fade1 = 0x10000;
  vorn_fade.fade_start_t = vorn_get_time();
  vorn_fade.fade_len = fade_ms;
  vorn_update_music_fading();
  ps0.loop = loop;
  vorn_current_music = music;
  ps0.playing = 1;
}

cmusic* vorn_get_current_music() {
  vorn_audio_lock lock;
  return vorn_current_music;
}

vorn_xm_player* vorn_get_xm_playstate() { return &ps0; }

// A null music stops whatever is playing; vorn_current_music is kept.
void disable_music(cmusic* music) {
  vorn_audio_lock lock;
  if (!music || music == vorn_current_music) {
    ps0.playing = 0;
    ps0.module = nullptr;
  }
}
