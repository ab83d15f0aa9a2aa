// Engine allocator: header, counters, resizing, the free fill and the bad-free abort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/mem.h"
#include "engine/vorn.h"

namespace {

// Checks the engine allocator through the header stored directly before each block and through its
// global counters. The counters carry over from test to test, so the checks compare them with
// values read beforehand. The last header checks free damaged blocks in child processes, because
// such a free aborts.
vorn_alloc_header* header(void* p) { return static_cast<vorn_alloc_header*>(p) - 1; }

TEST(EngineMem, MallocWritesHeaderAndCounts) {
  uint32_t mallocs = vorn_total_mallocs, live = vorn_total_malloced, frees = vorn_total_deallocs;
  void* p = vorn_malloc(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(header(p)->magic, VORN_ALLOC_MAGIC);
  EXPECT_EQ(header(p)->size, 10u);
  EXPECT_EQ(vorn_total_mallocs, mallocs + 1);
  // Live bytes grow by the requested 10 only; the header is not counted.
  EXPECT_EQ(vorn_total_malloced, live + 10);
  vorn_free(p);
  EXPECT_EQ(vorn_total_malloced, live);
  EXPECT_EQ(vorn_total_deallocs, frees + 1);
}

TEST(EngineMem, ZeroAndNegativeSizesGiveNothingButCount) {
  for (int32_t size : {0, -1, -100000}) {
    uint32_t mallocs = vorn_total_mallocs, live = vorn_total_malloced;
    EXPECT_EQ(vorn_malloc(size), nullptr) << size;
    // The call is counted even though it returns null.
    EXPECT_EQ(vorn_total_mallocs, mallocs + 1);
    EXPECT_EQ(vorn_total_malloced, live);
  }
  uint32_t mallocs = vorn_total_mallocs;
  // Resizing null behaves like a new allocation, so it counts as one and gives null for size zero.
  EXPECT_EQ(vorn_realloc(nullptr, 0), nullptr);
  EXPECT_EQ(vorn_total_mallocs, mallocs + 1);
}

TEST(EngineMem, FreeOfNullChangesNothing) {
  uint32_t frees = vorn_total_deallocs, live = vorn_total_malloced;
  vorn_free(nullptr);
  EXPECT_EQ(vorn_total_deallocs, frees);
  EXPECT_EQ(vorn_total_malloced, live);
}

TEST(EngineMem, ReallocShrinksKeepsBytesAndAdjustsLiveBytes) {
  auto* p = static_cast<uint8_t*>(vorn_malloc(100));
  for (int i = 0; i < 100; i++) p[i] = uint8_t(i);
  // Read while the block holds 100 bytes: shrinking to 40 takes off 60, growing to 5000 adds 4960,
  // and the final free ends 100 below this value.
  uint32_t mallocs = vorn_total_mallocs, live = vorn_total_malloced;
  p = static_cast<uint8_t*>(vorn_realloc(p, 40));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vorn_total_malloced, live - 60);
  // Resizing an existing block does not count as a new allocation.
  EXPECT_EQ(vorn_total_mallocs, mallocs);
  EXPECT_EQ(header(p)->size, 40u);
  for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], i);
  p = static_cast<uint8_t*>(vorn_realloc(p, 5000));
  EXPECT_EQ(vorn_total_malloced, live - 60 + 4960);
  for (int i = 0; i < 40; i++) EXPECT_EQ(p[i], i);
  vorn_free(p);
  EXPECT_EQ(vorn_total_malloced, live - 100);
}

TEST(EngineMem, ReallocToZeroKeepsALiveBlock) {
  uint32_t live = vorn_total_malloced;
  void* p = vorn_malloc(16);
  p = vorn_realloc(p, 0);
  // Unlike vorn_malloc(0), this leaves a block with a valid header, which still has to be freed.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(header(p)->size, 0u);
  EXPECT_EQ(header(p)->magic, VORN_ALLOC_MAGIC);
  EXPECT_EQ(vorn_total_malloced, live);
  vorn_free(p);
  EXPECT_EQ(vorn_total_malloced, live);
}

TEST(EngineMemDeathTest, FreeOfOverwrittenHeaderAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // the message goes to standard output; the death test reads standard error
  auto bad = [] {
    dup2(2, 1);
    void* p = vorn_malloc(24);
    // The abort message prints the magic and then the size in hex, so 24 appears as 18.
    header(p)->magic = 0x12345678;
    vorn_free(p);
  };
  EXPECT_EXIT(bad(), testing::KilledBySignal(SIGABRT), "vorn_free fail 12345678 18");
  auto twice = [] {
    dup2(2, 1);
    // a block carved out of a larger engine block, its "header" holds the fill
    auto* outer = static_cast<uint32_t*>(vorn_malloc(64));
    for (int i = 0; i < 16; i++) outer[i] = 0xDEADBEEF;
    // The pointer is 16 bytes into the filled block, so both header fields read in front of it are
    // fill.
    vorn_free(outer + 4);
  };
  EXPECT_EXIT(twice(), testing::KilledBySignal(SIGABRT), "vorn_free fail deadbeef deadbeef");
}

TEST(EngineMem, CountersAreAtomicAcrossThreads) {
  uint32_t mallocs = vorn_total_mallocs, frees = vorn_total_deallocs, live = vorn_total_malloced;
  int32_t items = vorn_items_created;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    // Each thread makes and frees 5000 blocks of 1 to 64 bytes. Eight threads make 40000 of each
    // count, and a lost update would leave live bytes or items off their starting values.
    threads.emplace_back([] {
      for (int i = 0; i < 5000; i++) {
        void* p = vorn_malloc(1 + i % 64);
        vorn_item_created();
        vorn_free(p);
        vorn_item_destroyed();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(vorn_total_mallocs, mallocs + 40000);
  EXPECT_EQ(vorn_total_deallocs, frees + 40000);
  EXPECT_EQ(vorn_total_malloced, live);
  EXPECT_EQ(vorn_items_created, items);
}

TEST(EngineMem, MemsetFillsLowByte) {
  uint8_t buf[8] = {};
  vorn_memset(buf, 0x1ab, 6);
  for (int i = 0; i < 6; i++) EXPECT_EQ(buf[i], 0xab);
  // The byte after the six must stay untouched.
  EXPECT_EQ(buf[6], 0);
}

}  // namespace
