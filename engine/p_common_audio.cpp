// The audio device and the nesting audio lock.
#include <SDL.h>

#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

int32_t vorn_sound_freq = 22050;
int32_t vorn_sound_inited = 0;
static SDL_AudioDeviceID audio_device = 0;
static int32_t audio_lock_depth = 0;

// The audio engine defines the real mixer and volume setters; these keep the engine linkable alone.
extern "C" {
__attribute__((weak)) void vorn_mixer_callback(void*, uint8_t* stream, int length) {
    SDL_memset(stream, 0, size_t(length));
}
__attribute__((weak)) void vorn_set_sound_volume(int volume) {
    if (vorn_sound_inited) cconfig.sound_volume = volume;
}
__attribute__((weak)) void vorn_set_music_volume(int volume) { cconfig.music_volume = volume; }
}

static void device_callback(void* user, Uint8* stream, int length) { vorn_mixer_callback(user, stream, length); }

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
    vorn_set_sound_volume(cconfig.sound_volume);
    vorn_set_music_volume(cconfig.music_volume);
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
