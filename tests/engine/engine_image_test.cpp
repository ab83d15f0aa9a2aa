/*
 * Checks the engine's PNG, TGA and BMP loading and saving, and its zlib wrappers, by round trips
 * and by damaged or oversized input. Source pictures come from make_png, which encodes with
 * lodepng directly; they reach the loader through a memory file, the virtual disk or one temporary
 * folder shared by the tests of the process. The resulting bitmaps are compared with pixel values
 * worked out by hand or by formula. Tests that save 8-bit pictures point the global vorn_palette
 * at a local array for the save and then put the old pointer back.
 */
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"
#include "tests/support/temp_dir.h"

namespace {

std::string temp_dir() {
  // The static keeps the folder name between calls, so the folder is made on first use and later
  // callers get the same one.
  static std::string dir;
  if (dir.empty()) { dir = make_temp_dir("vexa_image_test"); }
  return dir;
}

// A PNG of w x h RGBA pixels, pixel i = (i, 2i, 3i, 255 - i) unless given.
std::vector<uint8_t> make_png(unsigned w, unsigned h, const std::vector<uint8_t>* rgba = nullptr) {
  std::vector<uint8_t> pixels;
  if (rgba) {
    pixels = *rgba;
  } else {
    pixels.resize((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++) {
      // The casts keep the low byte, so the channels wrap at different pixels: pixel 90 is (90,
      // 180, 14, 165), because 3 * 90 = 270 wraps to 14.
      pixels[i * 4] = (uint8_t)i;
      pixels[i * 4 + 1] = (uint8_t)(2 * i);
      pixels[i * 4 + 2] = (uint8_t)(3 * i);
      pixels[i * 4 + 3] = (uint8_t)(255 - i);
    }
  }
  unsigned char* out = nullptr;
  size_t n = 0;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
  // returns a value. lodepng allocates the output with malloc, hence the copy into a vector and
  // the free.
  EXPECT_EQ(lodepng_encode32(&out, &n, pixels.data(), w, h), 0u);
  std::vector<uint8_t> png(out, out + n);
  free(out);
  return png;
}

std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = temp_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  // An empty vector may have a null data pointer, so nothing is written for it, but the open has
  // already created or emptied the file. The truncation tests rely on this for their cut at 0.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// Returns null when the bytes don't decode. Otherwise the caller owns the bitmap, which stays in
// use after the memory file is closed here.
vorn_bitmap* load_memory(const std::vector<uint8_t>& png) {
  vorn_file* f = vorn_fopen_memory(png.data(), (int)png.size());
  vorn_bitmap* b = vorn_load_png_from_file(f);
  vorn_fclose(f);
  return b;
}

TEST(Png, PixelsBecomeArgbAndSaveBack) {
  std::vector<uint8_t> px = {0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0xff};
  auto png = make_png(2, 1, &px);
  vorn_bitmap* b = load_memory(png);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->depth, 32);
  // PNG order is R, G, B, A, while the bitmap keeps alpha in the top byte: 11 22 33 44 becomes
  // 0x44112233.
  EXPECT_EQ(vorn_row32(b, 0)[0], 0x44112233u);
  EXPECT_EQ(vorn_row32(b, 0)[1], 0xffff0080u);
  std::string path = temp_dir() + "/saved32.png";
  EXPECT_EQ(vorn_save_png(path.c_str(), b), 0);
  unsigned char* back = nullptr;
  unsigned w, h;
  ASSERT_EQ(lodepng_decode32_file(&back, &w, &h, path.c_str()), 0u);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(memcmp(back, px.data(), 8), 0);
  free(back);
  vorn_destroy_bitmap(b);
}

TEST(Png, DiskFileAndWholePicture) {
  auto png = make_png(13, 7);
  std::string path = write_file("pic.png", png);
  vorn_bitmap* b = vorn_load_png(path.c_str());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 13);
  EXPECT_EQ(b->height, 7);
  // The last pixel, i = 90, must be 0xa55ab40e. A mistake in width, height or row stride would
  // pick another pixel.
  uint32_t p = vorn_row32(b, 6)[12];
  unsigned i = 6 * 13 + 12;
  EXPECT_EQ(p, (uint32_t)(255 - i) << 24 | (i & 255) << 16 | ((2 * i) & 255) << 8 | ((3 * i) & 255));
  vorn_destroy_bitmap(b);
  EXPECT_EQ(vorn_load_png((temp_dir() + "/missing.png").c_str()), nullptr);
}

TEST(Png, EightBitSavesThroughCurrentPalette) {
  uint8_t pal[768] = {};
  // Entry i is (i, 10, 20), three bytes each, so the red value of a saved pixel tells which index
  // it came from.
  for (int i = 0; i < 256; i++) pal[i * 3] = (uint8_t)i, pal[i * 3 + 1] = 10, pal[i * 3 + 2] = 20;
  uint8_t* saved = vorn_palette;
  vorn_palette = pal;
  vorn_bitmap* b = vorn_create_bitmap(3, 2, 8);
  vorn_row8(b, 0)[0] = 0;
  vorn_row8(b, 0)[1] = 5;
  vorn_row8(b, 1)[2] = 200;
  std::string path = temp_dir() + "/saved8.png";
  EXPECT_EQ(vorn_save_png(path.c_str(), b), 0);
  // Restored before the first ASSERT, which could leave the test early with the global still
  // pointing into this function's stack.
  vorn_palette = saved;
  unsigned char* back = nullptr;
  unsigned w, h;
  ASSERT_EQ(lodepng_decode32_file(&back, &w, &h, path.c_str()), 0u);
  ASSERT_EQ(w * h, 6u);
  const uint8_t want0[] = {0, 10, 20, 255, 5, 10, 20, 255};
  EXPECT_EQ(memcmp(back, want0, 8), 0);
  const uint8_t want5[] = {200, 10, 20, 255};
  // Byte 20 is pixel 5, which is row 1, column 2 at a width of 3. The pixels between were not set
  // by the test and are not compared.
  EXPECT_EQ(memcmp(back + 20, want5, 4), 0);
  free(back);
  vorn_destroy_bitmap(b);
}

TEST(Png, SizeLimitsFromTheHeader) {
  // 8192 is the longest side that loads and 8193 the first refused. The other side is 1, so the
  // side length decides and not the pixel count.
  struct {
    unsigned w, h;
    bool loads;
  } cases[] = {{8192, 1, true}, {8193, 1, false}, {1, 8192, true}, {1, 8193, false}};
  for (auto& c : cases) {
    std::vector<uint8_t> px((size_t)c.w * c.h * 4, 0x7f);
    auto png = make_png(c.w, c.h, &px);
    vorn_bitmap* b = load_memory(png);
    EXPECT_EQ(b != nullptr, c.loads) << c.w << " x " << c.h;
    vorn_destroy_bitmap(b);
  }
  // a header that claims a huge picture is refused before any pixel is decoded
  auto png = make_png(4, 4);
  // The width sits at offset 16, after 8 signature bytes, 4 of length and 4 of chunk type, high
  // byte first. Since the stale checksum can cause an error too, only a nonzero code is asked for
  // below.
  png[16] = 0, png[17] = 0, png[18] = 0x7f, png[19] = 0xff;  // width 32767 (CRC now wrong)
  vorn_file* f = vorn_fopen_memory(png.data(), (int)png.size());
  uint8_t* out = nullptr;
  unsigned w, h;
  unsigned error = LodePNG_decode32_vorn_file(&out, &w, &h, f);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(out, nullptr);
  vorn_fclose(f);
  EXPECT_EQ(LodePNG_decode32_vorn_file(&out, &w, &h, nullptr), 100u);
}

TEST(Png, HeaderSizeCheckedWithValidCrc) {
  // 10000 x 10000 picture header with a correct CRC but no image data
  std::vector<uint8_t> pixels(4 * 4 * 4, 1);
  unsigned char* out = nullptr;
  size_t n = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  ASSERT_EQ(lodepng_encode(&out, &n, pixels.data(), 4, 4, &state), 0u);
  lodepng_state_cleanup(&state);
  std::vector<uint8_t> png(out, out + n);
  free(out);
  uint32_t side = 10000;
  // k = 0 writes the width at offset 16 and k = 1 the height at 20, high byte first: 10000 is 00
  // 00 27 10.
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 4; i++) png[16 + 4 * k + i] = (uint8_t)(side >> (24 - 8 * i));
  // recompute the IHDR CRC over type and data (17 bytes from offset 12)
  unsigned crc = lodepng_crc32(png.data() + 12, 17);
  // The checksum follows the bytes it covers, at 12 + 17 = 29. With it correct, the exact error
  // code below can be tied to the size check.
  for (int i = 0; i < 4; i++) png[29 + i] = (uint8_t)(crc >> (24 - 8 * i));
  vorn_file* f = vorn_fopen_memory(png.data(), (int)png.size());
  uint8_t* dec = nullptr;
  unsigned w, h;
  EXPECT_EQ(LodePNG_decode32_vorn_file(&dec, &w, &h, f), 334u);
  EXPECT_EQ(dec, nullptr);
  vorn_fclose(f);
}

TEST(Png, OversizedDiskFileIsRefusedBeforeReading) {
  // a sparse file one byte over 256 MiB: measured, never read
  std::string path = temp_dir() + "/huge.png";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  auto png = make_png(2, 2);
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  // truncate lengthens the file with a hole, so it takes almost no disk space. It still begins
  // with a valid PNG, which leaves the length as the reason for refusal.
  ASSERT_EQ(truncate(path.c_str(), VORN_PNG_MAX_FILE + 1), 0);
  vorn_file* d = vorn_fopen(path.c_str(), "rb");
  ASSERT_TRUE(d);
  uint8_t* out = nullptr;
  unsigned w, h;
  EXPECT_EQ(LodePNG_decode32_vorn_file(&out, &w, &h, d), 333u);
  vorn_fclose(d);
  EXPECT_EQ(vorn_load_png(path.c_str()), nullptr);
  unlink(path.c_str());
}

TEST(Png, MemoryCursorAndVirtualDisk) {
  auto png = make_png(5, 5);
  vorn_file* m = vorn_fopen_memory(png.data(), (int)png.size());
  m->pos = 17;
  vorn_bitmap* b = vorn_load_png_from_file(m);
  EXPECT_TRUE(b) << "decodes from the first byte whatever the cursor";
  vorn_destroy_bitmap(b);
  vorn_fclose(m);

  // Written once under its bare name. The paths below add folders that differ, and each must still
  // find this picture.
  vorn_file* v = vorn_fopen_vdisk("label.png", "w");
  vorn_fwrite(png.data(), 1, (int)png.size(), v);
  vorn_fclose(v);
  for (const char* path : {"label.png", "bbs/labels/label.png", "/no/such/dir/label.png"}) {
    b = vorn_load_png(path);
    EXPECT_TRUE(b) << path;
    if (b) { EXPECT_EQ(b->width, 5); }
    vorn_destroy_bitmap(b);
  }
}

TEST(Png, TruncatedAndCorruptPicturesGiveAbsent) {
  // The item count before the test; it must be the same after all the failed loads, which shows
  // that error paths release what they created.
  int live = vorn_items_created;
  auto png = make_png(9, 9);
  // Covers each proper prefix, from no bytes at all to the whole file without its last byte.
  for (size_t cut = 0; cut < png.size(); cut++) {
    std::vector<uint8_t> t(png.begin(), png.begin() + (long)cut);
    vorn_bitmap* b = load_memory(t);
    EXPECT_EQ(b, nullptr) << "cut at " << cut;
    vorn_destroy_bitmap(b);
  }
  uint32_t seed = 99;
  // The fixed seed gives the same damage on each run. The shift drops the low bits, which repeat
  // quickly in a generator of this kind.
  auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> t = png;
    // The index starts at 8 to leave the signature intact, so damage reaches the chunk parsing.
    // The new byte may equal the old one, so the outcome is not checked, just that the load
    // returns and leaks no item.
    t[8 + rnd() % (t.size() - 8)] = (uint8_t)rnd();
    vorn_destroy_bitmap(load_memory(t));
  }
  EXPECT_EQ(vorn_items_created, live);
  std::vector<uint8_t> junk(100, 0x42);
  EXPECT_EQ(load_memory(junk), nullptr);
  EXPECT_EQ(load_memory({}), nullptr);
}

TEST(Png, FailedWritesAreReported) {
  vorn_bitmap* b = vorn_create_bitmap(2, 2, 32);
  const std::string good = temp_dir() + "/written.png";
  const struct {
    const char* why;
    std::string path;
    vorn_bitmap* bitmap;
    int result;
  } cases[] = {
      {"folder missing", "/nonexistent-dir/x.png", b, 1},
      {"no bitmap", temp_dir() + "/n.png", nullptr, 1},
      {"device full: the write fails after the file opened", "/dev/full", b, 1},
      {"a good write", good, b, 0},
  };
  for (const auto& c : cases) {
    // The device doesn't exist on every system, so its row is skipped where it can't be written.
    if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
    EXPECT_EQ(vorn_save_png(c.path.c_str(), c.bitmap), c.result) << c.why;
  }
  // Reading the file back shows that result 0 meant a complete picture.
  vorn_bitmap* back = vorn_load_png(good.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 2);
  vorn_destroy_bitmap(back);
  vorn_destroy_bitmap(b);
}

TEST(Png, ZlibWrappers) {
  std::string data(4000, 'q');
  uint8_t* packed = nullptr;
  int packed_n = 0;
  ASSERT_EQ(vorn_compress((const uint8_t*)data.data(), (int)data.size(), &packed, &packed_n), 0);
  // 4000 equal bytes pack into very little, so the bound shows that the data was compressed and
  // not merely stored.
  EXPECT_LT(packed_n, 200);
  uint8_t* back = nullptr;
  int back_n = 0;
  ASSERT_EQ(vorn_decompress(packed, packed_n, &back, &back_n), 0);
  EXPECT_EQ(std::string((char*)back, (size_t)back_n), data);
  vorn_free(packed);
  vorn_free(back);
  uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The low four bits of a zlib stream's first byte must be 8 for deflate; here they are 1.
  EXPECT_NE(vorn_decompress(junk, 8, &back, &back_n), 0);
}

TEST(TgaBmp, RoundTrips) {
  vorn_bitmap* b32 = vorn_create_bitmap(5, 3, 32);
  // The largest values are 4 * 40 = 160 and 2 * 70 = 140, so no channel spills into the next and
  // each pixel is different.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++)
      vorn_row32(b32, y)[x] = 0xff000000u | (uint32_t)(x * 40) << 16 | (uint32_t)(y * 70) << 8 | 9;
  std::string tga = temp_dir() + "/p.tga", bmp = temp_dir() + "/p.bmp";
  EXPECT_EQ(vorn_save_tga(tga.c_str(), b32), 0);
  vorn_bitmap* t = vorn_load_tga(tga.c_str());
  ASSERT_TRUE(t);
  EXPECT_EQ(memcmp(t->data, b32->data, 5 * 3 * 4), 0);
  vorn_destroy_bitmap(t);
  EXPECT_EQ(vorn_save_bmp(bmp.c_str(), b32), 0);
  vorn_bitmap* m = vorn_load_image(bmp.c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->width, 5);
  // The saved pixel is 0xffa08c09 and comes back as 0x00a08c09: BMP keeps the colour but not the
  // alpha.
  EXPECT_EQ(vorn_row32(m, 2)[4], vorn_row32(b32, 2)[4] & 0xffffffu) << "alpha 0";
  vorn_destroy_bitmap(m);

  uint8_t pal[768];
  for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(i / 3);
  uint8_t* saved = vorn_palette;
  vorn_palette = pal;
  vorn_bitmap* b8 = vorn_create_bitmap(4, 2, 8);
  vorn_row8(b8, 1)[3] = 77;
  EXPECT_EQ(vorn_save_tga(tga.c_str(), b8), 0);
  // Put back before loading, so the palette entry checked below comes from the file through
  // get_tga_palette. Entry 77 covers bytes 231 to 233, each 77.
  vorn_palette = saved;
  t = vorn_load_image(tga.c_str());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->depth, 8);
  EXPECT_EQ(vorn_row8(t, 1)[3], 77);
  EXPECT_EQ(get_tga_palette()[77 * 3], 77);
  vorn_destroy_bitmap(t);
  EXPECT_EQ(vorn_save_bmp(bmp.c_str(), b8), 1) << "BMP only from 32-bit";
  vorn_destroy_bitmap(b8);
  vorn_destroy_bitmap(b32);
}

TEST(TgaBmp, TruncatedFilesGiveAbsent) {
  vorn_bitmap* b = vorn_create_bitmap(6, 6, 32);
  std::string tga = temp_dir() + "/t.tga", bmp = temp_dir() + "/t.bmp";
  vorn_save_tga(tga.c_str(), b);
  vorn_save_bmp(bmp.c_str(), b);
  vorn_destroy_bitmap(b);
  for (const std::string& path : {tga, bmp}) {
    FILE* f = fopen(path.c_str(), "rb");
    // The pixels take 6 * 6 * 4 = 144 bytes, so 1000 leaves ample room for either header; the read
    // count then trims the vector to the file's length.
    std::vector<uint8_t> bytes(1000);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    for (size_t cut = 0; cut < bytes.size(); cut += 5) {
      std::string p = temp_dir() + "/cut.img";
      write_file("cut.img", std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)cut));
      vorn_bitmap* r = vorn_load_image(p.c_str());
      EXPECT_EQ(r, nullptr) << path << " cut at " << cut;
      vorn_destroy_bitmap(r);
    }
  }
}

}  // namespace
