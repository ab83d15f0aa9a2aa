// 32 KB cart image, code compression and the cart hash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "console/mem.h"
#include "engine/gfx.h"

void vexa_runtime_error(const char *) {}

namespace {

// The compressor returns how many bytes it wrote, and the buffer is cut to that, so size() is the
// stored size. An empty text gives an empty vector.
std::vector<uint8_t> encode(const std::string &s) {
  std::vector<uint8_t> out(VEXA_COMPRESS_OUT);
  int n = compress_mini(s.c_str(), out.data(), static_cast<int>(s.size()));
  out.resize(n);
  return out;
}

// The text ends at the first zero byte or at the returned count, whichever comes first. The output
// starts zeroed, which gives strlen its terminator after a short decode. The flag pointer may be
// null when the caller does not care about malformed input.
std::string decode(const std::vector<uint8_t> &block, int *malformed = nullptr) {
  std::vector<char> out(65537);
  int n = decompress_mini(block.data(), static_cast<int>(block.size()), out.data(), 65537, malformed);
  return std::string(out.data(), strlen(out.data())).substr(0, n);
}

// Tells the two stored forms apart as a reader does: a first byte of ':' means a block, and other
// text is returned as it is. A plain text that itself begins with ':' would therefore be misread.
std::string round_trip(const std::string &s) {
  std::vector<uint8_t> b = encode(s);
  if (b.empty() || b[0] != ':') return std::string(b.begin(), b.end());
  return decode(b);
}

// Function names repeat every 97 rounds while the compared number keeps growing, so the text
// compresses well without being one repeated piece. Whole functions are added, so the result can
// run past the requested size by part of one.
std::string program_text(int approx) {
  std::string s;
  for (int i = 0; static_cast<int>(s.size()) < approx; i++)
    s += "function f" + std::to_string(i % 97) + "(x, y)\n  if (x > " + std::to_string(i) +
         ") then return y * 2 end\n  print(\"hello \" .. x)\nend\n";
  return s;
}

// A fixed seed gives the same bytes on each run. The remainder plus one lies in 1 to 255: a zero
// would end the text early, since the code is handled as a C string.
std::string noise(int n, unsigned seed) {
  std::string s;
  for (int i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(static_cast<char>(1 + (seed >> 16) % 255));
  }
  return s;
}

TEST(Compress, SmallTextsStayPlain) {
  EXPECT_TRUE(encode("").empty());
  std::vector<uint8_t> b = encode("x=1");
  EXPECT_EQ(std::string(b.begin(), b.end()), "x=1");
}

TEST(Compress, RunOfEqualLettersGivesTheKnownStream) {
  std::vector<uint8_t> b = encode(std::string(40, 'a'));
  // Exact bytes are compared because a round trip alone would still pass if the writer and the
  // reader changed the format together. The 40 letters take 19 bytes here, and the sixth byte
  // holds the length 40.
  std::vector<uint8_t> expect = {':', 'c', ':',  0,  0,    40, 0,    0,  13,  13,
                                 13,  60,  0x13, 60, 0x46, 60, 0xac, 61, 0xe8};
  EXPECT_EQ(b, expect);
  EXPECT_EQ(decode(b), std::string(40, 'a'));
}

TEST(Compress, GlyphsAndCapitalsAreRawBytes) {
  // The run of 20 letters makes the text worth compressing, so the two special characters end up
  // inside a block. Each is stored as a zero byte followed by itself, which makes the last four
  // bytes 0, 'A', 0, 0x87.
  std::string s = std::string(20, 'b') + "A\x87";
  std::vector<uint8_t> b = encode(s);
  ASSERT_EQ(b[0], ':');
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b[b.size() - 4], 0);
  EXPECT_EQ(b[b.size() - 3], 'A');
  EXPECT_EQ(b[b.size() - 2], 0);
  EXPECT_EQ(b[b.size() - 1], 0x87);
  EXPECT_EQ(decode(b), s);
}

TEST(Compress, RoundTrips) {
  // 65535 is the largest length the two-byte field can state. The last two texts begin with ':'
  // and must be kept as blocks however short they are.
  const std::string texts[] = {program_text(3000),      program_text(60000),         noise(5000, 7),
                               std::string(65535, 'z'), ":: label ::\ngoto label\n", ":"};
  for (const std::string &t : texts) EXPECT_EQ(round_trip(t), t) << t.size();
  // noise does not shrink: stored plain, unless it begins with ':' (which a reader takes
  // for a block), as noise(5000, 7) does
  std::vector<uint8_t> b = encode(noise(5000, 8));
  EXPECT_EQ(b.size(), 5000u);
  ASSERT_EQ(noise(5000, 7)[0], ':');
  b = encode(noise(5000, 7));
  EXPECT_EQ(b[0], ':');
  EXPECT_GT(b.size(), 5000u);
}

TEST(Compress, ShimAtTheEndIsRemoved) {
  const std::string shim = "if(_update60)_update=function()_update60()_update60()end";
  const std::string shim2 = "if(_update60)_update=function()_update60()_update_buttons()_update60()end";
  std::string body = program_text(500);
  // The newline before the shim survives, so only the shim itself is cut. In the last case more
  // code follows it and the text comes back whole.
  EXPECT_EQ(round_trip(body + "\n" + shim), body + "\n");
  EXPECT_EQ(round_trip(body + "\n" + shim2), body + "\n");
  EXPECT_EQ(round_trip(body + shim + "\nx=1"), body + shim + "\nx=1");
}

TEST(Compress, MalformedBlocksAreBounded) {
  std::vector<uint8_t> good = encode(program_text(2000));
  int bad = 0;
  // a back-reference before the start of the output
  std::vector<uint8_t> b = {':', 'c', ':', 0, 0, 10, 0, 0, 13, 200, 0xff};
  EXPECT_EQ(decode(b, &bad), "a");
  EXPECT_EQ(bad, 1);
  // offset 0
  b = {':', 'c', ':', 0, 0, 10, 0, 0, 13, 60, 0x10};
  decode(b, &bad);
  EXPECT_EQ(bad, 1);
  // the length field promises more than the stream holds
  b = good;
  // Bytes 4 and 5 hold the length, high byte first, so this claims 65535 characters for a text of
  // about 2000.
  b[4] = 0xff;
  b[5] = 0xff;
  std::string d = decode(b, &bad);
  EXPECT_EQ(bad, 1);
  EXPECT_LE(d.size(), 65535u);
  // every truncation decodes a prefix without reading past the block
  for (size_t n = 0; n < good.size(); n += 7) {
    // Each prefix, the empty one included, gets its own vector, so a read past its end leaves the
    // allocation and a memory checker can notice it. The decoded text is not compared.
    std::vector<uint8_t> t(good.begin(), good.begin() + n);
    decode(t, &bad);
  }
  // a length field above the capacity decodes nothing
  std::vector<char> out(16, 'q');
  EXPECT_EQ(decompress_mini(good.data(), static_cast<int>(good.size()), out.data(), 10), 1);
  EXPECT_EQ(out[0], 0);
}

// Fills each part of the cart with values that differ by position, so shifted or swapped data
// shows up in a comparison. The caller owns the returned cart.
vexa_cart *busy_cart() {
  vexa_cart *c = vorn_create_vexa_cart();
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c->sheet->rows[y][x] = static_cast<uint8_t>((x ^ y) & 15);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 128; x++) c->map->rows[y][x] = static_cast<uint8_t>(x * y);
  sync_shared_gfx_to_map(c);
  for (int i = 0; i < 256; i++) c->sprite_flags[i] = static_cast<uint32_t>(i);
  c->sfx[4] = sfx_record{1, 30, 2, 9, {}};
  c->sfx[4].notes[7] = {40, 6, 4, 3, 0x80};
  // 200 has its top bit set, which the image format does not keep as part of the channel: 200 &
  // 127 is 72.
  c->pattern_channel[3][1] = 200;
  c->pattern_flags[3] = 0xf;
  strcpy(c->code, program_text(8000).c_str());
  return c;
}

// Compares through the memory view of the cart, with no console state passed. A failed ASSERT
// returns from this helper only, so the calling test runs on.
void expect_same_data(const vexa_cart *a, const vexa_cart *b) {
  for (int addr = 0; addr < VEXA_CART_MEMORY; addr++)
    ASSERT_EQ(vexa_peek(nullptr, a, addr), vexa_peek(nullptr, b, addr)) << addr;
  EXPECT_STREQ(a->code, b->code);
}

TEST(CartImage, RoundTrip) {
  vexa_cart *c = busy_cart();
  std::vector<uint8_t> img(VEXA_CART_IMAGE_SIZE), img2(VEXA_CART_IMAGE_SIZE);
  ASSERT_EQ(save_vexa_cart_32k(c, img.data()), 0);
  EXPECT_EQ(img[VEXA_CODE_AREA], ':');
  // Each pattern takes four bytes, one for each channel, so this is pattern 3, channel 1. The low
  // seven bits hold 72 and the top bit carries a pattern flag, giving 200 again.
  EXPECT_EQ(img[0x3100 + 3 * 4 + 1], (200 & 127) | 128);
  EXPECT_EQ(img[0x3100], 0x41);
  vexa_cart *d = vorn_create_vexa_cart();
  EXPECT_EQ(load_vexa_cart_32k(d, img.data()), 0);
  expect_same_data(c, d);
  EXPECT_EQ(d->pattern_channel[3][1], 200 & 127);
  EXPECT_EQ(d->pattern_flags[3], 0xfu);
  EXPECT_EQ(d->sfx[4].notes[7].custom, 0x80);
  // Saving the loaded cart must give identical bytes, which also covers parts of the image that
  // the field checks above do not look at.
  ASSERT_EQ(save_vexa_cart_32k(d, img2.data()), 0);
  EXPECT_EQ(img, img2);

  // plain code: read up to the first zero byte
  strcpy(c->code, "print(1)");
  ASSERT_EQ(save_vexa_cart_32k(c, img.data()), 0);
  // The buffer still held the larger block of the previous save, so an exact match shows that a
  // zero byte was written after the new code.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&img[VEXA_CODE_AREA])), "print(1)");
  load_vexa_cart_32k(d, img.data());
  EXPECT_STREQ(d->code, "print(1)");
  // a program beginning with ':' survives (kept as a block)
  strcpy(c->code, "::top:: goto top");
  ASSERT_EQ(save_vexa_cart_32k(c, img.data()), 0);
  load_vexa_cart_32k(d, img.data());
  EXPECT_STREQ(d->code, "::top:: goto top");
  vorn_destroy_vexa_cart(c);
  vorn_destroy_vexa_cart(d);
}

TEST(CartImage, CodeThatDoesNotFitIsRefused) {
  vexa_cart *c = vorn_create_vexa_cart();
  std::vector<uint8_t> img(VEXA_CART_IMAGE_SIZE);
  std::string big = noise(20000, 3);
  strcpy(c->code, big.c_str());
  EXPECT_EQ(save_vexa_cart_32k(c, img.data()), 1);
  // A refused save leaves the code area empty instead of holding a cut program.
  for (int i = 0; i < VEXA_CODE_AREA_SIZE; i++) ASSERT_EQ(img[VEXA_CODE_AREA + i], 0);
  char h1[41], h2[41];
  hash_cart(c, h1);
  // The hash covers the program text even when it cannot be stored in an image. The choice between
  // two letters guarantees that the byte really changes.
  c->code[100] = c->code[100] == 'a' ? 'b' : 'a';
  hash_cart(c, h2);
  EXPECT_STRNE(h1, h2);
  // longer than the block's length field can hold
  memset(c->code, 'a', 65536);
  c->code[65536] = 0;
  EXPECT_EQ(save_vexa_cart_32k(c, img.data()), 1);
  vorn_destroy_vexa_cart(c);
}

TEST(CartHash, KnownCarts) {
  vexa_cart *c = vorn_create_vexa_cart();
  char h[41];
  hash_cart(c, h);
  // Cart store files are named after this hash, so a change in its result would cut existing carts
  // off from their stored data.
  EXPECT_STREQ(h, "6b81acf176a9e5cbb207565a6031687196ccf9bb");
  strcpy(c->code, "print(1)");
  hash_cart(c, h);
  EXPECT_STREQ(h, "8908175290645dd7be43d2261fe3e25a104f201e");
  vorn_destroy_vexa_cart(c);
}

}  // namespace
