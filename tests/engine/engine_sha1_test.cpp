/*
 * Checks SHA-1 digests against fixed values, through the one-call function and through the reset,
 * input and result steps, which must agree. The digest helper also checks how much output is
 * written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/sha1.h"

namespace {

// Bytes (i * 7 + 1) & 255; digests computed with python3 hashlib when the test was written.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)((i * 7 + 1) & 255);
  return v;
}

std::string digest(const void* data, uint32_t n) {
  char out[48];
  // The filler shows where writing stops: 40 hex digits and a terminator, with byte 41 untouched.
  memset(out, 'X', sizeof out);
  EXPECT_EQ(vorn_sha1(data, n, out), 1);
  EXPECT_EQ(out[40], 0);
  EXPECT_EQ(out[41], 'X') << "writes exactly 41 bytes";
  return out;
}

TEST(Sha1, KnownTexts) {
  EXPECT_EQ(digest("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(digest("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // One million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
  std::string a(1000000, 'a');
  EXPECT_EQ(digest(a.data(), (uint32_t)a.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, BlockBoundaries) {
  // Padding adds at least 9 bytes: 55 + 9 fills one block and 56 spills into a second; 119 and 120
  // do the same one block later.
  struct {
    size_t n;
    const char* hex;
  } cases[] = {
      {55, "04bb34aef4880b625e6b1564a014abd25fc02bfe"},  {56, "83b9fcb6d3e3b20f376ab989a1b6353bcc6c0f44"},
      {63, "ab15090e8dbe512f3733350f9623ab11f9b5165b"},  {64, "54305ee7e4c7bc5a96afc6d1994fc52d9bcb665f"},
      {65, "5985422a25357371ebd2a7f6ecd7eebed43db42c"},  {119, "6839d6c27f22ed884ac43ae6bd3bfcee9e04b938"},
      {120, "8c40517a14ab8b78fd4b8958f4e31254a34c3fb0"},
  };
  for (auto& c : cases) {
    auto data = pattern(c.n);
    EXPECT_EQ(digest(data.data(), (uint32_t)c.n), c.hex) << c.n << " bytes";
  }
}

TEST(Sha1, StepFunctionsAgreeWithOneCall) {
  auto data = pattern(200);
  SHA1Context c;
  SHA1Reset(&c);
  // 70 bytes leave 6 waiting in a partial block, which the second call must complete.
  SHA1Input(&c, data.data(), 70);
  SHA1Input(&c, data.data() + 70, 130);
  uint8_t d[20];
  ASSERT_EQ(SHA1Result(&c, d), shaSuccess);
  char hex[41];
  for (int i = 0; i < 20; i++) snprintf(hex + i * 2, 3, "%02x", d[i]);
  EXPECT_EQ(std::string(hex), digest(data.data(), 200));
  EXPECT_EQ(SHA1Input(&c, data.data(), 1), shaStateError) << "input after the result";
}

}  // namespace
