// Drawing primitives and text: the per-frame costs the console pays.
#include <benchmark/benchmark.h>

#include "engine/gfx.h"
#include "engine/math.h"
#include "engine/text.h"

namespace {

// Times the drawing primitives, text, trigonometry and random numbers by calling the engine
// directly, with no script involved. Each drawing benchmark creates its bitmaps before the loop
// and destroys them after it, so the loop holds just the call under test. The two number
// benchmarks add up their results so that the work cannot be optimised away.
void BM_Rectfill8(benchmark::State &state) {
  vorn_bitmap *b = vorn_create_bitmap(128, 128, 8);
  for (auto _ : state) vorn_rectfill(b, 0, 0, 127, 127, 5);
  vorn_destroy_bitmap(b);
}
BENCHMARK(BM_Rectfill8);

void BM_LineClipped(benchmark::State &state) {
  vorn_bitmap *b = vorn_create_bitmap(128, 128, 8);
  vorn_set_clip(b, 8, 8, 120, 120);
  int i = 0;
  for (auto _ : state) {
    // Every line starts above the bitmap, at y = -20, and ends right of it, at x = 180, so
    // clipping has work at both ends. The masks vary the start over 64 positions and the end over
    // 32.
    vorn_line(b, -50 + (i & 63), -20, 180, 150 - (i & 31), 7);
    i++;
  }
  vorn_destroy_bitmap(b);
}
BENCHMARK(BM_LineClipped);

void BM_Sprite8(benchmark::State &state) {
  vorn_bitmap *s = vorn_create_bitmap(128, 128, 8);
  vorn_bitmap *d = vorn_create_bitmap(128, 128, 8);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) vorn_putpixel(s, x, y, (x ^ y) & 15);
  for (auto _ : state) vorn_draw_sprite(s, d, 0, 0, 0, 0, 128, 128);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}
BENCHMARK(BM_Sprite8);

void BM_Stretch32(benchmark::State &state) {
  vorn_bitmap *s = vorn_create_bitmap(128, 128, 32);
  vorn_bitmap *d = vorn_create_bitmap(512, 512, 32);
  // Each side grows from 128 to 512, so one source pixel covers 16 destination pixels.
  for (auto _ : state) vorn_stretch_blit(s, d, 0, 0, 512, 512, 0);
  vorn_destroy_bitmap(s);
  vorn_destroy_bitmap(d);
}
BENCHMARK(BM_Stretch32);

void BM_TextLine(benchmark::State &state) {
  vorn_text_init();
  vorn_bitmap *b = vorn_create_bitmap(128, 128, 8);
  for (auto _ : state) vorn_draw_text_ex(b, "THE QUICK BROWN FOX JUMPS", vorn_font1, 0, 0, 1, 7);
  vorn_destroy_bitmap(b);
  vorn_text_exit();
}
BENCHMARK(BM_TextLine);

void BM_Trig(benchmark::State &state) {
  int32_t a = 0, sum = 0;
  for (auto _ : state) {
    sum += fcos(a) + fsin(a) + ftan2(a, 0x10000 - a);
    a += 97;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Trig);

void BM_Random(benchmark::State &state) {
  // A fixed seed makes each run draw the same sequence.
  vorn_srand(0);
  uint32_t sum = 0;
  for (auto _ : state) sum += vorn_random(100);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Random);

}  // namespace

BENCHMARK_MAIN();
