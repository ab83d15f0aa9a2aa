/*
 * Checks one file handle type over four kinds of storage: growing buffers, memory lent by the
 * caller, files on disk and an in-memory virtual disk. The same reads, writes and line reader run
 * over these, so the tests compare results between them and pin down where they differ, as with a
 * line ending at the end of a file. Helpers write real files into one temporary folder shared by
 * the whole run. The virtual disk is global and keeps its files after they are closed, so its
 * tests see what earlier ones mounted, and the test that fills its table has to come last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/disk.h"
#include "engine/mem.h"
#include "engine/vdisk.h"
#include "tests/support/temp_dir.h"

namespace {

std::string temp_dir() {
  // The folder is made on the first call and then reused, so tests must not choose the same file
  // name unless they mean to share the file.
  static std::string dir;
  if (dir.empty()) { dir = make_temp_dir("vexa_disk_test"); }
  return dir;
}

std::string write_disk_file(const std::string& name, const std::string& bytes) {
  std::string path = temp_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// Reads until the line reader returns null. Here n is the full buffer size including the closing
// zero, so a line piece holds at most n - 1 characters.
std::vector<std::string> read_lines(vorn_file* f, int n = 256) {
  std::vector<std::string> lines;
  std::vector<char> buf(n);
  while (vorn_fgets_sensitive(buf.data(), n, f)) {
    lines.push_back(buf.data());
    // Stops a reader that never reports the end from hanging the test.
    if (lines.size() > 100) break;
  }
  return lines;
}

TEST(FileHandle, BufferGrowth) {
  vorn_file* b = vorn_create_buffer(0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->mode, 1);
  // Asking for 0 bytes still gives a capacity of 4.
  EXPECT_EQ(b->capacity, 4);
  EXPECT_EQ(vorn_fwrite("12345", 1, 5, b), 5);
  // Growth goes to one and a half times the size needed, rounded down: 5 bytes need 5 * 3 / 2 = 7,
  // and 26 bytes further down need 39. The sixth byte fits into 7, so nothing grows there.
  EXPECT_EQ(b->capacity, 7);
  vorn_fwrite_uint8(b, 6);
  EXPECT_EQ(b->capacity, 7);
  EXPECT_EQ(b->pos, 6);
  std::vector<uint8_t> twenty(20, 0xAB);
  vorn_fwrite(twenty.data(), 1, 20, b);
  EXPECT_EQ(b->capacity, 39);
  EXPECT_EQ(b->size, 26);
  // an absent source writes zeros into an owned buffer
  EXPECT_EQ(vorn_fwrite(nullptr, 1, 3, b), 3);
  EXPECT_EQ(b->data[26], 0);
  EXPECT_EQ(b->size, 29);
  vorn_destroy_buffer(b);
}

TEST(FileHandle, TypedValuesLittleEndianOnMemoryAndDisk) {
  // The stream carries no type marks, so check_all must read the same types in the same order as
  // write_all writes them. Both lambdas have to change together.
  auto write_all = [](vorn_file* f) {
    vorn_fwrite_uint8(f, 0xFE);
    vorn_fwrite_int8(f, -3);
    vorn_fwrite_uint16(f, 0xBEEF);
    vorn_fwrite_int16(f, -2);
    vorn_fwrite_uint32(f, 0x11223344u);
    vorn_fwrite_int32(f, -100000);
    vorn_fwrite_float(f, 1.5f);
    int32_t a[3] = {1, -2, 0x7fffffff};
    vorn_fwrite_int32s(a, 3, f);
    int16_t s[2] = {-7, 300};
    vorn_fwrite_int16s(s, 2, f);
  };
  auto check_all = [](vorn_file* f) {
    EXPECT_EQ(vorn_fread_uint8(f), 0xFE);
    EXPECT_EQ(vorn_fread_int8(f), -3);
    EXPECT_EQ(vorn_fread_uint16(f), 0xBEEF);
    EXPECT_EQ(vorn_fread_int16(f), -2);
    EXPECT_EQ(vorn_fread_uint32(f), 0x11223344u);
    EXPECT_EQ(vorn_fread_int32(f), -100000);
    EXPECT_EQ(vorn_fread_float(f), 1.5f);
    int32_t a[3] = {};
    vorn_fread_int32s(a, 3, f);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(a[2], 0x7fffffff);
    int16_t s[2] = {};
    vorn_fread_int16s(s, 2, f);
    EXPECT_EQ(s[0], -7);
    EXPECT_EQ(s[1], 300);
  };
  // The first ten bytes expected: 0xFE, -3 as 0xFD, then 0xBEEF, -2 and 0x11223344, each with its
  // low byte first.
  const uint8_t head[] = {0xFE, 0xFD, 0xEF, 0xBE, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11};

  vorn_file* b = vorn_create_buffer(0);
  write_all(b);
  EXPECT_EQ(b->size, 1 + 1 + 2 + 2 + 4 + 4 + 4 + 12 + 4);
  EXPECT_EQ(memcmp(b->data, head, sizeof head), 0);
  // The memory handle works on the buffer's own bytes without a copy, so the buffer must stay
  // alive until the handle is closed. It starts at position 0 whatever the position of the buffer.
  vorn_file* m = vorn_fopen_memory(b->data, b->size);
  check_all(m);
  EXPECT_TRUE(vorn_feof(m));
  vorn_fclose(m);

  std::string path = temp_dir() + "/typed.bin";
  vorn_file* d = vorn_fopen(path.c_str(), "wb");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->mode, 0);
  write_all(d);
  vorn_fclose(d);
  d = vorn_fopen(path.c_str(), "rb");
  ASSERT_TRUE(d);
  check_all(d);
  vorn_fclose(d);

  // the disk bytes equal the memory bytes
  FILE* raw = fopen(path.c_str(), "rb");
  // 64 bytes is more than the 34 written, so extra bytes on disk would show up in the count.
  std::vector<uint8_t> bytes(64);
  size_t n = fread(bytes.data(), 1, bytes.size(), raw);
  fclose(raw);
  ASSERT_EQ((int)n, b->size);
  EXPECT_EQ(memcmp(bytes.data(), b->data, n), 0);
  vorn_destroy_buffer(b);
}

TEST(FileHandle, ShortReadsFromMemory) {
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x34, 0x12};
  vorn_file* m = vorn_fopen_memory(data, 12);
  uint8_t dst[16] = {};
  // From position 2 there are 10 bytes left, while 3 items of 4 ask for 12. The read takes what is
  // there, even though the last item is incomplete.
  m->pos = 2;
  EXPECT_EQ(vorn_fread(dst, 4, 3, m), 10) << "returns bytes, not items";
  EXPECT_EQ(dst[9], 0x12);
  EXPECT_TRUE(vorn_feof(m));
  EXPECT_EQ(vorn_fread(dst, 1, 4, m), 0);
  EXPECT_EQ(vorn_fread_uint32(m), 0u);
  EXPECT_EQ(vorn_fgetc(m), 0);
  // Two bytes remain, 0x34 and 0x12. They fill the low half of the value, and the position stops
  // at the end, 12.
  m->pos = 10;
  EXPECT_EQ(vorn_fread_uint32(m), 0x1234u) << "cut value has zero high bytes";
  EXPECT_EQ(m->pos, 12);
  vorn_fclose(m);
}

TEST(FileHandle, MemoryFileStaysInsideItsData) {
  // The file gets the middle 4 bytes; the 4 on each side keep the value 0xEE and reveal any write
  // outside the range.
  uint8_t block[12];
  memset(block, 0xEE, sizeof block);
  vorn_file* m = vorn_fopen_memory(block + 4, 4);  // the caller's 4 bytes in the middle
  EXPECT_EQ(vorn_fwrite("abcdefgh", 1, 8, m), 4);
  // The position is already at the end, so this write changes nothing and the size stays 4. Lent
  // memory cannot grow, unlike an owned buffer.
  vorn_fwrite_uint32(m, 0xFFFFFFFF);
  EXPECT_EQ(m->size, 4);
  // Seeks are held between 0 and the size, so later reads and writes start inside the block.
  vorn_fseek(m, -1000, SEEK_CUR);
  EXPECT_EQ(m->pos, 0);
  vorn_fseek(m, 1 << 30, SEEK_CUR);
  EXPECT_EQ(m->pos, 4);
  uint8_t dst[4];
  EXPECT_EQ(vorn_fread(dst, 1, 4, m), 0);
  vorn_fseek(m, -2, SEEK_CUR);
  EXPECT_EQ(vorn_fread(dst, 1, 100000, m), 2);
  // 0x40000000 * 4 is 2 to the power 32, which wraps to 0 in 32 bits. Such a request has to read
  // nothing.
  EXPECT_EQ(vorn_fread(dst, 0x40000000, 4, m), 0) << "item size x count overflow";
  vorn_fseek(m, 0, SEEK_SET);  // other whence values do nothing
  EXPECT_EQ(m->pos, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(block[i], 0xEE);
  for (int i = 8; i < 12; i++) EXPECT_EQ(block[i], 0xEE);
  EXPECT_EQ(memcmp(block + 4, "abcd", 4), 0);
  vorn_fclose(m);
}

// A line ends at \r\n, at a lone \r or at a lone \n, so "\r\r\n\n" holds three endings and gives
// three empty lines. The byte 0xff also ends a line and is consumed, which leaves an empty line
// before "yz". An ending at the very end of a memory file adds no further line.
TEST(LineReader, EndingsOnMemoryFiles) {
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\rc\n\nd", {"a", "b", "c", "", "d"}},
      {"x\r", {"x"}},
      {std::string("\xff") + "yz", {"", "yz"}},
      {"ab\n", {"ab"}},
      {"\r\r\n\n", {"", "", ""}},
      {"", {}},
  };
  for (auto& c : cases) {
    vorn_file* m = vorn_fopen_memory(c.bytes.data(), (int)c.bytes.size());
    EXPECT_EQ(read_lines(m), c.lines) << "bytes: " << c.bytes;
    vorn_fclose(m);
  }
}

TEST(LineReader, EndingsOnDiskFiles) {
  struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\n", {"ab", ""}},  // a disk file ending in a line ending yields one last empty line
      {"ab", {"ab"}},
      {"a\r\nb\rc\n", {"a", "b", "c", ""}},
      {std::string("\xff") + "yz", {"", "yz"}},
  };
  // Gives each case a file of its own in the shared folder.
  int i = 0;
  for (auto& c : cases) {
    std::string path = write_disk_file("lines" + std::to_string(i++) + ".txt", c.bytes);
    vorn_file* f = vorn_fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(read_lines(f), c.lines) << "bytes: " << c.bytes;
    vorn_fclose(f);
  }
}

TEST(LineReader, StreamInAnErrorStateEndsLikeTheEnd) {
  vorn_file* f = vorn_fopen(temp_dir().c_str(), "rb");  // a folder opens, its reads fail
  // Where the system refuses to open a folder as a file, there is no stream to check.
  if (f) {
    EXPECT_EQ(read_lines(f), std::vector<std::string>{});
    vorn_fclose(f);
  }
}

TEST(LineReader, LongLineIsCutAtBufferSize) {
  std::string line(300, 'q');
  // The 'r' is the first character that does not fit: a buffer of 256 takes 255 characters and the
  // closing zero. It must open the second piece, neither lost nor repeated, and 300 - 255 = 45
  // characters remain for that piece.
  line[255] = 'r';
  std::string bytes = line + "\nend";
  vorn_file* m = vorn_fopen_memory(bytes.data(), (int)bytes.size());
  auto lines = read_lines(m, 256);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], line.substr(0, 255));
  EXPECT_EQ(lines[1], line.substr(255));
  EXPECT_EQ(lines[1].size(), 45u);
  EXPECT_EQ(lines[2], "end");
  vorn_fclose(m);
  EXPECT_EQ(vorn_fgets_sensitive(nullptr, 10, nullptr), nullptr);
}

TEST(FileHandle, FormattedWritesGrowOwnedBuffers) {
  vorn_file* b = vorn_create_buffer(0);
  vorn_fprintf_1d(b, "n=%d;", 42);
  vorn_fprintf_1s(b, "[%s]", "text");
  vorn_fprintf_4x(b, "%d,%d,%d,%d", 1, 2, 3, 4);
  EXPECT_EQ(std::string((char*)b->data, b->size), "n=42;[text]1,2,3,4");
  std::string big(2000, 'z');
  // Setting both to 0 reuses the buffer, so the size afterwards counts the next write alone.
  b->pos = b->size = 0;
  vorn_fprintf_1s(b, "%s", big.c_str());
  EXPECT_EQ(b->size, 1023) << "output cut at 1023 characters";
  vorn_destroy_buffer(b);
}

TEST(FileHandle, CbufferFunctions) {
  vorn_file* b = vorn_create_buffer(2);
  // The add functions return a pointer into the buffer. Each result is checked before the next
  // add, because growth may move the storage.
  uint8_t* p = cbuffer_add_uint8(b, 9);
  EXPECT_EQ(*p, 9);
  char* s = cbuffer_add_string(b, "hi");
  EXPECT_STREQ(s, "hi");
  uint8_t* d = (uint8_t*)cbuffer_add_data(b, "\x01\x02", 2);
  EXPECT_EQ(d[1], 2);
  // The closing zero of the string is stored too: 1 + 3 + 2 = 6.
  EXPECT_EQ(b->size, 6);
  b->pos = 0;
  EXPECT_EQ(cbuffer_get_uint8(b), 9);
  EXPECT_EQ(cbuffer_get_uint8(b), 'h');
  b->pos = 6;
  EXPECT_EQ(cbuffer_get_uint8(b), 0) << "past the end reads 0";
  vorn_destroy_buffer(b);
}

TEST(FileNames, Split) {
  // The folder keeps its last slash and the extension its dot, so the three parts joined give the
  // path again. Just the last dot after the last slash starts an extension, so "a.b/c" has none
  // and "x.tar.gz" has ".gz".
  struct {
    const char *path, *folder, *name, *ext;
  } cases[] = {
      {"carts/game.vx", "carts/", "game", ".vx"},
      {"a.b/c", "a.b/", "c", ""},
      {"x.tar.gz", "", "x.tar", ".gz"},
      {"plain", "", "plain", ""},
      {"/abs/dir/f.png", "/abs/dir/", "f", ".png"},
  };
  for (auto& c : cases) {
    char folder[1024], name[1024], ext[1024];
    vorn_split_filename(c.path, folder, name, ext);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char name[1024];
  // Parts the caller does not want are passed as null.
  vorn_split_filename("q/r.s", nullptr, name, nullptr);
  EXPECT_STREQ(name, "r");
}

TEST(FileNames, Resolve) {
  // Fixes the folder that a leading ~ stands for, so the result does not depend on who runs the
  // test.
  setenv("HOME", "/home/u", 1);
  struct {
    const char *in, *out;
  } cases[] = {
      {"a//./b/../c/", "a/c/"}, {"/x/../y", "/y"}, {"abc/../def", "def"}, {"~/carts", "/home/u/carts"},
      {"a\\b", "a/b"},          {"", ""},          {"/..", "/"},          {"a/~b", "a/~b"},
  };
  // The results show the rules: doubled slashes and "." vanish, ".." removes the part before it
  // but cannot climb above the root, backslashes become slashes, and ~ is expanded at the start of
  // the path, not inside it.
  for (auto& c : cases) {
    char out[1024];
    vorn_resolve_filename(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
  char out[1024];
  vorn_unroll_filename("a/b", out);
  EXPECT_STREQ(out, "a/b/");
  // The extension comes without its dot here, while vorn_split_filename keeps it. A name without
  // an extension gives null.
  EXPECT_STREQ(vorn_get_filename_extension("x/y.png", out), "png");
  EXPECT_EQ(vorn_get_filename_extension("noext", out), nullptr);
}

TEST(FileNames, TrimAndInt6) {
  EXPECT_STREQ(vorn_trim("  \t hello world \r\n"), "hello world");
  EXPECT_STREQ(vorn_trim("\x80 x \xff"), "\x80 x \xff");  // bytes of UTF-8 letters stay
  EXPECT_STREQ(vorn_trim(" /tmp/Bureau\xc3\xa9 \n"), "/tmp/Bureau\xc3\xa9");
  EXPECT_STREQ(vorn_trim("   "), "");
  // The place in this string is the value: '.' is 0, 'A' is 1, '_' is 32, 'a' is 33 and '9' is 63.
  // The order is not that of ASCII, so the digits are split into two runs.
  const char* code = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
  for (int v = 0; v < 64; v++) {
    EXPECT_EQ(vorn_int6_to_ascii(v), code[v]);
    EXPECT_EQ(vorn_ascii_to_int6(code[v]), v);
  }
  EXPECT_EQ(vorn_int6_to_ascii(64), 0);
  // Characters outside the set give 0, which is also the value of '.', so a caller cannot tell the
  // two apart by the result.
  EXPECT_EQ(vorn_ascii_to_int6(200), 0);
  EXPECT_EQ(vorn_ascii_to_int6('!'), 0);
}

TEST(FileHandle, CopyFile) {
  std::string src = write_disk_file("copy_src.bin", std::string(70000, 'k'));
  std::string dst = temp_dir() + "/copy_dst.bin";
  // The result is 0 for success, 1 when the source cannot be opened and 2 when the target cannot
  // be created.
  EXPECT_EQ(vorn_copy_file(src.c_str(), dst.c_str()), 0);
  FILE* f = fopen(dst.c_str(), "rb");
  ASSERT_TRUE(f);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 70000);
  fclose(f);
  std::string missing_target = temp_dir() + "/never.bin";
  EXPECT_EQ(vorn_copy_file((temp_dir() + "/missing").c_str(), missing_target.c_str()), 1);
  // A missing source must not leave an empty target behind.
  EXPECT_NE(access(missing_target.c_str(), F_OK), 0);
  EXPECT_EQ(vorn_copy_file(src.c_str(), "/nonexistent-dir/x"), 2);
}

TEST(FileHandle, MissingFiles) {
  EXPECT_EQ(vorn_fopen((temp_dir() + "/nothing-here.txt").c_str(), "rb"), nullptr);
  EXPECT_EQ(vorn_fopen("/nonexistent-dir/x", "wb"), nullptr);
  vorn_fclose(nullptr);
}

// ---- virtual disk

void mount(const char* key, const std::string& text) {
  vorn_file* f = vorn_fopen_vdisk(key, "w");
  // ASSERT_TRUE returns from this helper, not from the test that called it; the test goes on and
  // is marked as failed.
  ASSERT_TRUE(f);
  vorn_fwrite(text.data(), 1, (int)text.size(), f);
  vorn_fclose(f);
}

std::string read_all(vorn_file* f) {
  std::string s;
  uint8_t c;
  while (vorn_fread(&c, 1, 1, f) == 1) s += (char)c;
  return s;
}

TEST(VirtualDisk, FallbackFindsMountedFileByName) {
  mount("game.vx", "cart text");
  // Nothing exists on disk at this path, so the open falls back to the virtual disk, which looks
  // for the bare name game.vx and ignores the folder.
  std::string missing = temp_dir() + "/carts/game.vx";
  vorn_file* f = vorn_fopen(missing.c_str(), "r");
  ASSERT_TRUE(f);
  EXPECT_TRUE(vdisk_file_owned(f));
  EXPECT_EQ(f->vdisk, 1);
  EXPECT_EQ(f->pos, 0);
  EXPECT_EQ(read_all(f), "cart text");
  vorn_fclose(f);  // stays on the virtual disk
  f = vorn_fopen("carts/game.vx", "rb");
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(f), "cart text") << "reopened from the start";
  vorn_fclose(f);
  EXPECT_EQ(vorn_fopen("carts/Game.vx", "r"), nullptr) << "case matters";
}

TEST(VirtualDisk, RewriteShrinksAndModes) {
  mount("save.txt", "a long first text");
  // Opening with "w" empties the existing entry, so no tail of the longer text remains and the
  // size is 5.
  mount("save.txt", "short");
  vorn_file* f = vorn_fopen_vdisk("x/save.txt", "r");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size, 5);
  EXPECT_EQ(read_all(f), "short");
  // Opening a mounted file returns the same object each time, so two users of one name share its
  // position.
  EXPECT_EQ(vorn_fopen("save.txt", "r+"), f) << "r+ reaches the virtual disk";
  EXPECT_EQ(vorn_fopen_vdisk("save.txt", "a"), nullptr);
  EXPECT_EQ(vorn_fopen_vdisk("unknown.txt", "r"), nullptr);
  int before = vdisk_files;
  // The name is mounted, yet a failed write to disk returns null and adds no entry.
  EXPECT_EQ(vorn_fopen("/nonexistent-dir/save.txt", "w"), nullptr) << "writes never go to the vdisk";
  EXPECT_EQ(vdisk_files, before);
}

TEST(VirtualDisk, DiskWins) {
  std::string path = write_disk_file("both.txt", "from disk");
  mount("both.txt", "from vdisk");
  vorn_file* f = vorn_fopen(path.c_str(), "r");
  ASSERT_TRUE(f);
  EXPECT_FALSE(vdisk_file_owned(f));
  EXPECT_EQ(read_all(f), "from disk");
  vorn_fclose(f);
}

TEST(VirtualDisk, LongNamesAreCutToTheNameField) {
  // The key has 103 characters but the name field keeps 63. The lookup still succeeds with the
  // full key, so the key is shortened the same way before the names are compared.
  std::string name(100, 'n');
  mount((name + ".vx").c_str(), "long");
  vorn_file* f = vorn_fopen_vdisk((name + ".vx").c_str(), "r");
  ASSERT_TRUE(f);
  EXPECT_EQ(strlen(f->name), 63u);
}

// Fills the table: keep this test last in the file.
TEST(VirtualDisk, The513thFileIsRefused) {
  // Starts from the files that earlier tests left. The current count goes into each key, so every
  // key is new and each pass raises the count by one.
  while (vdisk_files < VDISK_MAX_FILES) {
    std::string key = "fill" + std::to_string(vdisk_files) + ".bin";
    ASSERT_TRUE(vorn_fopen_vdisk(key.c_str(), "w"));
  }
  EXPECT_EQ(vorn_fopen_vdisk("one-too-many.bin", "w"), nullptr);
  EXPECT_EQ(vdisk_files, VDISK_MAX_FILES);
  // This is the last name the loop added. A full table refuses new names but still opens the ones
  // it holds.
  EXPECT_TRUE(vorn_fopen_vdisk(("fill" + std::to_string(VDISK_MAX_FILES - 1) + ".bin").c_str(), "w"))
      << "existing names still open";
}

}  // namespace
