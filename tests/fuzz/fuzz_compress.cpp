// libFuzzer: the code block decoder on any bytes (exact-size buffers, so a read or write
// past either end is caught), and the encoder on any text: what it writes must decode
// back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 70000) return 0;
  // decode: the input is the block; the room given is the length field or less
  {
    std::vector<uint8_t> block(data, data + size);
    int want = size >= 6 ? data[4] * 256 + data[5] : 0;
    int cap = size > 0 && (data[0] & 1) ? want / 2 + 1 : want + 1;
    std::vector<char> out(cap);
    int malformed = -1;
    int n = decompress_mini(block.data(), (int)block.size(), out.data(), cap, &malformed);
    if (malformed != 0 && malformed != 1) __builtin_trap();
    if (n < 0 || n > cap) __builtin_trap();
  }
  // encode and decode again
  {
    int len = (int)size;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<uint8_t> packed(VEXA_COMPRESS_OUT);
    int n = compress_mini(text.data(), packed.data(), len);
    if (n < 0 || n > VEXA_COMPRESS_OUT) __builtin_trap();
    bool block = n >= 8 && memcmp(packed.data(), ":c:", 4) == 0 && len <= 65535;
    if (len > 0 && !block) {
      // kept plain: the very same bytes
      if (n != len || memcmp(packed.data(), data, size) != 0) __builtin_trap();
      if (data[0] == ':') __builtin_trap();  // would read back as a block
    }
    // the decoder drops a trailing frame-rate shim old writers appended: no exact match then
    std::string t(data, data + size);
    if (t.find("if(_update60)_update=function()_update60()") != std::string::npos) block = false;
    if (block) {
      std::vector<uint8_t> exact(packed.begin(), packed.begin() + n);
      std::vector<char> back(len + 1);
      int malformed = -1;
      int got = decompress_mini(exact.data(), n, back.data(), len + 1, &malformed);
      if (malformed != 0 || got != len || memcmp(back.data(), data, size) != 0) __builtin_trap();
    }
  }
  return 0;
}
