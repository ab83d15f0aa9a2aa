// The mixer on a real device thread (SDL's dummy driver): the main thread starts and stops
// sounds and songs under the nesting lock while the callback runs. Built with a thread
// sanitizer this shows any channel field touched without the lock.
#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "audio/xm.h"
#include "engine/mem.h"
#include "tests/audio/audio_fixture.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

namespace {
std::atomic<int> requests{0};
}

TEST_F(AudioTest, MainThreadChangesWhileTheDeviceRuns) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  cconfig.mix_buffer_size = 512;
  vorn_set_post_mix_func([](int16_t*, int) { requests++; });
  ASSERT_EQ(vorn_sound_init(16), 0);
  if (!vorn_sound_inited) GTEST_SKIP() << "no audio device";
  vorn_atomic_store(cconfig.console, 1);  // the mixer thread reads it
  set_sfx(0, 1, 33, 3, 7);
  set_sfx(1, 2, 40, 6, 5, 0, 0, 4);
  for (int p = 0; p < 64; p++)
    for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = k;
  // a module of one pattern whose instrument plays a short looping sample
  cmusic* music = vorn_create_music();
  vorn_xm* xm = music->module = vorn_create_xm();
  xm->channels = 2;
  xm->speed = 3;
  xm->tempo = 125;
  xm->song_length = xm->pattern_count = xm->instrument_count = 1;
  xm->patterns = static_cast<vorn_xm_pattern*>(vorn_malloc(sizeof(vorn_xm_pattern)));
  memset(xm->patterns, 0, sizeof(vorn_xm_pattern));
  xm->patterns[0].rows = 8;
  for (int r = 0; r < 8; r += 2) {
    xm->patterns[0].cells[5 * r] = uint8_t(40 + r);
    xm->patterns[0].cells[5 * r + 1] = 1;
  }
  xm->instruments = static_cast<vorn_xm_instrument*>(vorn_malloc(2 * sizeof(vorn_xm_instrument)));
  memset(xm->instruments, 0, 2 * sizeof(vorn_xm_instrument));
  vorn_xm_instrument& in = xm->instruments[1];
  in.samples = 1;
  in.length = in.loop_length = 64;
  in.type = 0x11;
  in.volume = 64;
  in.bits = 16;
  in.data = static_cast<int16_t*>(vorn_malloc(65 * 2));
  for (int k = 0; k <= 64; k++) in.data[k] = int16_t(k * 400 - 12800);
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
    if (i % 3 == 0) cmusic_play(music, 0, 0, i & 1);
    if (i % 17 == 0) disable_music(music);
    (void)vorn_music_is_playing();
    (void)vorn_get_vexa_song_ticks();
    SDL_Delay(1);
    i++;
    ASSERT_LT(SDL_GetTicks() - start, 10000u) << "the device never called back";
  }
  EXPECT_EQ(vorn_audio_lock_depth(), 0);
  vorn_destroy_music(music);  // stops the player under the lock while the device runs
  vorn_sound_exit();
  vorn_set_post_mix_func(nullptr);
  EXPECT_GE(requests.load(), 3);
}
