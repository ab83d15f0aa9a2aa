// Shared set-up for the audio tests: a zeroed mixer without a device, a cart of our own
// and the mixer callback driven directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "console/cart.h"
#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

struct AudioTest : ::testing::Test {
  vexa_cart* cart = nullptr;
  int32_t masks[4] = {0, 0, 0, 0};  // half speed, echo, bitcrush, low-pass

  void SetUp() override {
    memset(ms0, 0, sizeof ms0);
    cconfig.console = 1;
    cconfig.sound_volume = 256;
    cconfig.music_volume = 256;
    cconfig.mix_buffer_size = 0;
    vorn_mixer.effect_masks = masks;
    vorn_fade_reset();
    vorn_mixer.song_reserved_mask = 0;
    vorn_state.engine_paused = vorn_state.audio_hold = vorn_state.capture = 0;
    vorn_state.patterns_advanced = 0;
    vorn_state.song_pattern = 0;
    vexa_install_cart_sound_layout();
    cart = new vexa_cart{};
  }

  void TearDown() override {
    static int32_t none[4];
    vorn_lock_audio_plat();  // a device may still be calling back
    for (auto& ch : ms0) vorn_clear_mixer_channel(&ch);
    vorn_mixer.effect_masks = none;
    vorn_unlock_audio_plat();
    delete cart;
  }

  // Every note of sfx i the same.
  sfx_record* set_sfx(int i, int speed, int pitch, int wave, int vol, int effect = 0, int ls = 0,
                      int le = 0) {
    sfx_record& s = cart->sfx[i];
    s.speed = speed;
    s.loop_start = ls;
    s.loop_end = le;
    for (auto& n : s.notes) n = sfx_note{pitch, wave, vol, effect, 0};
    return &s;
  }

  std::vector<int16_t> mix(int n) {
    std::vector<int16_t> out(size_t(n), 0x5555);
    vorn_mixer_callback(nullptr, reinterpret_cast<uint8_t*>(out.data()), n * 2);
    return out;
  }
};
