// The sound-effect synthesiser: ticks of 183 samples from a cart's notes, with the
// crossfade between ticks, custom instruments, the channel switches and the song advance.
#include <cstring>

#include "audio/audio.h"
#include "audio/sfx.h"
#include "engine/config.h"
#include "engine/math.h"
#include "engine/vorn.h"

// mix_sfx_channel serves a request of any size from a buffer of one tick and renders a new tick
// whenever that runs out. For each tick, mix_sfx_tick has calculate_osc_state turn the current
// note into pitch, volume and waveform, lets mix_osc_tick draw the wave, and blends it with the
// previous oscillator. The channel switches then work on the finished tick. Oscillator phase,
// previous notes, echo ring and counters live in the channel and carry over between ticks, so the
// order of these steps matters.
const int32_t note_dx[13] = {523, 554, 587, 622, 659, 698, 740, 784, 831, 880, 932, 984, 1046};

// Scratch space shared by all channels; its content matters only within one mix_sfx_tick call.
static int16_t ramp_buf[VORN_RAMP_SAMPLES];

namespace {

int32_t ld(const int32_t& v) { return vorn_load32(v); }
int32_t spd_of(const sfx_record* s) {
  int32_t v = ld(s->speed);
  return v < 1 ? 1 : v;
}
bool has_loop(const sfx_record* s) { return ld(s->loop_start) < ld(s->loop_end); }

// Step d of the slide/fade formulas: value at sub of spd moving from `from` to `to`.
int32_t slide(int32_t to, int32_t from, int32_t sub, int32_t spd) {
  // 64 bits are needed for 16.16 pitches. Going from note 24 to 36 at sub 4 of 8 gives note 30.
  return (int32_t)(((int64_t)to * sub + (int64_t)from * (spd - sub)) / spd);
}

}  // namespace

// Cycles through the four notes of the aligned group holding this note, switching every 4 ticks
// for effect 6 and every 8 for effect 7, or twice as fast below speed 9. Note 6 with effect 6,
// speed 16 and tick 100 gives k = 25 and index 4 + 1 = 5.
static int32_t arp_pitch(const sfx_record* s, int note, int effect, int32_t tick) {
  int32_t raw_speed = ld(s->speed);
  int32_t d = raw_speed < 9 ? (effect == 6 ? 2 : 4) : (effect == 6 ? 4 : 8);
  int32_t k = tick / d;
  int idx = (note & 28) + (k % 4 + 4) % 4;
  return ld(s->notes[idx].pitch) << 16;
}

// Yields the phase step per sample, where 65536 is one cycle at 22050 samples a second. The table
// holds one octave of frequencies plus the next C, so the fraction can blend past the last
// semitone. Note 33 has s = 9 and o = 2: 65536 * 880 / 22050 = 2615, halved once to 1307, or about
// 440 Hz.
int32_t get_dx_for_note_fine(int32_t pitch) {
  int32_t n = pitch >> 16;
  int32_t f = pitch & 0xffff;
  // Keeps the remainder in 0 to 11 for negative pitches too: note -1 becomes semitone 11 of octave
  // -1.
  int32_t s = ((n % 12) + 12) % 12;
  int32_t o = (n - s) / 12;
  int32_t base = (int32_t)(((int64_t)(0x10000 - f) * note_dx[s] + (int64_t)f * note_dx[s + 1]) / 22050);
  for (int32_t i = o; i < 3; i++) base /= 2;
  for (int32_t i = 3; i < o && base <= 32768; i++) base *= 2;
  if (base <= 7) base = 8;
  // The limit is half a cycle per sample, the highest frequency the sample rate can carry.
  if (base > 32768) base = 32768;
  return base;
}

int32_t get_dx_for_note(int note) { return get_dx_for_note_fine(note << 16); }

void mix_osc_tick(sfx_oscillator_state* osc, int16_t* out, int k) {
  if (osc->volume == 0) {
    memset(out, 0, size_t(k) * sizeof(int16_t));
    // A silent oscillator starts its next note at the beginning of the wave.
    osc->phase = 0;
    return;
  }
  // Full volume 1792 becomes 2688, so a square wave of height 6143 comes out at 8062.
  int32_t v = (3 * osc->volume) / 2;
  int32_t p = (int32_t)(osc->phase & 0xffff);
  int32_t d = osc->phase_step;
  switch (osc->waveform & 7) {
    case 0:
      for (int i = 0; i < k; i++) {
        // A triangle between about -12288 and 12288, turning at half the cycle.
        int32_t w = p >= 0x8000 ? 3 * (0xc000 - p) / 4 : (3 * p - 0xc000) / 4;
        out[i] = (int16_t)(w * v / 2048);
        p = (p + d) & 0xffff;
      }
      break;
    case 1:
      for (int i = 0; i < k; i++) {
        // A tilted triangle: it rises over seven eighths of the cycle and falls in the last
        // eighth.
        int32_t w = (p <= 0xdfff ? p * 6143 / 14336 : (0xffff - p) * 6143 / 2048) - 12286;
        out[i] = (int16_t)(w * v / 2048);
        p = (p + d) & 0xffff;
      }
      break;
    case 2:
      for (int i = 0; i < k; i++) {
        int32_t w = (p - 0x8000) / 4;
        out[i] = (int16_t)(w * v / 2048);
        p = (p + d) & 0xffff;
      }
      break;
    case 3:
    case 4: {
      // The wave is high from the edge to the end of the cycle: half of it for waveform 3, and
      // 0x5000 of 0x10000, about 31 percent, for waveform 4.
      int32_t edge = (osc->waveform & 7) == 3 ? 0x8000 : 0xb000;
      for (int i = 0; i < k; i++) {
        int32_t w = p >= edge ? 6143 : -6143;
        out[i] = (int16_t)(w * v / 2048);
        p = (p + d) & 0xffff;
      }
      break;
    }
    case 5:
      for (int i = 0; i < k; i++) {
        int32_t q;
        if (p >= 0x8000) {
          q = (p & 0x4000) ? 0x10000 - p : p - 0x8000;
          // The second hump of the cycle reaches two thirds of the first: 10922 against 16384.
          q = 2 * q / 3;
        } else {
          q = (p & 0x4000) ? 0x8000 - p : p;
        }
        int32_t w = q - 0x2000;
        out[i] = (int16_t)(w * v / 2048);
        p = (p + d) & 0xffff;
      }
      break;
    case 6: {
      // Noise is a random walk whose step grows with pitch. The two lines meet at d = 79, where
      // both give 1752; below that the step shrinks quickly and is held at 0.
      int32_t step = d > 78 ? d * 8 + 1120 : (d - 79) * 60 + 1752;
      if (step < 0) step = 0;
      int32_t threshold = (d + 500) / 3;
      int32_t g = 80;
      if (osc->raw_pitch > 47) {
        // High notes are made quieter. Pitch 48 still gives 80, so there is no jump from the fixed
        // value, while 63 gives 73.
        g = 2048 / (osc->raw_pitch + 16) + 48;
        if (g < 64) g = 64;
      }
      for (int i = 0; i < k; i++) {
        osc->noise_toggle = 1 - osc->noise_toggle;
        // The walk moves on every second sample, by up to about half a step either way.
        if (osc->noise_toggle == 1) osc->noise_level += (int32_t)vorn_random((uint32_t)step) - (step >> 1);
        int32_t s = osc->noise_level;
        uint32_t hash = ((uint32_t)p + 101u) * ((uint32_t)p + 317u);
        // Some phases add a larger jump, scaled by the note's volume. With d = 1307 the threshold
        // is 602 out of 8192 hash values.
        if ((int32_t)(hash & 0x1fff) < threshold)
          s += ((int32_t)vorn_random(12286) - 6143) * osc->raw_volume / 7;
        osc->noise_level = s < -6143 ? -6143 : s > 6143 ? 6143 : s;
        // the level may pass the clamp before it is stored: saturate rather than wrap
        int32_t o = (s >> 6) * g * v / 2048;
        out[i] = (int16_t)(o < -32768 ? -32768 : o > 32767 ? 32767 : o);
        p = (p + d) & 0xffff;
      }
      break;
    }
    case 7: {
      uint32_t a = 127u * osc->phaser_phase;
      for (int i = 0; i < k; i++) {
        // The second triangle runs at 127/128 of the main rate, so the two drift apart and meet
        // again after 128 cycles, which gives the slow phasing.
        int32_t q = ((int32_t)a / 128) & 0xffff;
        int32_t t1 = p >= 0x8000 ? (0xffff - p) >> 1 : p >> 1;
        int32_t t2 = q >= 0x8000 ? (0xffff - q) >> 2 : q >> 2;
        int32_t w = t1 + t2 - 0x4000;
        out[i] = (int16_t)(w * v / 2048);
        a += 127u * (uint32_t)d;
        p = (p + d) & 0xffff;
      }
      osc->phaser_phase += (uint32_t)k * (uint32_t)d;
      break;
    }
  }
  // Saving the phase lets the next tick continue the wave without a break.
  osc->phase = (uint32_t)p;
}

// Plays one of the cart's first eight sfx as an instrument, chosen by the note's waveform. The
// instrument runs at its own speed on instrument_tick, and its volume and pitch modify what
// calculate_osc_state has already set, so it has to be called after that.
void apply_meta_instrument(vorn_mixer_channel* ch, int note, sfx_oscillator_state* osc) {
  if (!ch->cart || !ch->sfx || !vorn_cart_sound_layout_set()) return;
  int32_t w = ld(ch->sfx->notes[note].waveform);
  const sfx_record* inst = vorn_cart_sfx(ch->cart, w < 0 ? 0 : w > 7 ? 7 : w);
  int32_t spd = spd_of(inst);
  int32_t t = ch->instrument_tick;
  int32_t ls = ld(inst->loop_start), le = ld(inst->loop_end);
  // The instrument loops by its own bounds and does not look at ch->loop.
  if (ls < le && t >= le * spd) t = ch->instrument_tick = ls * spd;
  int32_t inote = t / spd, isub = t % spd;
  if (inote > 31 || inote < 0) {
    osc->volume = 0;
    osc->waveform = 0;
    return;
  }
  const sfx_note& n = inst->notes[inote];
  int32_t ip = ld(n.pitch), iw = ld(n.waveform), iv = ld(n.volume), ie = ld(n.effect);
  // Stored on the last tick of an instrument note, so that a slide in the next one knows where to
  // begin.
  if (isub == spd - 1) {
    ch->previous_instrument_note[0] = ip;
    ch->previous_instrument_note[1] = iw;
    ch->previous_instrument_note[2] = iv;
  }
  int32_t IP = ip << 16, IV = iv << 8;
  switch (ie) {
    case 1: {
      int32_t fp = ch->previous_instrument_note[0] << 16, fv = ch->previous_instrument_note[2] << 8;
      if (inote == 0) {
        fp = 24 << 16;
        fv = IV;
      }
      IP = slide(IP, fp, isub, spd);
      IV = slide(IV, fv, isub, spd);
      break;
    }
    case 4: IV = IV * isub / spd; break;
    case 5: IV = (spd - isub) * IV / spd; break;
    case 6:
    case 7: IP = arp_pitch(inst, inote, ie, t); break;
    default: break;
  }
  // Instrument volume 7 is 1792 and leaves the note unchanged; 5 is 1280 and brings a full note
  // down to 1280.
  osc->volume = (int32_t)((int64_t)IV * osc->volume / 1792);
  osc->waveform = iw & 7;
  osc->raw_volume = iv;
  // Pitch 24 is neutral: an instrument note of 36 raises the played note by 12 semitones.
  osc->pitch += IP - (24 << 16);
  osc->raw_pitch += ip - 24;
}

void calculate_osc_state(vorn_mixer_channel* ch, sfx_oscillator_state* osc) {
  const sfx_record* s = ch->sfx;
  int32_t spd = s ? spd_of(s) : 1;
  int32_t note = ch->tick / spd, sub = ch->tick % spd;
  // A tick before the start or past note 31 leaves the channel silent.
  if (!s || ch->tick < 0 || note > 31) {
    osc->volume = 0;
    osc->waveform = 0;
    return;
  }
  const sfx_note& n = s->notes[note];
  int32_t pitch = ld(n.pitch), wave = ld(n.waveform), vol = ld(n.volume), effect = ld(n.effect);
  int custom = ld(n.custom) != 0;
  osc->waveform = wave & 7;
  osc->note_waveform = wave;
  osc->note_pitch = pitch;
  osc->note_volume = vol;
  osc->volume = vol << 8;
  osc->pitch = pitch << 16;
  if (ch->music_driven) {
    int32_t fv = vorn_atomic_load(vorn_fade.fade_vol);
    int32_t mv = vorn_atomic_load(cconfig.music_volume);
    // Song notes follow the music fade and volume; effects do not. A half fade (0x8000) with music
    // volume 256 turns 1792 into 896.
    osc->volume = (((fv >> 8) * osc->volume) / 256 * mv) / 256;
  }
  switch (effect) {
    case 1: {
      int32_t fp = ch->previous_note[0] << 16, fv = ch->previous_note[2] << 8;
      // The first note has nothing to slide from, so it begins at pitch 24 and its own volume.
      if (note == 0) {
        fp = 24 << 16;
        fv = osc->volume;
      }
      osc->pitch = slide(osc->pitch, fp, sub, spd);
      osc->volume = slide(osc->volume, fv, sub, spd);
      break;
    }
    case 4: osc->volume = osc->volume * sub / spd; break;
    case 5: osc->volume = (spd - sub) * osc->volume / spd; break;
    case 6:
    case 7: osc->pitch = arp_pitch(s, note, effect, ch->tick); break;
    default: break;
  }
  osc->raw_pitch = pitch;
  osc->raw_volume = vol;
  if (custom) {
    // The instrument keeps running across notes that repeat both pitch and waveform, so they sound
    // like one held note. A slide also carries it over a pitch change. previous_note must already
    // hold the preceding note, which mix_sfx_tick sees to before calling.
    if (sub == 0) {
      bool same_pitch = note > 0 && pitch == ch->previous_note[0];
      bool same_wave = wave == ch->previous_note[1];
      bool restart;
      switch (effect) {
        case 1: restart = !same_wave; break;
        case 3: restart = same_pitch || !same_wave; break;
        case 4: restart = true; break;
        default: restart = same_pitch ? !same_wave : true; break;
      }
      if (restart) ch->instrument_tick = 0;
    }
    apply_meta_instrument(ch, note, osc);
  } else {
    ch->instrument_tick = 0;
  }
  int32_t step = get_dx_for_note_fine(osc->pitch);
  if (effect == 2) {
    // Vibrato: each factor lasts two ticks, so a full swing takes 16 ticks and reaches about 1.6
    // percent either way.
    static const int32_t factor[8] = {128, 129, 130, 129, 128, 127, 126, 127};
    step = (step * factor[(ch->tick >> 1) & 7]) >> 7;
  } else if (effect == 3 && !custom) {
    // The drop lowers the frequency towards zero over the note: at sub 6 of 8 a quarter of the
    // step is left.
    step = step * (spd - sub) / spd;
  }
  osc->phase_step = step;
}

// Ticks of one pattern: the first present column that does not loop, else the longest.
static int32_t pattern_length(const vexa_cart* cart, int p) {
  int32_t longest = 0;
  for (int k = 0; k < 4; k++) {
    int32_t id = vorn_cart_pattern_sfx(cart, p, k);
    if (id < 0 || id > 63) continue;
    const sfx_record* s = vorn_cart_sfx(cart, id);
    int32_t len = 32 * spd_of(s);
    if (!has_loop(s)) return len;
    if (len > longest) longest = len;
  }
  return longest;
}

// Each song channel runs this for itself when its ticks run out. They share pattern, cart and
// length, so they arrive at the same next pattern. The caller has made sure that the cart is
// present and the pattern lies in 0 to 63.
static void advance_song(vorn_mixer_channel* ch) {
  vexa_cart* cart = ch->cart;
  int32_t p = ch->pattern;
  vorn_mixer.pattern_advanced_this_request = 1;
  uint32_t f = vorn_cart_pattern_flags(cart, p);
  int32_t np;
  if (f & 4) {
    ch->pattern = -1;
    vorn_atomic_store(vorn_state.song_pattern, -1);
    vorn_clear_mixer_channel(ch);
    return;
  } else if (f & 2) {
    np = p;
    // A pattern carrying flag 1 as well as 2 repeats itself. Otherwise the search goes back to the
    // nearest pattern with flag 1, or to 0: with flag 1 on pattern 8 and flag 2 on 11, the song
    // returns to 8.
    if (p != 0 && !(f & 1)) {
      np = 0;
      for (int q = p - 1; q >= 1; q--)
        if (vorn_cart_pattern_flags(cart, q) & 1) {
          np = q;
          break;
        }
    }
  } else {
    np = p + 1;
    if (np == 64) {
      ch->pattern = 64;
      vorn_atomic_store(vorn_state.song_pattern, 64);
      vorn_clear_mixer_channel(ch);
      return;
    }
  }
  ch->pattern = np;
  vorn_atomic_store(vorn_state.song_pattern, np);
  int present = 0;
  for (int k = 0; k < 4; k++)
    if (vorn_cart_pattern_sfx(cart, np, k) < 64) present = 1;
  if (!present) {
    vorn_clear_mixer_channel(ch);
    return;
  }
  int32_t id = vorn_cart_pattern_sfx(cart, np, ch->group_index & 3);
  // An empty column leaves the channel without an sfx, but it still counts down and rejoins at the
  // next pattern.
  ch->sfx = id >= 64 ? nullptr : vorn_cart_sfx(cart, id < 0 ? 0 : id);
  ch->tick = 0;
  ch->ticks_left = pattern_length(cart, np);
}

void mix_sfx_tick(vorn_mixer_channel* ch, int16_t* buffer) {
  memset(buffer, 0, VORN_TICK_SAMPLES * sizeof(int16_t));
  sfx_oscillator_state* osc = &ch->oscillator;
  sfx_record* s = ch->sfx;
  if (!s) {
    // The note that was sounding is faded out over 64 samples to avoid a click. Clearing the
    // volume below makes this happen once.
    if (osc->phase_step != 0 && osc->volume != 0) {
      mix_osc_tick(osc, buffer, VORN_RAMP_SAMPLES);
      for (int i = 0; i < VORN_RAMP_SAMPLES; i++) buffer[i] = (int16_t)(buffer[i] * (64 - i) / 64);
    }
    osc->volume = 0;
    ch->instrument_tick = 1;
    ch->tick++;
    ch->ticks_left--;
  } else {
    int32_t spd = spd_of(s);
    int32_t note = ch->tick / spd, sub = ch->tick % spd;
    // calculate_osc_state overwrites the oscillator, so the old one is copied first for the
    // crossfade.
    sfx_oscillator_state outgoing = *osc;
    // On the first tick of a note the oscillator still describes the preceding note, so it is
    // saved now for slides and the instrument restart test.
    if (sub == 0) {
      ch->previous_note[0] = osc->note_pitch;
      ch->previous_note[1] = osc->note_waveform;
      ch->previous_note[2] = osc->note_volume;
    }
    calculate_osc_state(ch, osc);
    if (osc->volume == 0)
      osc->phase = 0;
    else
      mix_osc_tick(osc, buffer, VORN_TICK_SAMPLES);
    mix_osc_tick(&outgoing, ramp_buf, VORN_RAMP_SAMPLES);
    for (int i = 0; i < VORN_RAMP_SAMPLES; i++)
      buffer[i] = (int16_t)((ramp_buf[i] * (64 - i) + buffer[i] * i) / 64);
    ch->tick++;
    ch->instrument_tick++;
    ch->ticks_left--;
    int32_t ls = ld(s->loop_start), le = ld(s->loop_end);
    // A loop from note 4 to 8 at speed 16 jumps from tick 128 back to 64.
    if (ch->loop == 1 && ls < le && ch->tick >= le * spd) ch->tick = ls * spd;
    if (!ch->music_driven) {
      if (ch->ticks_left == 0) {
        ch->sfx = nullptr;
      } else if (le <= spd * ls || ch->loop == 0) {
        bool end = note > 31 || note < 0;
        if (!end) {
          bool sounding = false;
          for (int i = note; i <= 31; i++)
            if (ld(s->notes[i].volume) > 0) sounding = true;
          // The effect ends early once no later note has volume. A silent note with effect 1 is
          // kept, except at note 31, because it may still glide down from the note before.
          if (!sounding && !(note != 31 && ld(s->notes[note].effect) == 1)) end = true;
        }
        if (end) ch->sfx = nullptr;
      }
      // Effects leave here; the song advance below concerns music channels.
      return;
    }
  }
  if (ch->music_driven && ch->cart && ch->ticks_left == 0 && ch->pattern >= 0 && ch->pattern <= 63)
    advance_song(ch);
}

void mix_sfx_channel(vorn_mixer_channel* ch, int n) {
  int16_t* out = ch->mix_buffer;
  int done = 0;
  // The rest of the last tick goes out first. Starting with none left, a request for 1000 samples
  // takes five ticks (915 samples) and 85 of a sixth, leaving 98 for the next request.
  if (ch->tick_read_position < VORN_TICK_SAMPLES) {
    int k = VORN_TICK_SAMPLES - ch->tick_read_position;
    if (k > n) k = n;
    memcpy(out, ch->tick_buffer + ch->tick_read_position, size_t(k) * sizeof(int16_t));
    ch->tick_read_position = (int16_t)(ch->tick_read_position + k);
    done = k;
  }
  int bit = ch->group_index & 3;
  while (done < n) {
    int16_t* t = ch->tick_buffer;
    // The last sample of the previous tick is read before it is overwritten, so the low-pass
    // filter continues across the tick boundary.
    int32_t y = t[VORN_TICK_SAMPLES - 1];
    if (vorn_atomic_load(vorn_mixer.effect_masks[1]) >> bit & 1) {
      memcpy(ch->echo_ring[ch->echo_index & 7], t, sizeof ch->tick_buffer);
      ch->echo_index = (ch->echo_index + 1) & 7;
      mix_sfx_tick(ch, t);
      // After the index has moved on, this slot holds the tick from four ticks ago, 732 samples
      // back. The ring stores ticks with the echo already mixed in, so echoes repeat and die away.
      const int16_t* ring = ch->echo_ring[(ch->echo_index + 4) & 7];
      for (int i = 0; i < VORN_TICK_SAMPLES; i++) t[i] = (int16_t)((3 * t[i] + 2 * ring[i]) / 4);
    } else {
      mix_sfx_tick(ch, t);
    }
    if (vorn_atomic_load(vorn_mixer.effect_masks[2]) >> bit & 1) {
      for (int i = 0; i < VORN_TICK_SAMPLES; i++) {
        int32_t s = t[i];
        // Keeps the top four bits of the magnitude, rounding towards zero on both sides: 5000
        // becomes 4096 and -5000 becomes -4096.
        t[i] = (int16_t)(s >= 0 ? (s & 0xf000) : -((-s) & 0xf000));
      }
    }
    if (vorn_atomic_load(vorn_mixer.effect_masks[3]) >> bit & 1) {
      for (int i = 0; i < VORN_TICK_SAMPLES; i++) {
        // Each output is one eighth new sample and seven eighths previous output.
        y = (int16_t)((t[i] + 7 * y) / 8);
        t[i] = (int16_t)y;
      }
    }
    int k = n - done < VORN_TICK_SAMPLES ? n - done : VORN_TICK_SAMPLES;
    memcpy(out + done, t, size_t(k) * sizeof(int16_t));
    ch->tick_read_position = (int16_t)k;
    done += k;
  }
}
