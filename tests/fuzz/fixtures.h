// Feeds every kept fuzz input (tests/fuzz/crashes/<fuzzer>/ and the seeds in
// tests/fuzz/corpus/<fuzzer>/) to a fuzzer's entry point in the normal build. The fuzzer
// sources are compiled into the test under their own names:
//   #define LLVMFuzzerTestOneInput fuzz_vx_one
//   namespace fx_vx {
//   #include "fuzz/fuzz_vx.cpp"
//   }
// (every header they use is included first, at the top level).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using fuzz_entry = int (*)(const uint8_t *, size_t);

// Runs entry on every file of the fuzzer's two folders; answers how many it ran.
inline int run_fuzz_fixtures(const char *fuzzer, fuzz_entry entry) {
  namespace fs = std::filesystem;
  const char *tests = getenv("VEXA_TESTS");
  EXPECT_NE(tests, nullptr) << "VEXA_TESTS is not set";
  if (!tests) return 0;
  std::vector<fs::path> files;
  for (const char *kind : {"crashes", "corpus"}) {
    fs::path dir = fs::path(tests) / "fuzz" / kind / fuzzer;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto &e : fs::directory_iterator(dir, ec))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto &p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // exact size, so a read past the end is a fault a checker can see
    uint8_t *copy = static_cast<uint8_t *>(malloc(bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), copy);
    EXPECT_EQ(entry(copy, bytes.size()), 0);
    free(copy);
  }
  return static_cast<int>(files.size());
}
