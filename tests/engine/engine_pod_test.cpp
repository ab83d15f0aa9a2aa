/*
 * Exercises the pod container and then its file format, checking both returned values and the
 * pod's own fields. Pods come from hand-made adds or sample_pod, are turned into bytes, loaded
 * back and compared in expect_equal_pods; bytes_writer lays out chunk streams directly for special
 * input. The tests share global state: the compression setting, the item hooks and the live-item
 * counter, so a test that changes a setting or hook resets it afterwards. Sound and synth items
 * are registered by a static initialiser, ahead of the test that loads such chunks.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <lz4.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/config.h"
#include "tests/support/pod_bytes.h"
#include "engine/disk.h"
#include "audio/audio.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/pod.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"
#include "tests/support/temp_dir.h"

namespace {

// pods here hold the audio engine's sounds and synths
[[maybe_unused]] const bool pod_items_registered = (vorn_audio_register_pod_items(), true);

// ---- pods

TEST(Pod, GrowthAndSlotOrder) {
  cpod* p = vorn_create_pod(0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->capacity, 0);
  int a = 1, b = 2, c = 3;
  // Growth happens on the add that finds no room. The capacities checked here fit n + n/2 + 8: 0
  // gives 8, 8 gives 20 and 20 gives 38.
  EXPECT_EQ(cpod_add_item(p, 20, &a), 0);
  EXPECT_EQ(p->capacity, 8);
  EXPECT_EQ(cpod_add_item(p, 20, &b), 1);
  EXPECT_EQ(cpod_add_item(p, 20, &c), 2);
  for (int i = 3; i < 8; i++) cpod_add_item(p, 20, &a);
  EXPECT_EQ(p->capacity, 8);
  cpod_add_item(p, 20, &a);
  EXPECT_EQ(p->capacity, 20);
  while (p->count < 21) cpod_add_item(p, 20, &a);
  EXPECT_EQ(p->capacity, 38);
  // pos and order must be inverse maps over the whole capacity, free slots included, because order
  // also hands out the free slots.
  for (int s = 0; s < p->capacity; s++) EXPECT_EQ(p->order[p->pos[s]], s);
  vorn_destroy_pod(p);
}

TEST(Pod, DeleteReusesTheSlot) {
  cpod* p = vorn_create_pod(4);
  int x[3];
  for (int i = 0; i < 3; i++) cpod_add_item(p, 20, &x[i]);
  // Deleting moves the slot number behind the live part of order and shifts no items, so 0 1 2
  // becomes 0 2 1 with a count of 2. The next add takes order[2], which is slot 1 again.
  cpod_delete_item(p, 1);
  EXPECT_EQ(p->count, 2);
  EXPECT_EQ(p->order[0], 0);
  EXPECT_EQ(p->order[1], 2);
  EXPECT_EQ(p->order[2], 1);
  EXPECT_EQ(p->types[1], 0u);
  cpod_delete_item(p, 1);  // a free slot is left alone
  EXPECT_EQ(p->count, 2);
  EXPECT_EQ(cpod_add_item(p, 20, &x[1]), 1);
  vorn_destroy_pod(p);
}

TEST(Pod, EveryLiveSlotStaysReachableAfterDeletes) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed-size" : "growable");
    cpod* p = fixed ? vorn_create_pea_pod(4, 8) : vorn_create_pod(4);
    int x[4];
    for (int i = 0; i < 4; i++) {
      if (fixed)
        cpod_get_free_item(p);
      else
        cpod_add_item(p, 20, &x[i]);
    }
    cpod_delete_item(p, 0);
    cpod_delete_item(p, 1);  // live: slots 2 and 3 with a count of 2
    ASSERT_EQ(p->count, 2);
    // Neither live slot number is below the count, so a lookup that compared the slot with count
    // would lose both.
    for (int slot : {2, 3}) {
      EXPECT_NE(cpod_get_item(p, slot, 0), nullptr) << slot;
      EXPECT_EQ(cpod_get_item(p, slot, 0), p->items[slot]);
    }
    for (int slot : {0, 1, 4}) EXPECT_EQ(cpod_get_item(p, slot, 0), nullptr) << slot;
    vorn_destroy_pod(p);
  }
}

TEST(Pod, TypedLookup) {
  cpod* p = vorn_create_pod(0);
  uint8_t* pal = vorn_create_palette();
  cpod_add_item(p, CPOD_PALETTE, pal);
  EXPECT_EQ(cpod_get_item(p, 0, CPOD_BITMAP), nullptr);
  // A type of 0 asks for the item whatever its type; a non-zero type has to match the stored one.
  EXPECT_EQ(cpod_get_item(p, 0, 0), pal);
  EXPECT_EQ(cpod_get_item(p, 0, CPOD_PALETTE), pal);
  EXPECT_EQ(cpod_get_item(p, 1, 0), nullptr);
  EXPECT_EQ(cpod_get_item(p, -1, 0), nullptr);
  EXPECT_EQ(cpod_get_item(nullptr, 0, 0), nullptr);
  vorn_destroy_pod(p);
}

TEST(Pod, DestroyFreesNestedItemsByType) {
  int before = vorn_items_created;
  uint32_t bytes_before = vorn_total_malloced;
  cpod* outer = vorn_create_pod(0);
  cpod* inner = vorn_create_pod(0);
  cpod_add_item(inner, CPOD_BITMAP, vorn_create_bitmap(4, 4, 8));
  cpod_add_item(outer, CPOD_POD, inner);
  cpod_add_item(outer, CPOD_MEMORY, vorn_malloc(100));
  cpod_add_item(outer, CPOD_FILE, vorn_create_buffer(50));
  // Five objects were made but this counter rises by 3, so the byte total is compared as well to
  // cover the rest.
  EXPECT_EQ(vorn_items_created, before + 3);
  // Destroying outer has to reach the bitmap two levels down. Adding an item of these types hands
  // it to the pod, so destroying inner separately would free it twice.
  vorn_destroy_pod(outer);
  EXPECT_EQ(vorn_items_created, before);
  EXPECT_EQ(vorn_total_malloced, bytes_before);
  // Null must be accepted: later tests pass load results straight to this call, and a refused file
  // loads as null.
  vorn_destroy_pod(nullptr);
}

TEST(Pod, FixedSizePod) {
  cpod* p = vorn_create_pea_pod(2, 16);
  ASSERT_TRUE(p);
  // This kind of pod supplies its own items, so callers ask for a free one and get its index, or
  // -1 once both are taken. A pointer from outside is refused with -1 too.
  EXPECT_EQ(cpod_get_free_item(p), 0);
  EXPECT_EQ(cpod_get_free_item(p), 1);
  EXPECT_EQ(cpod_get_free_item(p), -1);
  int x;
  EXPECT_EQ(cpod_add_item(p, 20, &x), -1);
  EXPECT_EQ(p->count, 2);
  // walk newest to oldest
  void* first = cpod_first(p);
  EXPECT_EQ(cpod_get_item_index(p, first), 1);
  void* next = cpod_next(p, first);
  EXPECT_EQ(cpod_get_item_index(p, next), 0);
  EXPECT_EQ(cpod_next(p, next), nullptr);
  cpod_delete_item(p, 0);
  EXPECT_EQ(cpod_get_free_item(p), 0);
  cpod_clear(p);
  EXPECT_EQ(p->count, 0);
  vorn_destroy_pod(p);
}

std::vector<std::pair<void*, uint32_t>> destroyed;
// Notes what the pod hands over without freeing it, since the recorded item is the address of a
// local.
void record_destroy(void* item, uint32_t type, int) { destroyed.push_back({item, type}); }

TEST(Pod, CallbackTypesAndSoftDelete) {
  vorn_set_destroy_item_func(record_destroy);
  cpod* p = vorn_create_pod(0);
  int a, b;
  cpod_add_item(p, 150, &a);
  cpod_add_item(p, 50, &b);  // caller's data: nothing frees it
  void* block = vorn_malloc(8);
  int s = cpod_add_item(p, CPOD_MEMORY, block);
  // A soft delete drops the item without freeing it or calling the hook, so the block is still the
  // test's to free. Of the three adds, just the one of type 150 reaches the hook.
  cpod_delete_item_soft(p, s);
  EXPECT_EQ(p->count, 2);
  vorn_free(block);
  vorn_destroy_pod(p);
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0].first, &a);
  EXPECT_EQ(destroyed[0].second, 150u);
  vorn_set_destroy_item_func(nullptr);
}

TEST(Pod, BadAddsAreCarriedOut) {
  cpod* p = vorn_create_pod(0);
  // Neither add is rejected: a null item takes slot 0, and type 0, the value that marks a free
  // slot in types, takes slot 1.
  EXPECT_EQ(cpod_add_item(p, 20, nullptr), 0);
  int x;
  EXPECT_EQ(cpod_add_item(p, 0, &x), 1);
  vorn_destroy_pod(p);
}

// ---- pod files

struct bytes_writer {
  std::string s;
  void tag(const char* t) { s.append(t, 4); }
  void u32(uint32_t v) { s.append((const char*)&v, 4); }
  void u16(uint16_t v) { s.append((const char*)&v, 2); }
  void raw(const std::string& b) { s += b; }
  void zeros(int n) { s.append((size_t)n, '\0'); }
  // The header is 8 bytes of tag and length plus a body of 4 + 32 + 4 + 28 = 68, so items start at
  // offset 76. The second 1 is the item count, which does not limit loading: a test below puts
  // seven items behind it.
  void header(const char* name = "p") {
    tag("CPOD");
    u32(68);
    u32(1);
    char n[32] = {};
    snprintf(n, sizeof n, "%s", name);
    s.append(n, 32);
    u32(1);
    zeros(28);
  }
  void palette() {
    tag("CPAL");
    u32(768);
    // Byte i holds i * 3 modulo 256. A later test expects 3 in byte 1, which shows the palette was
    // read from the right offset.
    for (int i = 0; i < 768; i++) s += (char)(i * 3);
  }
};

vorn_file* file_item(const char* name, const std::string& data) {
  vorn_file* f = vorn_create_buffer((int)data.size());
  vorn_fwrite(data.data(), 1, (int)data.size(), f);
  snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

// Builds six items in slots 0 to 5. Other tests rely on that order: slot 0 must be the 16 x 16
// bitmap and slot 5 the nested pod. The caller owns the result.
cpod* sample_pod() {
  cpod* p = vorn_create_pod(0);
  snprintf(p->name, sizeof p->name, "sample");
  vorn_bitmap* b8 = vorn_create_bitmap(16, 16, 8);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) vorn_row8(b8, y)[x] = (uint8_t)(x * y + x);
  b8->attr = 0xA5A5;
  cpod_add_item(p, CPOD_BITMAP, b8);
  // The odd width and four different bytes per pixel would show up row padding or swapped bytes.
  // The largest factor is 21, giving 0x152A3F54, so nothing overflows.
  vorn_bitmap* b32 = vorn_create_bitmap(7, 3, 32);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 7; x++) vorn_row32(b32, y)[x] = 0x01020304u * (uint32_t)(x + 7 * y + 1);
  cpod_add_item(p, CPOD_BITMAP, b32);
  uint8_t* pal = vorn_create_palette();
  for (int i = 0; i < 768; i++) pal[i] = (uint8_t)(255 - i);
  cpod_add_item(p, CPOD_PALETTE, pal);
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i % 17) + "\n";
  cpod_add_item(p, CPOD_FILE, file_item("cart.vx", text));
  cpod_add_item(p, CPOD_FILE, file_item("empty.txt", ""));
  // a nested pod travels as a file
  cpod* inner = vorn_create_pod(0);
  cpod_add_item(inner, CPOD_PALETTE, vorn_create_palette());
  std::string inner_bytes = save_bytes(inner);
  vorn_destroy_pod(inner);
  cpod_add_item(p, CPOD_FILE, file_item("font.pod", inner_bytes));
  return p;
}

void expect_equal_pods(cpod* a, cpod* b) {
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_STREQ(a->name, b->name);
  ASSERT_EQ(a->count, b->count);
  // Walking slots 0 to count - 1 needs pods without deleted slots, as a gap would push live slots
  // past the count. A failed ASSERT ends this helper alone; the calling test goes on.
  for (int s = 0; s < a->count; s++) {
    ASSERT_EQ(a->types[s], b->types[s]) << "slot " << s;
    if (a->types[s] == CPOD_BITMAP) {
      auto *x = (vorn_bitmap*)a->items[s], *y = (vorn_bitmap*)b->items[s];
      EXPECT_EQ(x->width, y->width);
      EXPECT_EQ(x->height, y->height);
      EXPECT_EQ(x->depth, y->depth);
      EXPECT_EQ(x->attr, y->attr);
      EXPECT_EQ(memcmp(x->data, y->data, (size_t)x->width * x->height * x->depth / 8), 0);
    } else if (a->types[s] == CPOD_PALETTE) {
      EXPECT_EQ(memcmp(a->items[s], b->items[s], 768), 0);
    } else if (a->types[s] == CPOD_FILE) {
      auto *x = (vorn_file*)a->items[s], *y = (vorn_file*)b->items[s];
      EXPECT_STREQ(x->name, y->name);
      ASSERT_EQ(x->size, y->size);
      // The cursor is checked on the loaded side alone, because the file built by file_item keeps
      // whatever position writing left.
      EXPECT_EQ(y->pos, 0);
      EXPECT_EQ(memcmp(x->data, y->data, (size_t)x->size), 0);
    }
  }
}

TEST(PodFile, RoundTripPlainAndCompressed) {
  int live = vorn_items_created;
  for (int compression : {0, 1}) {
    cconfig.pod_compression = compression;
    cpod* p = sample_pod();
    std::string s = save_bytes(p);
    EXPECT_EQ(s.substr(0, 4), "CPOD");
    // The first item chunk follows the 76-byte header, with its length at offset 80. A lower-case
    // first letter marks the compressed form.
    EXPECT_EQ(s.substr(76, 4), compression ? "cBMP" : "CBMP");
    uint32_t length;
    memcpy(&length, s.data() + 80, 4);
    // 20 bytes of fields plus 16 x 16 pixels make 276.
    EXPECT_EQ(length, 276u) << "length keeps the raw size";
    // Even the file item without data has to take the compressed form, since one plain tag would
    // fail this search.
    EXPECT_EQ(s.find(compression ? "CFIL" : "cFIL"), std::string::npos);
    cpod* q = load_bytes(s);
    expect_equal_pods(p, q);
    // the nested pod reads back from its file item
    cpod* inner = vorn_load_pod_file("inner", (vorn_file*)q->items[5]);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->count, 1);
    vorn_destroy_pod(inner);
    vorn_destroy_pod(p);
    vorn_destroy_pod(q);
  }
  cconfig.pod_compression = 0;
  EXPECT_EQ(vorn_items_created, live);
}

TEST(PodFile, CompressedIsSmallerForRepetitiveData) {
  cpod* p = sample_pod();
  cconfig.pod_compression = 0;
  size_t plain = save_bytes(p).size();
  cconfig.pod_compression = 1;
  size_t packed = save_bytes(p).size();
  cconfig.pod_compression = 0;
  EXPECT_LT(packed, plain / 2);
  vorn_destroy_pod(p);
}

TEST(PodFile, DiskAndVirtualDisk) {
  std::string dir = make_temp_dir("vexa_pod_test");
  std::string path = dir + "/data.pod";
  cpod* p = sample_pod();
  EXPECT_EQ(vorn_save_pod(path.c_str(), p), 0);
  cpod* q = vorn_load_pod(path.c_str());
  expect_equal_pods(p, q);
  vorn_destroy_pod(q);
  EXPECT_EQ(vorn_save_pod("/nonexistent-dir/x.pod", p), 1) << "a file that cannot be created fails";
  // On Linux this device opens normally but its writes fail for lack of space, so the error has to
  // be noticed after opening.
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(vorn_save_pod("/dev/full", p), 1) << "a write that fails after the file opened";
  }
  EXPECT_EQ(vorn_load_pod((dir + "/missing.pod").c_str()), nullptr);

  std::string s = save_bytes(p);
  // The file is stored under a bare name and found through a path with a folder in front. Loading
  // it twice shows that the first load and destroy leave the mounted bytes intact.
  vorn_file* v = vorn_fopen_vdisk("mounted.pod", "w");
  vorn_fwrite(s.data(), 1, (int)s.size(), v);
  vorn_fclose(v);
  for (int i = 0; i < 2; i++) {
    q = vorn_load_pod("somewhere/mounted.pod");
    expect_equal_pods(p, q);
    vorn_destroy_pod(q);
  }
  vorn_destroy_pod(p);
}

TEST(PodFile, AbsentPodsAndSeveralPodsInOneFile) {
  cpod* a = vorn_create_pod(0);
  cpod_add_item(a, CPOD_PALETTE, vorn_create_palette());
  vorn_file* b = vorn_create_buffer(0);
  vorn_save_pod_file("x", nullptr, b);  // CNOP
  vorn_save_pod_file("x", a, b);
  int second = b->size;
  vorn_save_pod_file("x", a, b);
  EXPECT_EQ(memcmp(b->data, "CNOP\0\0\0\0", 8), 0);
  b->pos = 0;
  EXPECT_EQ(vorn_load_pod_file("x", b), nullptr);
  // Null means an absent pod and the end of the file alike. What sets them apart is the cursor,
  // which moves past the 8-byte record here.
  EXPECT_EQ(b->pos, 8);
  cpod* p1 = vorn_load_pod_file("x", b);
  ASSERT_TRUE(p1);
  EXPECT_EQ(b->pos, second) << "cursor left on the next CPOD";
  cpod* p2 = vorn_load_pod_file("x", b);
  ASSERT_TRUE(p2);
  EXPECT_EQ(vorn_load_pod_file("x", b), nullptr) << "end of file";
  vorn_destroy_pod(p1);
  vorn_destroy_pod(p2);
  vorn_destroy_buffer(b);

  cpod* empty = vorn_create_pod(0);
  std::string s = save_bytes(empty);
  EXPECT_EQ(s.size(), 76u);
  EXPECT_EQ(load_bytes(s), nullptr) << "a pod with only a header reads back absent";
  vorn_destroy_pod(empty);

  // items without a chunk are not written, the header keeps the full count
  cpod_add_item(a, CPOD_MEMORY, vorn_malloc(4));
  s = save_bytes(a);
  uint32_t count;
  // The count sits at offset 44, behind 8 bytes of tag and length, a 4-byte field and the 32-byte
  // name. It says 2 while one item chunk follows.
  memcpy(&count, s.data() + 8 + 4 + 32, 4);
  EXPECT_EQ(count, 2u);
  cpod* back = load_bytes(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count, 1);
  vorn_destroy_pod(back);
  vorn_destroy_pod(a);
}

TEST(PodFile, PodSets) {
  cpod* set[256];
  cpod_set_init(set);
  set[0] = vorn_create_pod(0);
  cpod_add_item(set[0], CPOD_PALETTE, vorn_create_palette());
  set[2] = vorn_create_pod(0);
  cpod_add_item(set[2], CPOD_FILE, file_item("a", "abc"));
  std::string dir = make_temp_dir("vexa_podset");
  std::string path = dir + "/set.pod";
  EXPECT_EQ(vorn_save_pod_set(path.c_str(), set), 0);
  // The array is passed uninitialised, so the load has to write each of the 256 entries, nulls
  // included.
  cpod* back[256];
  EXPECT_EQ(vorn_load_pod_set(path.c_str(), back), 0);
  EXPECT_TRUE(back[0]);
  EXPECT_FALSE(back[1]);
  ASSERT_TRUE(back[2]);
  EXPECT_EQ(back[2]->types[0], (uint32_t)CPOD_FILE);
  for (int i = 3; i < 256; i++) EXPECT_FALSE(back[i]);
  cpod_set_clear(back);

  // a list file names pod files by index; bad indexes are refused
  std::string list = dir + "/list.txt";
  FILE* f = fopen(list.c_str(), "w");
  fprintf(f, "// comment\n7 %s\n300 %s\n-1 %s\nab\n", path.c_str(), path.c_str(), path.c_str());
  fclose(f);
  // Bad lines do not fail the load: 300 and -1 lie outside 0 to 255 and the last line has no
  // index, yet the result is 0.
  EXPECT_EQ(vorn_load_pod_set_from_text_file(list.c_str(), back), 0);
  EXPECT_TRUE(back[7]);
  cpod_set_clear(back);
  EXPECT_EQ(vorn_load_pod_set_from_text_file((dir + "/none").c_str(), back), 1);

  vorn_file* m = vorn_create_buffer(0);
  // The null set[1] is saved too, and its absent-pod record keeps the third pod at index 2.
  for (int i = 0; i < 3; i++) vorn_save_pod_file("s", set[i], m);
  EXPECT_EQ(vorn_load_pod_set_from_memory(m->data, m->size, back), 0);
  EXPECT_TRUE(back[0]);
  EXPECT_FALSE(back[1]);
  EXPECT_TRUE(back[2]);
  cpod_set_clear(back);
  vorn_destroy_buffer(m);
  cpod_set_clear(set);
}

// Chunks of kinds the engine does not build are skipped; the items after them load.
TEST(PodFile, EveryObjectChunkLoadsAndUnknownChunksAreSkipped) {
  bytes_writer w;
  w.header();
  w.tag("CSND");  // 4 frames of 16 bits
  // Four 4-byte fields and 16 zero bytes make up the 32.
  w.u32(8 + 24);
  w.u32(4);
  w.u32(16);
  w.u32(22050);
  w.u32(0);
  w.zeros(8);
  w.zeros(8);
  w.tag("CMAT");
  w.u32(96);
  w.zeros(96);
  w.tag("CVMP");
  w.u32(2 * 2 * 2 + 20);
  w.u32(2), w.u32(2), w.u32(2), w.u32(0), w.u32(0);
  w.zeros(8);
  w.tag("CSYN");
  // The synth, model and animation chunks state a length of 0, yet what follows them loads, so
  // their readers must advance by the counts inside the body.
  w.u32(0);
  w.u32(100), w.u32(1), w.u32(1), w.u32(0), w.u32(2);
  for (int n = 0; n < 2; n++) {
    w.u32(1), w.u32(0), w.u32(0), w.u32(0), w.u32(3);
    w.raw("abc");
    w.u32(8);
    w.zeros(8 * 12);
  }
  w.tag("CMOD");
  w.u32(0);
  w.u32(3), w.u32(2), w.u32(1);  // 3 vertices, 2 polygons, 1 bone
  w.zeros(3 * 12);
  // A polygon gives its corner count first and then 12 bytes per corner: 24 bytes for this one, 36
  // for the next.
  w.u16(2), w.u16(0), w.u16(0);
  w.zeros(2 * 12);
  w.u16(3), w.u16(0), w.u16(0);
  w.zeros(3 * 12);
  w.zeros(3 * 8);  // bone records
  w.tag("CANI");
  w.u32(0);
  w.u32(1);  // one actor
  w.zeros(28);
  w.zeros(64 + 12);
  w.u32(0), w.u32(1);  // one bone channel
  w.u32(0);
  w.zeros(12);
  w.u32(1), w.zeros(12 + 8);  // key channel of 1 state
  w.u32(0), w.u32(0);
  w.u32(2), w.zeros(2 * (16 + 8));  // bone channel
  w.u32(0);                         // command channel
  w.tag("XYZW");
  // The skip depends on this length alone. 5 is no multiple of 4, so rounding it up would miss the
  // palette's tag.
  w.u32(5);
  w.zeros(5);
  w.palette();
  int live = vorn_items_created;
  cpod* p = load_bytes(w.s);
  ASSERT_TRUE(p);
  const uint32_t want[] = {CPOD_SOUND, CPOD_MATERIAL, CPOD_VOXMAP, CPOD_SYNTH,
                           CPOD_MODEL, CPOD_ANIM,     CPOD_PALETTE};
  // Eight chunks went in and seven items come out: the unknown one takes no slot, so the palette
  // lands in slot 6.
  ASSERT_EQ(p->count, 7);
  for (int s = 0; s < 7; s++) EXPECT_EQ(p->types[s], want[s]) << "slot " << s;
  EXPECT_EQ(((uint8_t*)p->items[6])[1], 3);
  vorn_destroy_pod(p);
  EXPECT_EQ(vorn_items_created, live);
}

int callback_calls = 0;
// Returns 1 to decline a chunk and 0 to report it handled. It adds nothing to the pod, so the
// palette remains the one item counted.
int take_custom(vorn_file* f, cpod* pod, uint32_t tag) {
  if (memcmp(&tag, "MINE", 4) != 0) return 1;
  callback_calls++;
  uint32_t n = vorn_fread_uint32(f);
  (void)n;
  return 0;
}

TEST(PodFile, LoadItemCallbackConsumesItsChunks) {
  bytes_writer w;
  w.header();
  w.tag("MINE");
  w.u32(4);
  w.u32(7);
  w.palette();
  vorn_set_load_item_func(take_custom);
  cpod* p = load_bytes(w.s);
  // Cleared ahead of the ASSERT, which on failure would leave the hook set for later tests.
  vorn_set_load_item_func(nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(callback_calls, 1);
  EXPECT_EQ(p->count, 1);
  vorn_destroy_pod(p);
}

TEST(PodFile, EveryTruncationIsSafe) {
  int live = vorn_items_created;
  for (int compression : {0, 1}) {
    cconfig.pod_compression = compression;
    cpod* p = sample_pod();
    std::string s = save_bytes(p);
    vorn_destroy_pod(p);
    std::vector<size_t> ends;  // chunk boundaries: truncation there just ends the pod
    // Below 200 each length is tried, from an empty file through the header into the first chunk;
    // after that the cuts are 97 bytes apart.
    for (size_t cut = 0; cut < s.size(); cut += (cut < 200 ? 1 : 97)) {
      std::string t = s.substr(0, cut);  // a copy of exactly cut bytes
      std::vector<char> exact(t.begin(), t.end());
      vorn_file* f = vorn_fopen_memory(exact.data(), (int)exact.size());
      cpod* q = vorn_load_pod_file("cut", f);
      vorn_fclose(f);
      // A cut loses at least the last byte, so the sixth item cannot be complete. A cut between
      // chunks may still give a shorter pod, hence null is not required.
      if (q) { EXPECT_LT(q->count, 6); }
      vorn_destroy_pod(q);
    }
  }
  cconfig.pod_compression = 0;
  EXPECT_EQ(vorn_items_created, live);
}

TEST(PodFile, HostileLengthsGiveAbsent) {
  int live = vorn_items_created;
  std::vector<std::string> files;
  auto add = [&](auto build) {
    bytes_writer w;
    w.header();
    build(w);
    // The valid palette behind the bad chunk must not rescue the pod. It also adds 776 bytes,
    // which count when a length is compared with what remains.
    w.palette();
    files.push_back(w.s);
  };
  add([](bytes_writer& w) {  // file item longer than the file
    // As a signed 32-bit value this length is -16, so a signed check for too large would let it
    // through.
    w.tag("CFIL"), w.u32(0), w.u32(0xFFFFFFF0u), w.zeros(64);
  });
  add([](bytes_writer& w) {  // file item slightly longer than what remains
    // 10 bytes here and 776 of the palette chunk make 786, which is 14 short.
    w.tag("CFIL"), w.u32(0), w.u32(800), w.zeros(64), w.zeros(10);
  });
  add([](bytes_writer& w) {  // huge bitmap
    // The size is 10,000,000,000 bytes, which wraps to 1,410,065,408 in 32 bits, so it needs wider
    // arithmetic or a limit on the sides.
    w.tag("CBMP"), w.u32(0), w.u32(100000), w.u32(100000), w.u32(8), w.u32(0), w.u32(0);
  });
  add([](bytes_writer& w) {  // zero-width bitmap
    w.tag("CBMP"), w.u32(20), w.u32(0), w.u32(5), w.u32(8), w.u32(0), w.u32(0);
  });
  add([](bytes_writer& w) {  // odd depth
    w.tag("CBMP"), w.u32(20), w.u32(2), w.u32(2), w.u32(24), w.u32(0), w.u32(0), w.zeros(12);
  });
  add([](bytes_writer& w) {  // compressed length beyond the file
    w.tag("cBMP"), w.u32(0), w.u32(4), w.u32(4), w.u32(8), w.u32(0), w.u32(0), w.u32(5000), w.zeros(3);
  });
  add([](bytes_writer& w) {  // a tiny block claiming to hold 64 MB
    // The block is valid LZ4: 0x10 announces one literal and no match, and 0x41 is that literal.
    // It yields 1 byte.
    w.tag("cFIL"), w.u32(0), w.u32(60000000), w.zeros(64), w.u32(2), w.raw("\x10\x41");
  });
  add([](bytes_writer& w) {  // LZ4 data that decompresses to fewer bytes than stated
    char src[64], dst[128];
    memset(src, 'a', sizeof src);
    // 32 of the 64 bytes are compressed, so decoding succeeds with 32. The loader has to compare
    // that with the stated 64 and not just look for a decoder error.
    int c = LZ4_compress_default(src, dst, 32, (int)sizeof dst);
    w.tag("cFIL"), w.u32(0), w.u32(64);
    w.zeros(64);
    w.u32((uint32_t)c);
    w.raw(std::string(dst, (size_t)c));
  });
  add([](bytes_writer& w) {  // garbage LZ4 data
    w.tag("cFIL"), w.u32(0), w.u32(64), w.zeros(64), w.u32(8), w.raw("\xff\xff\xff\xff\xff\xff\xff\xff");
  });
  add([](bytes_writer& w) {  // a model with a huge vertex count
    w.tag("CMOD"), w.u32(0), w.u32(0x7fffffff), w.u32(0), w.u32(0);
  });
  add([](bytes_writer& w) {  // a model with a huge polygon count
    w.tag("CMOD"), w.u32(0), w.u32(0), w.u32(0xffffffffu), w.u32(0);
  });
  add([](bytes_writer& w) {  // a negative corner count
    // 0x8000 is -32768 as a signed 16-bit value.
    w.tag("CMOD"), w.u32(0), w.u32(0), w.u32(1), w.u32(0), w.u16(0x8000), w.u16(0), w.u16(0);
  });
  add([](bytes_writer& w) {  // an animation with a huge actor count
    w.tag("CANI"), w.u32(0), w.u32(0xffffffffu), w.zeros(28);
  });
  add([](bytes_writer& w) {  // a synth with too many nodes
    w.tag("CSYN"), w.u32(0), w.u32(1), w.u32(1), w.u32(1), w.u32(0), w.u32(1000);
  });
  add([](bytes_writer& w) {  // a synth node with too much data
    w.tag("CSYN"), w.u32(0), w.u32(1), w.u32(1), w.u32(1), w.u32(0), w.u32(1);
    w.u32(1), w.u32(0), w.u32(0), w.u32(0), w.u32(65), w.zeros(65);
  });
  add([](bytes_writer& w) {  // a sound whose length runs past the end
    w.tag("CSND"), w.u32(0xfffffff0u), w.u32(4), w.u32(8);
  });
  add([](bytes_writer& w) {  // unknown chunk longer than the file
    // The chunk body starts at offset 84, and adding this length passes the largest signed 32-bit
    // value, so a check that adds before comparing would overflow.
    w.tag("ZZZZ"), w.u32(0x7ffffff0u);
  });
  add([](bytes_writer& w) {  // a palette cut short
    // With the next chunk behind them, 786 bytes are available. Taking 768 leaves 18 bytes of
    // palette values where a chunk header is due.
    w.tag("CPAL"), w.u32(768), w.zeros(10);
  });
  for (size_t i = 0; i < files.size(); i++) {
    // exact-size copies so that any read beyond the data is caught by tools
    std::vector<char> exact(files[i].begin(), files[i].end());
    vorn_file* f = vorn_fopen_memory(exact.data(), (int)exact.size());
    EXPECT_EQ(vorn_load_pod_file("hostile", f), nullptr) << "case " << i;
    vorn_fclose(f);
  }
  EXPECT_EQ(vorn_items_created, live);
}

TEST(PodFile, NameWithoutTerminatorIsCut) {
  bytes_writer w;
  // Both names fill their fields with no zero byte, so the last character gives way to the
  // terminator: 32 becomes 31 and 64 becomes 63.
  w.tag("CPOD"), w.u32(68), w.u32(1), w.raw(std::string(32, 'N')), w.u32(1), w.zeros(28);
  w.tag("CFIL"), w.u32(0), w.u32(2), w.raw(std::string(64, 'F')), w.raw("hi");
  cpod* p = load_bytes(w.s);
  ASSERT_TRUE(p);
  EXPECT_EQ(strlen(p->name), 31u);
  EXPECT_EQ(strlen(((vorn_file*)p->items[0])->name), 63u);
  vorn_destroy_pod(p);
}

TEST(PodFile, RandomCorruptionNeverCrashes) {
  int live = vorn_items_created;
  cconfig.pod_compression = 1;
  cpod* p = sample_pod();
  std::string s = save_bytes(p);
  vorn_destroy_pod(p);
  cconfig.pod_compression = 0;
  uint32_t seed = 12345;
  // The fixed seed makes a failing round repeatable. The low 8 bits are dropped because in this
  // kind of generator they repeat after short periods, and the remainders below use the lowest
  // bits.
  auto rnd = [&]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int round = 0; round < 300; round++) {
    std::vector<char> t(s.begin(), s.end());
    int flips = 1 + (int)(rnd() % 4);
    for (int k = 0; k < flips; k++) t[rnd() % t.size()] = (char)rnd();
    vorn_file* f = vorn_fopen_memory(t.data(), (int)t.size());
    // Null and a loaded pod are both fine here; what counts is surviving the load and ending with
    // the same number of live items.
    vorn_destroy_pod(vorn_load_pod_file("flip", f));
    vorn_fclose(f);
  }
  EXPECT_EQ(vorn_items_created, live);
}

TEST(PodFile, Lz4Helpers) {
  std::string data(5000, 'x');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = (char)i;
  vorn_file* b = vorn_create_buffer(0);
  int c = vorn_fwrite_lz4(data.data(), (int)data.size(), b);
  EXPECT_GT(c, 0);
  // The returned length leaves out the 4 bytes stored in front of the block.
  EXPECT_EQ(b->size, c + 4);
  b->pos = 0;
  std::string back(data.size(), '\0');
  EXPECT_EQ(vorn_fread_lz4(back.data(), (int)back.size(), b), 0);
  EXPECT_EQ(back, data);
  b->pos = 0;
  std::string small(100, '\0');
  // The caller supplies the raw size, so a block of 5000 bytes must be refused without writing
  // past these 100.
  EXPECT_NE(vorn_fread_lz4(small.data(), (int)small.size(), b), 0) << "wrong raw size is refused";
  vorn_destroy_buffer(b);
}

}  // namespace
