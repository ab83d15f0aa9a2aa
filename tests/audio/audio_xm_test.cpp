// Tracker modules: the player's tick and row timing, the mix of its channels, the pattern
// break and song end, the mixer's module step, offline rendering, and a module written
// and read back; the reader against truncated and hostile files.
#include <algorithm>

#include "audio/xm.h"
#include "engine/disk.h"
#include "engine/mem.h"
#include "tests/audio/audio_fixture.h"

namespace {

// Memory comes from vorn_malloc so that it pairs with vorn_free, which TearDown calls on the
// player. Clearing it gives the defaults the tests build on, such as empty cells in a new pattern.
void* zeroed(size_t bytes) {
  void* p = vorn_malloc(int32_t(bytes));
  memset(p, 0, bytes);
  return p;
}

// channels channels, `patterns` empty patterns of `rows` rows played in order, and one
// instrument whose looping sample holds `value` everywhere.
vorn_xm* make_module(int channels, int patterns, int rows, int16_t value, int speed = 6, int tempo = 125) {
  vorn_xm* xm = vorn_create_xm();
  xm->channels = channels;
  xm->speed = speed;
  xm->tempo = tempo;
  xm->song_length = patterns;
  xm->pattern_count = patterns;
  xm->patterns = static_cast<vorn_xm_pattern*>(zeroed(sizeof(vorn_xm_pattern) * size_t(patterns)));
  for (int p = 0; p < patterns; p++) {
    xm->patterns[p].rows = rows;
    xm->order[p] = uint8_t(p);
  }
  xm->instrument_count = 1;
  // Two slots for one instrument: cells number instruments from 1, so the data goes into slot 1
  // and slot 0 stays a placeholder.
  xm->instruments = static_cast<vorn_xm_instrument*>(zeroed(sizeof(vorn_xm_instrument) * 2));
  vorn_xm_instrument& in = xm->instruments[1];
  in.samples = 1;
  in.length = 1000;
  // One sample more than the length. Index 1000 is a guard that repeats data[0], just as the
  // reader leaves one after a loaded sample.
  in.data = static_cast<int16_t*>(zeroed(1001 * 2));
  for (int i = 0; i <= 1000; i++) in.data[i] = value;
  in.loop_start = 0;
  in.loop_length = 1000;
  in.type = 0x11;
  in.volume = 64;
  in.bits = 16;
  return xm;
}

// Cells are stored channel by channel, 64 rows of 5 bytes making 320 bytes each. Channel 2, row 3
// is at 640 + 15 = 655. Nothing is range checked: row 64 of one channel would be row 0 of the
// next.
uint8_t* cell(vorn_xm* xm, int pattern, int channel, int row) {
  return xm->patterns[pattern].cells + 320 * channel + 5 * row;
}

// Byte 2 of the cell is left as it was. Instrument 1 is set even when note is 0, so a cell meant
// to carry just an effect names the instrument too.
void put_note(vorn_xm* xm, int pattern, int channel, int row, int note, int effect = 0, int param = 0) {
  uint8_t* c = cell(xm, pattern, channel, row);
  c[0] = uint8_t(note);
  c[1] = 1;
  c[3] = uint8_t(effect);
  c[4] = uint8_t(param);
}

// The buffer starts out as 0x1234, so a sample the mixer fails to write shows up as a wrong value
// instead of passing for silence. The player keeps its position, so successive calls render
// successive stretches of the song.
std::vector<int16_t> render(vorn_xm_player* pl, int n) {
  std::vector<int16_t> out(size_t(n), 0x1234);
  vorn_mix_xm_chunk(pl, out.data(), n);
  return out;
}

// Each test gets a cleared player of its own. The base fixture is set up before it is allocated
// and torn down after it is freed.
struct XmTest : AudioTest {
  vorn_xm_player* pl = nullptr;
  void SetUp() override {
    AudioTest::SetUp();
    pl = static_cast<vorn_xm_player*>(zeroed(sizeof(vorn_xm_player)));
  }
  void TearDown() override {
    vorn_free(pl);
    AudioTest::TearDown();
  }
  // Loop and playing are set after the init call, which receives the player first. At 22050 Hz and
  // the default tempo of 125 a tick lasts 22050 * 2.5 / 125 = 441 samples, the unit in which the
  // tests count. A failed ASSERT here leaves start but not the test that called it.
  void start(vorn_xm* xm, int loop = 0) {
    ASSERT_EQ(vorn_mix_xm_init(xm, pl, 22050), 0);
    pl->loop = loop;
    pl->playing = 1;
  }
};

}  // namespace

// The sample holds one value throughout and loops, so the output level does not depend on pitch or
// position: 30000 / 3 = 10000. The divisor is not the channel count, since tests with one or two
// channels expect a third as well.
TEST_F(XmTest, OneFullChannelOfFourIsDividedByThree) {
  vorn_xm* xm = make_module(4, 1, 64, 30000);
  put_note(xm, 0, 2, 0, 49);
  start(xm);
  std::vector<int16_t> out = render(pl, 2000);
  for (int i = 0; i < VORN_XM_CROSSFADE; i++)  // crossfaded in from the silent channel
    ASSERT_EQ(out[size_t(i)], (10000 * i) >> 7) << i;
  for (int i = VORN_XM_CROSSFADE; i < 2000; i++) ASSERT_EQ(out[size_t(i)], 10000) << i;
  vorn_destroy_xm(xm);
}

// At speed 6 a row takes 6 * 441 = 2646 samples. The note sits on row 1, so the output has to be
// exactly 0 up to index 2645, and its crossfade counts from index 2646.
TEST_F(XmTest, TempoAndSpeedTimeTheRows) {
  vorn_xm* xm = make_module(2, 1, 64, 9000);
  put_note(xm, 0, 1, 1, 49);  // row 1 starts after 6 ticks of 441 samples
  start(xm);
  EXPECT_EQ(pl->samples_per_tick, 441);
  std::vector<int16_t> out = render(pl, 3000);
  for (int i = 0; i < 2646; i++) ASSERT_EQ(out[size_t(i)], 0) << i;
  // The last step of the 128 sample crossfade gives 3000 * 127 >> 7 = 2976; one sample later the
  // full 9000 / 3 is reached.
  EXPECT_EQ(out[2646 + 127], 3000 * 127 >> 7);
  EXPECT_EQ(out[2646 + 128], 3000);
  EXPECT_EQ(vorn_calculate_xm_length(xm), 1 * 6 * 64 * 441);
  // A tempo of 0 leaves the tick without a length. The length function answers 0 and the init call
  // reports failure with 1, where success is 0.
  xm->tempo = 0;
  EXPECT_EQ(vorn_calculate_xm_length(xm), 0);
  EXPECT_EQ(vorn_mix_xm_init(xm, pl, 22050), 1);
  vorn_destroy_xm(xm);
}

// Speed 1 makes each row a single tick of 441 samples, so rendered samples translate directly into
// rows.
TEST_F(XmTest, PatternBreakActsAfterTheNextRow) {
  vorn_xm* xm = make_module(2, 3, 64, 9000, 1);
  put_note(xm, 0, 0, 3, 0, 0xb, 2);
  put_note(xm, 0, 1, 4, 61);  // the row after the break still starts
  start(xm);
  // Rows 0 to 3 have now been played. The row field holds the next row to read, hence 4, and the
  // jump asked for on row 3 has not moved order_position yet.
  render(pl, 441 * 4);
  EXPECT_EQ(pl->order_position, 0);
  EXPECT_EQ(pl->row, 4);
  // One sample is enough to cross into the next tick. At that boundary row 4 is read, the jump to
  // order 2 is taken and row 0 there is read as well, all before the sample comes out.
  render(pl, 1);
  EXPECT_EQ(pl->order_position, 2);
  EXPECT_EQ(pl->row, 1);  // row 0 of order 2 has begun
  // Note 61 comes from row 4 and outlives the empty cell of order 2, while the effect of channel 0
  // is overwritten by that empty cell.
  EXPECT_EQ(pl->channels[1].note, 61);
  EXPECT_EQ(pl->channels[0].effect, 0);
  vorn_destroy_xm(xm);
}

TEST_F(XmTest, SongEndLoopsOrStops) {
  for (int loop : {1, 0}) {
    vorn_xm* xm = make_module(1, 2, 2, 6000, 1);
    put_note(xm, 0, 0, 0, 49);
    // The same player serves both passes, so the init call in start has to bring it back to the
    // beginning of the song.
    start(xm, loop);
    render(pl, 441 * 4);  // two patterns of two rows, one tick each
    // The position stands one past the last order. What happens at the end is decided when the
    // next tick falls due, not when the last row finishes.
    EXPECT_EQ(pl->order_position, 2);
    std::vector<int16_t> out = render(pl, 441);
    if (loop) {
      EXPECT_EQ(pl->playing, 1);
      EXPECT_EQ(pl->order_position, 0);
      EXPECT_EQ(pl->row, 1);
      // Index 300 lies beyond the 128 sample crossfade, so the restarted note is at its full 6000
      // / 3.
      EXPECT_EQ(out[300], 2000);
    } else {
      EXPECT_EQ(pl->playing, 0);
      // Because render prefills its buffer, zeros prove that a stopped player writes silence and
      // does not just return.
      for (int16_t v : out) ASSERT_EQ(v, 0);
    }
    vorn_destroy_xm(xm);
  }
}

// The sample value 24000 gives 8000 after the division by three, and the volumes scale that. Index
// 500 is read because it lies past the crossfade.
TEST_F(XmTest, MixerAddsTheModuleWithTheMusicVolumeAndFade) {
  cmusic* m = vorn_create_music();
  m->module = make_module(1, 1, 64, 24000);
  put_note(m->module, 0, 0, 0, 49);
  cconfig.sound_volume = 128;  // the master volume does not reach the module
  cconfig.music_volume = 128;
  cmusic_play(m, 0, 0, 1);
  // 0x10000 is a full fade in 16.16 fixed point, so the music volume of 128 out of 256 alone
  // applies: 8000 * 128 >> 8 = 4000.
  EXPECT_EQ(vorn_fade.fade_vol, 0x10000);
  EXPECT_EQ(vorn_current_music, m);
  EXPECT_EQ(vorn_music_is_playing(), 1);
  std::vector<int16_t> out = mix(1024);
  EXPECT_EQ(out[500], (8000 * 128) >> 8);
  // Half the fade halves the effective volume from 128 to 64, and the expected sample drops to
  // 2000.
  vorn_fade.fade_vol = 0x8000;
  out = mix(1024);
  EXPECT_EQ(out[500], (8000 * 64) >> 8);
  cmusic_stop(nullptr, 0);  // fades to 0 at once and stops the player
  EXPECT_EQ(ps0.playing, 0);
  EXPECT_EQ(vorn_music_is_playing(), 0);
  out = mix(256);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  vorn_destroy_music(m);
  // Destroying the current music has to clear both the global pointer and the module in the player
  // state; either one left set would point at freed memory.
  EXPECT_EQ(vorn_current_music, nullptr);
  EXPECT_EQ(ps0.module, nullptr);
  vorn_destroy_music(nullptr);
}

TEST_F(XmTest, OfflineRenderFillsTheSoundOrRefuses) {
  vorn_xm* xm = make_module(1, 1, 2, 3000, 1);
  put_note(xm, 0, 0, 0, 49);
  // The length counts 64 rows for the pattern although it has 2, so it is an upper bound: 64 * 441
  // = 28224 samples, of which the song fills 882.
  int64_t length = vorn_calculate_xm_length(xm);
  ASSERT_EQ(length, 64 * 441);
  // One sample less than that length is refused with 1, even though the two rows themselves would
  // fit.
  csound* small = vorn_create_sound(uint32_t(length - 1), 16);
  EXPECT_EQ(vorn_mix_xm(xm, small), 1);
  csound* s = vorn_create_sound(uint32_t(length), 16);
  ASSERT_EQ(vorn_mix_xm(xm, s), 0);
  auto* d = static_cast<int16_t*>(s->data);
  EXPECT_EQ(d[200], 1000);
  EXPECT_EQ(d[2 * 441 + 10], 0);  // the song of two rows has ended: the rest is silence
  EXPECT_EQ(d[length - 1], 0);
  vorn_destroy_sound(small);
  vorn_destroy_sound(s);
  vorn_destroy_xm(xm);
}

TEST_F(XmTest, EffectsOnPitchAndVolume) {
  vorn_xm* xm = make_module(1, 1, 64, 9000, 6);
  put_note(xm, 0, 0, 0, 49, 0x1, 2);  // portamento up: 32/256 semitone a tick
  start(xm);
  // Three ticks include two slides, since the first tick of a row reads the cell without sliding:
  // 2 * 32 = 64. The note stays 49 and the offset builds up in fine, from which the step is
  // computed.
  render(pl, 441 * 3);
  EXPECT_EQ(pl->channels[0].note, 49);
  EXPECT_EQ(pl->channels[0].fine, 64);
  EXPECT_EQ(pl->channels[0].step, get_delta(49, 64));
  // The cell is written while the song plays. This works because the player stands at tick 3 of
  // row 0 and reads row 1 from the module when it gets there.
  put_note(xm, 0, 0, 1, 0, 0xa, 10);  // volume slide from 64: min(v - 10, 63)
  // Ticks 3, 4 and 5 of row 0 come first, then ticks 0 and 1 of row 1. Tick 0 sets the volume to
  // 64 through the instrument and tick 1 takes off the first 10, leaving 54.
  render(pl, 441 * 5);                // row 1 and its first effect tick
  EXPECT_EQ(pl->channels[0].volume, 54);
  render(pl, 441);
  EXPECT_EQ(pl->channels[0].volume, 44);
  // A note below the range still yields a step of 1, so the sample position keeps moving.
  EXPECT_EQ(get_delta(-1, 0), 1);
  EXPECT_GT(get_delta(61, 0), get_delta(49, 0));
  // 256 units of fine make a semitone, so a full count has to equal the next note exactly.
  EXPECT_EQ(get_delta(49, 256), get_delta(50, 0));
  vorn_destroy_xm(xm);
}

// The envelope falls from 64 at tick 0 to 0 at tick 4, which is 16 a tick: 64, 48, 32, 16, 0. The
// sixth tick lies past the last point and must hold 0 instead of running on to -16.
TEST_F(XmTest, VolumeEnvelopeInterpolates) {
  vorn_xm* xm = make_module(1, 1, 64, 8192, 1);
  vorn_xm_instrument& in = xm->instruments[1];
  in.volume_points = 2;
  // The point count is set twice, in volume_points and in the first raw envelope byte.
  in.envelope_bytes[0] = 2;
  in.envelope_bytes[8] = 1;
  in.volume_envelope[0][0] = 0;
  in.volume_envelope[0][1] = 64;
  in.volume_envelope[1][0] = 4;
  in.volume_envelope[1][1] = 0;
  put_note(xm, 0, 0, 0, 49);
  start(xm);
  for (int t = 0; t < 6; t++) {
    render(pl, 441);
    EXPECT_EQ(pl->channels[0].envelope_volume, std::max(0, 64 - 16 * t)) << t;
  }
  vorn_destroy_xm(xm);
}

TEST(AudioXmFile, WrittenAndReadBack) {
  vorn_xm* xm = make_module(3, 2, 40, 0, 5, 140);
  strcpy(xm->name, "round trip");
  xm->restart = 1;
  // Three orders play two patterns, pattern 1 twice, so a reader that mixed up song length and
  // pattern count would be caught.
  xm->song_length = 3;
  xm->order[2] = 1;
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 40; r += 3) {
      // Even rows go to pattern 0 and odd ones to pattern 1. The formulas mix zero and nonzero
      // bytes within a cell: row 3 of channel 1 becomes 5, 1, 0, 3, 10. Packing has to preserve
      // each such mixture.
      uint8_t* x = cell(xm, r & 1, c, r);
      x[0] = uint8_t(1 + (r + c) % 96);
      x[1] = uint8_t(c & 1);
      x[2] = uint8_t(r % 5 == 0 ? 0x30 : 0);
      x[3] = uint8_t(r % 7);
      x[4] = uint8_t(r * 3 + c);
    }
  vorn_xm_instrument& in = xm->instruments[1];
  strcpy(in.name, "bell");
  strcpy(in.sample_name, "bell sample");
  // Neighbours differ by 7919 or, where the value wraps, by -57617: from 30584 at index 8 to
  // -27033 at index 9. That does not fit a signed 16-bit delta, so writer and reader must both
  // work modulo 65536.
  for (int i = 0; i < 1000; i++) in.data[i] = int16_t((i * 7919) % 65536 - 32768);  // large deltas
  // The guard has to follow the new first sample, because all 1001 samples are compared after
  // loading.
  in.data[1000] = in.data[0];
  in.loop_start = 10;
  in.loop_length = 500;
  in.finetune = -16;
  in.relative_note = -12;
  in.volume = 40;
  in.fadeout = 300;
  in.volume_points = 3;
  in.envelope_bytes[0] = 3;
  in.envelope_bytes[8] = 1;
  for (int p = 0; p < 3; p++) {
    in.volume_envelope[p][0] = int16_t(p * 10);
    in.volume_envelope[p][1] = int16_t(64 - p * 20);
  }

  vorn_file* f = vorn_create_buffer(1024);
  ASSERT_EQ(vorn_save_xm_to_file(xm, f), 0);
  vorn_file* r = vorn_fopen_memory(f->data, f->size);
  vorn_xm* back = vorn_load_xm_from_file(r);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "round trip");
  EXPECT_EQ(back->channels, 3);
  EXPECT_EQ(back->speed, 5);
  EXPECT_EQ(back->tempo, 140);
  EXPECT_EQ(back->song_length, 3);
  EXPECT_EQ(back->restart, 1);
  EXPECT_EQ(0, memcmp(back->order, xm->order, 256));
  ASSERT_EQ(back->pattern_count, 2);
  for (int p = 0; p < 2; p++) {
    EXPECT_EQ(back->patterns[p].rows, 40);
    EXPECT_EQ(0, memcmp(back->patterns[p].cells, xm->patterns[p].cells, sizeof xm->patterns[p].cells)) << p;
  }
  ASSERT_EQ(back->instrument_count, 1);
  const vorn_xm_instrument& b = back->instruments[1];
  EXPECT_STREQ(b.name, "bell");
  EXPECT_STREQ(b.sample_name, "bell sample");
  EXPECT_EQ(b.length, 1000);
  EXPECT_EQ(0, memcmp(b.data, in.data, 1001 * 2));
  EXPECT_EQ(b.loop_start, 10);
  EXPECT_EQ(b.loop_length, 500);
  EXPECT_EQ(b.finetune, -16);
  EXPECT_EQ(b.relative_note, -12);
  EXPECT_EQ(b.volume, 40);
  EXPECT_EQ(b.fadeout, 300);
  EXPECT_EQ(b.bits, 16);
  EXPECT_EQ(b.volume_points, 3);
  EXPECT_EQ(0, memcmp(b.volume_envelope, in.volume_envelope, sizeof in.volume_envelope));
  EXPECT_EQ(back->instruments[0].length, 1024);  // the placeholder slot

  // Every shorter prefix of the file is refused without a read past its end.
  for (int n = 0; n < f->size; n += (n < 400 ? 1 : 37)) {
    // Cuts below 400 bytes are tried one by one, which covers the 336 byte module header and what
    // follows it directly; later ones go in steps of 37. The complete size is left out because
    // that file loads.
    vorn_file* cut = vorn_fopen_memory(f->data, n);
    vorn_xm* partial = vorn_load_xm_from_file(cut);
    EXPECT_EQ(partial, nullptr) << n;
    // The check above does not end the test, so a module that was loaded by mistake is still
    // released.
    vorn_destroy_xm(partial);
    vorn_fclose(cut);
  }
  vorn_fclose(r);
  vorn_destroy_buffer(f);
  vorn_destroy_xm(back);
  vorn_destroy_xm(xm);
}

namespace {

// A minimal module header: 336 bytes with the given counts.
std::vector<uint8_t> header(int channels, int patterns, int instruments, int tempo = 125) {
  std::vector<uint8_t> h(336, 0);
  // 17 characters are copied, without the terminating zero.
  memcpy(h.data(), "Extended Module: ", 17);
  auto put16 = [&](size_t at, int v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
  };
  // The size counts from its own field at offset 60, so 60 + 276 = 336 is where the first pattern
  // starts. The upper two bytes of the 32-bit field stay zero.
  put16(60, 276);  // header size
  put16(64, 1);
  put16(68, channels);
  put16(70, patterns);
  put16(72, instruments);
  put16(76, 6);
  put16(78, tempo);
  return h;
}

// The low byte goes first, the byte order of the format; bits above the sixteenth are dropped.
void add16(std::vector<uint8_t>& v, int x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void add32(std::vector<uint8_t>& v, uint32_t x) {
  add16(v, int(x & 0xffff));
  add16(v, int(x >> 16));
}

// Returns null when the reader refuses the bytes; otherwise the caller destroys the module. Tests
// look at the result after the file is closed and even after a temporary vector is gone, so the
// module must own its data.
vorn_xm* load(const std::vector<uint8_t>& bytes) {
  vorn_file* f = vorn_fopen_memory(bytes.data(), int(bytes.size()));
  vorn_xm* xm = vorn_load_xm_from_file(f);
  vorn_fclose(f);
  return xm;
}

}  // namespace

// Each file ends right after its 336 byte header, so a count of patterns or instruments is a claim
// with no data behind it.
TEST(AudioXmFile, HostileCountsAreRefused) {
  struct {
    int channels, patterns, instruments, tempo;
  } cases[] = {
      {9, 0, 0, 125},    // more than 8 channels
      {4, 0, 0, 0},      // no tempo: ticks cannot be timed
      {4, 300, 0, 125},  // more patterns than the file holds
      {4, 0, 200, 125},  // more instruments than the format allows
      {4, 0, 5, 125},    // instruments the file does not hold
  };
  for (auto& c : cases) {
    vorn_xm* xm = load(header(c.channels, c.patterns, c.instruments, c.tempo));
    EXPECT_EQ(xm, nullptr) << c.channels << " " << c.patterns << " " << c.instruments;
    vorn_destroy_xm(xm);
  }
  // Eight channels, the limit itself, must load, and so must a module without patterns or
  // instruments.
  vorn_xm* empty = load(header(8, 0, 0));
  ASSERT_NE(empty, nullptr);
  vorn_destroy_xm(empty);
}

// What exceeds the player's tables is dropped, but its bytes still have to be present and stepped
// over, or the data after it would be read from the wrong place.
TEST(AudioXmFile, LongPatternsAndExtraSamplesAreDropped) {
  std::vector<uint8_t> f = header(2, 1, 1);
  // a pattern of 100 rows, every cell a full plain note
  add32(f, 9);
  f.push_back(0);
  add16(f, 100);
  // 1000 bytes, five for each cell. The note byte is at most 90, so its top bit is clear, which
  // marks a cell stored whole instead of behind a mask.
  add16(f, 100 * 2 * 5);
  for (int r = 0; r < 100; r++)
    for (int c = 0; c < 2; c++)
      for (int k = 0; k < 5; k++) f.push_back(uint8_t(k == 0 ? 1 + r % 90 : k));
  // an instrument with three samples, 30 envelope points claimed, a loop past the end
  add32(f, 263);
  f.insert(f.end(), 22, 'i');
  f.push_back(0);
  add16(f, 3);
  add32(f, 40);
  // The second 96 bytes hold two envelopes of 48, room for 12 points of two 16-bit values each.
  // The 30 claimed next must therefore be cut to 12.
  f.insert(f.end(), 96 + 96, 0);
  f.push_back(30);
  f.push_back(30);
  f.insert(f.end(), 12, 0);
  add16(f, 0);
  f.insert(f.end(), 22, 0);
  // The lengths differ so that a reader stepping over each sample by the length of the first would
  // miss the end of the data.
  const uint32_t lengths[3] = {8, 6, 4};
  for (uint32_t len : lengths) {
    add32(f, len);
    add32(f, 6);    // loop start
    add32(f, 100);  // loop length beyond the sample
    f.insert(f.end(), {64, 0, 1, 0, 0, 0});
    f.insert(f.end(), 22, 's');
  }
  // The data of all three samples follows the last sample header. It is stored as differences: 10,
  // 1, 1 and so on decode to 10, 11, 12, up to 17 for the eighth value.
  for (uint32_t len : lengths)
    for (uint32_t i = 0; i < len; i++) f.push_back(uint8_t(i == 0 ? 10 : 1));
  vorn_xm* xm = load(f);
  ASSERT_NE(xm, nullptr);
  // The table has 64 rows for a channel. Were row 64 of channel 0 stored, it would land on row 0
  // of channel 1.
  EXPECT_EQ(xm->patterns[0].rows, 64);
  EXPECT_EQ(xm->patterns[0].cells[320 + 5 * 63], 1 + 63);
  const vorn_xm_instrument& in = xm->instruments[1];
  EXPECT_EQ(in.samples, 1);
  EXPECT_EQ(in.length, 8);
  EXPECT_EQ(in.volume_points, 12);
  EXPECT_EQ(in.loop_start, 6);
  // The loop is clipped at the end of the sample: 8 - 6 = 2 remain of the 100 stated.
  EXPECT_EQ(in.loop_length, 2);
  EXPECT_EQ(in.data[0], 10 << 8);
  // 8-bit values are widened to 16 bits by a shift of 8, after the differences are summed.
  EXPECT_EQ(in.data[7], 17 << 8);
  EXPECT_EQ(in.data[8], in.data[0]);  // the guard
  vorn_destroy_xm(xm);
  f.pop_back();  // one byte short of the dropped samples' data
  EXPECT_EQ(load(f), nullptr);
}

TEST_F(XmTest, OrdersAndInstrumentsPastTheTablesAreSilent) {
  vorn_xm* xm = make_module(2, 1, 4, 9000, 1);
  xm->song_length = 2;
  xm->order[1] = 200;  // no such pattern: an empty pattern of 64 rows
  put_note(xm, 0, 0, 0, 49);
  // The cell is written directly because put_note would set instrument 1.
  cell(xm, 0, 1, 0)[0] = 49;
  cell(xm, 0, 1, 0)[1] = 77;  // no such instrument
  start(xm);
  std::vector<int16_t> out = render(pl, 441 * 10);
  // Pattern 0 lasts four ticks, so tick 5 lies in the missing pattern. The note of channel 0 still
  // sounds there at 9000 / 3, and the unknown instrument adds nothing to it.
  EXPECT_EQ(out[441 * 5], 3000);
  EXPECT_EQ(pl->order_position, 1);
  vorn_destroy_xm(xm);
}

namespace {

// Writes a module of two channels and one pattern the way other trackers may lay it out:
// each header with the size it states, the bytes a larger header adds filled with 0xee.
struct GenInstrument {
  uint32_t header;                            // instrument header size
  uint32_t sample_header;                     // the stride of its sample headers
  std::vector<std::vector<uint8_t>> samples;  // 8-bit deltas of each sample
};
// The defaults are the smallest sizes generate can write. It subtracts them from the stated sizes
// without a check, so a smaller value would wrap to a huge fill count.
struct GenModule {
  uint32_t header = 276;
  uint32_t pattern_header = 9;
  std::vector<GenInstrument> instruments;
};

// The pattern's cells: channel 0 row 0 a full plain note, channel 1 row 1 a masked one.
const uint8_t GEN_NOTE_A[5] = {49, 2, 0x40, 0x0c, 0x20};
const uint8_t GEN_NOTE_B[5] = {61, 1, 0, 0, 0};

// The filler is 0xee and not zero so that a reader which goes on at a fixed offset, ignoring the
// stated size, picks up wrong values. Instrument headers must state at least the bytes written for
// them, and sample headers at least 40.
std::vector<uint8_t> generate(const GenModule& g) {
  std::vector<uint8_t> f = header(2, 1, int(g.instruments.size()));
  for (int k = 0; k < 4; k++) f[size_t(60 + k)] = uint8_t(g.header >> (8 * k));
  f.insert(f.end(), g.header - 276, 0xee);

  std::vector<uint8_t> packed(GEN_NOTE_A, GEN_NOTE_A + 5);
  // Cells run row by row. After the plain cell, 0x80 is an empty cell for channel 1 and another
  // for channel 0 of row 1; 0x83 announces that a note and an instrument follow. The data ends
  // there, before rows 2 and 3.
  packed.insert(packed.end(), {0x80, 0x80, 0x83, GEN_NOTE_B[0], GEN_NOTE_B[1]});
  add32(f, g.pattern_header);
  f.push_back(0);
  add16(f, 4);
  add16(f, int(packed.size()));
  f.insert(f.end(), g.pattern_header - 9, 0xee);
  f.insert(f.end(), packed.begin(), packed.end());

  for (const GenInstrument& in : g.instruments) {
    size_t start = f.size();
    add32(f, in.header);
    f.insert(f.end(), {'i', 'n', 's', 't'});
    f.insert(f.end(), 22 - 4, 0);
    f.push_back(0);
    add16(f, int(in.samples.size()));
    // A header of 29 bytes ends right after the sample count and has no room for this field.
    if (in.header >= 33 || !in.samples.empty()) add32(f, in.sample_header);
    if (!in.samples.empty()) f.insert(f.end(), 96 + 96 + 14 + 2, 0);
    f.insert(f.end(), start + in.header - f.size(), 0xee);
    for (const auto& s : in.samples) {
      add32(f, uint32_t(s.size()));
      add32(f, 0);
      add32(f, 0);
      f.insert(f.end(), {64, 0, 0, 0x80, 0, 0});
      f.insert(f.end(), 22, 's');
      f.insert(f.end(), in.sample_header - 40, 0xee);
    }
    // Sample data starts after the last sample header of its instrument, not after each header.
    for (const auto& s : in.samples) f.insert(f.end(), s.begin(), s.end());
  }
  return f;
}

// The two samples differ in length and first value, so reading one in place of the other cannot go
// unnoticed.
const std::vector<uint8_t> SAMPLE_5 = {10, 1, 1, 1, 1};
const std::vector<uint8_t> SAMPLE_7 = {20, 2, 2, 2, 2, 2, 2};

}  // namespace

// A wrong step over any header shifts everything behind it, so the checks on names, lengths and
// samples of later instruments also test the sizes of the earlier ones.
TEST(AudioXmFile, HeadersAreReadByTheirStatedSizes) {
  struct {
    const char* what;
    GenModule module;
  } cases[] = {
      {"empty instrument of 29 bytes first", {276, 9, {{29, 0, {}}, {263, 40, {SAMPLE_5}}}}},
      {"empty instrument of 33 bytes first",
       {276, 9, {{33, 40, {}}, {263, 40, {SAMPLE_7}}, {263, 40, {SAMPLE_5}}}}},
      {"empty instrument of 263 bytes", {276, 9, {{263, 40, {}}, {263, 40, {SAMPLE_7}}}}},
      {"larger module and pattern headers", {284, 16, {{263, 40, {SAMPLE_5}}}}},
      {"shorter and larger instrument headers", {276, 9, {{241, 40, {SAMPLE_7}}, {300, 40, {SAMPLE_5}}}}},
      {"sample headers of 44 bytes", {276, 9, {{263, 44, {SAMPLE_7, SAMPLE_5}}, {263, 64, {SAMPLE_5}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vorn_xm* xm = load(generate(c.module));
    ASSERT_NE(xm, nullptr);
    ASSERT_EQ(xm->pattern_count, 1);
    EXPECT_EQ(xm->patterns[0].rows, 4);
    EXPECT_EQ(0, memcmp(cell(xm, 0, 0, 0), GEN_NOTE_A, 5));
    EXPECT_EQ(0, memcmp(cell(xm, 0, 1, 1), GEN_NOTE_B, 5));
    EXPECT_EQ(cell(xm, 0, 0, 1)[0], 0);
    ASSERT_EQ(xm->instrument_count, int(c.module.instruments.size()));
    for (int i = 1; i <= xm->instrument_count; i++) {
      const GenInstrument& want = c.module.instruments[size_t(i - 1)];
      const vorn_xm_instrument& in = xm->instruments[i];
      EXPECT_STREQ(in.name, "inst") << i;
      if (want.samples.empty()) {
        EXPECT_EQ(in.samples, 0) << i;
        continue;
      }
      // The first sample is the one that is kept; a second one in the file must be skipped.
      const std::vector<uint8_t>& deltas = want.samples[0];
      ASSERT_EQ(in.length, int(deltas.size())) << i;
      EXPECT_EQ(in.volume, 64) << i;
      EXPECT_EQ(in.panning, 0x80) << i;
      // The file fills all 22 bytes of the name without a terminator, so the reader has to add
      // one.
      EXPECT_STREQ(in.sample_name, "ssssssssssssssssssssss") << i;
      // The running sum decodes the differences: SAMPLE_7 gives 20, 22, 24, and the third is
      // expected as 24 << 8 = 6144.
      int value = 0;
      for (size_t k = 0; k < deltas.size(); k++) {
        value += deltas[k];
        EXPECT_EQ(in.data[k], value << 8) << i << " " << k;
      }
    }
    vorn_destroy_xm(xm);
  }
}

TEST(AudioXmFile, HeaderSizesTooSmallOrPastTheFileAreRefused) {
  const std::vector<uint8_t> good = generate({276, 9, {{29, 0, {}}, {263, 40, {SAMPLE_5}}}});
  // The unchanged file must load, or the refusals below would prove nothing about the altered
  // field.
  vorn_xm* xm = load(good);
  ASSERT_NE(xm, nullptr);
  vorn_destroy_xm(xm);
  // the pattern is 9 + 10 bytes long, the empty instrument 29
  struct {
    const char* what;
    size_t at;
    uint32_t was;
  } fields[] = {
      {"module header", 60, 276},           {"pattern header", 336, 9},
      {"empty instrument header", 355, 29}, {"instrument header with a sample", 384, 263},
      {"sample header", 384 + 29, 40},
  };
  for (const auto& c : fields) {
    uint32_t was = 0;
    for (int k = 0; k < 4; k++) was |= uint32_t(good[c.at + size_t(k)]) << (8 * k);
    // Reading the field back catches an offset that no longer matches what generate writes.
    ASSERT_EQ(was, c.was) << c.what;
    // One byte below the minimum, a size past the end of the file, and one that overflows or turns
    // negative in 32-bit arithmetic. The instrument with a sample uses 240 because 241 is still a
    // valid header, as the test before shows.
    for (uint32_t size : {c.was == 263 ? 240u : c.was - 1, 1u << 20, 0xffffffffu}) {
      std::vector<uint8_t> f = good;
      for (int k = 0; k < 4; k++) f[c.at + size_t(k)] = uint8_t(size >> (8 * k));
      EXPECT_EQ(load(f), nullptr) << c.what << " " << size;
    }
  }
}
