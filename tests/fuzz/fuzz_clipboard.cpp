// libFuzzer: text pasted from the clipboard: a picture as "[gfx]" code (read, written
// again and read back equal) and a cart as "[cart]" hex written to a file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/misc.h"
#include "engine/gfx.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);  // ends at the first zero
  vorn_bitmap *b = convert_bbs_code_to_bmp(text.c_str());
  if (b) {
    if (b->width < 1 || b->width > 255 || b->height < 1 || b->height > 255) __builtin_trap();
    std::vector<char> code(gfx_text_length(b) + 1);
    convert_bmp_to_bbs_code(b, code.data(), (int)code.size());
    vorn_bitmap *again = convert_bbs_code_to_bmp(code.data());
    if (!again || again->width != b->width || again->height != b->height) __builtin_trap();
    for (int y = 0; y < b->height; y++)
      if (memcmp(b->rows[y], again->rows[y], (size_t)b->width) != 0) __builtin_trap();
    vorn_destroy_bitmap(again);
    vorn_destroy_bitmap(b);
  }
  std::string path = fuzz_private_folder() + "/clip.vx.png";
  if (convert_hex_to_binary_file(text.c_str(), path.c_str()) != 0) __builtin_trap();
  return 0;
}
