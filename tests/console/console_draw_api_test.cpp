// Drawing functions of the script API called from a script: pixels through the draw
// palette, camera, clip and fill pattern, the draw-state registers, and the CPU charges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/api.h"
#include "console/cart.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/text.h"
#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "tests/support/state_reset.h"

namespace {

// Runs short scripts against a real Lua state and checks what they leave in the screen bitmap, the
// draw registers and the cycle counter. Each table row builds its own Console on the global pstate
// and tears it down again, so two must not overlap. A script goes through run; then px reads the
// bitmap directly and eval asks the script API, while charge measures the cycles a run adds. Rows
// that name no colour rely on the pen 6 set in the constructor.
struct Console {
  lua_State* L = nullptr;
  Console() {
    reset_console_state();
    pstate.console_screen = vorn_create_bitmap(128, 128, 8);
    pstate.ram_cart = vorn_create_vexa_cart();
    vexa_reset_draw_state();
    for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
    pstate.pen_colour = 6;
    pstate.fps_target = pstate.fps_now = 30;
    vorn_text_init();
    L = luaL_newstate();
    add_c_functions(L);
    vexa_runner.L0 = L;
  }
  ~Console() {
    // The runner drops the Lua state before it is closed, and pstate is reset last because the
    // cart and the bitmap are reached through it.
    vexa_runner.L0 = nullptr;
    lua_close(L);
    vorn_destroy_vexa_cart(pstate.ram_cart);
    vorn_destroy_bitmap(pstate.console_screen);
    vorn_text_exit();
    reset_pstate();
  }
  void run(const std::string& code) {
    // ASSERT_EQ returns from run alone: after a failed script the caller carries on, with the test
    // already marked as failed.
    ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << code << ": " << lua_tostring(L, -1);
  }
  // Cycles the code charges.
  int32_t charge(const std::string& code) {
    int32_t before = app.api_frame_cycles;
    run(code);
    return app.api_frame_cycles - before;
  }
  // The result of an expression, as an integer.
  int eval(const std::string& expr) {
    // The value passes through the global __r because each run is a separate chunk. Other globals
    // survive as well, such as the n counted in the print(true) row.
    run("__r = " + expr);
    lua_getglobal(L, "__r");
    // lua_tointeger gives 0 even for true, so booleans are converted separately. A nil also reads
    // as 0 and cannot be told from a real 0.
    int v = lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) : lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
  }
  int px(int x, int y) { return pstate.console_screen->rows[y][x]; }
};

// Pattern 0x5a5a starts with the rows 0101 and 1010, so with colour 0x37 the pixel (0, 0) takes
// the low digit 7, while (1, 0) and (0, 1) take the high digit 3. The extra 0.5 in fillp makes set
// bits transparent, which leaves (1, 0) at 0. clip takes a width and a height: clip(10, 10, 5, 5)
// covers 10 to 14, so 15 stays empty.
TEST(DrawApi, PixelsThroughPaletteCameraClipAndPattern) {
  struct Case {
    const char* code;
    int x, y, want;
  } cases[] = {
      {"camera(1, 1) pset(3, 2, 8)", 2, 1, 8},
      {"camera(1, 1) pset(3, 2, 8)", 3, 2, 0},
      {"pal(8, 12) pset(0, 0, 8)", 0, 0, 12},
      {"pal(8, 12) pal() pset(0, 0, 8)", 0, 0, 8},
      {"pal(8, 12, 1) pset(0, 0, 8)", 0, 0, 8},  // screen palette: the pixel keeps 8
      {"clip(10, 10, 5, 5) pset(9, 10, 8) pset(10, 10, 9)", 9, 10, 0},
      {"clip(10, 10, 5, 5) pset(9, 10, 8) pset(10, 10, 9)", 10, 10, 9},
      {"clip(10, 10, 5, 5) rectfill(0, 0, 127, 127, 3)", 15, 15, 0},
      {"clip(10, 10, 5, 5) rectfill(0, 0, 127, 127, 3)", 14, 14, 3},
      {"color(11) pset(1, 1)", 1, 1, 11},
      {"poke(0x5f34, 1) rectfill(0, 0, 3, 3, 0x1037.5a5a)", 0, 0, 7},
      {"poke(0x5f34, 1) rectfill(0, 0, 3, 3, 0x1037.5a5a)", 1, 0, 3},
      {"poke(0x5f34, 1) rectfill(0, 0, 3, 3, 0x1037.5a5a)", 0, 1, 3},
      {"rectfill(0, 0, 3, 3, 0x0037.5a5a)", 1, 0, 7},  // no pattern mode: fraction ignored
      {"fillp(0x5a5a + 0.5) rectfill(0, 0, 3, 3, 7)", 0, 0, 7},
      {"fillp(0x5a5a + 0.5) rectfill(0, 0, 3, 3, 7)", 1, 0, 0},
      {"fillp(0x5a5a) rectfill(0, 0, 3, 3, 0x27)", 1, 0, 2},
      {"camera(-5, 0) rectfill(0, 0, 0, 0, 4)", 5, 0, 4},
      {"line(0, 5, 127, 5, 9)", 127, 5, 9},
      {"camera(0, -2) line(0, 5, 127, 5, 9)", 64, 7, 9},
      {"rect(10, 10, 20, 20, 14)", 20, 15, 14},
      {"rect(10, 10, 20, 20, 14)", 15, 15, 0},
      {"circ(64, 64)", 68, 64, 6},  // r 4 and the pen by default
      {"circfill(64, 64, 2, 5)", 64, 66, 5},
      {"circ(64, 64, -1, 9) pset(0, 0)", 0, 0, 9},      // the colour is applied anyway
      {"circfill(64, 64, -1, 9) pset(0, 0)", 0, 0, 6},  // not applied for a negative r
      {"cls(3)", 127, 127, 3},
      {"clip(0, 0, 1, 1) cls(3)", 127, 127, 3},  // cls resets the clip first
      {"pset(0, 0, 0x17)", 0, 0, 0x17},
  };
  // Rows that share a script look at different pixels. A new Console for each keeps one row's
  // palette, clip, camera or pattern out of the next.
  for (const Case& c : cases) {
    Console con;
    con.run(c.code);
    EXPECT_EQ(con.px(c.x, c.y), c.want) << c.code << " at " << c.x << "," << c.y;
  }
}

// A negative sspr width mirrors the picture and draws to the left of x: from 10 with width -16 the
// columns are -6 to 9, and the clear corner lands at 9. A width of 1.5 sprites is 12 pixels, the
// last 4 taken from sprite 2. Sprite 255 starts at (120, 120) in the sheet, so offsets from 8 up
// fall beyond it.
TEST(DrawApi, SpritesAndMap) {
  // The corner is cleared last because the first loop paints it 8. It is the mark that shows which
  // way a flip went.
  const char* sheet =
      "for y = 0, 7 do for x = 8, 15 do sset(x, y, 8) end end "   // sprite 1: colour 8
      "for y = 0, 7 do for x = 16, 23 do sset(x, y, 2) end end "  // sprite 2: colour 2
      "sset(8, 0, 0) ";                                           // a transparent corner
  struct Case {
    const char* code;
    int x, y, want;
  } cases[] = {
      {"spr(1, 0, 0)", 1, 0, 8},
      {"rectfill(0, 0, 7, 7, 5) spr(1, 0, 0)", 0, 0, 5},  // colour 0 is transparent
      {"pal(8, 12) spr(1, 0, 0)", 3, 3, 12},
      {"palt(8, true) spr(1, 0, 0)", 3, 3, 0},
      {"palt(0, false) rectfill(0, 0, 7, 7, 5) spr(1, 0, 0)", 0, 0, 0},
      {"spr(1, 0, 0, 1.5, 1)", 11, 7, 2},
      {"spr(1, 0, 0, 1.5, 1)", 12, 7, 0},
      {"spr(1, 0, 0, 1, 1, true)", 7, 0, 0},  // the corner mirrored
      {"spr(1, 0, 0, 1, 1, false, true)", 0, 7, 0},
      {"spr(256, 0, 0) spr(-1, 0, 0)", 3, 3, 0},
      // the part of a sprite beyond the sheet reads as colour 0: transparent by default
      {"rectfill(0, 0, 15, 15, 5) spr(255, 0, 0, 2, 2)", 12, 12, 5},
      {"rectfill(0, 0, 15, 15, 5) palt(0, false) spr(255, 0, 0, 2, 2)", 12, 12, 0},
      {"rectfill(0, 0, 15, 15, 5) sspr(-8, 0, 8, 8, 0, 0)", 3, 3, 5},
      {"camera(-10, -10) spr(1, 0, 0)", 13, 13, 8},
      {"sspr(8, 0, 8, 8, 10, 10, 16, 16)", 25, 25, 8},
      {"sspr(8, 0, 8, 8, 10, 10, 16, 16)", 26, 26, 0},
      {"sspr(8, 0, 8, 8, 10, 10, -16, 16)", 9, 12, 8},
      {"sspr(8, 0, 8, 8, 10, 10, -16, 16)", 10, 12, 0},
      {"sspr(8, 0, 8, 8, 10, 10, -16, 16)", 0, 12, 8},
      {"sspr(8, 0, 8, 8, 10, 10, -16, 16)", 9, 10, 0},  // mirrored corner at the right
      {"mset(0, 0, 1) mset(1, 0, 2) map(0, 0, 0, 0)", 9, 1, 2},
      {"mset(0, 0, 1) map(0, 0, 0, 0, 16)", 1, 1, 0},  // h 0: nothing
      {"mset(0, 0, 1) mset(1, 0, 2) fset(2, 1) map(0, 0, 0, 0, 2, 1, 1)", 9, 1, 2},
      {"mset(0, 0, 1) mset(1, 0, 2) fset(2, 1) map(0, 0, 0, 0, 2, 1, 1)", 1, 1, 0},
      {"mset(0, 0, 1) pal(8, 4) map(0, 0, 0, 0)", 1, 1, 4},
      {"mset(1, 1, 1) camera(4, 4) map(0, 0, 0, 0)", 5, 5, 8},
      {"mset(5, 5, 1) map(5, 5, -4, -4, 1, 1)", 2, 2, 8},
  };
  for (const Case& c : cases) {
    Console con;
    con.run(sheet);
    con.run(c.code);
    EXPECT_EQ(con.px(c.x, c.y), c.want) << c.code << " at " << c.x << "," << c.y;
  }
}

// Some rows check two values at once as low + high * 256. clip stores clamped edges, not sizes: -5
// with width 10 gives 0 and 5. The lower map rows share memory with the lower half of the sheet:
// cell (3, 40) is pixels (6, 80) and (7, 80), low digit on the left, so 0xa5 is a 5 followed by
// 0xa. In a palette register 0x10 marks transparency, and pal(3, 4) keeps it, giving 0x14.
TEST(DrawApi, StateAndAccessors) {
  struct Case {
    const char* code;
    const char* expr;
    int want;
  } cases[] = {
      {"clip(100, 100, 100, 100)", "peek(0x5f22)", 128},
      {"clip(100, 100, 100, 100)", "peek(0x5f23)", 128},
      {"clip(100, 100, 100, 100)", "peek(0x5f20)", 100},
      {"clip(-5, -5, 10, 10)", "peek(0x5f20) + peek(0x5f22) * 256", 0 + 5 * 256},
      {"camera(-2, 300)", "peek(0x5f28)", 0xfe},
      {"camera(-2, 300)", "peek(0x5f29)", 0xff},
      {"camera(-2, 300)", "peek(0x5f2a) + peek(0x5f2b) * 256", 300},
      {"color(0x1c)", "peek(0x5f25)", 0x1c},
      {"color()", "peek(0x5f25)", 0},
      {"circ(64, 64, -1, 9)", "peek(0x5f25)", 9},
      {"circfill(64, 64, -1, 9)", "peek(0x5f25)", 6},
      {"fillp(0x5a5a + 0.5)", "peek(0x5f31) + peek(0x5f32) * 256", 0x5a5a},
      {"fillp(0x5a5a + 0.5)", "peek(0x5f33)", 1},
      {"fillp(0x5a5a + 0.4)", "peek(0x5f33)", 0},
      {"fillp(0x5a5a) fillp()", "peek(0x5f31)", 0},
      {"pal(3, 0x1b)", "peek(0x5f03)", 0xb},
      {"palt(3, true) pal(3, 4)", "peek(0x5f03)", 0x14},
      {"palt(3, true) palt()", "peek(0x5f03) + peek(0x5f00) * 256", 3 + 16 * 256},
      {"pal(3, 4, 1)", "peek(0x5f13)", 4},
      {"mset(3, 40, 0xa5)", "sget(6, 80) + sget(7, 80) * 16", 0xa5},
      {"mset(3, 40, 0xa5)", "mget(3, 40)", 0xa5},
      {"mset(200, 0, 5)", "mget(200, 0)", 0},
      {"sset(5, 70, 9)", "mget(2, 35)", 0x90},
      {"sset(-1, 0, 9)", "sget(-1, 0)", 0},
      {"fset(3, 0x181)", "fget(3)", 0x81},
      {"fset(3, 0x81)", "fget(3, 7)", 1},
      {"fset(3, 0x81)", "fget(3, 1)", 0},
      {"fset(3, 0x81) fset(3, 1, true)", "fget(3)", 0x83},
      {"fset(3, 0x81) fset(3, 0, false)", "fget(3)", 0x80},
      {"fset(3, 8, true)", "fget(3)", 0},
      {"fset(300, 1)", "fget(300)", 0},
      {"cursor(7, 9) print('hi')", "peek(0x5f26) + peek(0x5f27) * 256", 7 + 15 * 256},
      {"cursor(0, 0) print('a\\nb')", "peek(0x5f27)", 12},
      {"cursor(0, 0) print('x', 5, 50)", "peek(0x5f27)", 50},
      {"cursor(0, 0) print('x', 5, 50, 9)", "peek(0x5f25)", 9},
      {"print(true, 0, 0, 7) n = 0 for y = 0, 5 do for x = 0, 20 do "
       "if pget(x, y) == 7 then n = n + 1 end end end",
       "n > 0", 1},
      {"cls(2) cursor(9, 9)", "peek(0x5f26)", 9},
      {"cursor(9, 9) cls()", "peek(0x5f26) + peek(0x5f27)", 0},
      {"pset(3, 3, 0x17)", "pget(3, 3)", 0x17},
      {"pset(3, 3, 7) clip(0, 0, 2, 2)", "pget(3, 3)", 0},
      {"pset(3, 3, 7) camera(1, 1)", "pget(4, 4)", 7},
      {"", "pget(3)", 0},
  };
  for (const Case& c : cases) {
    Console con;
    con.run(c.code);
    // The expression runs under the state the script left: after camera(1, 1), pget(4, 4) reads
    // the pixel at (3, 3).
    EXPECT_EQ(con.eval(c.expr), c.want) << c.code << " -> " << c.expr;
  }
}

// The sums use integer division: circfill comes to 8 + 5 = 13. A full rectfill costs one cycle per
// 16 pixels, 128 * 128 / 16 = 1024, and one wholly off the screen still costs 1. Sprites cost one
// cycle per visible pixel, so half of sprite 1 costs 32. Map cell 16 starts at x 128, off the
// screen, so only one tile is paid for.
TEST(DrawApi, CpuCharges) {
  struct Case {
    const char* code;
    int cycles;
  } cases[] = {
      {"cls()", 1024},
      {"clip(0, 0, 10, 10)", 16},
      {"pset(1, 1) pget(1, 1) pal(1, 2) palt() color(3) cursor() camera() fillp()", 0},
      {"rectfill(0, 0, 127, 127)", 1024},
      {"rectfill(0, 0, 3, 3)", 1},
      {"rectfill(200, 200, 300, 300)", 1},
      {"rect(200, 200, 300, 300)", 0},
      {"rect(0, 0, 127, 127)", (127 + 3) / 4 * 2 + 126 / 2 * 2},
      {"line(0, 0, 127, 0)", 127 / 2 + 1},
      {"line(-10, 5, -1, 5)", 1},
      {"circ(64, 64, 4)", 2 * 8 + 2},
      {"circ(300, 300, 4)", 0},
      {"circfill(64, 64, 4)", 8 + 81 / 16},
      {"spr(1, 0, 0)", 64},
      {"spr(1, -4, 0)", 32},
      {"spr(1, 0, 0, 2, 2)", 256},
      {"sspr(0, 0, 8, 8, 0, 0, 16, 16)", 256},
      {"sspr(0, 0, 8, 8, 120, 0, 16, 16)", 128},
      {"mset(0, 0, 1) mset(16, 0, 1) map(0, 0, 0, 0)", 64},
      {"map(0, 0, 0, 0, 16)", 0},
      {"print('abc')", 26},
  };
  for (const Case& c : cases) {
    Console con;
    EXPECT_EQ(con.charge(c.code), c.cycles) << c.code;
  }
}

}  // namespace
