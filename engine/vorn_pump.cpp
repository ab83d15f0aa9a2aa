// The engine's waiting message pump.
#include <cstring>

#include "engine/gui.h"
#include "engine/keys0.h"
#include "engine/mouse0.h"
#include "engine/sdl2.h"
#include "engine/vorn.h"

// Pumps platform events, then ends the process on a caught signal, and otherwise runs the GUI
// pass, samples the mouse and fades the music; vorn_readkey repeats this until a key is buffered.
int vorn_handle_messages() {
  int r = vorn_handle_system_messages();
  if (vorn_signal_pending) vorn_exit_process(128 + vorn_signal_pending);
  // A pump called from within the GUI pass skips this part, preventing recursion.
  if (!vorn_processing_gui) {
    vorn_processing_gui = 1;
    vorn_process_gui();
    vorn_processing_gui = 0;
  }
  vorn_get_mouse(&vorn_last_mouse_x, &vorn_last_mouse_y, nullptr);
  const vorn_audio_hooks* audio = vorn_get_audio_hooks();
  if (audio && audio->update_music_fading) audio->update_music_fading();
  return r;
}

int vorn_readkey() {
  while (vorn_keys.vornkey_buffer_pos <= 0) vorn_handle_messages();
  int k = vorn_keys.vornkey_buffer[0];
  memmove(vorn_keys.vornkey_buffer, vorn_keys.vornkey_buffer + 1,
          sizeof(int32_t) * (VORN_KEY_BUFFER_SIZE - 1));
  vorn_keys.vornkey_buffer_pos--;
  return k;
}
