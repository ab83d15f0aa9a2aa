// Sound objects: sample blocks that a mixer channel can copy from.

#include <cstring>

#include "audio/audio.h"
#include "engine/mem.h"
#include "engine/p_common.h"

csound* vorn_create_sound(uint32_t frames, int bits) {
  if (bits != 8 && bits != 16 && bits != 32) return nullptr;
  int64_t bytes = (int64_t)frames * (bits / 8);
  if (bytes > VORN_SOUND_MAX_BYTES) return nullptr;
  auto* s = (csound*)vorn_malloc((int32_t)sizeof(csound));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  if (bytes > 0) {
    s->data = vorn_malloc((int32_t)bytes);
    if (!s->data) {
      vorn_free(s);
      return nullptr;
    }
  }
  s->frames = frames;
  s->bits = bits;
  s->frequency = vorn_sound_freq;
  s->play_pointer = s->data;
  s->volume = 256;
  s->channel = -1;
  vorn_item_created();
  return s;
}

void vorn_destroy_sound(csound* sound) {
  if (!sound) return;
  vorn_lock_audio_plat();
  if (vorn_sound_inited && sound->channel >= 0 && sound->channel < 8 &&
      ms0[sound->channel].sound == sound) {
    vorn_clear_mixer_channel(&ms0[sound->channel]);
    sound->channel = -1;
  }
  vorn_unlock_audio_plat();
  vorn_free(sound->data);
  vorn_free(sound);
  vorn_item_destroyed();
}

void csound_set_frequency(csound* sound, int frequency) {
  if (sound) sound->frequency = frequency;
}
