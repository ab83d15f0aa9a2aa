// libFuzzer: what the exporter reads from outside: the export text a cart gives and the
// Windows runtime whose placeholder icon it overwrites.
// Input: two bytes of placement (the input lands that many times 4 bytes into the
// runtime), one byte of tail (that many KB of zeros after it), then the bytes themselves;
// the export text is those bytes up to the first zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/export_b.h"
#include "engine/disk.h"
#include "engine/gfx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  size_t at = ((size_t)data[0] << 8 | data[1]) * 4, tail = (size_t)data[2] * 1024;
  const uint8_t *body = data + 3;
  size_t n = size - 3;

  std::string text((const char *)body, strnlen((const char *)body, n));
  export_parameters p;
  extract_parameters(text.c_str(), &p);

  // exact size, so a write past the end is a fault a checker can see
  size_t exe_size = at + n + tail;
  uint8_t *exe = static_cast<uint8_t *>(calloc(exe_size ? exe_size : 1, 1));
  memcpy(exe + at, body, n);
  vorn_file *f = vorn_fopen_memory(exe, (int)exe_size);
  vorn_bitmap *icon = vorn_create_bitmap(128, 128, 32);
  inject_windows_icon(icon, f);
  vorn_destroy_bitmap(icon);
  vorn_fclose(f);
  free(exe);
  return 0;
}
