// Engine allocator: an 8-byte header in front of every block, atomic totals.
#include "engine/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/vorn.h"

std::atomic<uint32_t> vorn_total_mallocs{0};
std::atomic<uint32_t> vorn_total_deallocs{0};
std::atomic<uint32_t> vorn_total_malloced{0};

static vorn_alloc_header* header_of(void* block) {
  return reinterpret_cast<vorn_alloc_header*>(static_cast<uint8_t*>(block) - sizeof(vorn_alloc_header));
}

void* vorn_malloc(int32_t size) {
  vorn_total_mallocs++;
  if (size <= 0) return nullptr;  // nothing for 0, a negative size is refused
  auto* h = static_cast<vorn_alloc_header*>(malloc(size_t(size) + sizeof(vorn_alloc_header)));
  if (!h) vorn_fatal_error("out of memory");
  h->magic = VORN_ALLOC_MAGIC;
  h->size = uint32_t(size);
  vorn_total_malloced += uint32_t(size);
  return h + 1;
}

void* vorn_realloc(void* block, int32_t size) {
  if (!block) return vorn_malloc(size);
  if (size < 0) return nullptr;  // refused; the block stays as it was
  vorn_alloc_header* old = header_of(block);
  uint32_t old_size = old->size;
  auto* h = static_cast<vorn_alloc_header*>(realloc(old, size_t(size) + sizeof(vorn_alloc_header)));
  if (!h) vorn_fatal_error("out of memory");
  h->size = uint32_t(size);
  vorn_total_malloced += uint32_t(size) - old_size;  // wraps to a subtraction when smaller
  return h + 1;
}

void vorn_free(void* block) {
  if (!block) return;
  vorn_total_deallocs++;
  vorn_alloc_header* h = header_of(block);
  if (h->magic != VORN_ALLOC_MAGIC) {
    printf("vorn_free fail %x %x\n", h->magic, h->size);
    fflush(stdout);
    abort();
  }
  uint32_t size = h->size;
  volatile uint32_t* words = static_cast<uint32_t*>(block);  // the fill must not be optimised away
  for (uint32_t i = 0; i < size / 4; i++) words[i] = 0xDEADBEEFu;
  vorn_total_malloced -= size;
  h->magic = VORN_FREED_MAGIC;
  h->size = VORN_FREED_SIZE;
  free(h);
}

void vorn_memset(void* dst, int value, int32_t count) {
  if (dst && count > 0) memset(dst, value & 0xff, size_t(count));
}

void vorn_item_created() { vorn_items_created++; }
void vorn_item_destroyed() { vorn_items_created--; }
