// The synthesiser against its integer formulas: pitch steps, waveforms at every volume,
// the 183-sample tick, effects and the channel switches (echo, bitcrush, low-pass).
#include <algorithm>

#include "engine/math.h"
#include "tests/audio/audio_fixture.h"

namespace {

// A fresh channel first plays out its empty tick buffer: the first sfx tick starts here.
constexpr int T0 = VORN_TICK_SAMPLES;

// The waveform table, written out from the formulas (p = 16-bit phase, a = phaser accumulator).
int32_t wave_value(int wave, int32_t p, uint32_t a) {
  switch (wave) {
    case 0: return p >= 0x8000 ? 3 * (0xc000 - p) / 4 : (3 * p - 0xc000) / 4;
    case 1: return (p <= 0xdfff ? p * 6143 / 14336 : (0xffff - p) * 6143 / 2048) - 12286;
    case 2: return (p - 0x8000) / 4;
    case 3: return p >= 0x8000 ? 6143 : -6143;
    case 4: return p >= 0xb000 ? 6143 : -6143;
    case 5: {
      int32_t q;
      if (p >= 0x8000)
        q = 2 * ((p & 0x4000) ? 0x10000 - p : p - 0x8000) / 3;
      else
        q = (p & 0x4000) ? 0x8000 - p : p;
      return q - 0x2000;
    }
    case 7: {
      int32_t q = ((int32_t)a / 128) & 0xffff;
      int32_t t1 = p >= 0x8000 ? (0xffff - p) >> 1 : p >> 1;
      int32_t t2 = q >= 0x8000 ? (0xffff - q) >> 2 : q >> 2;
      return t1 + t2 - 0x4000;
    }
  }
  return 0;
}

}  // namespace

TEST(AudioPitch, StepsOfNotes) {
  struct {
    int32_t pitch;
    int32_t step;
  } cases[] = {
      {33 << 16, 1307},             // 440 Hz: (880 * 65536 / 22050) / 2
      {36 << 16, 1554},             // note_dx[0] directly
      {0, 194},                     // 523 / 8 Hz: three halvings
      {63 << 16, 7392},             // 622 Hz doubled twice
      {(33 << 16) + 0x8000, 1346},  // halfway between 880 and 932, halved
      {47 << 16, 2924},             // the 984 entry
      {-100 << 16, 8},              // clamped low
      {120 << 16, 32768},           // clamped high
  };
  for (auto& c : cases) EXPECT_EQ(get_dx_for_note_fine(c.pitch), c.step) << (c.pitch >> 16);
  EXPECT_EQ(get_dx_for_note(33), 1307);
}

struct WaveCase {
  int wave;
  int vol;
};
class AudioWave : public AudioTest, public ::testing::WithParamInterface<WaveCase> {};

// From the second tick of a steady note the crossfade blends two equal oscillators, so
// every sample is the waveform formula at a phase that grows by the step each sample.
TEST_P(AudioWave, SteadyNoteIsTheFormula) {
  WaveCase c = GetParam();
  set_sfx(0, 4, 33, c.wave, c.vol);
  ASSERT_EQ(vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0), 0);
  std::vector<int16_t> out = mix(2048);
  int32_t d = 1307, v = 3 * (c.vol << 8) / 2;
  for (int k = T0 + VORN_TICK_SAMPLES; k < 2048; k++) {
    uint32_t j = uint32_t(k - T0);
    int32_t p = int32_t((j * uint32_t(d)) & 0xffff);
    int32_t want = wave_value(c.wave, p, 127u * j * uint32_t(d)) * v / 2048;
    ASSERT_EQ(out[size_t(k)], want) << "sample " << k;
  }
  for (int k = 0; k < T0; k++) ASSERT_EQ(out[size_t(k)], 0);
}

static std::vector<WaveCase> all_waves() {
  std::vector<WaveCase> v;
  for (int w : {0, 1, 2, 3, 4, 5, 7})
    for (int vol = 1; vol <= 7; vol++) v.push_back({w, vol});
  return v;
}
INSTANTIATE_TEST_SUITE_P(EachWaveAndVolume, AudioWave, ::testing::ValuesIn(all_waves()));

TEST_F(AudioTest, SquareAmplitudeAndFirstTickCrossfadesFromSilence) {
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  std::vector<int16_t> out = mix(1024);
  // first tick: sample i = formula x i / 64 over the first 64 samples
  for (int i = 0; i < 64; i++) {
    int32_t p = int32_t((uint32_t(i) * 1307u) & 0xffff);
    int32_t s = (p >= 0x8000 ? 6143 : -6143) * 2688 / 2048;
    ASSERT_EQ(out[size_t(T0 + i)], s * i / 64) << i;
  }
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 8062);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -8062);
}

TEST_F(AudioTest, NoteLastsSpeedTicksOf183Samples) {
  sfx_record* s = set_sfx(0, 2, 33, 3, 7);
  for (int i = 1; i < 32; i++) s->notes[i].volume = 3;
  vorn_play_sfx_ex(s, 0, 0, cart, 0);
  std::vector<int16_t> out = mix(2048);
  int change = T0 + 2 * VORN_TICK_SAMPLES;  // note 1 begins after two ticks
  int32_t loud = 6143 * (3 * (7 << 8) / 2) / 2048, soft = 6143 * (3 * (3 << 8) / 2) / 2048;
  for (int k = T0 + 64; k < change; k++) ASSERT_EQ(std::abs(out[size_t(k)]), loud) << k;
  for (int k = change + 64; k < change + 2 * VORN_TICK_SAMPLES; k++)
    ASSERT_EQ(std::abs(out[size_t(k)]), soft) << k;
  EXPECT_EQ(ms0[0].tick, 11);  // 183 + 10 whole ticks + part of the 11th
}

TEST_F(AudioTest, SilentSfxEndsAfterItsFirstTick) {
  set_sfx(0, 1, 33, 3, 0);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  std::vector<int16_t> out = mix(T0 + 1);
  EXPECT_EQ(ms0[0].sfx, nullptr);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST_F(AudioTest, LoopedSfxWithSilentTailEndsAtTheSilence) {
  // loop 4..8 at speed 16: 8 <= 16 x 4, so the silence check applies despite the loop
  sfx_record* s = set_sfx(0, 16, 33, 3, 7, 0, 4, 8);
  for (int i = 7; i < 32; i++) s->notes[i].volume = 0;
  vorn_play_sfx_ex(s, 0, 0, cart, 0);
  mix(T0 + 7 * 16 * VORN_TICK_SAMPLES - 1);  // through the last tick of note 6
  EXPECT_EQ(ms0[0].sfx, s);
  mix(VORN_TICK_SAMPLES);  // first tick of note 7
  EXPECT_EQ(ms0[0].sfx, nullptr);

  // loop 0..8 never ends early: it keeps looping through notes 0..7
  set_sfx(1, 16, 33, 3, 7, 0, 0, 8);
  for (int i = 7; i < 32; i++) cart->sfx[1].notes[i].volume = 0;
  memset(ms0, 0, sizeof ms0);
  vorn_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0);
  mix(T0 + 20 * 16 * VORN_TICK_SAMPLES);
  EXPECT_EQ(ms0[0].sfx, &cart->sfx[1]);
  EXPECT_LT(ms0[0].tick, 8 * 16);
}

TEST_F(AudioTest, LengthEndsSfxAndReleaseLetsLoopRunOut) {
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 3, cart, 0);
  mix(T0 + 2 * VORN_TICK_SAMPLES);
  EXPECT_NE(ms0[0].sfx, nullptr);
  mix(1);
  EXPECT_EQ(ms0[0].sfx, nullptr);

  // an endless looping sfx keeps within its loop until released, then plays on past it
  set_sfx(1, 1, 33, 3, 7, 0, 0, 2);
  vorn_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 1);
  mix(T0 + 100 * VORN_TICK_SAMPLES);
  EXPECT_EQ(ms0[1].sfx, &cart->sfx[1]);
  EXPECT_LT(ms0[1].tick, 2);
  vorn_release_looping_vexa_channel(1);
  mix(10 * VORN_TICK_SAMPLES);
  EXPECT_GE(ms0[1].tick, 10);
}

TEST_F(AudioTest, VibratoAndDropChangeTheStep) {
  struct {
    int effect;
    int tick;
    int32_t step;
  } cases[] = {{2, 0, 1307},
               {2, 2, 1307 * 129 >> 7},
               {2, 3, 1307 * 129 >> 7},
               {2, 4, 1307 * 130 >> 7},
               {2, 10, 1307 * 127 >> 7},
               {3, 0, 1307},
               {3, 4, 1307 * 4 / 8},
               {3, 7, 1307 * 1 / 8}};
  for (auto& c : cases) {
    set_sfx(0, 8, 33, 3, 7, c.effect);
    vorn_mixer_channel& ch = ms0[0];
    ch.sfx = &cart->sfx[0];
    ch.tick = c.tick;
    calculate_osc_state(&ch, &ch.oscillator);
    EXPECT_EQ(ch.oscillator.phase_step, c.step) << c.effect << " " << c.tick;
  }
}

TEST_F(AudioTest, SlideFadeAndArpeggioFormulas) {
  vorn_mixer_channel& ch = ms0[0];
  sfx_record* s = set_sfx(0, 4, 40, 3, 6, 1);
  ch.sfx = s;
  // slide on note 0 starts from pitch 24 at the note's own volume
  ch.tick = 1;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.pitch, ((40 << 16) * 1 + (24 << 16) * 3) / 4);
  EXPECT_EQ(ch.oscillator.volume, 6 << 8);
  // on a later note from the previous note's pitch and volume
  ch.previous_note[0] = 30;
  ch.previous_note[2] = 2;
  ch.tick = 4 * 5 + 3;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.pitch, ((40 << 16) * 3 + (30 << 16) * 1) / 4);
  EXPECT_EQ(ch.oscillator.volume, ((6 << 8) * 3 + (2 << 8) * 1) / 4);
  // fade in and out
  set_sfx(0, 4, 40, 3, 6, 4);
  ch.tick = 2;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.volume, (6 << 8) * 2 / 4);
  set_sfx(0, 4, 40, 3, 6, 5);
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.volume, 2 * (6 << 8) / 4);
  // fast arpeggio at speed < 9: k = tick / 2 cycles through notes (note & 28) + k mod 4
  set_sfx(0, 4, 40, 3, 6, 6);
  for (int i = 0; i < 32; i++) s->notes[i].pitch = 10 + i;
  for (int tick : {0, 2, 4, 6, 8, 21}) {
    ch.tick = tick;
    calculate_osc_state(&ch, &ch.oscillator);
    int note = tick / 4;
    EXPECT_EQ(ch.oscillator.pitch, (10 + (note & 28) + (tick / 2) % 4) << 16) << tick;
  }
}

TEST_F(AudioTest, MusicDrivenVolumeFollowsFadeAndMusicVolume) {
  vorn_mixer_channel& ch = ms0[4];
  ch.sfx = set_sfx(0, 4, 33, 3, 7);
  ch.music_driven = 1;
  vorn_fade.fade_vol = 0x8000;
  cconfig.music_volume = 200;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.volume, (((0x8000 >> 8) * 1792) / 256 * 200) / 256);
}

TEST_F(AudioTest, CustomInstrumentScalesVolumeAndShiftsPitch) {
  sfx_record* inst = set_sfx(2, 2, 30, 5, 4);  // instrument 2: pitch 30 organ volume 4
  sfx_record* s = set_sfx(10, 4, 40, 2, 7);
  for (auto& n : s->notes) n.custom = 0x80;
  vorn_mixer_channel& ch = ms0[0];
  ch.sfx = s;
  ch.cart = cart;
  ch.tick = 0;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.waveform, 5);
  EXPECT_EQ(ch.oscillator.volume, (4 << 8) * (7 << 8) / 1792);
  EXPECT_EQ(ch.oscillator.pitch, (40 << 16) + (30 << 16) - (24 << 16));
  EXPECT_EQ(ch.oscillator.phase_step, get_dx_for_note(46));
  // the instrument ends after its 32nd note
  ch.tick = 1;
  ch.instrument_tick = 32 * 2;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.volume, 0);
  (void)inst;
  // without a cart the waveform field plays as a plain waveform
  ch.cart = nullptr;
  ch.tick = 0;
  calculate_osc_state(&ch, &ch.oscillator);
  EXPECT_EQ(ch.oscillator.waveform, 2);
  EXPECT_EQ(ch.oscillator.volume, 7 << 8);
}

TEST_F(AudioTest, NoiseStaysWithinItsRange) {
  set_sfx(0, 1, 20, 6, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  std::vector<int16_t> out = mix(4096);
  int32_t step = get_dx_for_note(20) * 8 + 1120;  // the noise's random walk step
  int32_t bound = ((6143 + step / 2 + 6143) >> 6) * 80 * 2688 / 2048;
  int nonzero = 0;
  for (int16_t v : out) {
    ASSERT_LE(std::abs(v), bound);
    nonzero += v != 0;
  }
  EXPECT_GT(nonzero, 1000);
  EXPECT_LE(std::abs(ms0[0].oscillator.noise_level), 6143);
}

// Renders the same short click (one loud tick, then silence) with the given switches.
static std::vector<int16_t> render_click(AudioTest& t, int mask_index, int n) {
  memset(ms0, 0, sizeof ms0);
  for (auto& m : t.masks) m = 0;
  if (mask_index >= 0) t.masks[mask_index] = 1;
  sfx_record* s = t.set_sfx(0, 1, 33, 3, 7);
  for (int i = 1; i < 32; i++) s->notes[i].volume = 0;
  vorn_play_sfx_ex(s, 0, 0, t.cart, 0);
  return t.mix(n);
}

TEST_F(AudioTest, EchoRepeatsTheOutput732SamplesLaterAtHalfLevel) {
  std::vector<int16_t> plain = render_click(*this, -1, 3000);
  std::vector<int16_t> echo = render_click(*this, 1, 3000);
  for (int k = 0; k < T0 + 4 * VORN_TICK_SAMPLES; k++)
    ASSERT_EQ(echo[size_t(k)], (3 * plain[size_t(k)]) / 4) << k;
  for (int k = T0 + 732; k < T0 + 732 + 2 * VORN_TICK_SAMPLES; k++)
    ASSERT_EQ(echo[size_t(k)], (3 * plain[size_t(k)] + 2 * echo[size_t(k - 732)]) / 4) << k;
  for (int k = T0 + 2 * 732; k < T0 + 2 * 732 + 64; k++)
    ASSERT_EQ(echo[size_t(k)], (2 * echo[size_t(k - 732)]) / 4) << k;
  EXPECT_NE(echo[size_t(T0 + 732 + 100)], 0);
}

TEST_F(AudioTest, BitcrushAndLowPassFormulas) {
  std::vector<int16_t> plain = render_click(*this, -1, 1500);
  std::vector<int16_t> crush = render_click(*this, 2, 1500);
  for (size_t k = 0; k < plain.size(); k++) {
    int32_t s = plain[k];
    ASSERT_EQ(crush[k], s >= 0 ? (s & 0xf000) : -((-s) & 0xf000)) << k;
  }
  std::vector<int16_t> low = render_click(*this, 3, 1500);
  int32_t y = 0;
  for (size_t k = T0; k < plain.size(); k++) {
    y = int16_t((plain[k] + 7 * y) / 8);
    ASSERT_EQ(low[k], y) << k;
  }
}

TEST_F(AudioTest, StoppedSfxFadesOutOver64Samples) {
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  mix(T0 + VORN_TICK_SAMPLES);
  sfx_oscillator_state osc = ms0[0].oscillator;
  vorn_stop_sfx(&cart->sfx[0]);
  std::vector<int16_t> out = mix(VORN_TICK_SAMPLES * 2);
  int16_t want[64];
  mix_osc_tick(&osc, want, 64);
  for (int i = 0; i < 64; i++) ASSERT_EQ(out[size_t(i)], want[i] * (64 - i) / 64) << i;
  for (size_t i = 64; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(AudioTest, EndlessLengthStillEndsAfterNote31) {
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  mix(T0 + 32 * VORN_TICK_SAMPLES);  // 32 notes of one tick
  EXPECT_NE(ms0[0].sfx, nullptr);
  mix(VORN_TICK_SAMPLES);  // the tick after note 31
  EXPECT_EQ(ms0[0].sfx, nullptr);
}

// Whether a custom note restarts its instrument on its first tick: S = same pitch as the
// previous note (not on note 0), W = same waveform (instrument) field.
TEST_F(AudioTest, CustomInstrumentRestartRules) {
  struct {
    int effect;
    bool same_pitch, same_wave, restart;
  } cases[] = {{1, true, true, false}, {1, false, false, true}, {1, true, false, true},
               {3, true, true, true},  {3, false, true, false}, {3, false, false, true},
               {4, true, true, true},  {0, true, true, false},  {0, true, false, true},
               {0, false, true, true}, {2, false, false, true}};
  set_sfx(3, 255, 30, 0, 5);  // instrument 3: long, no loop
  for (auto& c : cases) {
    sfx_record* s = set_sfx(10, 4, 40, 3, 7, c.effect);
    for (auto& n : s->notes) n.custom = 0x80;
    vorn_mixer_channel& ch = ms0[0];
    ch.sfx = s;
    ch.cart = cart;
    ch.tick = 4;  // first tick of note 1
    ch.previous_note[0] = c.same_pitch ? 40 : 41;
    ch.previous_note[1] = c.same_wave ? 3 : 2;
    ch.instrument_tick = 50;
    calculate_osc_state(&ch, &ch.oscillator);
    EXPECT_EQ(ch.instrument_tick, c.restart ? 0 : 50)
        << "effect " << c.effect << " S " << c.same_pitch << " W " << c.same_wave;
  }
}

// A high loud noise note walks its level far past the clamp before it is stored; the
// output saturates at the 16-bit limits instead of wrapping to the other sign.
TEST(AudioNoise, LoudHighNoiseSaturates) {
  sfx_oscillator_state osc{};
  osc.waveform = 6;
  osc.volume = 7 << 8;
  osc.phase_step = get_dx_for_note(60);
  osc.raw_pitch = 60;
  osc.raw_volume = 7;
  constexpr int N = 4096;
  vorn_srand(1234);
  uint32_t hi, lo;
  vorn_random_get_seeds(&hi, &lo);
  std::vector<int16_t> out(N);
  mix_osc_tick(&osc, out.data(), N);

  vorn_random_set_seeds(hi, lo);
  int32_t d = get_dx_for_note(60), step = d * 8 + 1120, threshold = (d + 500) / 3;
  int32_t g = std::max(2048 / (60 + 16) + 48, 64), v = 3 * (7 << 8) / 2;
  int32_t level = 0, toggle = 0, p = 0, saturated = 0;
  for (int i = 0; i < N; i++) {
    toggle = 1 - toggle;
    if (toggle) level += int32_t(vorn_random(uint32_t(step))) - (step >> 1);
    int32_t s = level;
    if ((int32_t)((uint32_t(p) + 101u) * (uint32_t(p) + 317u) & 0x1fff) < threshold)
      s += (int32_t(vorn_random(12286)) - 6143) * 7 / 7;
    level = std::clamp(s, -6143, 6143);
    int64_t want = int64_t(s >> 6) * g * v / 2048;
    if (want > 32767 || want < -32768) saturated++;
    ASSERT_EQ(out[size_t(i)], std::clamp<int64_t>(want, -32768, 32767)) << "sample " << i;
    p = (p + d) & 0xffff;
  }
  EXPECT_GT(saturated, 0) << "the note never reached the limits";
}

// Released before its first tick, a looping sfx started without a length plays exactly
// as the same notes without a loop, and leaves its channel at the same tick.
TEST_F(AudioTest, ReleasedEndlessLoopEndsLikeAPlainSfx) {
  auto render = [&](int ls, int le, bool release, int32_t* ended_at) {
    memset(ms0, 0, sizeof ms0);
    sfx_record* s = set_sfx(1, 2, 30, 3, 6, 0, ls, le);
    for (int i = 4; i < 32; i++) s->notes[i].volume = 0;
    vorn_play_sfx_ex(s, 0, 0, cart, 1);
    if (release) vorn_release_looping_vexa_channel(1);
    std::vector<int16_t> all;
    *ended_at = -1;
    for (int r = 0; r < 40; r++) {
      std::vector<int16_t> out = mix(VORN_TICK_SAMPLES);
      all.insert(all.end(), out.begin(), out.end());
      if (!ms0[1].sfx && *ended_at < 0) *ended_at = r;
    }
    return all;
  };
  int32_t plain_end, released_end;
  std::vector<int16_t> plain = render(0, 0, false, &plain_end);
  std::vector<int16_t> released = render(0, 2, true, &released_end);
  EXPECT_EQ(released, plain);
  EXPECT_GT(plain_end, 0);
  EXPECT_EQ(released_end, plain_end);
}
