// libFuzzer: the picture-cart reader on arbitrary bytes. An input whose first byte is
// odd is a payload instead: it is hidden in a well-formed 160 x 205 picture first, so
// the version check, the payload and the code block decoder see hostile data too (a
// fuzzer rarely gets past the PNG checksums on its own). A cart that reads is encoded again.
#include <lodepng.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "console/disk_png.h"

static void read_cart(const uint8_t *data, size_t size) {
  vexa_cart *c = load_vexa_cart_png_from_memory(data, (int)size);
  if (c) {
    std::vector<uint8_t> image(VEXA_CART_IMAGE_SIZE);
    save_vexa_cart_32k(c, image.data());
    vorn_destroy_vexa_cart(c);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 22)) return 0;
  if (size == 0 || !(data[0] & 1)) {
    read_cart(data, size);
    return 0;
  }
  std::vector<uint8_t> rgba((size_t)VEXA_PNG_W * VEXA_PNG_H * 4, 0x80);
  for (size_t k = 0; k + 1 < size && k < (size_t)VEXA_PNG_W * VEXA_PNG_H; k++) {
    uint8_t b = data[k + 1];
    uint8_t *p = &rgba[4 * k];
    p[0] = (uint8_t)(0x80 | (b >> 4 & 3));
    p[1] = (uint8_t)(0x80 | (b >> 2 & 3));
    p[2] = (uint8_t)(0x80 | (b & 3));
    p[3] = (uint8_t)(0xfc | (b >> 6 & 3));
  }
  unsigned char *png = nullptr;
  size_t png_size = 0;
  if (lodepng_encode32(&png, &png_size, rgba.data(), VEXA_PNG_W, VEXA_PNG_H) == 0) read_cart(png, png_size);
  free(png);
  return 0;
}
