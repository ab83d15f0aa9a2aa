// libFuzzer: the source preprocessor and the token counter on any program text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/pre.h"
#include "console/token.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;  // the runner refuses longer programs first
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<char> out(VEXA_PREPROCESS_SIZE);
  vexa_preprocess(text.c_str(), out.data());
  count_tokens(text.c_str());
  return 0;
}
