// Rendering a synth patch: every node evaluated at four times the output rate (its
// inputs first), the output node averaged down into a 16-bit sound.
//
// Patches come from pod files: inputs outside the patch and inputs that lead back to a
// node still being evaluated are cut, products are taken in 64 bits, and the last frame
// and the end fades stay inside the buffers.
#include <cmath>
#include <cstring>

#include "audio/audio.h"
#include "audio/synth.h"
#include "audio/xm.h"
#include "engine/math.h"
#include "engine/mem.h"

namespace {

// Turns a patch into sound by filling one int32_t buffer per node in use and reducing the output
// node's buffer to 16-bit samples. Each slice takes the next slot, evaluates the inputs its
// parameters are modulated by, then runs the generator or filter into a new buffer. A buffer that
// exists marks its node as done, so clearing the buffers is what makes a new render compute again.
// Values are mostly 16.16 fixed point, with 0x10000 as 1.0.
constexpr int FADE = 256;
constexpr int NOISE_TABLE = 4096;
constexpr int64_t SLIDE_LIMIT = 0x10000000;
// One waveform cycle in phase units. Bits 12 to 27 of a phase form the 16-bit x of the waveforms:
// phase 0x08000000 is x 0x8000, half a cycle.
constexpr int32_t CYCLE = 0x10000000;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// Wraps modulo 2^32 instead of saturating.
int32_t to32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

struct render_state {
  vorn_synth* synth;
  bool evaluating[VORN_SYNTH_NODES];
};

// Null for an index outside the patch and for a node that has no buffer yet, so callers must test
// the result.
const int32_t* input_buffer(const vorn_synth* s, const vorn_synth_param& p) {
  return p.input >= 0 && p.input < VORN_SYNTH_NODES ? s->nodes[p.input].buffer : nullptr;
}

// A missing input counts as 0: adding leaves the base, multiplying gives 0. The product drops four
// low bits of each factor first: base 0x20000 with input 0x8000 gives 0x2000 * 0x800 >> 8 =
// 0x10000. The position is not checked here and must lie below buffer_length.
int32_t param_value(const vorn_synth* s, const vorn_synth_param& p, int position) {
  const int32_t* in = p.modulation ? input_buffer(s, p) : nullptr;
  int64_t v = in ? in[position] : 0;
  switch (p.modulation) {
    case 1: return to32(p.base + v);
    case 2: return to32(((int64_t)(p.base >> 4) * (v >> 4)) >> 8);
    default: return p.base;
  }
}

// Waveform w of one voice at x (0..0xffff) for subtypes 1..3, 5 and 6.
int32_t plain_wave(const vorn_synth_node& n, int32_t x, int32_t b, int32_t length, int32_t whole_w,
                   bool whole_step) {
  switch (n.subtype) {
    case 1:
      // Triangle rising from -4096 at x 0 to a peak at x = b, then falling. With b 0x8000, x
      // 0x4000 gives 0x10000 - 0x10000 = 0. The divisor is kept at 1 or more because b / 4 is 0
      // for b below 4.
      if (x < b) return to32((((int64_t)x << 15) / (b / 4 > 0 ? b / 4 : 1) - 0x10000) >> 4);
      return to32(((((int64_t)0x10000 - x) << 15) /
                       (((int64_t)0x10003 - b) / 4 > 0 ? (0x10003 - (int64_t)b) / 4 : 1) -
                   0x10000) >>
                  4);
    case 2: return x < b ? 4096 : -4096;
    case 3: return (int32_t)(std::sin(2 * 3.1415 * x / 65536) * 65536) >> 4;
    case 5: {
      int64_t L = length;
      // i is the table entry and f the distance past its start. With 4 entries, x 0x6000 gives i =
      // 1 and f = 0x2000, half of whole_w 0x4000, so entries 1 and 2 weigh the same.
      int64_t i = (x * L) >> 16;
      int64_t f = x - ((x * L) & ~(int64_t)0xffff) / L;
      // The last entry would blend into the first. It is held instead when the wave does not
      // repeat within the buffer.
      if (i == L - 1 && (n.mode == 0 || whole_step)) f = 0;
      int64_t a = n.data[i], c = n.data[(i + 1) % L];
      return to32(((L * (a * (whole_w - f) + c * f)) / 120) >> 4);
    }
    case 6: {
      int32_t m = b == 0 || b > 30 ? 1 : b;
      // The data is a row of note offsets around note 49, scaled by m. An entry of 0 divides a
      // delta by itself.
      int32_t note = n.data[(length * (int64_t)x) >> 16];
      return fdiv(get_delta(note * m + 49, 0), get_delta(49, 0)) >> 4;
    }
    default: return 0;
  }
}

void generate(render_state& rs, int idx, int32_t* out) {
  vorn_synth* s = rs.synth;
  vorn_synth_node& n = s->nodes[idx];
  int32_t len = s->buffer_length;
  int32_t p[8];
  // The voice count is fixed here from position 0; later modulation of p[3] does not change it.
  evaluate_all_p(s, idx, 0, p);
  int voices = (int)clamp64(p[3], 1, 16);
  // A pitch parameter of plain 0 makes one cycle span the whole buffer.
  bool whole_step = n.params[0].base == 0 && n.params[0].modulation == 0;
  int32_t whole_w = n.data_length > 0 ? 0x10000 / n.data_length : 0x10000;
  int32_t length = n.data_length <= 0 || n.data_length > VORN_SYNTH_DATA ? VORN_SYNTH_DATA : n.data_length;
  // Stored back so that the table lookups, which index by length, stay inside data.
  if (n.subtype == 5 || n.subtype == 6) n.data_length = length;
  int64_t phase[16] = {}, slide[16] = {}, noise[16] = {};
  int32_t cycles[16] = {};
  int32_t table[NOISE_TABLE], table_cycle = 0;
  const vorn_synth_param& source = n.params[2];
  const int32_t* replay =
      source.input >= 0 && source.input < VORN_SYNTH_NODES ? s->nodes[source.input].buffer : nullptr;
  for (int pos = 0; pos < len; pos++) {
    evaluate_all_p(s, idx, pos, p);
    if (n.subtype == 4 && pos == 0)
      for (auto& t : table) t = (int32_t)vorn_random(0x20000) - 0x10000;
    int64_t step0 = whole_step ? CYCLE / len : p[0];
    int32_t gain = 0x10000, detune = 0x10000, gains[16], detunes[16];
    int64_t sum = 0;
    for (int k = 0; k < voices; k++) {
      if (k == 0) {
        gain = detune = 0x10000;
      } else if (k == 1) {
        // Later voices build on the voice two before. For a p[4] ratio r, voices 1 and 3 are
        // detuned by r and r * r, voices 2 and 4 by 1/r and 1/(r * r), while the gain falls by
        // p[6] with each pair.
        gain = p[6];
        detune = p[4];
      } else {
        gain = fmul(gains[k - 2], p[6]);
        detune = k & 1 ? fmul(detunes[k - 2], p[4]) : fdiv(detunes[k - 2], p[4]);
      }
      gains[k] = gain;
      detunes[k] = detune;
      // The slide moves once every 256 positions, which is 64 output frames.
      if (pos % 256 == 0) slide[k] = clamp64(slide[k] + p[7], -SLIDE_LIMIT, SLIDE_LIMIT);
      int32_t x = to32(((phase[k] >> 12) + (int64_t)k * p[5]) & 0xffff);
      int64_t w;
      if (n.subtype == 4) {
        if (p[2] == 0) {
          w = table[x >> 7] >> 4;
        } else {
          int64_t f = slide[k] + p[0] > 0 ? slide[k] + p[0] : 0;
          // Noise as a leaky random walk whose speed follows the pitch. For f 0x20000, r is 256 *
          // 256 / 4 = 16384 and d is 16, so 15/16 of the sum is kept at each position.
          int64_t r = ((f >> 9) * (f >> 9)) >> 2;
          uint32_t rr = r > 0xffffffffLL ? 0xffffffffu : (uint32_t)r;
          noise[k] += (int64_t)vorn_random(rr) - (int64_t)vorn_random(rr);
          if (r > 0) {
            int64_t d = 0x40000 / r;
            noise[k] = d ? (d - 1) * noise[k] / d : 0;
          }
          w = noise[k] >> 4;
        }
      } else if (n.subtype == 7) {
        // One cycle covers 256 positions of the replayed buffer, so phase 0x08000000 in cycle 3
        // reads position 128 + 768 = 896. The clamp holds the last position once the source runs
        // out.
        int64_t at = clamp64((phase[k] >> 20) + 256 * (int64_t)cycles[k], 0, len - 1);
        int64_t next = at + 1 < len ? at + 1 : at;
        int64_t frac = (phase[k] >> 8) & 0xfff;
        w = replay ? (replay[at] * (0x1000 - frac) + replay[next] * frac) >> 16 : 0;
      } else if (n.subtype >= 1 && n.subtype <= 6) {
        w = plain_wave(n, x, p[2], length, whole_w, whole_step);
      } else {
        w = pos > 0 ? out[pos - 1] >> 4 : 0;
      }
      w = to32(w);
      int64_t scaled = w * (p[1] >> 4);
      // Both paths return to 16.16: a wave of 4096 at p[1] 0x10000 is 2^24, and >> 8 makes it
      // 0x10000. The other voices shift by 12 first to leave room for their gain.
      sum += k == 0 ? to32(scaled >> 8) : to32(((int64_t)(gain >> 4) * to32(scaled >> 12)) >> 8);
      int64_t step = k == 0 ? step0 : fmul(to32(step0), detune);
      // A downward slide can stop the phase but not run it backwards.
      phase[k] += step + (slide[k] > -step ? slide[k] : -step);
      // Whole cycles must be counted before the phase is held or wrapped below, which discards
      // them.
      cycles[k] = to32(cycles[k] + (phase[k] >> 28));
      if (n.mode == 0)
        phase[k] = phase[k] < 0 || phase[k] > CYCLE - 1 ? CYCLE - 1 : phase[k];
      else
        phase[k] &= CYCLE - 1;
      // The table is shared by the voices, so only voice 0 renews it.
      if (k == 0 && n.subtype == 4 && n.mode == 1 && cycles[0] != table_cycle) {
        table_cycle = cycles[0];  // a new table for every cycle of voice 0
        for (auto& t : table) t = (int32_t)vorn_random(0x20000) - 0x10000;
      }
    }
    out[pos] = to32(out[pos] + sum);
  }
}

}  // namespace

int32_t fmul_i(int32_t a, int32_t b) { return to32(((int64_t)a * b) >> 16); }

void* synth_vorn_malloc(int32_t size) {
  void* p = vorn_malloc(size);
  if (p) memset(p, 0, size_t(size));
  return p;
}

void evaluate_all_p(vorn_synth* s, int node, int position, int32_t* values) {
  const vorn_synth_node& n = s->nodes[node];
  for (int p = 0; p < 8; p++) values[p] = param_value(s, n.params[p], position);
  if (n.kind == 1) {
    // Pitch and slide of a generator are doubled and the delay of filter subtype 2 is halved, so
    // callers get values that differ from param_value.
    values[0] = to32((int64_t)values[0] * 2);
    values[7] = to32((int64_t)values[7] * 2);
  } else if (n.kind == 2 && n.subtype == 2) {
    values[1] /= 2;
  }
}

void apply_synth_filter_reduce(vorn_synth* s, int node, const int32_t* in, int32_t* out) {
  int32_t p[8];
  for (int pos = 0; pos < s->buffer_length; pos++) {
    evaluate_all_p(s, node, pos, p);
    // The lower bound p[2] is applied last and wins when the bounds cross.
    int64_t v = in[pos] < p[1] ? in[pos] : p[1];
    if (v < p[2]) v = p[2];
    // Rounds toward zero onto a coarse grid. With p[3] 16, q is 4 and the steps are 4096 apart, so
    // 10000 becomes 8192. Values within -3..3 would make q 0 and divide by zero.
    if (p[3] < -3 || p[3] > 3) {
      int64_t q = p[3] / 4;
      v = (v * q) / 0x4000 * 0x4000 / q;
    }
    out[pos] = to32(v);
  }
}

void apply_synth_filter(vorn_synth* s, int node) {
  vorn_synth_node& n = s->nodes[node];
  const int32_t* x = input_buffer(s, n.params[0]);
  int32_t* out = n.buffer;
  int32_t len = s->buffer_length;
  // Returning here leaves the buffer at the zeros it was allocated with, so the node is silent.
  if (!x || !out || len <= 0) return;
  int32_t p[8];
  switch (n.subtype) {
    case 1: {
      out[0] = x[0];
      for (int pos = 1; pos < len; pos++) {
        evaluate_all_p(s, node, pos, p);
        int64_t c = clamp64(p[2], 0, 0x10000);
        // High-pass pass, where k / 0x4000 runs from 1.0 at c 0, which passes the input unchanged,
        // down to 0.75 at c 0x10000.
        int64_t k = (0x40000 - fmul((int32_t)c, (int32_t)c)) >> 4;
        out[pos] = to32((k * ((int64_t)x[pos] + out[pos - 1] - x[pos - 1])) >> 14);
      }
      int64_t z = out[0];
      for (int pos = 0; pos < len; pos++) {
        evaluate_all_p(s, node, pos, p);
        // Above 1.0 the low-pass is bypassed, but z keeps following the signal so that it resumes
        // without a jump.
        if (p[1] > 0x10000) {
          z = out[pos];
          continue;
        }
        int64_t a = (p[1] > 0 ? p[1] : 0) >> 1;
        // g is the share of the old value kept, out of 0x4000. p[1] 0x8000 gives a 0x4000 and g
        // 0x3800, or 7/8; 0x10000 gives 0.
        int64_t g = (0x10000 - ((a * ((a * a) >> 15)) >> 14)) >> 2;
        z = (out[pos] * (0x4000 - g) + g * z) / 0x4000;
        out[pos] = to32(z);
      }
      break;
    }
    case 2:
      for (int pos = 0; pos < len; pos++) {
        evaluate_all_p(s, node, pos, p);
        // A delay of at least 1 moves every tap further back, so the loop ends at the buffer's
        // start however large taps is.
        int64_t delay = p[1] > 1 ? p[1] : 1, feedback = clamp64(p[2], 0, 0xffff), taps = p[3], rate = p[4];
        int64_t gain = 0x4000, sum = 0;
        int32_t r = 0x10000;  // 16.16 tap rate, multiplied as such
        // With feedback 0x8000 the gain halves from 0x4000 and reaches 64 after eight taps, which
        // ends the loop.
        for (int64_t t = 0; t < taps && gain > 64; t++) {
          int64_t at = pos - delay * t;
          if (at < 0) break;  // every later tap is earlier still
          if (rate != 0 && rate != 0x10000) at = (at * r) >> 16;
          if (at >= 0 && at < len) sum += x[at] * gain / 0x4000;
          gain = (gain * feedback) >> 16;
          r = fmul(r, (int32_t)rate);
        }
        out[pos] = to32(sum);
      }
      break;
    case 3: apply_synth_filter_reduce(s, node, x, out); break;
    case 4: {
      for (int pos = 0; pos < len; pos++) {
        evaluate_all_p(s, node, pos, p);
        out[pos] = to32(((int64_t)(p[4] >> 4) * ((int64_t)p[0] + p[1] + p[2] + p[3])) >> 12);
      }
      // Folds the two halves together under a triangular ramp so the end runs into the start. With
      // len 8, positions 1 and 5 weigh 1/4 and 3/4 and their sum goes to both.
      if (n.params[6].base != 0 && len >= 2) {
        int32_t half = len / 2;
        for (int pos = 0; pos < len; pos++) {
          int64_t t = pos <= half ? pos : len - pos;
          out[pos] = to32(out[pos] * t / half);
        }
        for (int pos = 0; pos < half; pos++) {
          out[pos] = to32((int64_t)out[pos] + out[pos + half]);
          out[pos + half] = out[pos];
        }
      }
      break;
    }
    default: break;
  }
}

namespace {

void evaluate_node(render_state& rs, int idx) {
  vorn_synth* s = rs.synth;
  vorn_synth_node& n = s->nodes[idx];
  if (n.kind == 0 || n.buffer || rs.evaluating[idx] || s->buffer_length <= 0) return;
  // Marked before the inputs are visited, so an input leading back here is recognised as a loop.
  rs.evaluating[idx] = true;
  for (auto& p : n.params) {
    if (!p.modulation) continue;
    // A node may name itself: it then reads its own buffer, zero wherever nothing is written yet.
    // A cut is stored in the patch and lasts for later renders.
    if (p.input < 0 || p.input >= VORN_SYNTH_NODES || (p.input != idx && rs.evaluating[p.input])) {
      p.modulation = 0;  // outside the patch, or a loop back to a node being evaluated
      continue;
    }
    if (p.input != idx) evaluate_node(rs, p.input);
  }
  n.buffer = (int32_t*)synth_vorn_malloc((int32_t)((int64_t)s->buffer_length * 4));
  if (n.buffer) {
    if (n.kind == 1)
      generate(rs, idx, n.buffer);
    else if (n.kind == 2)
      apply_synth_filter(s, idx);
  }
  rs.evaluating[idx] = false;
}

void write_sound(vorn_synth* s, csound* sound) {
  if (s->output_node < 0 || !sound || sound->bits != 16 || !sound->data) return;
  const vorn_synth_node& node = s->nodes[s->output_node];
  const int32_t* buf = node.buffer;
  if (!buf) return;
  auto* out = (int16_t*)vorn_sound_lock(sound);
  int64_t frames = sound->frames, len = s->buffer_length;
  for (int64_t i = 0; i < frames; i++) {
    int64_t sum = 0, count = 0;
    // Eight positions are averaged while the frame advances by four, so neighbouring frames
    // overlap: frame 1 takes positions 4 to 11.
    for (int64_t j = 4 * i; j < 4 * i + 8 && j < len; j++, count++) sum += buf[j];
    out[i] = (int16_t)clamp64(count ? sum / count : 0, -32767, 32767);  // the last frames average what exists
  }
  bool loopable = node.kind == 2 && node.subtype == 4 && node.params[6].base != 0;
  // A folded mix already joins end to start, and fading it would put a gap at the seam.
  if (!loopable && len > FADE) {
    int64_t fade = frames < FADE ? frames : FADE;
    for (int64_t j = 0; j < fade; j++) {
      out[j] = (int16_t)(out[j] * j / FADE);
      out[frames - 1 - j] = (int16_t)(out[frames - 1 - j] * j / FADE);
    }
  }
  vorn_sound_release(sound);
}

}  // namespace

void vorn_synth_clear_buffers(vorn_synth* s) {
  if (!s) return;
  for (auto& n : s->nodes) {
    vorn_free(n.buffer);
    // Without the null, evaluate_node would take the freed buffer as a finished node.
    n.buffer = nullptr;
  }
}

void vorn_synth_generate_slice(vorn_synth* s, csound* sound, int keep) {
  if (!s || s->rendering != 1) return;
  vorn_random_save();
  // Reseeding at each slice and restoring afterwards keeps the noise independent of other random
  // draws between slices.
  vorn_srand(s->seed);
  if (s->next_node <= 0) {
    s->next_node = 0;
    s->output_node = -1;
    vorn_synth_clear_buffers(s);
  }
  if (s->next_node < VORN_SYNTH_NODES) {
    vorn_synth_node& n = s->nodes[s->next_node];
    // Must precede evaluate_node, which fills the buffer. The output is the last used slot not
    // already evaluated as an input: if slot 2 is modulated by slot 5 and the rest are empty, slot
    // 2 stays the output.
    if (n.kind != 0 && !n.buffer) s->output_node = s->next_node;
    render_state rs{s, {}};
    evaluate_node(rs, s->next_node);
    s->next_node++;
  }
  if (s->next_node >= VORN_SYNTH_NODES) {
    s->rendering = 0;
    if (!sound) {
      if (!s->rendered) s->rendered = vorn_create_sound((uint32_t)(s->buffer_length / 4), 16);
      sound = s->rendered;
    }
    write_sound(s, sound);
    if (!(keep & 1)) vorn_synth_clear_buffers(s);
  }
  vorn_random_restore();
}

void vorn_synth_generate(vorn_synth* s, csound* sound, int keep) {
  if (!s) return;
  // Restarts from slot 0, dropping any render in progress.
  s->rendering = 1;
  s->next_node = 0;
  while (s->rendering) vorn_synth_generate_slice(s, sound, keep);
}
