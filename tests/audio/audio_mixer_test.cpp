// The mixer callback: hold and pause, attached sounds, the soft-clip tree, the master
// volume, half speed, song columns muted by sound effects, and requests of any size.
#include "tests/audio/audio_fixture.h"

namespace {

// Drives the mixer callback directly, with no audio device, and compares its samples and channel
// state with expected values. Some tests start synthesised effects from the cart, others attach
// known sample data to a channel through sound_fixture. The fixture's mix fills its buffer with a
// non-zero pattern first, so expected silence must really be written. clip restates the soft-clip
// rule so that the summing test has its own reference.
int32_t clip(int32_t s) {
  // Beyond the knee only a fifth of the excess is kept: 40000 gives 24576 + 15424 / 5 = 27660. Two
  // full-scale samples, 65534, give exactly 32767, so the clipped sum of a pair fits 16 bits.
  if (s >= 24576) return (s - 24576) / 5 + 24576;
  if (s <= -24576) return (s + 24576) / 5 - 24576;
  return s;
}

struct sound_fixture {
  std::vector<int16_t> data;
  csound sound{};
  sound_fixture(std::vector<int16_t> d, int loop) : data(std::move(d)) {
    sound.frames = uint32_t(data.size());
    sound.bits = 16;
    // The pointers aim into this object's own vector, so the fixture must outlive every mix that
    // plays it.
    sound.data = sound.play_pointer = data.data();
    sound.loop = loop;
    sound.channel = -1;
  }
};

}  // namespace

TEST(AudioClip, SoftClipSums) {
  struct {
    int32_t sum, out;
  } cases[] = {
      {32767 + 32767, 32767}, {-32768 + -32768, -32768}, {24575, 24575}, {24576, 24576}, {-24576, -24576},
      {30000, 25660},         {-30000, -25660},          {0, 0}};
  for (auto& c : cases) EXPECT_EQ(vorn_soft_clip(c.sum), c.out) << c.sum;
}

TEST_F(AudioTest, HoldAndPauseGiveSilenceAndAdvanceNothing) {
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  // Pass 0 sets audio_hold and pass 1 engine_paused; the odd 777 bytes check that the trailing
  // byte is silenced too.
  for (int which = 0; which < 2; which++) {
    (which ? vorn_state.engine_paused : vorn_state.audio_hold) = 1;
    std::vector<uint8_t> bytes(777, 0xab);
    vorn_mixer_callback(nullptr, bytes.data(), int(bytes.size()));
    for (uint8_t b : bytes) ASSERT_EQ(b, 0);
    EXPECT_EQ(ms0[0].tick, 0);
    EXPECT_EQ(ms0[0].tick_read_position, 0);
    vorn_state.engine_paused = vorn_state.audio_hold = 0;
  }
  for (int32_t resume : {2, 5}) {
    vorn_state.audio_hold = resume;
    std::vector<int16_t> out = mix(1024);
    for (int16_t v : out) ASSERT_EQ(v, 0);
  }
  vorn_state.audio_hold = 0;
  std::vector<int16_t> out = mix(1024);
  EXPECT_NE(*std::max_element(out.begin(), out.end()), 0);
}

TEST_F(AudioTest, SummingTreeClipsAfterEveryAddition) {
  cconfig.console = 0;  // sounds only: every channel holds a constant
  int16_t level[8] = {20000, 20000, 20000, 20000, -30000, 12000, 32767, 32767};
  std::vector<sound_fixture> sounds;
  // Channels keep pointers to these elements, so the vector must not reallocate while it grows.
  sounds.reserve(8);
  for (int c = 0; c < 8; c++) {
    sounds.emplace_back(std::vector<int16_t>(64, level[c]), 1);
    ms0[c].sound = &sounds.back().sound;
  }
  std::vector<int16_t> out = mix(64);
  // Pairs are clipped, then fours, then all eight: 27660 and 27660 give 30724, -18000 and 32767
  // give 14767, and their sum 45491 gives 28759. One clip of the plain total 127534 would give
  // 45167, which does not fit 16 bits.
  int32_t a = clip(level[0] + level[1]), b = clip(level[2] + level[3]);
  a = clip(a + b);
  int32_t e = clip(level[4] + level[5]), f = clip(level[6] + level[7]);
  e = clip(e + f);
  int32_t want = clip(a + e);
  for (int16_t v : out) ASSERT_EQ(v, want);
}

TEST_F(AudioTest, SoundOf100SamplesEndsInsideTheRequest) {
  cconfig.console = 0;
  std::vector<int16_t> d(100);
  for (int i = 0; i < 100; i++) d[size_t(i)] = int16_t(i * 100 - 5000);
  sound_fixture s(d, 0);
  ms0[3].sound = &s.sound;
  std::vector<int16_t> out = mix(1024);
  for (int i = 0; i < 100; i++) ASSERT_EQ(out[size_t(i)], d[size_t(i)]);
  for (int i = 100; i < 1024; i++) ASSERT_EQ(out[size_t(i)], 0);
  EXPECT_EQ(ms0[3].sound, nullptr);
}

TEST_F(AudioTest, LoopingSoundWrapsAcrossRequests) {
  cconfig.console = 0;
  std::vector<int16_t> d(3000);
  for (int i = 0; i < 3000; i++) d[size_t(i)] = int16_t(i);
  sound_fixture s(d, 1);
  ms0[0].sound = &s.sound;
  mix(1024);
  mix(1024);
  std::vector<int16_t> out = mix(1024);
  // The third request starts at sample 2048, leaving 3000 - 2048 = 952 before the wrap; the other
  // 72 come from the beginning, which is also the final position.
  for (int i = 0; i < 952; i++) ASSERT_EQ(out[size_t(i)], 2048 + i);
  for (int i = 952; i < 1024; i++) ASSERT_EQ(out[size_t(i)], i - 952);
  EXPECT_EQ(ms0[0].sound_position, 72);
}

TEST_F(AudioTest, LoopingSoundWithoutFramesIsCleared) {
  // With no frames, wrapping never yields a sample, so a mixer that kept looping would hang; the
  // channel has to be dropped instead.
  std::vector<int16_t> none;
  sound_fixture s(none, 1);
  s.sound.play_pointer = s.sound.data = nullptr;
  ms0[2].sound = &s.sound;
  std::vector<int16_t> out = mix(1024);  // must return
  EXPECT_EQ(ms0[2].sound, nullptr);
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST_F(AudioTest, MasterVolumeRoundsDown) {
  cconfig.console = 0;
  cconfig.sound_volume = 128;
  sound_fixture s({-3, 3, -1, 1, 20000, -20001}, 0);  // below the clip knee
  ms0[0].sound = &s.sound;
  std::vector<int16_t> out = mix(6);
  // Volume 128 of 256 halves with rounding towards minus infinity: -3 gives -1.5 and so -2, where
  // integer division would give -1.
  std::vector<int16_t> want = {-2, 1, -1, 0, 10000, -10001};
  EXPECT_EQ(out, want);
}

TEST_F(AudioTest, HalfSpeedRepeatsEverySampleOfItsGroup) {
  set_sfx(0, 1, 33, 0, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 1);
  std::vector<int16_t> normal = mix(1000);
  int32_t normal_tick = ms0[1].tick;
  memset(ms0, 0, sizeof ms0);
  // Bit 1 of the half-speed mask covers channel 1 but not channel 2, which the last check plays at
  // normal speed.
  masks[0] = 1 << 1;
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 1);
  std::vector<int16_t> half = mix(1000);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(half[size_t(i)], normal[size_t(i / 2)]) << i;
  EXPECT_LT(ms0[1].tick, normal_tick);
  // another group is not slowed
  memset(ms0, 0, sizeof ms0);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 2);
  EXPECT_EQ(mix(1000), normal);
}

TEST_F(AudioTest, SfxSilencesTheSongColumnOfItsGroup) {
  set_sfx(1, 1, 33, 3, 7);
  for (int p = 0; p < 64; p++)
    for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = k == 2 ? 1 : 64;
  vorn_play_vexa_song(cart, 0, 0);
  // Column 2 of the song plays on channel 6, four above the effect channel 2 that mutes it.
  ASSERT_TRUE(ms0[6].music_driven);
  set_sfx(5, 1, 40, 3, 0);                          // volume 0 sfx: silent, but still mutes channel 6
  for (auto& n : cart->sfx[5].notes) n.effect = 1;  // slides keep it from ending early
  vorn_play_sfx_ex(&cart->sfx[5], 0, 0, cart, 2);
  std::vector<int16_t> out = mix(4096);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_GT(ms0[6].tick, 0);
  mix(4096);
  EXPECT_EQ(ms0[6].pattern, 1);  // 32 ticks a pattern: the column still advanced
  EXPECT_GT(vorn_state.patterns_advanced, 0);
}

// A request larger than the channel buffers is mixed as slices: the same output as the
// same samples asked for in requests of at most 4096.
TEST_F(AudioTest, LargeRequestsAreMixedInSlices) {
  set_sfx(0, 3, 30, 1, 6);
  set_sfx(1, 2, 45, 0, 5);
  auto start = [&] {
    memset(ms0, 0, sizeof ms0);
    vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
    vorn_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 3);
  };
  start();
  std::vector<int16_t> small;
  // Both runs cover 12288 samples: 4096 + 4096 + 2048 + 2048 here, 8192 + 4096 below.
  for (int i = 0; i < 4; i++) {
    std::vector<int16_t> part = mix(i < 2 ? 4096 : 2048);
    small.insert(small.end(), part.begin(), part.end());
  }
  start();
  std::vector<int16_t> big = mix(8192);
  std::vector<int16_t> rest = mix(4096);
  big.insert(big.end(), rest.begin(), rest.end());
  EXPECT_EQ(big, small);

  // an odd byte count: the last byte is zero and nothing is written beyond the length
  std::vector<uint8_t> bytes(16384 + 3 + 16, 0xcd);
  // 16387 bytes hold 8193 samples and one spare byte, at index 16386; the 16 bytes after it are
  // guards.
  vorn_mixer_callback(nullptr, bytes.data(), 16384 + 3);
  EXPECT_EQ(bytes[16384 + 2], 0);
  for (size_t i = 16384 + 3; i < bytes.size(); i++) ASSERT_EQ(bytes[i], 0xcd);
}

TEST_F(AudioTest, WithoutConsoleSoundNothingIsSynthesised) {
  cconfig.console = 0;
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  std::vector<int16_t> out = mix(2048);
  for (int16_t v : out) ASSERT_EQ(v, 0);
  EXPECT_EQ(ms0[0].tick, 0);
}

TEST_F(AudioTest, PostMixHookAndCaptureSeeTheFinalMix) {
  // Static so that the hook, a lambda without captures, can still reach it.
  static std::vector<int16_t> seen;
  seen.clear();
  vorn_set_post_mix_func([](int16_t* s, int n) { seen.assign(s, s + n); });
  set_sfx(0, 1, 33, 3, 7);
  vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, 0);
  std::vector<int16_t> out = mix(600);
  vorn_set_post_mix_func(nullptr);
  EXPECT_EQ(seen, out);
}
