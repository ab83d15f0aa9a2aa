// libFuzzer target: the PNG reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // The vector holds exactly size bytes, so a read past the end leaves the allocation; it also
  // outlives the memory file opened on it.
  std::vector<uint8_t> copy(data, data + size);
  vorn_file* f = vorn_fopen_memory(copy.data(), (int)copy.size());
  vorn_destroy_bitmap(vorn_load_png_from_file(f));
  vorn_fclose(f);
  return 0;
}
