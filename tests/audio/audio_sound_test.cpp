// Sound objects on mixer channels (attach, loop, stop, destroy) and the capture buffer.
#include "engine/disk.h"
#include "engine/vorn.h"
#include "tests/audio/audio_fixture.h"

namespace {

struct SoundTest : AudioTest {
  void SetUp() override {
    AudioTest::SetUp();
    cconfig.console = 0;
    vorn_sound_inited = 1;  // no device: the lock is a counter only
  }
  void TearDown() override {
    vorn_audio_end();
    vorn_sound_inited = 0;
    AudioTest::TearDown();
  }
  // frames samples of value base + index
  csound* ramp_sound(uint32_t frames, int base, int loop) {
    csound* s = vorn_create_sound(frames, 16);
    auto* d = static_cast<int16_t*>(vorn_sound_lock(s));
    for (uint32_t i = 0; i < frames; i++) d[i] = int16_t(base + int(i));
    vorn_sound_release(s);
    s->loop = loop;
    return s;
  }
};

}  // namespace

TEST_F(SoundTest, LoopingSoundWrapsInsideARequest) {
  csound* s = ramp_sound(3000, -1500, 1);
  vorn_play_sound(s);
  ASSERT_EQ(s->channel, 0);
  ASSERT_EQ(vorn_sound_is_playing(s), 1);
  std::vector<int16_t> all;
  for (int r = 0; r < 3; r++) {
    std::vector<int16_t> out = mix(1024);
    all.insert(all.end(), out.begin(), out.end());
  }
  for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(all[i], int16_t(-1500 + int(i % 3000))) << i;
  EXPECT_EQ(ms0[0].sound_position, 72);
  vorn_destroy_sound(s);
  EXPECT_EQ(ms0[0].sound, nullptr);
}

TEST_F(SoundTest, ChannelChoiceStopAndDestroy) {
  int64_t live = vorn_items_created;
  csound* s[9];
  for (int i = 0; i < 9; i++) s[i] = ramp_sound(uint32_t(100 + 10 * (8 - i)), 0, 0);
  EXPECT_EQ(vorn_items_created - live, 9);
  for (int i = 0; i < 8; i++) {
    vorn_play_sound(s[i]);
    EXPECT_EQ(s[i]->channel, i);
  }
  vorn_play_sound(s[8]);  // all busy: replaces the shortest, channel 7
  EXPECT_EQ(s[8]->channel, 7);
  EXPECT_EQ(ms0[7].sound, s[8]);
  EXPECT_EQ(vorn_sound_is_playing(s[7]), 0);
  s[8]->loop = 1;
  csound* extra = ramp_sound(10, 0, 0);
  vorn_play_sound(extra);  // the shortest now loops: nothing is replaced
  EXPECT_EQ(extra->channel, -1);
  vorn_stop_sound(s[3]);
  EXPECT_EQ(ms0[3].sound, nullptr);
  EXPECT_EQ(s[3]->channel, -1);
  vorn_play_sound(s[3]);  // playing again restarts from the first sample
  EXPECT_EQ(s[3]->channel, 3);
  vorn_destroy_sound(s[2]);  // attached: its channel is cleared in the same call
  EXPECT_EQ(ms0[2].sound, nullptr);
  vorn_destroy_sound(s[7]);  // not attached: only freed
  EXPECT_EQ(ms0[7].sound, s[8]);
  for (int i : {0, 1, 3, 4, 5, 6, 8}) vorn_destroy_sound(s[i]);
  vorn_destroy_sound(extra);
  vorn_destroy_sound(nullptr);
  EXPECT_EQ(vorn_items_created, live);
  for (auto& ch : ms0) EXPECT_EQ(ch.sound, nullptr);
}

TEST_F(SoundTest, CaptureRecordsTheMixAndRestartsEmpty) {
  EXPECT_EQ(vorn_audio_end(), nullptr);  // not capturing
  csound* s = ramp_sound(64, 1000, 1);
  vorn_play_sound(s);
  vorn_file* buf = vorn_audio_rec();
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(vorn_state.capture, 1);
  mix(100);
  EXPECT_EQ(buf->size, 200);
  EXPECT_EQ(buf->data[0], uint8_t(1000 & 0xff));
  EXPECT_EQ(buf->data[1], uint8_t(1000 >> 8));
  EXPECT_EQ(vorn_audio_rec(), buf);  // the same buffer, emptied, still recording
  EXPECT_EQ(buf->size, 0);
  mix(10);
  EXPECT_EQ(buf->size, 20);
  const int16_t first = int16_t(buf->data[0] | buf->data[1] << 8);
  EXPECT_EQ(first, 1000 + 100 % 64);
  EXPECT_EQ(vorn_audio_end(), buf);
  EXPECT_EQ(vorn_state.capture, 0);
  mix(10);
  EXPECT_EQ(buf->size, 20);
  EXPECT_EQ(vorn_audio_end(), nullptr);
  vorn_destroy_sound(s);
}

TEST_F(SoundTest, EightBitBlocksAreReadOnlyAsFarAsTheyReach) {
  csound* s = vorn_create_sound(100, 8);  // 100 bytes: 50 samples of 16 bits
  memset(s->data, 0x11, 100);
  vorn_play_sound(s);
  std::vector<int16_t> out = mix(200);
  for (int i = 0; i < 50; i++) ASSERT_EQ(out[size_t(i)], 0x1111) << i;
  EXPECT_EQ(out[50], 0);
  EXPECT_EQ(ms0[0].sound, nullptr);
  vorn_destroy_sound(s);
}
