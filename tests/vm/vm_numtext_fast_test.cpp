// Number text: the whole-number shortcut must give exactly the bytes of the general printf form.
#include "vm/lua1_object.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The general form: "%0.5f", then 3 places when that shows .9999/.0000, else 4; trailing zeros
// (and a bare point) dropped.
std::string printf_form(int32_t raw) {
  double v = (double)raw * 1.52587890625e-5;
  char tmp[64];
  snprintf(tmp, sizeof tmp, "%0.5f", v);
  if (strstr(tmp, ".9999") || strstr(tmp, ".0000"))
    snprintf(tmp, sizeof tmp, "%0.3f", v);
  else
    snprintf(tmp, sizeof tmp, "%0.4f", v);
  size_t n = strlen(tmp);
  if (strchr(tmp, '.')) {
    while (n > 0 && tmp[n - 1] == '0') n--;
    if (n > 0 && tmp[n - 1] == '.') n--;
  }
  return std::string(tmp, n);
}

std::string fast_form(int32_t raw) {
  char buf[32];
  int n = vexa_fixed_to_string(buf, (lua_Number)raw);
  EXPECT_EQ((size_t)n, strlen(buf));
  return std::string(buf, (size_t)n);
}

TEST(NumberTextFast, EveryWholeNumber) {
  for (int32_t k = -32768; k <= 32767; k++) {
    int32_t raw = (int32_t)((uint32_t)k << 16);
    ASSERT_EQ(fast_form(raw), printf_form(raw)) << "k=" << k;
  }
}

TEST(NumberTextFast, EdgesAndSample) {
  const int32_t edges[] = {0, 1, -1, 0xFFFF, 0x10000, 0x10001, -0x10000, -0x10001, -0xFFFF, INT32_MAX,
                           INT32_MIN, INT32_MIN + 1, 0x7FFF0000, 0x7FFF8000, (int32_t)0x80008000u, 0x8000,
                           -0x8000, 0x0400, 0x1999A, -0x1999A};
  for (int32_t raw : edges) EXPECT_EQ(fast_form(raw), printf_form(raw)) << "raw=" << raw;
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; i++) {
    int32_t raw = (int32_t)rng();
    ASSERT_EQ(fast_form(raw), printf_form(raw)) << "raw=" << raw;
  }
}

}  // namespace
