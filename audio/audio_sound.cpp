// Sound objects: sample blocks that a mixer channel can copy from; and the capture
// buffer that records the mixer's output.

#include <cstring>

#include "audio/audio.h"
#include "engine/disk.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// A sound owns its sample block, and playing it sets two links: the channel points at the sound
// and the sound remembers the channel number. Both links change under the audio lock because the
// mixer follows the first one while copying. A sound must be detached before its memory is freed.
// Capture follows the same pattern, with the main thread switching a flag and the mixer appending
// to one reused buffer.
csound* vorn_create_sound(uint32_t frames, int bits) {
  if (bits != 8 && bits != 16 && bits != 32) return nullptr;
  int64_t bytes = (int64_t)frames * (bits / 8);
  if (bytes > VORN_SOUND_MAX_BYTES) return nullptr;
  auto* s = (csound*)vorn_malloc((int32_t)sizeof(csound));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  if (bytes > 0) {
    // A sound of zero frames is valid and has no block; the mixer drops it when it is played.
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

// Both links are compared because the mixer clears a finished channel without resetting
// sound->channel, and another sound may hold that channel by now.
static bool attached(const csound* sound) {
  return sound->channel >= 0 && sound->channel < 8 && ms0[sound->channel].sound == sound;
}

// The caller must hold the audio lock.
static void detach(csound* sound) {
  if (attached(sound)) {
    vorn_clear_mixer_channel(&ms0[sound->channel]);
    sound->channel = -1;
  }
}

void vorn_destroy_sound(csound* sound) {
  if (!sound) return;
  {
    // Once the lock is released the mixer can no longer reach the block, so freeing can follow.
    vorn_audio_lock lock;
    if (vorn_sound_inited) detach(sound);
  }
  vorn_free(sound->data);
  vorn_free(sound);
  vorn_item_destroyed();
}

static bool channel_idle(const vorn_mixer_channel& ch) { return !ch.sound && !ch.sfx && !ch.music_driven; }

void vorn_play_sound(csound* sound) {
  if (!sound || !vorn_sound_inited) return;
  vorn_audio_lock lock;
  // Replaying a sound restarts it instead of occupying a second channel.
  detach(sound);
  int c = -1;
  for (int i = 0; i < 8 && c < 0; i++)
    if (channel_idle(ms0[i])) c = i;
  if (c < 0) {
    for (int i = 0; i < 8; i++)
      if (ms0[i].sound && (c < 0 || ms0[i].sound->frames < ms0[c].sound->frames)) c = i;
    // A looping shortest sound blocks the new one, even if a longer sound does not loop.
    if (c >= 0 && ms0[c].sound->loop) c = -1;
  }
  if (c >= 0) {
    ms0[c].sound = sound;
    ms0[c].sound_position = 0;
    sound->channel = c;
  }
}

void vorn_stop_sound(csound* sound) {
  if (!sound || !vorn_sound_inited) return;
  vorn_audio_lock lock;
  detach(sound);
}

void* vorn_sound_lock(csound* sound) { return sound ? sound->data : nullptr; }
void vorn_sound_release(csound*) {}

void csound_set_frequency(csound* sound, int frequency) {
  if (sound) sound->frequency = frequency;
}

void csound_set_volume(csound* sound, int volume) {
  if (sound && vorn_sound_inited) sound->volume = volume;
}

int vorn_sound_is_playing(csound* sound) {
  if (!sound) return 0;
  vorn_audio_lock lock;
  return attached(sound);
}

int vorn_get_sound_position(csound*) { return 0; }
void vorn_set_sound_position(csound*, int) {}
int vorn_sound_status(csound*) { return 0; }

// The mixer appends to the buffer while the flag is set: both change under the lock.
vorn_file* vorn_audio_rec() {
  vorn_audio_lock lock;
  if (!vorn_audio_buffer) vorn_audio_buffer = vorn_create_buffer(VORN_CAPTURE_START_BYTES);
  if (vorn_audio_buffer) {
    vorn_audio_buffer->size = 0;
    vorn_audio_buffer->pos = 0;
    vorn_atomic_store(vorn_state.capture, 1);
  }
  return vorn_audio_buffer;
}

vorn_file* vorn_audio_end() {
  vorn_audio_lock lock;
  if (!vorn_atomic_load(vorn_state.capture)) return nullptr;
  vorn_atomic_store(vorn_state.capture, 0);
  // The next vorn_audio_rec empties this same buffer, so its samples must be used before then.
  return vorn_audio_buffer;
}
