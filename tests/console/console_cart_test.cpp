// .vx text carts: writer layout, reader rules, round trips and broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console/cart.h"
#include "engine/disk.h"
#include "engine/gfx.h"

namespace {

// These two lines open each text the writer is expected to produce, so the exact comparisons below
// start from them. The tests also feed them to the reader as a valid header of version 16.
const char kHead[] = "vexa cartridge // https://vexa.kelvane.net\nversion 16\n";

// Size 0 starts an empty buffer that grows as the cart is written. The text is copied out by data
// and size before the buffer goes, so the string stays valid afterwards.
std::string save_text(const vexa_cart *c) {
  vorn_file *b = vorn_create_buffer(0);
  EXPECT_EQ(vorn_save_vexa_cart_to_file(c, b), 0);
  std::string s(reinterpret_cast<char *>(b->data), b->size);
  vorn_destroy_buffer(b);
  return s;
}

// Gives null when the reader refuses the text. Otherwise the caller owns the cart and has to
// destroy it.
vexa_cart *load_text(const std::string &s) {
  vorn_file *f = vorn_fopen_memory(s.data(), static_cast<int>(s.size()));
  vexa_cart *c = vorn_load_vexa_cart_from_file(f);
  vorn_fclose(f);
  return c;
}

std::string temp_dir() {
  std::string t = testing::TempDir() + "vxcartXXXXXX";
  // mkdtemp replaces the six X's in place, so it needs the string's own writable characters.
  char *d = mkdtemp(t.data());
  return d ? std::string(d) : std::string("/tmp");
}

// ASSERT_TRUE returns from the enclosing function without a value, so this helper must return
// void.
void write_file(const std::string &path, const std::string &s) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(s.data(), 1, s.size(), f);
  fclose(f);
}

std::string read_file(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  // A file that cannot be opened reads as empty text, which then fails the comparison with the
  // expected cart text.
  if (!f) return "";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// A cart with something in every section.
vexa_cart *busy_cart() {
  vexa_cart *c = vorn_create_vexa_cart();
  // The code has two bytes above 127, a tab separator line and no final newline, all of which must
  // come back unchanged.
  strcpy(c->code, "-- tab 0\nx = 1 \x87 \x8e\n-->8\nfunction _draw()\n\tcls()\nend");
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c->sheet->rows[y][x] = static_cast<uint8_t>((x * 7 + y) & 15);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 128; x++) c->map->rows[y][x] = static_cast<uint8_t>(x + y);
  c->label = vorn_create_bitmap(128, 128, 8);
  c->label->rows[5][9] = 12;
  c->sprite_flags[3] = 0x81;
  c->sprite_flags[200] = 0xff;
  c->sfx[0].speed = 9;
  c->sfx[2].mode = 1;
  c->sfx[2].loop_start = 4;
  c->sfx[2].loop_end = 8;
  // The custom flag shares one hex digit with the effect: digit 8 reads as the flag with effect 0.
  // Setting the flag beside an effect of 7 fills that digit completely.
  c->sfx[2].notes[31] = {63, 7, 7, 7, 0x80};
  c->sfx[2].notes[1] = {12, 3, 5, 2, 0};
  c->pattern_channel[1][2] = 5;
  c->pattern_flags[1] = 5;
  // An untouched channel 0 holds 0x41, so 0x40 counts as a change. It makes pattern 4 the last one
  // written, with the untouched patterns 2 and 3 in between.
  c->pattern_channel[4][0] = 0x40;
  return c;
}

TEST(VxWriter, FreshCartIsHeaderAndEmptyCode) {
  vexa_cart *c = vorn_create_vexa_cart();
  EXPECT_EQ(save_text(c), std::string(kHead) + "__lua__\n\n");
  vorn_destroy_vexa_cart(c);

  vexa_cart *r = load_text(std::string(kHead) + "__lua__\n\n");
  ASSERT_TRUE(r);
  EXPECT_STREQ(r->code, "");
  EXPECT_EQ(r->version, 16);
  // the cross on sprite 0, and nothing else on the sheet
  int sevens = 0, other = 0;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      int v = r->sheet->rows[y][x];
      if (v == 7)
        sevens++;
      else if (v)
        other++;
    }
  EXPECT_EQ(sevens, 8);
  EXPECT_EQ(other, 0);
  // The two diagonals run from column 2 to 5 and from 5 to 2 and never meet, because 2 + d equals
  // 5 - d only at d = 1.5. That makes 4 + 4 = 8 pixels, so these positions and the count above fix
  // the whole shape.
  for (int d = 0; d < 4; d++) {
    EXPECT_EQ(r->sheet->rows[2 + d][2 + d], 7);
    EXPECT_EQ(r->sheet->rows[2 + d][5 - d], 7);
  }
  // Sfx 0 resets to speed 1 and the others checked here to 16. The writer judges emptiness against
  // these values.
  EXPECT_EQ(r->sfx[0].speed, 1);
  EXPECT_EQ(r->sfx[1].speed, 16);
  // An empty channel holds 0x41 plus its number, so channel 3 gives 0x44.
  EXPECT_EQ(r->pattern_channel[7][3], 0x44);
  EXPECT_FALSE(r->label);
  // and it saves back as it came
  EXPECT_EQ(save_text(r), std::string(kHead) + "__lua__\n\n");
  vorn_destroy_vexa_cart(r);
}

TEST(VxWriter, EmptinessRules) {
  vexa_cart *c = load_text(std::string(kHead) + "__lua__\n");  // cross only
  ASSERT_TRUE(c);
  // A sheet with just the cross counts as empty. Leaving it out loses nothing, since the reader
  // draws the cross itself when there is no sheet section.
  EXPECT_EQ(save_text(c).find("__gfx__"), std::string::npos);
  c->sheet->rows[6][0] = 1;
  std::string s = save_text(c);
  size_t g = s.find("__gfx__\n");
  ASSERT_NE(g, std::string::npos);
  // The 8 is the length of the section's header line. Each row is 128 digits and a newline, and
  // rows after the last used one are left out.
  EXPECT_EQ(s.size() - g - 8, 7u * 129u);  // rows 0..6, cross included
  // Skipping two lines of 129 lands on row 2, the top of the cross, with 7 in columns 2 and 5.
  EXPECT_EQ(s.substr(g + 8 + 2 * 129, 8), "00700700");

  // map rows 32..63 travel in the sheet
  c->map->rows[40][3] = 9;
  EXPECT_EQ(save_text(c).find("__map__"), std::string::npos);

  // sfx 0 with speed 16 is written, sfx 5 with speed 16 is not
  c->sfx[0].speed = 16;
  c->sfx[5].speed = 16;
  s = save_text(c);
  size_t x = s.find("__sfx__\n");
  ASSERT_NE(x, std::string::npos);
  // The 168 digits are four header bytes (8 digits) and 32 notes of 5 digits each; the newline
  // makes 169.
  EXPECT_EQ(s.size() - x - 8, 169u);  // one line of 168
  // The header bytes are mode 00, speed 10 in hex (16), loop start 00 and loop end 00.
  EXPECT_EQ(s.substr(x + 8, 8), "00100000");

  // a pattern whose only change is channel 3
  c->pattern_channel[2][3] = 0x10;
  s = save_text(c);
  size_t m = s.find("__music__\n");
  ASSERT_NE(m, std::string::npos);
  // A pattern's number is its line's position, so the unchanged patterns 0 and 1 must be written
  // before pattern 2. Each line holds the flags and then the four channels.
  EXPECT_EQ(s.substr(m), "__music__\n00 41424344\n00 41424344\n00 41424310\n\n");
  vorn_destroy_vexa_cart(c);
}

TEST(VxRoundTrip, BusyCartIsByteForByteFromMemoryAndDisk) {
  vexa_cart *c = busy_cart();
  std::string first = save_text(c);
  vexa_cart *m = load_text(first);
  ASSERT_TRUE(m);
  // Equal text alone would miss a value that the writer drops and the reader resets, so the field
  // checks below compare with the values set in busy_cart.
  EXPECT_EQ(save_text(m), first);
  EXPECT_STREQ(m->code, c->code);
  EXPECT_EQ(m->sfx[2].notes[31].custom, 0x80);
  EXPECT_EQ(m->sfx[2].notes[31].waveform, 7);
  EXPECT_EQ(m->pattern_flags[1], 5u);
  EXPECT_EQ(m->label->rows[5][9], 12);

  std::string dir = temp_dir();
  std::string path = dir + "/busy.vx";
  ASSERT_EQ(vorn_save_vexa_cart(c, path.c_str()), 0);
  EXPECT_EQ(read_file(path), first);
  vexa_cart *d = vorn_load_vexa_cart(path.c_str());
  ASSERT_TRUE(d);
  ASSERT_EQ(vorn_save_vexa_cart(d, path.c_str()), 0);
  EXPECT_EQ(read_file(path), first);
  vorn_destroy_vexa_cart(c);
  vorn_destroy_vexa_cart(m);
  vorn_destroy_vexa_cart(d);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(VxRoundTrip, CodeEndingsSurviveOnEveryPath) {
  const char *codes[] = {"", "\n", "a\nb", "a\nb\n", "a\n\n", "\n\nx", "tab\there"};
  std::string dir = temp_dir();
  std::string path = dir + "/code.vx";
  for (const char *code : codes) {
    // The code is tried both as the last section and with another header after it, since the
    // reader finds its end differently in each case. One newline belongs to the writer and must be
    // removed: "a\n" is stored as "a\n\n".
    for (int with_gfx = 0; with_gfx < 2; with_gfx++) {
      vexa_cart *c = vorn_create_vexa_cart();
      strcpy(c->code, code);
      if (with_gfx) c->sheet->rows[0][0] = 3;
      std::string text = save_text(c);
      vexa_cart *m = load_text(text);
      ASSERT_TRUE(m);
      EXPECT_STREQ(m->code, code) << "memory, gfx " << with_gfx;
      ASSERT_EQ(vorn_save_vexa_cart(c, path.c_str()), 0);
      vexa_cart *d = vorn_load_vexa_cart(path.c_str());
      ASSERT_TRUE(d);
      EXPECT_STREQ(d->code, code) << "disk, gfx " << with_gfx;
      vorn_destroy_vexa_cart(c);
      vorn_destroy_vexa_cart(m);
      vorn_destroy_vexa_cart(d);
    }
  }
  // a code section that ends the file without a line end keeps its last character
  write_file(path, std::string(kHead) + "__lua__\nab\ncd");
  vexa_cart *d = vorn_load_vexa_cart(path.c_str());
  ASSERT_TRUE(d);
  EXPECT_STREQ(d->code, "ab\ncd");
  vorn_destroy_vexa_cart(d);
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(VxReader, VersionRules) {
  vexa_cart *c = load_text("vexa cartridge\nversion 17\n__lua__\nx\n");
  EXPECT_FALSE(c);
  EXPECT_EQ(future_version_flag, 1);
  c = load_text("vexa cartridge\nversion 16\n__lua__\nx\n");
  ASSERT_TRUE(c);
  // A successful load clears the flag that the refused version 17 left set.
  EXPECT_EQ(future_version_flag, 0);
  EXPECT_EQ(c->version, 16);
  vorn_destroy_vexa_cart(c);
  // no version line: version 0, and the second line is consumed
  c = load_text("vexa cartridge\n__lua__\nx\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->version, 0);
  // The __lua__ line was consumed in place of the version, so "x" belongs to no section and the
  // code stays empty.
  EXPECT_STREQ(c->code, "");
  vorn_destroy_vexa_cart(c);
  EXPECT_FALSE(load_text("not a cart\nversion 16\n__lua__\n"));
  EXPECT_FALSE(load_text(""));
}

TEST(VxReader, OldVersionsOfFlagsAndMusic) {
  // Version 2 has one digit per sprite, so digit 1 gives sprite 1 the value 10.
  std::string flags2 = std::string(128, '0');
  flags2[1] = 'a';
  // From version 3 on there are two digits per sprite, high digit first: digits 2 and 3 give
  // sprite 1 the value 0x1f.
  std::string flags3 = std::string(256, '0');
  flags3[2] = '1';
  flags3[3] = 'f';
  struct Case {
    int version;
    std::string gff;
    std::string music;
    uint32_t flag1;
    uint32_t pflags;
    // A channel byte of 00 reads as the empty value 0x41 in versions 2 and 3, but stays 0 in
    // version 4.
    int id0;
  } cases[] = {
      {2, flags2, "00424344", 10, 0, 0x41},
      {3, flags3, "03 00424344", 0x1f, 3, 0x41},
      {4, flags3, "03 00424344", 0x1f, 3, 0},
  };
  for (const Case &k : cases) {
    std::string t = "vexa cartridge\nversion " + std::to_string(k.version) + "\n__gff__\n" + k.gff +
                    "\n__music__\n" + k.music + "\n";
    vexa_cart *c = load_text(t);
    ASSERT_TRUE(c) << k.version;
    EXPECT_EQ(c->sprite_flags[1], k.flag1) << k.version;
    EXPECT_EQ(c->pattern_flags[0], k.pflags) << k.version;
    EXPECT_EQ(c->pattern_channel[0][0], k.id0) << k.version;
    EXPECT_EQ(c->pattern_channel[0][1], 0x42) << k.version;
    vorn_destroy_vexa_cart(c);
  }
}

TEST(VxReader, SfxDigitsRowsAndHeaders) {
  std::string note_custom =
      "0c"
      "1"
      "5"
      "8";  // effect digit 8: custom flag, effect 0
  // The capital A in the speed byte still reads as 10, unlike in the sheet rows below, where it
  // reads as 0.
  std::string sfx0 =
      "01"
      "0A"
      "02"
      "03" +
      note_custom;
  std::string t = std::string(kHead) + "__sfx__ trailing words\n" + sfx0 + "\n";
  for (int i = 1; i < 65; i++) t += "00050000\n";  // a 65th row is ignored
  // Two rows of 128 sprites fill all 256 flags. A third row that wrapped round would show up as
  // 0x33 in sprite 0.
  t += "__gff__\n" + std::string(256, '1') + "\n" + std::string(256, '2') + "\n" + std::string(256, '3') +
       "\n";
  t += "__gfx__\n";
  for (int i = 0; i < 129; i++) t += std::string(128, i == 128 ? 'f' : 'A') + "\n";  // upper case reads 0
  vexa_cart *c = load_text(t);
  ASSERT_TRUE(c);
  const sfx_record &s = c->sfx[0];
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.speed, 10);
  EXPECT_EQ(s.loop_start, 2);
  EXPECT_EQ(s.loop_end, 3);
  EXPECT_EQ(s.notes[0].pitch, 12);
  EXPECT_EQ(s.notes[0].waveform, 1);
  EXPECT_EQ(s.notes[0].volume, 5);
  EXPECT_EQ(s.notes[0].effect, 0);
  EXPECT_EQ(s.notes[0].custom, 0x80);
  EXPECT_EQ(s.notes[1].pitch, 0);  // short line: fields keep their reset values
  EXPECT_EQ(c->sfx[63].speed, 5);
  EXPECT_EQ(c->sprite_flags[0], 0x11u);
  EXPECT_EQ(c->sprite_flags[128], 0x22u);
  EXPECT_EQ(c->sheet->rows[127][0], 0);  // the 129th row was ignored
  EXPECT_EQ(c->sheet->rows[2][2], 0);    // the cross was overwritten by row 2
  vorn_destroy_vexa_cart(c);
}

TEST(VxReader, CodePastTheLimitIsKeptAsFarAsTheBufferHolds) {
  // The reader keeps up to 65537 characters, one over 65536, so code that is too long can still be
  // recognised. In the first case 65000 + 1 + 536 = 65537.
  const std::string a65000(65000, 'a'), a65535(65535, 'a'), a65536(65536, 'a');
  struct Case {
    std::string section;  // the lines after "__lua__"
    std::string code;     // what the reader keeps
  } cases[] = {
      // a long line is cut where the buffer ends and what follows is dropped: the runner
      // then sees more than 65536 characters
      {a65000 + "\n" + std::string(600, 'b') + "\nshort\n", a65000 + "\n" + std::string(536, 'b')},
      // 65536 characters read back whole, with or without their own final newline
      {a65536 + "\n", a65536},
      {a65535 + "\n\n", a65535 + "\n"},
      // 65537 characters ending in a newline keep it: the writer's newline does not fit
      {a65536 + "\n\n", a65536 + "\n"},
      {a65536 + "b\n", a65536 + "b"},
  };
  for (const Case &k : cases) {
    vexa_cart *c = load_text(std::string(kHead) + "__lua__\n" + k.section);
    ASSERT_TRUE(c);
    EXPECT_EQ(strlen(c->code), k.code.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge strings.
    EXPECT_TRUE(c->code == k.code) << k.section.size();
    vorn_destroy_vexa_cart(c);
  }
}

TEST(VxReader, BrokenFilesGiveNoneOrBoundedCarts) {
  std::string good;
  {
    vexa_cart *c = busy_cart();
    good = save_text(c);
    vorn_destroy_vexa_cart(c);
  }
  // every truncation of a good file loads or is refused without harm
  for (size_t n = 0; n < good.size(); n += 97) {
    // Steps of 97 share no factor with the 129-byte sheet lines, so the cuts fall in varying
    // columns. A refused text gives null, which the destroy call accepts.
    vexa_cart *c = load_text(good.substr(0, n));
    if (c) { EXPECT_LE(strlen(c->code), 65537u); }
    vorn_destroy_vexa_cart(c);
  }
  // noise, a huge single line, nul bytes, a version line of garbage
  std::string noise = std::string(kHead) + "__map__\n";
  // Since 131 is odd, the bytes run through all 256 values in every 256 steps, so nul and newline
  // keep turning up.
  for (int i = 0; i < 300000; i++) noise.push_back(static_cast<char>((i * 131) & 255));
  vexa_cart *c = load_text(noise);
  vorn_destroy_vexa_cart(c);
  // The explicit length of 36 carries two nul bytes into the string; without it the text would
  // stop at the first one.
  c = load_text(std::string("vexa cartridge\nversion zz\n__sfx__\n\0\0\0", 36));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->version, 0);
  vorn_destroy_vexa_cart(c);
  EXPECT_FALSE(vorn_load_vexa_cart("/nonexistent/dir/none.vx"));
}

TEST(VxWriter, FailedWritesAreReported) {
  vexa_cart *c = busy_cart();
  EXPECT_EQ(vorn_save_vexa_cart(c, "/nonexistent/dir/x.vx"), 1);
  char small[100];
  vorn_file *f = vorn_fopen_memory(small, sizeof small);  // caller bytes: cannot grow
  EXPECT_EQ(vorn_save_vexa_cart_to_file(c, f), 1);
  vorn_fclose(f);
  // On Linux this device opens normally but fails each write for lack of space, so the error comes
  // after a successful open. Where it is not writable, the check is skipped.
  if (access("/dev/full", W_OK) == 0) { EXPECT_EQ(vorn_save_vexa_cart(c, "/dev/full"), 1); }
  vorn_destroy_vexa_cart(c);
}

TEST(VxCart, DestroyHookAndNullSafety) {
  // A static can be used by a lambda that captures nothing.
  static vexa_cart *seen = nullptr;
  vexa_cart_destroy_hook = [](vexa_cart *c) { seen = c; };
  vexa_cart *c = vorn_create_vexa_cart();
  vorn_destroy_vexa_cart(c);
  // The cart is already destroyed here, so only its address may be compared.
  EXPECT_EQ(seen, c);
  // The hook is global and would otherwise run for carts destroyed in later tests.
  vexa_cart_destroy_hook = nullptr;
  vorn_destroy_vexa_cart(nullptr);
  // A long string gives version 9, but the same brackets behind "--" are a comment and leave it at
  // 8.
  EXPECT_EQ(vorn_determine_cart_version("a=[[x]]"), 9);
  EXPECT_EQ(vorn_determine_cart_version("--[[x]]"), 8);
  EXPECT_EQ(vorn_determine_cart_version("printh(a, b)"), 10);
  // This comma belongs to the inner call, so printh has one argument and the version stays 8.
  EXPECT_EQ(vorn_determine_cart_version("printh(f(a, b))"), 8);
  EXPECT_EQ(vorn_determine_cart_version("printh \"x\""), 10);
  EXPECT_EQ(hexchar2int('b'), 11);
  EXPECT_EQ(hexchar2int('B'), 0);
}

}  // namespace
