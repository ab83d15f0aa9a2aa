// Memory map: the address table, register side effects, block copies, the allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/mem.h"
#include "console/vexa.h"
#include "engine/gfx.h"

// The console's error request; here it only records what was asked.
static std::vector<std::string> runtime_errors;
// Pushing the message makes a string of its own, so the caller's buffer may go away. Control
// returns to the caller, which lets a block write go on after a bad address.
void vexa_runtime_error(const char *message) { runtime_errors.push_back(message); }

namespace {

// The member initialisers build the state and both carts before the constructor body links them.
// One cart is both the state's ram_cart and the argument of peek and poke, while the working cart
// is a separate source for reloads.
struct Machine {
  std::unique_ptr<vexa_pstate> st{new vexa_pstate()};
  vexa_cart *cart = vorn_create_vexa_cart();
  vexa_cart *working = vorn_create_vexa_cart();
  Machine() {
    // This must come before the pointers are stored, as it would wipe them.
    memset(st.get(), 0, sizeof(vexa_pstate));
    st->console_screen = vorn_create_bitmap(128, 128, 8);
    st->working_cart = working;
    st->ram_cart = cart;
    // The list is shared by the whole file, so entries from an earlier test would otherwise be
    // counted here.
    runtime_errors.clear();
  }
  // The body runs before the members are destroyed, so st can still be read to find the screen.
  ~Machine() {
    vorn_destroy_bitmap(st->console_screen);
    vorn_destroy_vexa_cart(cart);
    vorn_destroy_vexa_cart(working);
  }
  int peek(int a) { return vexa_peek(st.get(), cart, a); }
  void poke(int a, int v) { vexa_poke(st.get(), cart, a, v); }
};

TEST(MemoryMap, WritesLandWhereTheTableSays) {
  Machine m;
  struct Case {
    int address, value;
    const char *what;
  } cases[] = {
      {0x0000, 0x21, "sheet row 0"}, {0x0fff, 0x9a, "sheet row 63"},
      {0x1000, 0x21, "shared row"},  {0x2abc, 0xee, "map"},
      {0x3005, 0x81, "flags"},       {0x3106, 0x93, "pattern"},
      {0x3200, 0xff, "sfx note lo"}, {0x3201, 0xff, "sfx note hi"},
      {0x3241, 0x20, "sfx speed"},   {0x4300, 0x5a, "user data"},
      {0x5e03, 0x80, "cart data"},   {0x5f80, 0x07, "gpio"},
      {0x5fff, 0x99, "gpio end"},    {0x6000, 0x4b, "screen"},
      {0x7fff, 0x12, "screen end"},  {0x5f24, 0x33, "register memory"},
      {0x5f44, 0x01, "keep masks"},
  };
  // The pokes stay in place after the loop, because the checks below look at the records they
  // changed.
  for (const Case &c : cases) {
    m.poke(c.address, c.value);
    EXPECT_EQ(m.peek(c.address), c.value) << c.what;
    EXPECT_EQ(m.st->ram[c.address], c.value) << c.what << " shadow";
  }
  // the records behind them
  EXPECT_EQ(m.cart->sheet->rows[64][0], 1);
  // At 64 bytes a row, 0x1000 is the start of sheet row 64. The low nibble is the left pixel, so
  // 0x21 gives 1, then 2.
  EXPECT_EQ(m.cart->sheet->rows[64][1], 2);
  // The same poke also reached the map: at 128 bytes a row, 0x1000 is row 32.
  EXPECT_EQ(m.cart->map->rows[32][0], 0x21);
  // 0xabc is 2748, which is row 21, column 60.
  EXPECT_EQ(m.cart->map->rows[(0x2abc - 0x2000) / 128][0x2abc % 128], 0xee);
  EXPECT_EQ(m.cart->sprite_flags[5], 0x81u);
  // 0x3106 is pattern 1, channel 2. The low seven bits of 0x93 are the channel value 0x13, and its
  // top bit becomes bit 2 of the pattern's flags, which is 4.
  EXPECT_EQ(m.cart->pattern_channel[1][2], 0x13);
  EXPECT_EQ(m.cart->pattern_flags[1], 4u);
  // The two 0xff bytes form one 16-bit note: 6 bits of pitch, 3 each of waveform, volume and
  // effect, and the last bit kept as custom 0x80.
  const sfx_note &n = m.cart->sfx[0].notes[0];
  EXPECT_EQ(n.pitch, 63);
  EXPECT_EQ(n.waveform, 7);
  EXPECT_EQ(n.volume, 7);
  EXPECT_EQ(n.effect, 7);
  EXPECT_EQ(n.custom, 0x80);
  EXPECT_EQ(m.cart->sfx[0].speed, 0x20);
  // 0x5e03 is the highest byte of the first little-endian value, so 0x80 there sets the sign bit.
  EXPECT_EQ(m.st->cdata_values[0], static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(m.st->cdata_dirty, 1);
  EXPECT_EQ(m.st->console_screen->rows[0][0], 0xb);
  EXPECT_EQ(m.st->console_screen->rows[0][1], 0x4);
  EXPECT_TRUE(runtime_errors.empty());
}

// The records are set directly and the shadow bytes stay 0, so a peek that answered from ram would
// fail here.
TEST(MemoryMap, ReadsDecodeTheRecords) {
  Machine m;
  m.cart->sheet->rows[1][2] = 3;
  m.cart->sheet->rows[1][3] = 12;
  m.cart->map->rows[5][6] = 77;
  m.cart->sfx[3].notes[2] = {10, 5, 3, 6, 0};
  m.cart->pattern_channel[0][0] = 0x41;
  m.cart->pattern_flags[0] = 1;
  m.st->screen_pal[2] = 0x8e;
  m.st->console_screen->rows[127][127] = 0x1f;  // high bits of screen pixels are masked
  // 0x41 is byte 1 of sheet row 1, which holds pixels 2 and 3: 3 | 12 << 4 is 0xc3.
  EXPECT_EQ(m.peek(0x0041), 0xc3);
  EXPECT_EQ(m.peek(0x2000 + 5 * 128 + 6), 77);
  int at = 0x3200 + 3 * 68 + 4;
  // Waveform 5 is binary 101 and is split over the two bytes: its low bits 01 go to bits 6 and 7
  // here, its high bit to bit 0 of the next byte.
  EXPECT_EQ(m.peek(at), 10 | (1 << 6));                // pitch, waveform bits 0-1
  EXPECT_EQ(m.peek(at + 1), 1 | (3 << 1) | (6 << 4));  // waveform bit 2, volume, effect
  EXPECT_EQ(m.peek(0x3200 + 1 * 68 + 65), 16);         // default speed of sfx 1
  // Flag bit 0 of the pattern comes back as the top bit of channel 0.
  EXPECT_EQ(m.peek(0x3100), 0x41 + 128);
  EXPECT_EQ(m.peek(0x5f12), 0x8e);
  EXPECT_EQ(m.peek(0x7fff), 0xf0);
  // Reads outside the map give 0 and ask for no error, unlike writes.
  EXPECT_EQ(m.peek(0x8000), 0);
  EXPECT_EQ(m.peek(-1), 0);
  // without a state only the cart's own bytes exist
  EXPECT_EQ(vexa_peek(nullptr, m.cart, 0x0041), 0xc3);
  EXPECT_EQ(vexa_peek(nullptr, m.cart, 0x5f12), 0);
  vexa_poke(nullptr, m.cart, 0x6000, 0xff);
  EXPECT_EQ(m.st->console_screen->rows[0][0], 0);
  EXPECT_TRUE(runtime_errors.empty());
}

TEST(MemoryMap, OutOfMapWritesAskForTheError) {
  Machine m;
  m.poke(0x8000, 1);
  m.poke(-5, 1);
  ASSERT_EQ(runtime_errors.size(), 2u);
  EXPECT_EQ(runtime_errors[0], "bad memory access");
  runtime_errors.clear();
  // 0x7ffe and 0x7fff are written and 0x8000 and 0x8001 are refused, so the fill neither stops
  // early nor drops its valid part.
  vexa_memset(m.st.get(), m.cart, 0x7ffe, 1, 4);  // two bytes outside: one request each
  EXPECT_EQ(runtime_errors.size(), 2u);
  EXPECT_EQ(m.peek(0x7fff), 1);
}

TEST(DrawState, RegisterWrites) {
  Machine m;
  m.poke(0x5f31, 0x34);
  m.poke(0x5f32, 0x12);
  EXPECT_EQ(m.st->draw.fill_pattern, 0x1234);
  // Bit 0 of this register is bit 16 of the fill pattern, and each write replaces it.
  m.poke(0x5f33, 1);
  EXPECT_EQ(m.st->draw.fill_pattern & 0x10000, 0x10000);
  m.poke(0x5f33, 2);
  EXPECT_EQ(m.st->draw.fill_pattern & 0x10000, 0);
  EXPECT_EQ(m.peek(0x5f33), 2);
  m.poke(0x5f33, 4);
  // The 2 from the earlier write is kept, which gives 2 | 4, although the 1 before it was dropped.
  EXPECT_EQ(m.peek(0x5f33), 6);

  // The old value shows what a low-byte write does to the high byte: 0xff alone gives -1, not
  // 0x04ff. For 200 the high byte is therefore written afterwards, which settles the sign.
  m.st->draw.camera_x = 1234;
  m.poke(0x5f28, 0xff);
  EXPECT_EQ(m.st->draw.camera_x, -1);
  m.poke(0x5f28, 200);
  m.poke(0x5f29, 0);
  EXPECT_EQ(m.st->draw.camera_x, 200);
  m.poke(0x5f2b, 0xff);
  m.poke(0x5f2a, 0x10);
  EXPECT_EQ(m.st->draw.camera_y, -240);  // 0xff10 as a signed 16-bit value
  EXPECT_EQ(m.peek(0x5f2b), 0xff);

  m.poke(0x5f40, 0x13);
  // Bit 4 of 0x13 does not reach the effect mask, but the register still reads back whole.
  EXPECT_EQ(vexa_load32(m.st->audio_effect_masks[0]), 3);
  EXPECT_EQ(m.peek(0x5f40), 0x13);

  m.poke(0x5f20, 10);
  m.poke(0x5f21, 20);
  m.poke(0x5f22, 100);
  m.poke(0x5f23, 200);  // clipped to the screen
  EXPECT_EQ(m.st->console_screen->clip_x0, 10);
  EXPECT_EQ(m.st->console_screen->clip_y0, 20);
  EXPECT_EQ(m.st->console_screen->clip_x1, 100);
  EXPECT_EQ(m.st->console_screen->clip_y1, 128);
  // The clip edge is limited to 128, while the register keeps the byte that was written.
  EXPECT_EQ(m.peek(0x5f23), 200);

  m.poke(0x5f03, 0x13);
  EXPECT_EQ(m.st->draw.draw_pal[3], 0x13);
  m.poke(0x5f25, 9);
  m.poke(0x5f26, 40);
  m.poke(0x5f2c, 3);
  EXPECT_EQ(m.st->pen_colour, 9);
  EXPECT_EQ(m.st->cursor_x, 40);
  EXPECT_EQ(m.st->screen_mode, 3);
}

// During a glitch the write reaches only the shadow byte. The dirty flag stays 0 along with the
// value.
TEST(DrawState, CartDataIsFrozenDuringGlitch) {
  Machine m;
  m.st->glitch_state = 2;
  m.poke(0x5e00, 0x55);
  EXPECT_EQ(m.st->cdata_values[0], 0);
  EXPECT_EQ(m.st->cdata_dirty, 0);
  EXPECT_EQ(m.st->ram[0x5e00], 0x55);
}

TEST(BlockCopies, MemcpyOverlapsLikeMemmove) {
  Machine m;
  auto fill = [&]() {
    // Values beyond 255 are cut to a byte by poke. The step of 7 makes neighbouring bytes differ,
    // so a copy shifted wrongly by one is seen.
    for (int i = 0; i < 8192; i++) m.poke(0x6000 + i, i * 7 + 3);
  };
  fill();
  vexa_memcpy(m.st.get(), m.cart, 0x6000, 0x6001, 8191);
  for (int i = 0; i < 8191; i++) ASSERT_EQ(m.peek(0x6000 + i), ((i + 1) * 7 + 3) & 255) << i;
  fill();
  // The target lies above the source here, so a plain forward copy would repeat the first byte
  // through the whole range. The copy before it has the opposite need.
  vexa_memcpy(m.st.get(), m.cart, 0x6001, 0x6000, 8191);
  for (int i = 1; i < 8192; i++) ASSERT_EQ(m.peek(0x6000 + i), ((i - 1) * 7 + 3) & 255) << i;
  // lengths out of range do nothing
  vexa_memset(m.st.get(), m.cart, 0x4300, 9, 0);
  vexa_memset(m.st.get(), m.cart, 0x4300, 9, 32768);
  EXPECT_EQ(m.peek(0x4300), 0);
  // a source outside the map reads 0
  m.poke(0x4300, 5);
  // The first byte comes from address -1 and overwrites the 5 with 0, without an error request.
  vexa_memcpy(m.st.get(), m.cart, 0x4300, -1, 2);
  EXPECT_EQ(m.peek(0x4300), 0);
  EXPECT_TRUE(runtime_errors.empty());
}

TEST(BlockCopies, ReloadReadsTheWorkingCartAndForgetsTheLastFile) {
  Machine m;
  m.working->map->rows[0][0] = 42;
  m.poke(0x4300, 9);
  strcpy(m.st->last_stored_filename, "other.vx");
  vexa_reload(m.st.get(), m.cart, 0x2000, 0x2000, 1);
  EXPECT_EQ(m.cart->map->rows[0][0], 42);
  // The freeze starts because a file name was remembered, and the name is cleared with it.
  EXPECT_EQ(m.st->freeze_countdown, 30);
  EXPECT_EQ(m.st->last_stored_filename[0], 0);
  m.st->freeze_countdown = 0;
  vexa_reload(m.st.get(), m.cart, 0x4300, 0x4300, 1);  // the working cart has no user data
  EXPECT_EQ(m.peek(0x4300), 0);
  EXPECT_EQ(m.st->freeze_countdown, 0);  // nothing to forget: no freeze
  strcpy(m.st->last_stored_filename, "x");
  // A length of 0 copies nothing but still starts the freeze, whereas 32768 is turned away before
  // the name is touched.
  vexa_reload(m.st.get(), m.cart, 0, 0, 0);
  EXPECT_EQ(m.st->freeze_countdown, 30);
  strcpy(m.st->last_stored_filename, "x");
  vexa_reload(m.st.get(), m.cart, 0, 0, 32768);  // does nothing at all
  EXPECT_STREQ(m.st->last_stored_filename, "x");
}

TEST(SharedHalf, SyncBothWays) {
  Machine m;
  m.cart->sheet->rows[64][0] = 1;
  m.cart->sheet->rows[64][1] = 2;
  m.cart->sheet->rows[65][2] = 15;
  sync_shared_gfx_to_map(m.cart);
  EXPECT_EQ(m.cart->map->rows[32][0], 0x21);
  // Two sheet rows fill one map row, so sheet row 65 begins at column 64. Its pixel 2 is the low
  // nibble of column 65.
  EXPECT_EQ(m.cart->map->rows[32][65], 0x0f);
  m.cart->map->rows[63][127] = 0xab;
  sync_shared_map_to_gfx(m.cart);
  EXPECT_EQ(m.cart->sheet->rows[127][126], 0xb);
  EXPECT_EQ(m.cart->sheet->rows[127][127], 0xa);
  for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(m.peek(a), m.cart->map->rows[a / 128][a % 128]) << a;
}

// For a new block the third argument is its kind, otherwise the old size. Kind 4 pays its size
// less 8, kinds 0, 1 and 6 pay half rounded down (9 gives 4), 9 and 10 a flat 32, and 2 and 25
// nothing.
TEST(ScriptAllocator, ChargesByKind) {
  Machine m;
  vexa_pstate *st = m.st.get();
  struct Case {
    size_t kind, size;
    int32_t charge;
  } cases[] = {{4, 40, 32}, {5, 64, 32},  {6, 30, 15},  {9, 500, 32}, {10, 8, 32},
               {2, 100, 0}, {0, 100, 50}, {25, 100, 0}, {1, 9, 4}};
  for (const Case &c : cases) {
    int32_t before = st->charged_bytes;
    void *p = vexa_lua_alloc(st, nullptr, c.kind, c.size);
    ASSERT_TRUE(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    // The free below passes the size and not the kind, so the allocator must remember the charge
    // itself. Filling the block shows that this record is not kept in the caller's bytes.
    memset(p, 0xab, c.size);
    EXPECT_EQ(st->charged_bytes - before, c.charge) << "kind " << c.kind;
    vexa_lua_alloc(st, p, c.size, 0);
    EXPECT_EQ(st->charged_bytes, before);
  }
  // blocks made while compiling cost nothing, also when they grow later
  st->compiling = 1;
  void *p = vexa_lua_alloc(st, nullptr, 0, 100);
  st->compiling = 0;
  EXPECT_EQ(st->charged_bytes, 0);
  p = vexa_lua_alloc(st, p, 100, 1000);
  EXPECT_EQ(st->charged_bytes, 0);
  vexa_lua_alloc(st, p, 1000, 0);
  // half-charged blocks stay half-charged; others pay full size
  p = vexa_lua_alloc(st, nullptr, 0, 100);
  p = vexa_lua_alloc(st, p, 100, 300);
  EXPECT_EQ(st->charged_bytes, 150);
  vexa_lua_alloc(st, p, 300, 0);
  p = vexa_lua_alloc(st, nullptr, 4, 100);  // charged 92
  memset(p, 1, 100);
  p = vexa_lua_alloc(st, p, 100, 200);
  // Growth drops the discount of 8: the charge goes from 92 to the full 200.
  EXPECT_EQ(st->charged_bytes, 200);
  EXPECT_EQ(static_cast<uint8_t *>(p)[99], 1);
  vexa_lua_alloc(st, p, 200, 0);
  EXPECT_EQ(st->charged_bytes, 0);
  vexa_lua_alloc(st, nullptr, 5, 0);  // freeing nothing
}

TEST(ScriptAllocator, PressureAndLimit) {
  Machine m;
  vexa_pstate *st = m.st.get();
  // The hook's lambda captures nothing and can reach the counter only because it is static. A
  // static keeps its value, hence the reset.
  static int hooks = 0;
  hooks = 0;
  vexa_alloc_pressure_hook = [] { hooks++; };
  // The code charge counts towards the total. The check is strict and uses the total before the
  // new block is added, so the first block passes and the second, 32 bytes over the line, raises
  // the pressure.
  st->code_charge = VEXA_MEMORY_PRESSURE;  // at the line: no pressure yet
  void *a = vexa_lua_alloc(st, nullptr, 0, 64);
  EXPECT_EQ(st->memory_pressure, 0);
  void *b = vexa_lua_alloc(st, nullptr, 0, 64);  // now above 2 MB
  EXPECT_TRUE(b);
  EXPECT_EQ(st->memory_pressure, 1);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(st->alloc_failed, 0);
  st->code_charge = VEXA_MEMORY_LIMIT;
  void *c = vexa_lua_alloc(st, nullptr, 0, 64);
  EXPECT_FALSE(c);
  EXPECT_EQ(st->alloc_failed, 1);
  // With the code charge gone, only the size of the next request can cause its refusal.
  st->code_charge = 0;
  st->alloc_failed = 0;
  // one block beyond the limit is refused outright
  EXPECT_FALSE(vexa_lua_alloc(st, nullptr, 0, size_t(1) << 31));
  EXPECT_EQ(st->alloc_failed, 1);
  vexa_lua_alloc(st, a, 64, 0);
  vexa_lua_alloc(st, b, 64, 0);
  // Freeing a and b brings the charge back to 0, so the two refused requests left nothing behind.
  EXPECT_EQ(st->charged_bytes, 0);
  // The hook is global and would stay installed for later tests.
  vexa_alloc_pressure_hook = nullptr;
}

}  // namespace
