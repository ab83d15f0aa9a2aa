// libFuzzer: the picture-cart reader (PNG decode, size and version checks, payload,
// code block) on arbitrary bytes; a cart that reads is encoded again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "console/disk_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 22)) return 0;
  vexa_cart *c = load_vexa_cart_png_from_memory(data, (int)size);
  if (c) {
    std::vector<uint8_t> image(VEXA_CART_IMAGE_SIZE);
    save_vexa_cart_32k(c, image.data());
    vorn_destroy_vexa_cart(c);
  }
  return 0;
}
