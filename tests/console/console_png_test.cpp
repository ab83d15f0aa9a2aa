// Picture carts: write and read back, refusals (size, version, damaged files), title lines.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/browse.h"
#include "console/cart.h"
#include "console/compress.h"
#include "console/disk_png.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/text.h"

namespace {

// Each test writes into its own temporary folder, which is deleted with everything in it
// afterwards. The text system is set up only if no earlier test did so, since saving a cart draws
// title lines.
struct Png : testing::Test {
  std::string dir;
  void SetUp() override {
    if (!vorn_font1) vorn_text_init();
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char t[] = "/tmp/vexa_png_test_XXXXXX";
    dir = mkdtemp(t);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string path(const char* name) { return dir + "/" + name; }
};

// Fills several parts of a cart with recognizable values, so that comparing images covers more
// than the code. Sheet pixels stay within 0 to 15; x = 2, y = 1 gives 17 & 15 = 1. The caller
// destroys the cart.
vexa_cart* sample_cart(const char* code) {
  vexa_cart* c = vorn_create_vexa_cart();
  snprintf(c->code, 65536, "%s", code);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) vorn_row8(c->sheet, y)[x] = (uint8_t)((x * 7 + y * 3) & 15);
  c->sfx[3].speed = 9;
  c->sprite_flags[5] = 0xa5;
  return c;
}

// Carts are compared through their 32K memory image. The version isn't part of it: a cart with
// version 12 and its copy read back as 16 must give equal images.
std::vector<uint8_t> image_of(const vexa_cart* c) {
  std::vector<uint8_t> img(VEXA_CART_IMAGE_SIZE);
  EXPECT_EQ(save_vexa_cart_32k(c, img.data()), 0);
  return img;
}

// RGBA bytes of a PNG file.
std::vector<uint8_t> decode(const std::string& p, unsigned* w, unsigned* h) {
  vorn_file* f = vorn_fopen(p.c_str(), "rb");
  uint8_t* out = nullptr;
  EXPECT_EQ(LodePNG_decode32_vorn_file(&out, w, h, f), 0u);
  vorn_fclose(f);
  // The pixels are copied before the decoder's buffer is released, so callers have nothing to
  // free.
  std::vector<uint8_t> v(out, out + 4 * *w * *h);
  vorn_free(out);
  return v;
}

// Packs RGBA bytes into 32-bit pixels with alpha on top, so 10 20 30 ff (hex) becomes 0xff102030.
// A failed ASSERT leaves only this helper; the calling test goes on.
void encode(const std::string& p, const std::vector<uint8_t>& rgba, int w, int h) {
  vorn_bitmap* b = vorn_create_bitmap(w, h, 32);
  for (int i = 0; i < w * h; i++) {
    const uint8_t* s = &rgba[4 * (size_t)i];
    vorn_row32(b, i / w)[i % w] = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
  }
  ASSERT_EQ(vorn_save_png(p.c_str(), b), 0);
  vorn_destroy_bitmap(b);
}

// Pixel k carries payload byte k in the two low bits of its channels, highest pair first in the
// order alpha, red, green, blue. 0xa5 is 10 10 01 01, so the four get 2, 2, 1 and 1. The upper six
// bits, which are the visible picture, stay as they were.
void set_payload_byte(std::vector<uint8_t>& rgba, int k, int v) {
  uint8_t* p = &rgba[4 * (size_t)k];
  p[3] = (uint8_t)((p[3] & ~3) | ((v >> 6) & 3));
  p[0] = (uint8_t)((p[0] & ~3) | ((v >> 4) & 3));
  p[1] = (uint8_t)((p[1] & ~3) | ((v >> 2) & 3));
  p[2] = (uint8_t)((p[2] & ~3) | (v & 3));
}

TEST_F(Png, WrittenCartReadsBackWithTheSameImageAndVersion16) {
  vexa_cart* c = sample_cart("-- title\nprint(1)\n");
  // An older version is set on purpose: the writer must store 16 whatever the cart says.
  c->version = 12;
  std::string p = path("a.vx.png");
  ASSERT_EQ(save_vexa_cart_png(c, p.c_str()), 0);
  vexa_cart* back = load_vexa_cart_png(p.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(png_load_error, 0);
  EXPECT_EQ(back->version, 16);
  EXPECT_EQ(image_of(back), image_of(c));
  EXPECT_STREQ(back->code, c->code);
  ASSERT_NE(back->label, nullptr);  // taken from the picture
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba = decode(p, &w, &h);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 205u);
  // The payload is 32768 image bytes, one version byte and four build bytes, 32773 in all. The
  // picture has 160 * 205 = 32800 pixels, so the last 27 carry nothing and their low bits must be
  // 0.
  for (int k = 32773; k < 32800; k++)
    for (int ch = 0; ch < 4; ch++) EXPECT_EQ(rgba[4 * k + ch] & 3, 0) << k;
  vorn_destroy_vexa_cart(back);
  vorn_destroy_vexa_cart(c);
}

// The label is drawn into the picture and read back from it, whatever the payload bits.
TEST_F(Png, LabelReadsBackFromThePicture) {
  vexa_cart* c = sample_cart("x=1");
  c->label = vorn_create_bitmap(128, 128, 8);
  // Blocks of 8 by 16 pixels run through all 16 colours, so each colour has to be recognized again
  // although the payload has changed its low bits.
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) vorn_row8(c->label, y)[x] = (uint8_t)((x / 8 + y / 16) & 15);
  std::string p = path("l.vx.png");
  ASSERT_EQ(save_vexa_cart_png(c, p.c_str()), 0);
  vexa_cart* back = load_vexa_cart_png(p.c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->label, nullptr);
  int wrong = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) wrong += vorn_row8(back->label, y)[x] != vorn_row8(c->label, y)[x];
  EXPECT_EQ(wrong, 0);
  // The browser's way of getting a label from the file must give the same pixels as loading the
  // whole cart.
  vorn_bitmap* l = create_label_from_file(p.c_str());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(memcmp(l->data, back->label->data, 128 * 128), 0);
  vorn_destroy_bitmap(l);
  vorn_destroy_vexa_cart(back);
  vorn_destroy_vexa_cart(c);
}

TEST_F(Png, VersionBytesAndBuildBytes) {
  vexa_cart* c = sample_cart("x=1");
  std::string p = path("v.vx.png");
  ASSERT_EQ(save_vexa_cart_png(c, p.c_str()), 0);
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba = decode(p, &w, &h);
  // Version 16 is the highest accepted. 17 and 255 are refused with error 3, while an older 3
  // loads and keeps its number.
  struct {
    int version;
    bool reads;
  } cases[] = {{17, false}, {255, false}, {16, true}, {3, true}};
  for (auto& t : cases) {
    // Each case changes a fresh copy of the good picture, so nothing carries over from the case
    // before.
    std::vector<uint8_t> v = rgba;
    set_payload_byte(v, 32768, t.version);
    for (int k = 32769; k < 32773; k++) set_payload_byte(v, k, 0xff);  // build bytes are not read
    std::string q = path("mod.vx.png");
    encode(q, v, 160, 205);
    vexa_cart* back = load_vexa_cart_png(q.c_str());
    EXPECT_EQ(back != nullptr, t.reads) << t.version;
    EXPECT_EQ(png_load_error, t.reads ? 0 : 3) << t.version;
    if (back) {
      EXPECT_EQ(back->version, t.version);
      EXPECT_EQ(image_of(back), image_of(c));
    }
    vorn_destroy_vexa_cart(back);
  }
  vorn_destroy_vexa_cart(c);
}

TEST_F(Png, OtherSizesAndDamagedFilesAreRefused) {
  vexa_cart* c = sample_cart("x=1");
  std::string good = path("g.vx.png");
  ASSERT_EQ(save_vexa_cart_png(c, good.c_str()), 0);
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba = decode(good, &w, &h);
  // The first 204 rows of a good cart: one row less is enough for a refusal, even though the cart
  // image itself lies in the first 32768 pixels.
  encode(path("short.png"), std::vector<uint8_t>(rgba.begin(), rgba.begin() + 160 * 204 * 4), 160, 204);
  encode(path("wide.png"), std::vector<uint8_t>(161 * 205 * 4, 0x80), 161, 205);
  EXPECT_EQ(load_vexa_cart_png(path("short.png").c_str()), nullptr);
  EXPECT_EQ(png_load_error, 2);
  EXPECT_EQ(load_vexa_cart_png(path("wide.png").c_str()), nullptr);
  EXPECT_EQ(png_load_error, 2);
  EXPECT_EQ(load_vexa_cart_png(path("missing.png").c_str()), nullptr);
  // A file that can't be opened reports the same code as a wrong size.
  EXPECT_EQ(png_load_error, 2);

  FILE* f = fopen(good.c_str(), "rb");
  std::vector<uint8_t> bytes(1 << 20);
  bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
  fclose(f);
  // The cuts leave nothing, the 8-byte signature alone, the signature with the 25-byte IHDR chunk
  // (33), half the file, and all but the last byte. They may fail at different stages, so any
  // error other than 0 will do.
  for (size_t cut : {(size_t)0, (size_t)8, (size_t)33, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_EQ(load_vexa_cart_png_from_memory(bytes.data(), (int)cut), nullptr) << cut;
    EXPECT_NE(png_load_error, 0) << cut;
  }
  std::string text = "vexa cartridge\nnot a picture\n";
  EXPECT_EQ(load_vexa_cart_png_from_memory((const uint8_t*)text.data(), (int)text.size()), nullptr);
  // Data that isn't a PNG has its own code, 1.
  EXPECT_EQ(png_load_error, 1);

  // a code area whose compressed block is damaged is no cart
  std::vector<uint8_t> v = rgba;
  // Code starts at 0x4300. These bytes form the header of a compressed block, with its length
  // stored high byte first: 0x40, 0x00 is 0x4000.
  set_payload_byte(v, 0x4300, ':');
  set_payload_byte(v, 0x4301, 'c');
  set_payload_byte(v, 0x4302, ':');
  set_payload_byte(v, 0x4303, 0);
  set_payload_byte(v, 0x4304, 0x40);  // 16 KB of text promised
  set_payload_byte(v, 0x4305, 0);
  for (int k = 0x4308; k < 0x4310; k++) set_payload_byte(v, k, 0xff);
  encode(path("bad.vx.png"), v, 160, 205);
  vexa_cart* bad = load_vexa_cart_png(path("bad.vx.png").c_str());
  // Null is accepted here, and so is a cart, as long as its code is no longer than the header
  // promised.
  if (bad) { EXPECT_LE(strlen(bad->code), (size_t)0x4000); }
  vorn_destroy_vexa_cart(bad);
  vorn_destroy_vexa_cart(c);
}

// A small file whose header claims a huge picture is refused by its size, before decoding.
TEST_F(Png, HugePictureHeaderIsRefusedBeforeDecoding) {
  unsigned char* png = nullptr;
  size_t size = 0;
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // lodepng_chunk_create grows this buffer with realloc, so it has to come from malloc and be
  // released with free.
  png = (unsigned char*)malloc(8);
  memcpy(png, sig, 8);
  size = 8;
  // Decoded as RGBA this would need 8000 * 8000 * 4 = 256,000,000 bytes. The stub of image data
  // below is far too short for that, and error 2 shows that the size decided.
  const unsigned char ihdr[13] = {0, 0, 0x1f, 0x40, 0, 0, 0x1f, 0x40, 8, 6, 0, 0, 0};  // 8000 x 8000
  ASSERT_EQ(lodepng_chunk_create(&png, &size, 13, "IHDR", ihdr), 0u);
  const unsigned char idat[11] = {0x78, 0x9c, 0x63, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(lodepng_chunk_create(&png, &size, 11, "IDAT", idat), 0u);
  ASSERT_EQ(lodepng_chunk_create(&png, &size, 0, "IEND", nullptr), 0u);
  EXPECT_EQ(load_vexa_cart_png_from_memory(png, (int)size), nullptr);
  EXPECT_EQ(png_load_error, 2);
  free(png);
}

TEST_F(Png, OverlongCodeWritesNothingAndAFailedWriteIsReported) {
  std::string big(40000, 0);
  // A fixed seed gives the same text on every run. Random letters hold about 4.7 bits each, so
  // 40000 of them need some 23500 bytes even when packed perfectly, and the code area from 0x4300
  // to 0x8000 has 15616.
  uint32_t seed = 12345;
  for (auto& ch : big) {
    seed = seed * 1103515245u + 12345u;
    ch = (char)('a' + (seed >> 16) % 26);
  }
  vexa_cart* c = sample_cart(big.c_str());
  std::string p = path("big.vx.png");
  EXPECT_EQ(save_vexa_cart_png(c, p.c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(p));
  vorn_destroy_vexa_cart(c);
  c = sample_cart("x=1");
  EXPECT_EQ(save_vexa_cart_png(c, (dir + "/no/such/folder/x.vx.png").c_str()), 1);
  // Opening /dev/full succeeds but writing to it fails, so this reaches the write error, where the
  // missing folder above stops at opening. Systems without the device skip it.
  if (std::filesystem::exists("/dev/full")) { EXPECT_EQ(save_vexa_cart_png(c, "/dev/full"), 1); }
  vorn_destroy_vexa_cart(c);
}

// Title lines change only the visible bits, never the payload.
TEST_F(Png, TitleLinesDrawOnlyForCommentLines) {
  struct {
    const char* code;
    bool first, second;
  } cases[] = {
      {"-- a title\n-- by someone\n", true, true},
      {"x=1\n-- second only\n", false, true},
      {"--\n", false, false},
      {"-- this title is much longer than thirty-one characters\n", true, false},
  };
  vexa_cart* plain = sample_cart("");
  std::string p0 = path("plain.vx.png");
  ASSERT_EQ(save_vexa_cart_png(plain, p0.c_str()), 0);
  unsigned w, h;
  std::vector<uint8_t> base = decode(p0, &w, &h);
  // Compares six pixel rows with the cart without code. The two low bits are masked out because
  // they hold the payload, which differs with the code anyway.
  auto row_differs = [&](const std::vector<uint8_t>& v, int y0, int x1) {
    for (int y = y0; y < y0 + 6; y++)
      for (int x = 0; x < x1; x++)
        for (int ch = 0; ch < 3; ch++)
          if ((v[4 * (y * 160 + x) + ch] & ~3) != (base[4 * (y * 160 + x) + ch] & ~3)) return true;
    return false;
  };
  for (auto& t : cases) {
    vexa_cart* c = sample_cart(t.code);
    std::string p = path("t.vx.png");
    ASSERT_EQ(save_vexa_cart_png(c, p.c_str()), 0);
    std::vector<uint8_t> v = decode(p, &w, &h);
    // The first code line is drawn from row 167 and the second from row 175. A line that isn't a
    // comment, or a comment without text, leaves its rows as in the plain cart.
    EXPECT_EQ(row_differs(v, 167, 160), t.first) << t.code;
    EXPECT_EQ(row_differs(v, 175, 160), t.second) << t.code;
    vexa_cart* back = load_vexa_cart_png(p.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->code, t.code);
    vorn_destroy_vexa_cart(back);
    vorn_destroy_vexa_cart(c);
  }
  // a long title stops after its first 31 characters
  vexa_cart* c = sample_cart(cases[3].code);
  std::string p = path("long.vx.png");
  save_vexa_cart_png(c, p.c_str());
  std::vector<uint8_t> v = decode(p, &w, &h);
  bool beyond = false;
  // The quoted text is exactly the first 31 characters of the title, without its "-- ". Text
  // starts at column 18, so everything right of its width must match the plain cart.
  for (int y = 167; y < 173; y++)
    for (int x = 18 + vorn_get_text_width("this title is much longer than ", vexa_console_font()) + 1;
         x < 160; x++)
      if ((v[4 * (y * 160 + x)] & ~3) != (base[4 * (y * 160 + x)] & ~3)) beyond = true;
  EXPECT_FALSE(beyond);
  vorn_destroy_vexa_cart(c);
  vorn_destroy_vexa_cart(plain);
}

}  // namespace
