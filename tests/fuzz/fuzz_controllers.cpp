// libFuzzer: the controller mapping file ("sdl_controllers.txt") read line by line into
// the platform's controller database.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sdl2_pad.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string path = fuzz_write_input("sdl_controllers.txt", data, size);
  // a fresh database each time (its mappings go with the subsystem)
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return 0;
  vorn_read_controller_mappings(path.c_str());
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  return 0;
}
