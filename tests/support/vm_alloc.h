// A plain heap allocator for lua_newstate in tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdlib>

inline void *plain_alloc(void *, void *p, size_t, size_t n) {
  if (n == 0) {
    free(p);
    return nullptr;
  }
  return realloc(p, n);
}
