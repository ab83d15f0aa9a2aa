// Engine allocator: every block carries an 8-byte header (magic, size) and counts in the totals.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t VORN_ALLOC_MAGIC = 0xA11CB10Cu;
constexpr uint32_t VORN_FREED_MAGIC = 0x00ABBA00u;
constexpr uint32_t VORN_FREED_SIZE = 0x00CDDC00u;

struct vorn_alloc_header {
  uint32_t magic;
  uint32_t size;
};
static_assert(sizeof(vorn_alloc_header) == 8);

extern std::atomic<uint32_t> vorn_total_mallocs;
extern std::atomic<uint32_t> vorn_total_deallocs;
extern std::atomic<uint32_t> vorn_total_malloced;  // live bytes

void* vorn_malloc(int32_t size);  // null for size 0 (or below)
void* vorn_realloc(void* block, int32_t size);
void vorn_free(void* block);  // aborts on a block without the magic
void vorn_memset(void* dst, int value, int32_t count);

// live-object count helpers (vorn_items_created is declared in engine/vorn.h)
void vorn_item_created();
void vorn_item_destroyed();
