// The data.pod the build writes holds the items the player reads, in their places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/pod.h"
#include "engine/text.h"

namespace {

// VEXA_BUILD, else the folder above this program (test programs live in <build>/tests).
std::string build_folder() {
  // The environment variable wins. Otherwise the path of the running program is cut twice:
  // /b/tests/prog becomes /b/tests, then /b.
  if (const char *build = std::getenv("VEXA_BUILD")) return build;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "..";
  // readlink does not write a closing zero, so the string is built from the returned length. A
  // failed call has already returned "..".
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/'));
}

// Loads data.pod afresh for each test. Items 1 and 2 of the outer pod are pods themselves, so they
// are parsed from the file items that hold them and kept as ui and font. When SetUp stops at a
// failed ASSERT the test body is skipped, but TearDown still runs.
struct data_pod_fixture : ::testing::Test {
  cpod *pod = nullptr;
  cpod *ui = nullptr;
  cpod *font = nullptr;
  void SetUp() override {
    std::string path = build_folder() + "/data.pod";
    pod = vorn_load_pod(path.c_str());
    ASSERT_NE(pod, nullptr) << path;
    // Items 0, 1 and 2 are the system cart, the ui pod and the font pod, so fewer than three
    // cannot work.
    ASSERT_GE(pod->count, 3);
    ui = read_pod(1);
    font = read_pod(2);
  }
  void TearDown() override {
    vorn_destroy_pod(font);
    vorn_destroy_pod(ui);
    vorn_destroy_pod(pod);
  }
  vorn_file *item(int n) { return static_cast<vorn_file *>(cpod_get_item(pod, n, CPOD_FILE)); }
  // Passes a missing item on as null, which the tests check before they use ui or font.
  cpod *read_pod(int n) {
    vorn_file *f = item(n);
    if (!f) return nullptr;
    // The position belongs to the item and may have moved, so it goes back to the start before the
    // nested pod is parsed.
    f->pos = 0;
    return vorn_load_pod_file("", f);
  }
  vorn_bitmap *ui_bitmap(int slot) {
    return static_cast<vorn_bitmap *>(cpod_get_item(ui, slot, CPOD_BITMAP));
  }
};

TEST_F(data_pod_fixture, SystemCartIsATextCart) {
  vorn_file *f = item(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name[0], 0);
  // The length comes from size, so the text needs no closing zero.
  std::string text(reinterpret_cast<char *>(f->data), f->size);
  // rfind with position 0 can match nowhere but at the start, which makes it a test for a prefix.
  EXPECT_EQ(text.rfind("vexa cartridge", 0), 0u);
  EXPECT_NE(text.find("__sfx__"), std::string::npos);  // the boot chime
}

TEST_F(data_pod_fixture, UiPodSlots) {
  ASSERT_NE(ui, nullptr);
  // Slot 245 is the highest one checked below, so 246 is the least count that holds it.
  ASSERT_GE(ui->count, 246);
  auto *pal = static_cast<uint8_t *>(cpod_get_item(ui, 1, CPOD_PALETTE));
  ASSERT_NE(pal, nullptr);
  // A palette entry takes 3 bytes, so this compares entry 0 with entry 16 at offset 48: the two
  // must be the same colour.
  EXPECT_EQ(std::memcmp(pal, pal + 16 * 3, 3), 0);

  vorn_bitmap *logo = ui_bitmap(2);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->depth, 8);
  EXPECT_GE(logo->width, 40);
  EXPECT_GE(logo->height, 10);

  auto *title = static_cast<vorn_file *>(cpod_get_item(ui, 4, CPOD_FILE));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(title->data), title->size), "vexa");

  vorn_bitmap *icon = ui_bitmap(6);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->depth, 32);

  vorn_bitmap *tpl = ui_bitmap(145);
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(tpl->depth, 32);
  EXPECT_EQ(tpl->width, 160);
  EXPECT_EQ(tpl->height, 205);

  // Each row is an inclusive range of slots with one common size; 212 to 223 covers twelve slots,
  // and a single slot has first equal to last.
  const struct {
    int first, last, w, h;
  } sizes[] = {{188, 188, 7, 7},   {212, 223, 12, 12}, {226, 226, 15, 15},
               {227, 227, 17, 15}, {229, 244, 12, 12}, {245, 245, 7, 7}};
  for (const auto &s : sizes)
    for (int slot = s.first; slot <= s.last; slot++) {
      vorn_bitmap *b = ui_bitmap(slot);
      ASSERT_NE(b, nullptr) << slot;
      EXPECT_EQ(b->depth, 8) << slot;
      EXPECT_EQ(b->width, s.w) << slot;
      EXPECT_EQ(b->height, s.h) << slot;
    }
}

// The colours a picture uses come back as themselves through the 32 to 8 bit match.
TEST_F(data_pod_fixture, PaletteColoursSurviveTheColourMatch) {
  ASSERT_NE(ui, nullptr);
  auto *pal = static_cast<uint8_t *>(cpod_get_item(ui, 1, CPOD_PALETTE));
  ASSERT_NE(pal, nullptr);
  int indices[32];
  // Tests indices 0 to 15 and 128 to 143, one pixel for each.
  for (int i = 0; i < 16; i++) indices[i] = i, indices[16 + i] = 128 + i;
  vorn_bitmap *b8 = vorn_create_bitmap(32, 1, 8);
  vorn_bitmap *b32 = vorn_create_bitmap(32, 1, 32);
  for (int i = 0; i < 32; i++) vorn_putpixel(b8, i, 0, indices[i]);
  vorn_convert_bitmap(b8, b32, pal);
  // Clearing the 8-bit picture ensures that the values read at the end come from the colour match
  // and not from the first drawing.
  vorn_clear_bitmap(b8);
  vorn_convert_bitmap(b32, b8, pal);
  // The index itself must return, not just an equal colour. Entries 0 and 16 hold the same colour,
  // so the match has to settle on 0.
  for (int i = 0; i < 32; i++) EXPECT_EQ(vorn_getpixel(b8, i, 0), uint32_t(indices[i]));
  vorn_destroy_bitmap(b8);
  vorn_destroy_bitmap(b32);
}

TEST_F(data_pod_fixture, ConsoleFontFillsALineWith32Characters) {
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->count, 256);
  for (int c = 0; c < 256; c++) {
    auto *g = static_cast<vorn_bitmap *>(cpod_get_item(font, c, CPOD_BITMAP));
    ASSERT_NE(g, nullptr) << c;
    EXPECT_EQ(g->depth, 8);
    EXPECT_EQ(g->height, 5);
    // A wide glyph fills two normal cells: 3 + 1 + 3 = 7 pixels, or 8 with the spacing after it
    // against 4 for a narrow one.
    EXPECT_EQ(g->width, c >= 128 && c <= 153 ? 7 : 3) << c;
  }
  // The spacing is global state, so the old value is kept and put back at the end for the tests
  // that follow.
  int spacing = vorn_get_text_spacing();
  vorn_set_text_spacing(1);
  // 32 characters of 3 + 1 pixels make 128. The measured width leaves out the spacing after the
  // last one, hence the + 1.
  EXPECT_EQ(vorn_get_text_width("abcdefghijklmnopqrstuvwxyz012345", font) + 1, 128);
  vorn_bitmap *screen = vorn_create_bitmap(128, 12, 8);
  EXPECT_EQ(vorn_draw_text_ex(screen, "hi\nthere", font, 0, 0, 1, 6), 6);
  EXPECT_EQ(vorn_getpixel(screen, 0, 0), 6u);  // 'h' lights its top-left pixel
  vorn_set_text_spacing(spacing);
  vorn_destroy_bitmap(screen);
}

TEST_F(data_pod_fixture, CartsAre32KImagesNamedByFile) {
  // The carts follow the three fixed items. A pod without carts passes, because the loop then has
  // nothing to visit.
  for (int n = 3; n < pod->count; n++) {
    vorn_file *f = item(n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f->size, 32768) << n;
    std::string name = f->name;
    EXPECT_GE(name.size(), 4u) << n;
    // The name must be a bare file name without a folder.
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
  }
}

}  // namespace
