// Host time of the mixer: one second of output (22050 samples, in device requests of 1024)
// with all eight channels busy: four sound effects and a four-column song, with and
// without the echo and low-pass switches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "console/cart.h"
#include "engine/config.h"
#include "engine/vorn.h"

namespace {

int32_t masks[4];

vexa_cart* busy_cart() {
  vexa_install_cart_sound_layout();
  vexa_cart* cart = new vexa_cart{};
  for (int i = 0; i < 8; i++) {
    sfx_record& s = cart->sfx[i];
    s.speed = 3 + i;
    s.loop_start = 0;
    s.loop_end = 32;  // loops: never ends
    for (int n = 0; n < 32; n++)
      s.notes[n] = sfx_note{20 + (n * 7 + i * 5) % 40, (n + i) % 8, 3 + (n + i) % 5, (n / 4 + i) % 8, 0};
  }
  for (int p = 0; p < 64; p++)
    for (int k = 0; k < 4; k++) cart->pattern_channel[p][k] = 4 + k;
  return cart;
}

void mix_one_second(benchmark::State& state, int32_t effects) {
  memset(ms0, 0, sizeof ms0);
  cconfig.console = 1;
  cconfig.sound_volume = 200;
  cconfig.music_volume = 256;
  cconfig.mix_buffer_size = 0;
  for (int i = 0; i < 4; i++) masks[i] = (effects >> i & 1) ? 15 : 0;
  masks[0] = 0;
  vorn_mixer.effect_masks = masks;
  vexa_cart* cart = busy_cart();
  vorn_play_vexa_song(cart, 0, 0);
  for (int c = 0; c < 4; c++) vorn_play_sfx_ex(&cart->sfx[c], 0, 0, cart, c);
  // channels 0..3 mute the song columns in the mix, but all eight are synthesised
  std::vector<uint8_t> stream(2048);
  for (auto _ : state) {
    for (int done = 0; done < 22050; done += 1024)
      vorn_mixer_callback(nullptr, stream.data(), int(stream.size()));
    benchmark::DoNotOptimize(stream.data());
  }
  vorn_stop_all_sounds();
  static int32_t none[4];
  vorn_mixer.effect_masks = none;
  delete cart;
}

void BM_MixOneSecond8Channels(benchmark::State& state) { mix_one_second(state, 0); }
void BM_MixOneSecond8ChannelsEchoLowPass(benchmark::State& state) { mix_one_second(state, 2 | 8); }

}  // namespace

BENCHMARK(BM_MixOneSecond8Channels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixOneSecond8ChannelsEchoLowPass)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
