#include <cstdio>

#include "audio/audio.h"
#include "console/vexa_hooks.h"
#include "engine/vorn.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // console output reaches pipes line by line
  vorn_audio_register_pod_items();       // data.pod is read before the audio starts
  vorn_main(argc, argv);
  return vexa_exit_status;
}
