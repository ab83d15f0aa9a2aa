// The program: hands the console's hooks to the engine's main loop, after the browser and the
// audio engine have registered what the layers below them call.
#include <cstdio>

#include "audio/audio.h"
#include "browser/browse.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/vorn.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // console output reaches pipes line by line
  browse_register();                    // the console reaches the browser through its table
  vorn_audio_register_pod_items();      // data.pod is read before the audio starts
  static const vorn_app_hooks hooks = {vorn_main_init, vorn_main_update, vorn_main_draw, vorn_main_exit};
  vorn_set_app_hooks(&hooks);
  vorn_main(argc, argv);
  return vexa_exit_status;
}
