// Cart formats and the memory map: code compression, the cart hash, the .vx reader and
// writer, the preprocessor, and per-byte memory copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "console/mem.h"
#include "console/pre.h"
#include "console/token.h"
#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/gfx.h"

namespace {

// Times the cart pipeline on generated script text: compressing, hashing, loading and saving,
// preprocessing, counting tokens and copying memory. The text is built by appending whole
// functions and cutting the result to the asked length, so equal arguments give equal input on
// every run. Each benchmark prepares its cart, text or buffers before its loop, which keeps that
// setup out of the measured time.
std::string program(int approx) {
  std::string s;
  for (int i = 0; static_cast<int>(s.size()) < approx; i++)
    s += "function f" + std::to_string(i % 97) + "(x, y)\n  if (x > " + std::to_string(i) +
         ") y += 2\n  t[\"k\"] *= x print(\"hello \" .. x)\nend\n";
  // The last function may overshoot approx, so the text is cut to exactly that length, even in
  // mid-statement.
  return s.substr(0, approx);
}

void BM_CompressCode(benchmark::State &st) {
  std::string text = program(static_cast<int>(st.range(0)));
  std::vector<uint8_t> out(VEXA_COMPRESS_OUT);
  for (auto _ : st)
    benchmark::DoNotOptimize(compress_mini(text.c_str(), out.data(), static_cast<int>(text.size())));
  // Counts input bytes, so the reported rate is source text consumed, not compressed output.
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CompressCode)->Arg(4096)->Arg(32768)->Arg(65535);

void BM_HashCart(benchmark::State &st) {
  vexa_cart *c = vorn_create_vexa_cart();
  strcpy(c->code, program(30000).c_str());
  char h[41];
  for (auto _ : st) hash_cart(c, h);
  vorn_destroy_vexa_cart(c);
}
BENCHMARK(BM_HashCart);

void BM_VxReadWrite(benchmark::State &st) {
  vexa_cart *c = vorn_create_vexa_cart();
  strcpy(c->code, program(30000).c_str());
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c->sheet->rows[y][x] = static_cast<uint8_t>((x ^ y) & 15);
  vorn_file *b = vorn_create_buffer(0);
  vorn_save_vexa_cart_to_file(c, b);
  for (auto _ : st) {
    // Rewinds b, since the save above or the previous load may have left the position past the
    // start of the cart.
    b->pos = 0;
    vexa_cart *r = vorn_load_vexa_cart_from_file(b);
    vorn_file *o = vorn_create_buffer(0);
    vorn_save_vexa_cart_to_file(r, o);
    vorn_destroy_buffer(o);
    vorn_destroy_vexa_cart(r);
  }
  vorn_destroy_buffer(b);
  vorn_destroy_vexa_cart(c);
}
BENCHMARK(BM_VxReadWrite);

void BM_Preprocess(benchmark::State &st) {
  std::string text = program(60000);
  std::vector<char> out(VEXA_PREPROCESS_SIZE);
  for (auto _ : st) benchmark::DoNotOptimize(vexa_preprocess(text.c_str(), out.data()));
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Preprocess);

void BM_OneLinePreprocess(benchmark::State &st) {
  // Holds no line break, unlike the text from program. Each piece is 19 characters, so 3158 of
  // them make one line of 60002.
  std::string text;
  while (text.size() < 60000) text += "t[\"k\"] += 1 a -= b ";
  std::vector<char> out(VEXA_PREPROCESS_SIZE);
  for (auto _ : st) benchmark::DoNotOptimize(vexa_preprocess(text.c_str(), out.data()));
}
BENCHMARK(BM_OneLinePreprocess)->Unit(benchmark::kMillisecond);

void BM_CountTokens(benchmark::State &st) {
  std::string text = program(60000);
  for (auto _ : st) benchmark::DoNotOptimize(count_tokens(text.c_str()));
}
BENCHMARK(BM_CountTokens);

void BM_MemcpyScreen(benchmark::State &st) {
  static vexa_pstate s;
  // s is static and the library may call this function more than once, so old contents are
  // cleared. The screen pointer has to be set after this.
  memset(&s, 0, sizeof s);
  s.console_screen = vorn_create_bitmap(128, 128, 8);
  vexa_cart *c = vorn_create_vexa_cart();
  for (auto _ : st) vexa_memcpy(&s, c, 0x6000, 0x0000, 0x2000);
  st.SetBytesProcessed(st.iterations() * 0x2000);
  vorn_destroy_vexa_cart(c);
  vorn_destroy_bitmap(s.console_screen);
}
BENCHMARK(BM_MemcpyScreen);

}  // namespace

BENCHMARK_MAIN();
