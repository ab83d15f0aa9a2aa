// libFuzzer: the 32 KB cart image decoder (data and compressed code block).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> image(VEXA_CART_IMAGE_SIZE, 0);
  // short inputs go to the code area, so the block decoder sees them
  if (size < VEXA_CART_IMAGE_SIZE - VEXA_CODE_AREA)
    memcpy(image.data() + VEXA_CODE_AREA, data, size);
  else
    memcpy(image.data(), data, size < image.size() ? size : image.size());
  vexa_cart *c = vorn_create_vexa_cart();
  load_vexa_cart_32k(c, image.data());
  save_vexa_cart_32k(c, image.data());
  vorn_destroy_vexa_cart(c);
  return 0;
}
