// The audio device and the nesting audio lock.
#include <SDL.h>

#include <atomic>

#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

int32_t vorn_sound_freq = 22050;
int32_t vorn_sound_inited = 0;
static SDL_AudioDeviceID audio_device = 0;
static int32_t audio_lock_depth = 0;

// read by the device thread
static std::atomic<const vorn_audio_hooks*> audio_hooks{nullptr};

void vorn_set_audio_hooks(const vorn_audio_hooks* hooks) { audio_hooks.store(hooks); }
const vorn_audio_hooks* vorn_get_audio_hooks() { return audio_hooks.load(); }

static void device_callback(void* user, Uint8* stream, int length) {
  const vorn_audio_hooks* h = audio_hooks.load(std::memory_order_acquire);
  if (h && h->mixer_callback)
    h->mixer_callback(user, stream, length);
  else
    SDL_memset(stream, 0, size_t(length));
}

// Without the audio engine the stored volumes stand as they are.
static void apply_volumes() {
  const vorn_audio_hooks* h = audio_hooks.load();
  if (h && h->set_sound_volume) h->set_sound_volume(cconfig.sound_volume);
  if (h && h->set_music_volume) h->set_music_volume(cconfig.music_volume);
}

int vorn_sound_init_plat(int subsystem) {
  if (subsystem != 16) return 1;
  if (cconfig.mix_buffer_size == 0) return 0;
  int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
  vorn_debug("vorn_sound_init\n");
  if (started == 0) vorn_debug("SDL_INIT_AUDIO ok\n");

  SDL_AudioSpec want, have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = vorn_sound_freq;
  want.format = AUDIO_S16LSB;
  want.channels = 1;
  want.silence = 0;
  want.samples = uint16_t(cconfig.mix_buffer_size);
  want.callback = device_callback;
  want.userdata = nullptr;
  // no allowed changes: SDL converts to whatever the hardware wants
  audio_device = started == 0 ? SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0) : 0;
  if (audio_device) {
    vorn_debug("SDL_OpenAudio ok\n");
    if (have.freq != want.freq) vorn_debugf("freq differs; got: %d\n", have.freq);
    if (have.format != want.format) vorn_debugf("format differs; got: %d\n", have.format);
    if (have.channels != want.channels) vorn_debugf("channels differs; got: %d\n", have.channels);
    if (have.silence != want.silence) vorn_debugf("silence differs; got: %d\n", have.silence);
    if (have.samples != want.samples) vorn_debugf("samples differs; got: %d\n", have.samples);
    if (have.callback != want.callback) vorn_debug("callback differs\n");
    SDL_PauseAudioDevice(audio_device, 0);
    vorn_sound_inited = 1;
  }
  vorn_log_driver_list("audio", SDL_GetNumAudioDrivers(), SDL_GetAudioDriver, SDL_GetCurrentAudioDriver());
  apply_volumes();
  return 0;
}

// Closing waits for a running callback to return, so nothing the mixer reads is freed under it.
// A run without a window pauses the device instead: pausing also waits for the callback and it
// is never called again, while a close would wait out the driver's buffer sleep; the device's
// thread ends with the process.
int vorn_sound_exit_plat() {
  if (!audio_device) return 0;
  while (audio_lock_depth > 0) vorn_unlock_audio_plat();
  if (cconfig.headless)
    SDL_PauseAudioDevice(audio_device, 1);
  else
    SDL_CloseAudioDevice(audio_device);
  audio_device = 0;
  vorn_sound_inited = 0;
  return 0;
}

void vorn_lock_audio_plat() {
  if (audio_lock_depth == 0 && audio_device) SDL_LockAudioDevice(audio_device);
  audio_lock_depth++;
}

void vorn_unlock_audio_plat() {
  if (audio_lock_depth <= 0) return;
  audio_lock_depth--;
  if (audio_lock_depth == 0 && audio_device) SDL_UnlockAudioDevice(audio_device);
}

int vorn_audio_lock_depth() { return audio_lock_depth; }
