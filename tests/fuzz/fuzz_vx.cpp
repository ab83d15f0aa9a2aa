// libFuzzer: the .vx text cart reader, and the writer on what it reads.
#include <cstddef>
#include <cstdint>

#include "console/cart.h"
#include "engine/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vorn_file *f = vorn_fopen_memory(data, static_cast<int>(size));
  vexa_cart *c = vorn_load_vexa_cart_from_file(f);
  vorn_fclose(f);
  if (c) {
    vorn_file *out = vorn_create_buffer(0);
    vorn_save_vexa_cart_to_file(c, out);
    vorn_destroy_buffer(out);
  }
  vorn_destroy_vexa_cart(c);
  return 0;
}
