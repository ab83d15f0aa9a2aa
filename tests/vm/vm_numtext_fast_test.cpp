// Number text: the whole-number shortcut must give exactly the bytes of the general printf form.
#include "vm/lua1_object.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The general form, which every value can take.
std::string printf_form(int32_t raw) {
  char buf[32];
  // The string is built from the returned length, so a wrong count would show up as a difference
  // between the two forms.
  int n = vexa_fixed_to_string_general(buf, (lua_Number)raw);
  return std::string(buf, (size_t)n);
}

std::string fast_form(int32_t raw) {
  char buf[32];
  int n = vexa_fixed_to_string(buf, (lua_Number)raw);
  // Catches a missing terminator or a zero byte inside the counted text.
  EXPECT_EQ((size_t)n, strlen(buf));
  return std::string(buf, (size_t)n);
}

TEST(NumberTextFast, EveryWholeNumber) {
  for (int32_t k = -32768; k <= 32767; k++) {
    // Shifts as unsigned because left-shifting a negative signed value was undefined before C++20;
    // -1 becomes 0xFFFF0000.
    int32_t raw = (int32_t)((uint32_t)k << 16);
    ASSERT_EQ(fast_form(raw), printf_form(raw)) << "k=" << k;
  }
}

TEST(NumberTextFast, EdgesAndSample) {
  // Includes neighbours one raw unit from a whole number, which must not be taken for one, and
  // INT32_MIN, which has no positive counterpart.
  const int32_t edges[] = {0,          1,          -1,
                           0xFFFF,     0x10000,    0x10001,
                           -0x10000,   -0x10001,   -0xFFFF,
                           INT32_MAX,  INT32_MIN,  INT32_MIN + 1,
                           0x7FFF0000, 0x7FFF8000, (int32_t)0x80008000u,
                           0x8000,     -0x8000,    0x0400,
                           0x1999A,    -0x1999A};
  for (int32_t raw : edges) EXPECT_EQ(fast_form(raw), printf_form(raw)) << "raw=" << raw;
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; i++) {
    int32_t raw = (int32_t)rng();
    ASSERT_EQ(fast_form(raw), printf_form(raw)) << "raw=" << raw;
  }
}

}  // namespace
