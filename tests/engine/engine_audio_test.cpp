// The audio device under SDL's dummy driver and the nesting audio lock.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

namespace {
std::atomic<int> callbacks{0};
}

namespace {

// This program stands in for the audio engine's mixer.
void counting_mixer(void*, uint8_t* stream, int length) {
  callbacks++;
  SDL_memset(stream, 0, size_t(length));
}
const vorn_audio_hooks hooks = {nullptr, nullptr, nullptr, counting_mixer, nullptr, nullptr};
[[maybe_unused]] const bool hooks_registered = (vorn_set_audio_hooks(&hooks), true);

using namespace std::chrono_literals;

// Waits up to `ms` for the callback count to move past `from`.
bool callback_ran_since(int from, int ms) {
  for (int i = 0; i < ms / 10; i++) {
    if (callbacks > from) return true;
    std::this_thread::sleep_for(10ms);
  }
  return callbacks > from;
}

TEST(EngineAudio, NoDeviceWhenMixBufferSizeIsZero) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  vorn_config_default();
  cconfig.mix_buffer_size = 0;
  EXPECT_EQ(vorn_sound_init_plat(16), 0);
  EXPECT_EQ(vorn_sound_inited, 0);
  EXPECT_EQ(vorn_sound_init_plat(8), 1);  // not the audio subsystem
  // the lock still nests without a device
  vorn_lock_audio_plat();
  vorn_lock_audio_plat();
  EXPECT_EQ(vorn_audio_lock_depth(), 2);
  vorn_unlock_audio_plat();
  vorn_unlock_audio_plat();
  vorn_unlock_audio_plat();  // an unlock at depth 0 does nothing
  EXPECT_EQ(vorn_audio_lock_depth(), 0);
}

TEST(EngineAudio, NestedLockKeepsTheCallbackOutUntilTheOuterUnlock) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  vorn_config_default();
  cconfig.mix_buffer_size = 512;
  ASSERT_EQ(vorn_sound_init_plat(16), 0);
  ASSERT_EQ(vorn_sound_inited, 1);
  ASSERT_TRUE(callback_ran_since(callbacks, 2000));

  vorn_lock_audio_plat();
  vorn_lock_audio_plat();
  EXPECT_EQ(vorn_audio_lock_depth(), 2);
  std::this_thread::sleep_for(50ms);  // a callback in progress at the lock has finished
  int held = callbacks;
  vorn_unlock_audio_plat();
  EXPECT_EQ(vorn_audio_lock_depth(), 1);
  EXPECT_FALSE(callback_ran_since(held, 300));  // still locked
  vorn_unlock_audio_plat();
  EXPECT_EQ(vorn_audio_lock_depth(), 0);
  EXPECT_TRUE(callback_ran_since(held, 2000));
}

}  // namespace
