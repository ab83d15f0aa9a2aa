// The mixer on a real device thread (SDL's dummy driver): the main thread starts and stops
// sounds and songs under the nesting lock while the callback runs. Built with a thread
// sanitizer this shows any channel field touched without the lock.
#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "tests/audio/audio_fixture.h"
#include "engine/p_common.h"

namespace {
std::atomic<int> requests{0};
}

TEST_F(AudioTest, MainThreadChangesWhileTheDeviceRuns) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  cconfig.mix_buffer_size = 512;
  vorn_set_post_mix_func([](int16_t*, int) { requests++; });
  ASSERT_EQ(vorn_sound_init(16), 0);
  if (!vorn_sound_inited) GTEST_SKIP() << "no audio device";
  cconfig.console = 1;
  set_sfx(0, 1, 33, 3, 7);
  set_sfx(1, 2, 40, 6, 5, 0, 0, 4);
  for (int p = 0; p < 64; p++)
    for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = k;
  uint32_t start = SDL_GetTicks();
  int i = 0;
  while (SDL_GetTicks() - start < 400 || requests.load() < 3) {
    vorn_lock_audio_plat();  // nested takes are counted
    vorn_play_sfx_ex(&cart->sfx[i & 1], 0, 0, cart, -1);
    vorn_unlock_audio_plat();
    if (i % 5 == 0) vorn_play_vexa_song(cart, i % 64, 0);
    if (i % 7 == 0) vorn_stop_sfx(&cart->sfx[0]);
    if (i % 11 == 0) cmusic_stop(nullptr, 0);
    if (i % 13 == 0) vorn_stop_all_sounds();
    (void)vorn_get_vexa_song_ticks();
    SDL_Delay(1);
    i++;
    ASSERT_LT(SDL_GetTicks() - start, 10000u) << "the device never called back";
  }
  EXPECT_EQ(vorn_audio_lock_depth(), 0);
  vorn_sound_exit();
  vorn_set_post_mix_func(nullptr);
  EXPECT_GE(requests.load(), 3);
}
