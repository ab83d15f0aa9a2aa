// libFuzzer: the raw cart readers behind reload(): the first 17152 bytes of a ".bin" file,
// and the same bytes as pairs of hex digits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/cart.h"
#include "console/disk.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string path = fuzz_write_input("cart.bin", data, size);
  for (auto reader : {load_vexa_cart_bin, load_vexa_cart_hex}) {
    vexa_cart *c = reader(path.c_str());
    if (!c) __builtin_trap();  // the file is there, so a cart comes back
    vorn_destroy_vexa_cart(c);
  }
  return 0;
}
