// Playback operations: channel choice and stealing, stopping, queries, songs (pattern
// flow, loop back, stop flags) and the music fade on a controlled clock.
#include "tests/audio/audio_fixture.h"
#include "engine/p_common.h"

namespace {
// The only clock the fade test sees. Nothing advances it, so the test assigns each moment by hand
// and then runs the update that reads it.
int32_t fake_now = 0;
int32_t fake_clock() { return fake_now; }
}  // namespace

TEST_F(AudioTest, AutomaticChoiceFillsThenStealsTheSlowestSpeedField) {
  int speeds[5] = {5, 3, 3, 9, 4};
  for (int i = 0; i < 5; i++) set_sfx(i, speeds[i], 33, 3, 7);
  // With every channel empty, sfx 0..3 land on channels 0..3 in order, so the speed fields per
  // channel become 5, 3, 3, 9 before the fifth call has to steal.
  for (int i = 0; i < 4; i++) EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[i], 0, 0, cart, -1), i);
  // smallest speed field is 3 on channels 1 and 2: the higher one is stolen
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[4], 0, 0, cart, -1), 2);
  EXPECT_EQ(ms0[2].sfx, &cart->sfx[4]);
}

TEST_F(AudioTest, ReservedSongChannelIsAvoidedWhileAnotherIsFree) {
  set_sfx(0, 4, 33, 3, 7);
  set_sfx(1, 4, 40, 3, 7);
  for (int p = 0; p < 64; p++)
    for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = 64;
  // Only column 0 of pattern 0 names an sfx; the value 64 in the other columns means silent.
  cart->pattern_channel[0][0] = 1;
  vorn_play_vexa_song(cart, 0, 0);
  // Bit 0 reserves channel 0, so the automatic choice passes over it and takes channel 1.
  vorn_mixer.song_reserved_mask = 1;
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, -1), 1);
  // unreserved: channels whose song column is silent come first, then channel 0
  vorn_mixer.song_reserved_mask = 0;
  // Channel 1 is busy from the call above, which leaves 2 and 3 with silent columns and 0 with a
  // sounding one. The three calls therefore give 2, 3, 0.
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, -1), 2);
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, -1), 3);
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[0], 0, 0, cart, -1), 0);
  // an explicit channel ignores the mask
  vorn_mixer.song_reserved_mask = 15;
  EXPECT_EQ(vorn_play_sfx_ex(&cart->sfx[1], 0, 0, cart, 0), 0);
}

TEST_F(AudioTest, ChannelArgumentsOutsideTheRangeTouchNothing) {
  sfx_record* s = set_sfx(0, 4, 33, 3, 7);
  // Explicit channels run from 0 to 7 and -1 asks for an automatic choice; 8 and -2 fall just
  // outside on either side.
  EXPECT_EQ(vorn_play_sfx_ex(s, 0, 0, cart, 8), -1);
  EXPECT_EQ(vorn_play_sfx_ex(s, 0, 0, cart, -2), -1);
  EXPECT_EQ(vorn_play_sfx_ex(s, 0, 0, cart, 6), 6);
  vorn_play_sfx_ex(nullptr, 0, 0, cart, 9);
  vorn_release_looping_vexa_channel(-3);
  EXPECT_EQ(vorn_get_vexa_channel_sfx(8), nullptr);
  EXPECT_EQ(vorn_get_vexa_channel_sfx(6), s);
  // absent sfx on -1 clears 0..3 only (console sound on)
  vorn_play_sfx_ex(s, 0, 0, cart, 1);
  vorn_play_sfx_ex(nullptr, 0, 0, cart, -1);
  EXPECT_EQ(ms0[1].sfx, nullptr);
  EXPECT_EQ(ms0[6].sfx, s);
  // Naming a channel with an absent sfx clears that channel, even one above 3.
  vorn_play_sfx_ex(nullptr, 0, 0, cart, 6);
  EXPECT_EQ(ms0[6].sfx, nullptr);
}

TEST_F(AudioTest, StartFieldsAndPlayingNote) {
  sfx_record* s = set_sfx(7, 4, 33, 3, 7);
  int c = vorn_play_sfx_ex(s, 8, 5, cart, 3);
  EXPECT_EQ(c, 3);
  // Offset and length are given in notes but stored in ticks: at speed 4, offset 8 becomes tick 32
  // and length 5 becomes 20 ticks left.
  EXPECT_EQ(ms0[3].tick, 32);
  EXPECT_EQ(ms0[3].ticks_left, 20);
  EXPECT_EQ(ms0[3].loop, 1);
  EXPECT_EQ(ms0[3].group_index, 3);
  EXPECT_EQ(vorn_get_sfx_playing_note(s), 8);
  EXPECT_EQ(vorn_sfx_is_playing(s), 1);
  // The same sfx now sounds on channels 2 and 3, so the checks after the stop pass only if both
  // are released.
  vorn_play_sfx_ex(s, 0, 0, cart, 2);
  EXPECT_EQ(ms0[2].ticks_left, -4);  // length 0: no end
  vorn_stop_sfx(s);
  EXPECT_EQ(vorn_sfx_is_playing(s), 0);
  EXPECT_EQ(vorn_get_sfx_playing_note(s), -1);
}

TEST_F(AudioTest, PlaySfxRestartsInsteadOfOverlapping) {
  sfx_record* s = set_sfx(0, 4, 33, 3, 7);
  EXPECT_EQ(vorn_play_sfx(s), 0);
  // Without a loop this call sets a finite length of 32 notes x 4 ticks = 128, where a zero length
  // passed to vorn_play_sfx_ex stores -4.
  EXPECT_EQ(ms0[0].ticks_left, 4 * 32);
  EXPECT_EQ(vorn_play_sfx(s), 0);  // stopped first, so channel 0 is free again
  EXPECT_EQ(ms0[1].sfx, nullptr);
  set_sfx(1, 4, 33, 3, 7, 0, 2, 6);
  vorn_play_sfx(&cart->sfx[1]);
  EXPECT_EQ(ms0[1].ticks_left, -4);  // looping: endless
  EXPECT_EQ(vorn_any_sound_is_playing(), 1);
  vorn_stop_all_sounds();
  EXPECT_EQ(vorn_any_sound_is_playing(), 0);
}

// Gives every pattern one sounding column and no flags, so a song runs on by itself until a test
// changes a pattern. Song column k plays on mixer channel 4 + k, which is why the tests watch
// channel 4.
struct SongTest : AudioTest {
  void SetUp() override {
    AudioTest::SetUp();
    for (int p = 0; p < 64; p++) {
      for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = 64;
      cart->pattern_channel[p][0] = 1;
      cart->pattern_flags[p] = 0;
    }
    set_sfx(1, 1, 33, 3, 7);  // 32 ticks a pattern
  }
  // Just enough samples for channel 4 to synthesise n patterns of 32 ticks.
  void play_patterns(int n) {
    // First drains what is left of the tick already synthesised. After that, 32n - 1 whole ticks
    // and one more sample force exactly 32n new ticks. From read position 0 with n = 1 that is 183
    // + 31 x 183 + 1 = 5857 samples; the next call starts at position 1 and drains 182.
    int rest = VORN_TICK_SAMPLES - ms0[4].tick_read_position;
    mix(rest + (32 * n - 1) * VORN_TICK_SAMPLES + 1);
  }
};

TEST_F(SongTest, PatternsFollowOneAnother) {
  vorn_play_vexa_song(cart, 5, 0);
  EXPECT_EQ(vorn_state.song_pattern, 5);
  EXPECT_EQ(ms0[4].ticks_left, 32);
  EXPECT_EQ(vorn_music_is_playing(), 1);
  EXPECT_EQ(vorn_vexa_song_is_playing(cart), 5);
  play_patterns(2);
  EXPECT_EQ(vorn_state.song_pattern, 7);
  EXPECT_EQ(ms0[4].pattern, 7);
  EXPECT_EQ(vorn_state.patterns_advanced, 2);
  // The count restarts with the pattern; running on across both patterns it would have reached
  // about 64.
  EXPECT_LT(vorn_get_vexa_song_ticks(), 32);
}

TEST_F(SongTest, StopFlagWinsOverLoopBack) {
  // Bit 2 asks for a loop back and bit 4 for a stop. Were the loop back to win, the search would
  // find no loop start and the song would go on at pattern 0 instead of -1.
  cart->pattern_flags[2] = 2 | 4;
  vorn_play_vexa_song(cart, 2, 0);
  play_patterns(1);
  EXPECT_EQ(vorn_state.song_pattern, -1);
  EXPECT_EQ(ms0[4].music_driven, 0);
  EXPECT_EQ(vorn_music_is_playing(), 0);
}

TEST_F(SongTest, LoopBackFindsTheNearestLoopStart) {
  cart->pattern_flags[2] = 1;
  cart->pattern_flags[5] = 2;
  vorn_play_vexa_song(cart, 5, 0);
  play_patterns(1);
  EXPECT_EQ(vorn_state.song_pattern, 2);
  // With the start flag gone the search falls through to pattern 0, which needs no flag of its
  // own.
  cart->pattern_flags[2] = 0;
  vorn_play_vexa_song(cart, 5, 0);
  play_patterns(1);
  EXPECT_EQ(vorn_state.song_pattern, 0);  // no loop start among 1..4
}

TEST_F(SongTest, SongEndsAtAnEmptyPatternOrAfter63) {
  // The values 0x41..0x44 are not 64 but still count as silent, so pattern 9 has no sfx at all.
  for (int k = 0; k < 4; k++) cart->pattern_channel[9][k] = 0x41 + k;
  vorn_play_vexa_song(cart, 8, 0);
  play_patterns(1);
  // A song that runs out leaves song_pattern where it ended, here 9 and below 64, unlike the -1 of
  // a stop flag. The cleared music_driven is what shows the end.
  EXPECT_EQ(vorn_state.song_pattern, 9);
  EXPECT_EQ(ms0[4].music_driven, 0);
  vorn_play_vexa_song(cart, 63, 0);
  play_patterns(1);
  EXPECT_EQ(vorn_state.song_pattern, 64);
  EXPECT_EQ(ms0[4].music_driven, 0);
  // starting on a pattern without sfx stops the cart's song and starts nothing
  vorn_play_vexa_song(cart, 3, 0);
  vorn_play_vexa_song(cart, 9, 0);
  EXPECT_EQ(vorn_vexa_song_is_playing(cart), -1);
}

TEST_F(SongTest, PatternLengthIsTheFirstNonLoopingColumn) {
  set_sfx(2, 3, 33, 3, 7, 0, 0, 4);  // loops: 96 ticks
  set_sfx(3, 2, 33, 3, 7);           // plain: 64 ticks
  cart->pattern_channel[10][0] = 2;
  cart->pattern_channel[10][1] = 3;
  vorn_play_vexa_song(cart, 10, 0);
  // Column 0 comes first but loops, so its 96 ticks are passed over for the plain column's 32 x 2
  // = 64.
  EXPECT_EQ(ms0[4].ticks_left, 64);
  cart->pattern_channel[11][0] = 2;
  cart->pattern_channel[11][1] = 64;
  vorn_play_vexa_song(cart, 11, 0);
  EXPECT_EQ(ms0[4].ticks_left, 96);  // every present column loops: the longest
}

TEST_F(SongTest, FadeInAndOutOnTheMainLoopClock) {
  vorn_time_hook = fake_clock;
  fake_now = 1000;
  vorn_play_vexa_song(cart, 3, 1000);
  EXPECT_EQ(vorn_fade.fade_vol, 0);
  fake_now = 1250;
  vorn_update_music_fading();
  // Volume is 16.16 fixed point with 0x10000 as full, so a quarter of the way in gives 16384.
  EXPECT_EQ(vorn_fade.fade_vol, 250 * 0x10000 / 1000);
  fake_now = 2000;
  vorn_update_music_fading();
  EXPECT_EQ(vorn_fade.fade_vol, 0x10000);
  EXPECT_EQ(vorn_music_get_fading_state(), 0);
  cmusic_stop(nullptr, 500);
  fake_now = 2100;
  vorn_update_music_fading();
  // 100 of 500 units have passed, leaving 400 x 65536 / 500 = 52428 after truncation.
  EXPECT_EQ(vorn_fade.fade_vol, (400 * 0x10000) / 500);
  EXPECT_EQ(vorn_music_get_fading_state(), 2);
  // The channel stays music driven throughout the fade out; the update that reaches zero volume is
  // what stops it.
  EXPECT_EQ(ms0[4].music_driven, 1);
  fake_now = 2500;
  vorn_update_music_fading();
  EXPECT_EQ(vorn_fade.fade_vol, 0);
  EXPECT_EQ(ms0[4].music_driven, 0);
  // fade 0 stops at once
  vorn_play_vexa_song(cart, 3, 0);
  // The finished fade out left the volume at 0, so a start without a fade has to put it back to
  // full.
  EXPECT_EQ(vorn_fade.fade_vol, 0x10000);
  cmusic_stop(nullptr, 0);
  EXPECT_EQ(ms0[4].music_driven, 0);
  // The hook is global, so it is cleared to keep later tests off the frozen clock.
  vorn_time_hook = nullptr;
}

TEST_F(SongTest, StopSongOnlyForItsCart) {
  vexa_cart* other = new vexa_cart{};
  for (int k = 0; k < 4; k++) other->pattern_channel[0][k] = 64;
  other->pattern_channel[0][1] = 0;
  vorn_play_vexa_song(cart, 0, 0);
  vorn_play_vexa_song(other, 0, 0);  // takes channels 4..7 over
  EXPECT_EQ(ms0[5].cart, other);
  // The first cart no longer owns the playing song, so this leaves channel 5 alone; a null cart
  // below stops whichever song is playing.
  vorn_stop_vexa_song(cart);
  EXPECT_EQ(ms0[5].music_driven, 1);
  vorn_stop_vexa_song(nullptr);
  EXPECT_EQ(ms0[5].music_driven, 0);
  // Freed only after the song has stopped, because channel 5 was playing from this cart.
  delete other;
}
