// libFuzzer: a pod set named in a text file (lines of an index and a pod file's path).
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/audio.h"
#include "engine/disk_pod.h"
#include "engine/pod.h"
#include "fuzz_file.h"

namespace {
// pods here may hold the audio engine's sounds and synths
[[maybe_unused]] const bool pod_items_registered = (vorn_audio_register_pod_items(), true);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  std::string path = fuzz_write_input("pods.txt", data, size);
  cpod *set[256];
  cpod_set_init(set);
  if (vorn_load_pod_set_from_text_file(path.c_str(), set) != 0) __builtin_trap();
  cpod_set_clear(set);
  return 0;
}
