// The ring of clip pictures, GIF clips and PNG screenshots on the desktop, and the
// "[cart]" / "[gfx]" text forms.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "console/cart.h"
#include "console/disk_png.h"
#include "console/misc.h"
#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "tests/support/fail_writes.h"
#include "tests/support/read_file.h"
#include "tests/support/state_reset.h"

namespace {

// Each test gets default settings, an empty ring, its own temporary folder and a known palette.
// The tests drive the writers through record and use_desktop and then read the resulting files
// back.
struct Misc : ::testing::Test {
  std::string dir;
  vorn_bitmap* frame = nullptr;
  void SetUp() override {
    reset_app();
    set_console_defaults();
    free_video_clip();
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array.
    char t[] = "/tmp/vexa_misc_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    frame = vorn_create_bitmap(128, 128, 8);
    // The palette is global and stays allocated between tests, but its colours are set again each
    // time.
    if (!vorn_palette) vorn_palette = vorn_create_palette();
    // Each index has its own colour, which the clip test relies on: colour 3 is red 21, green 9,
    // blue 252. Products above 255 wrap to a byte.
    for (int i = 0; i < 256; i++) {
      vorn_palette[i * 3] = (uint8_t)(i * 7);
      vorn_palette[i * 3 + 1] = (uint8_t)(i * 3);
      vorn_palette[i * 3 + 2] = (uint8_t)(255 - i);
    }
  }
  void TearDown() override {
    free_video_clip();
    vorn_destroy_bitmap(frame);
    // The configuration outlives the fixture and would otherwise point into the folder removed
    // below.
    cconfig.desktop_path[0] = 0;
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void record(int value) {
    memset(frame->data, value, 128 * 128);
    record_video_frame(frame);
  }
  void use_desktop(const std::string& d) {
    snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", d.c_str());
  }
};

// At 30 frames a second, 8 seconds need 240 slots. A length of 0 is raised to 1 second and 500 is
// lowered to 120 seconds.
TEST_F(Misc, RingSizeIsGifLenTimes30WithinLimits) {
  EXPECT_EQ(video_clip_size(0), 30);
  EXPECT_EQ(video_clip_size(1), 30);
  EXPECT_EQ(video_clip_size(8), 240);
  EXPECT_EQ(video_clip_size(120), 3600);
  EXPECT_EQ(video_clip_size(500), 3600);
}

TEST_F(Misc, FullRingHoldsTheLatestFramesButOne) {
  app.gif_len = 8;
  for (int i = 1; i <= 300; i++) record(i & 255);
  ASSERT_EQ(video_clip.size, 240);
  ASSERT_EQ(video_clip.video_clip_index, 239);
  // When the ring is full, slot 0 must hold the oldest kept frame. Of 300 frames the last 239
  // remain, so the first is 300 - 239 + 1 = 62 and slot 238 holds frame 300, stored as 300 & 255 =
  // 44.
  for (int k = 0; k < 239; k++) ASSERT_EQ(video_clip.slot[k]->data[77], (62 + k) & 255) << k;
}

TEST_F(Misc, ResetStartsTheClipAgain) {
  app.gif_len = 2;
  for (int i = 0; i < 10; i++) record(1);
  reset_video();
  EXPECT_EQ(video_clip.video_clip_index, 0);
  for (int i = 0; i < 3; i++) record(2);
  // The index would be 13 if the earlier ten frames still counted.
  EXPECT_EQ(video_clip.video_clip_index, 3);
}

TEST_F(Misc, GifLenZeroRecordsNothingAndSavesNoClip) {
  app.gif_len = 0;
  record(3);
  // video_clip_size gives 30 for a length of 0, so the recorder itself must refuse before a ring
  // of that size is made.
  EXPECT_EQ(video_clip.size, 0);
  // the clip key writes no file: there is no clip to save
  use_desktop(dir + "/desk");
  EXPECT_EQ(save_gif(), 1);
  EXPECT_FALSE(vorn_file_exists((dir + "/desk/VEXA_0.gif").c_str()));
  // an empty ring written directly is a clip without an image
  std::string path = dir + "/empty.gif";
  ASSERT_EQ(save_gif_to(path.c_str(), 1), 0);
  int err = 0;
  GifFileType* g = DGifOpenFileName(path.c_str(), &err);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->SWidth, 128);
  DGifCloseFile(g, &err);
  // a screen description and the trailer, no image
  FILE* f = fopen(path.c_str(), "rb");
  unsigned char buf[1024];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  // A GIF has a 6-byte signature and a 7-byte screen description, so a file with more to it is
  // longer than 13 bytes.
  ASSERT_GT(n, 13u);
  EXPECT_EQ(memcmp(buf, "GIF8", 4), 0);
  // The last byte read is the trailer only if the whole file fits in the buffer.
  EXPECT_EQ(buf[n - 1], 0x3b);
  // 0x2c opens an image block, but the search also runs over a colour table. The first 16 colours
  // of the fixture's ramp cannot give a false match: 44 is no multiple of 7 or 3, and 255 - i
  // stays at 240 or above. Keep this in mind when changing the ramp.
  EXPECT_EQ(memchr(buf, 0x2c, n), nullptr);
}

struct GifCase {
  int scale;
  int top_colour;  // 130 makes a 256-colour clip
  int colours;
};

TEST_F(Misc, ClipDecodesWithItsFramesColoursAndSize) {
  // The cases cover plain size, double size, and a colour index too high for a 16-colour table.
  const GifCase cases[] = {{1, 12, 16}, {2, 12, 16}, {1, 130, 256}};
  for (const GifCase& c : cases) {
    free_video_clip();
    app.gif_len = 2;
    for (int i = 0; i < 5; i++) {
      memset(frame->data, i, 128 * 128);
      // Only the top left pixel takes the special colour, so it alone decides the table size,
      // while the rest of the picture carries the frame number.
      frame->rows[0][0] = (uint8_t)c.top_colour;
      record_video_frame(frame);
    }
    std::string path = dir + "/clip" + std::to_string(c.scale) + "_" + std::to_string(c.colours) + ".gif";
    ASSERT_EQ(save_gif_to(path.c_str(), c.scale), 0);
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    EXPECT_EQ(g->SWidth, 128 * c.scale);
    EXPECT_EQ(g->SHeight, 128 * c.scale);
    ASSERT_EQ(g->ImageCount, 5);
    ASSERT_NE(g->SColorMap, nullptr);
    EXPECT_EQ(g->SColorMap->ColorCount, c.colours);
    // These are the fixture's values for index 3: 3 * 7 and 255 - 3.
    EXPECT_EQ(g->SColorMap->Colors[3].Red, 21);
    EXPECT_EQ(g->SColorMap->Colors[3].Blue, 252);
    for (int i = 0; i < 5; i++) {
      const SavedImage& im = g->SavedImages[i];
      ASSERT_EQ(im.ImageDesc.Width, 128 * c.scale);
      int side = 128 * c.scale;
      // The last pixel identifies the frame and also shows that scaling filled the picture to its
      // far corner.
      EXPECT_EQ(im.RasterBits[side * side - 1], i);
      EXPECT_EQ(im.RasterBits[0], c.top_colour % c.colours);
      GraphicsControlBlock gcb;
      ASSERT_EQ(DGifSavedExtensionToGCB(g, i, &gcb), GIF_OK);
      // A frame lasts 3 1/3 hundredths, but a delay is a whole number. Every third frame takes 4,
      // so five frames give 3 + 3 + 4 + 3 + 3 = 16.
      EXPECT_EQ(gcb.DelayTime, i == 2 ? 4 : 3) << "frame " << i;
      EXPECT_EQ(gcb.DisposalMode, DISPOSE_BACKGROUND);
      EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    bool loop = false;
    // The library attaches an extension to the image that follows it, so the one for looping,
    // written ahead of the frames, is found with image 0.
    for (int e = 0; e < g->SavedImages[0].ExtensionBlockCount; e++) {
      const ExtensionBlock& b = g->SavedImages[0].ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 && !memcmp(b.Bytes, "NETSCAPE2.0", 11))
        loop = true;
    }
    EXPECT_TRUE(loop);
    DGifCloseFile(g, &err);
  }
}

// Frames recorded at 30 a second: the delays in hundredths add up to the time the
// frames cover, never more than a hundredth short.
TEST_F(Misc, ClipLastsAsLongAsItWasRecorded) {
  // Eight seconds make a ring of 240, of which 239 slots are used, so the last count is the
  // longest clip that loses no frame. The others include lengths that are not multiples of three,
  // where the rounding shows.
  const int counts[] = {1, 2, 3, 30, 89, 239};
  for (int n : counts) {
    SCOPED_TRACE(n);
    free_video_clip();
    app.gif_len = 8;
    for (int i = 0; i < n; i++) record(i & 15);
    std::string path = dir + "/long" + std::to_string(n) + ".gif";
    ASSERT_EQ(save_gif_to(path.c_str(), 1), 0);
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(DGifSlurp(g), GIF_OK);
    ASSERT_EQ(g->ImageCount, n);
    int total = 0;
    for (int i = 0; i < n; i++) {
      GraphicsControlBlock gcb;
      ASSERT_EQ(DGifSavedExtensionToGCB(g, i, &gcb), GIF_OK);
      EXPECT_TRUE(gcb.DelayTime == 3 || gcb.DelayTime == 4) << "frame " << i << ": " << gcb.DelayTime;
      total += gcb.DelayTime;
    }
    DGifCloseFile(g, &err);
    // For 89 frames this is 8900 / 30 = 296, and the delays 29 * 10 + 3 + 3 also add up to 296.
    int recorded = n * 100 / 30;  // hundredths, rounded down
    EXPECT_GE(total, recorded);
    EXPECT_LE(total, recorded + 1);
  }
}

TEST_F(Misc, ScreenshotsAreNumberedAndScaled) {
  use_desktop(dir + "/nested/desk");  // missing: made on the way
  app.screenshot_scale = 3;
  memset(frame->data, 0, 128 * 128);
  frame->rows[5][9] = 8;
  ASSERT_EQ(save_png_screenshot(frame), 0);
  ASSERT_EQ(save_png_screenshot(frame), 0);
  std::string first = dir + "/nested/desk/VEXA_000.png", second = dir + "/nested/desk/VEXA_001.png";
  ASSERT_TRUE(vorn_file_exists(first.c_str()));
  ASSERT_TRUE(vorn_file_exists(second.c_str()));
  vorn_bitmap* b = vorn_load_png(first.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 384);
  EXPECT_EQ(b->height, 384);
  ASSERT_EQ(b->depth, 32);
  // At scale 3 the pixel covers rows 15 to 17 and columns 27 to 29. The sample at row 16, column
  // 29 lies in its last column, so a block drawn too narrow fails.
  uint32_t lit = vorn_row32(b, 5 * 3 + 1)[9 * 3 + 2];
  uint32_t dark = vorn_row32(b, 0)[0];
  EXPECT_NE(lit, dark);
  vorn_destroy_bitmap(b);
}

TEST_F(Misc, DesktopUnderHomeIsCreatedWhenMissing) {
  const char* old = getenv("HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. The pointer is still
  // used later to tell an unset variable from an empty one.
  std::string saved = old ? old : "";
  setenv("HOME", dir.c_str(), 1);
  cconfig.desktop_path[0] = 0;
  char out[VORN_PATH_MAX];
  // The checks from here on are not fatal, so the test goes on to restore HOME even when one
  // fails.
  EXPECT_EQ(vexa_desktop_file("x.png", out), 0);
  EXPECT_EQ(std::string(out), dir + "/Desktop/x.png");
  EXPECT_TRUE(vorn_directory_exists((dir + "/Desktop").c_str()));
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(Misc, UnusableDesktopFailsTheScreenshot) {
  std::string blocker = dir + "/file";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // A path cannot continue below a plain file, so this folder cannot be created, even by a user
  // with full rights.
  use_desktop(blocker + "/desk");  // a plain file is in the way
  EXPECT_EQ(save_png_screenshot(frame), 1);
  EXPECT_EQ(save_gif(), 1);
}

TEST_F(Misc, CartHexRoundTrips) {
  std::string src = dir + "/in.bin", hex = dir + "/out.txt", back = dir + "/back.bin";
  FILE* f = fopen(src.c_str(), "wb");
  const unsigned char bytes[] = {0x00, 0xab, 0x10, 0xff, 0x7f};
  fwrite(bytes, 1, sizeof bytes, f);
  fclose(f);
  ASSERT_EQ(convert_binary_file_to_hex(src.c_str(), hex.c_str()), 0);
  char text[64] = {};
  f = fopen(hex.c_str(), "rb");
  ASSERT_GT(fread(text, 1, sizeof text - 1, f), 0u);
  fclose(f);
  // Each byte takes two lowercase digits with its leading zero kept. Without that, 0x00 would
  // shorten the text and shift the pairs after it.
  EXPECT_STREQ(text, "[cart]00ab10ff7f[/cart]");
  ASSERT_EQ(convert_hex_to_binary_file(text, back.c_str()), 0);
  unsigned char got[16];
  f = fopen(back.c_str(), "rb");
  ASSERT_EQ(fread(got, 1, sizeof got, f), sizeof bytes);
  fclose(f);
  EXPECT_EQ(memcmp(got, bytes, sizeof bytes), 0);

  // A source that cannot be read gives 1 and creates no target; a target that cannot be written
  // gives 2.
  EXPECT_EQ(convert_binary_file_to_hex((dir + "/missing").c_str(), (dir + "/never").c_str()), 1);
  EXPECT_FALSE(vorn_file_exists((dir + "/never").c_str()));
  EXPECT_EQ(convert_binary_file_to_hex(src.c_str(), (dir + "/no/such/folder").c_str()), 2);
}

TEST_F(Misc, GfxTextRoundTrips) {
  vorn_bitmap* b = vorn_create_bitmap(3, 2, 8);
  const uint8_t px[6] = {1, 2, 0x1f, 4, 15, 0};
  // The six bytes fill two rows of three, which relies on rows following each other without
  // padding.
  memcpy(b->data, px, 6);
  char text[64];
  convert_bmp_to_bbs_code(b, text, sizeof text);
  // Width and height take two hex digits each, and a pixel takes one. The 0x1f is therefore
  // written as f and comes back as 15.
  EXPECT_STREQ(text, "[gfx]030212f4f0[/gfx]");
  vorn_bitmap* r = convert_bbs_code_to_bmp(text);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 3);
  EXPECT_EQ(r->height, 2);
  EXPECT_EQ(r->rows[0][2], 15);
  EXPECT_EQ(r->rows[1][1], 15);
  vorn_destroy_bitmap(r);
  EXPECT_EQ(convert_bbs_code_to_bmp("[cart]00"), nullptr);
  // One digit is too short for the size, so there is no picture. Missing pixels, as in the next
  // case, are tolerated.
  EXPECT_EQ(convert_bbs_code_to_bmp("[gfx]0"), nullptr);
  r = convert_bbs_code_to_bmp("[gfx]0202f");  // short pixel data reads as 0
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rows[0][0], 15);
  EXPECT_EQ(r->rows[1][1], 0);
  vorn_destroy_bitmap(r);
  vorn_destroy_bitmap(b);
}

}  // namespace

// On a full disk every picture and text writer reports the failure and leaves the file it
// would have replaced as it was, with nothing cut off beside it.
TEST_F(Misc, WritersLeaveTheOldFileOnAFullDisk) {
  app.gif_len = 1;
  for (int i = 0; i < 3; i++) record(i + 1);
  std::string source = dir + "/source.bin";
  FILE* f = fopen(source.c_str(), "wb");
  fputs("source bytes", f);
  fclose(f);
  vexa_cart* cart = vorn_create_vexa_cart();
  ASSERT_NE(cart, nullptr);
  // The writers take different arguments, so each is wrapped to need only a path. Some wrappers
  // hold the frame, source and cart by reference, so these must live until the loop ends.
  const struct {
    const char* name;
    std::function<int(const char*)> write;
  } writers[] = {
      {"gif clip", [](const char* p) { return save_gif_to(p, 2); }},
      {"screenshot", [&](const char* p) { return save_png_scaled(frame, p, 2); }},
      {"cart as hex", [&](const char* p) { return convert_binary_file_to_hex(source.c_str(), p); }},
      {"hex as cart", [](const char* p) { return convert_hex_to_binary_file("[cart]0102[/cart]", p); }},
      {".vx cart", [&](const char* p) { return vorn_save_vexa_cart(cart, p); }},
      {"picture cart", [&](const char* p) { return save_vexa_cart_png(cart, p); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    // Each writer has a folder of its own, named by its row number, so the entry count below sees
    // only what that writer left.
    std::string sub = dir + "/" + std::to_string(&w - writers);
    std::filesystem::create_directory(sub);
    std::string target = sub + "/target";
    f = fopen(target.c_str(), "wb");
    fputs("the old file", f);
    fclose(f);
    int failed;
    {
      // Writes fail only while this object lives. The block ends it before the old file is read
      // and the write is tried again.
      fail_writes full;
      failed = w.write(target.c_str());
    }
    EXPECT_NE(failed, 0);
    EXPECT_EQ(read_file(target), "the old file");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(sub)) entries += e.exists();
    EXPECT_EQ(entries, 1) << "a cut-off new file was left";
    // The same call now succeeds, which shows that the failure came from the writes and not from
    // the arguments.
    EXPECT_EQ(w.write(target.c_str()), 0) << "with room the write succeeds";
    EXPECT_NE(read_file(target), "the old file");
  }
  vorn_destroy_vexa_cart(cart);
}
