// libFuzzer target: the pod file reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/pod.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact size: reads beyond it are caught
  vorn_file* f = vorn_fopen_memory(copy.data(), (int)copy.size());
  for (int i = 0; i < 4; i++) {
    cpod* pod = vorn_load_pod_file("fuzz", f);
    if (pod) {
      // file items are themselves pod files
      for (int s = 0; s < pod->count; s++)
        if (pod->types[s] == CPOD_FILE) vorn_destroy_pod(vorn_load_pod_file("inner", (vorn_file*)pod->items[s]));
    }
    vorn_destroy_pod(pod);
    if (vorn_feof(f)) break;
  }
  vorn_fclose(f);
  return 0;
}
