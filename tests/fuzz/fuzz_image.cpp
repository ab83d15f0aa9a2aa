// libFuzzer: the BMP and TGA readers (vorn_load_image) on any file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/disk_image.h"
#include "engine/gfx.h"

namespace {

// Static storage starts zeroed, so an empty first character means setup has not run yet.
char path[512];

void setup() {
  const char *tmp = getenv("TMPDIR");
  snprintf(path, sizeof path, "%s/vexa_fuzz_image_XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
  int fd = mkstemp(path);
  if (fd < 0) abort();
  // Only the name is kept; each input reopens the file with "wb", which drops what a longer
  // earlier input left.
  close(fd);
  atexit([] { unlink(path); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!path[0]) setup();
  if (size > 1 << 20) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  vorn_bitmap *b = vorn_load_image(path);
  // A null result is an accepted refusal.
  if (b && (b->width <= 0 || b->height <= 0)) __builtin_trap();
  vorn_destroy_bitmap(b);
  return 0;
}
