// The engine's mouse cursor bitmap: a white cross with grey centre lines and an open middle,
// focus point at its centre.
#include <gtest/gtest.h>

#include <string>

#include "engine/gfx.h"
#include "engine/mouse0.h"

namespace {

TEST(EngineMouseCursor, CrossBitmap) {
  // x and y 8..24 of the 33 by 33 bitmap ('#' white, '+' grey, '.' transparent); the rest
  // is transparent
  const char* const art[] = {
      ".......###.......", ".......#+#.......", ".......#+#.......", "........#........", "........#........",
      "........#........", ".................", "###...........###", "#++###.....###++#", "###...........###",
      ".................", "........#........", "........#........", "........#........", ".......#+#.......",
      ".......#+#.......", ".......###.......",
  };
  vorn_mouse_init();
  ASSERT_NE(vorn_mouse_bmp, nullptr);
  EXPECT_EQ(vorn_mouse_bmp->width, 33);
  EXPECT_EQ(vorn_mouse_bmp->height, 33);
  EXPECT_EQ(vorn_mouse_bmp->depth, 32);
  for (int y = 0; y < 33; y++) {
    std::string got, want;
    for (int x = 0; x < 33; x++) {
      uint32_t c = vorn_row32(vorn_mouse_bmp, y)[x];
      got += c == 0 ? '.' : c == 0xffffffffu ? '#' : c == 0xffa0a0a0u ? '+' : '?';
      want += (y >= 8 && y <= 24 && x >= 8 && x <= 24) ? art[y - 8][x - 8] : '.';
    }
    EXPECT_EQ(got, want) << "row " << y;
  }
  vorn_mouse_exit();
  EXPECT_EQ(vorn_mouse_bmp, nullptr);
}

}  // namespace
