// Bounds for the script VM's fuzzers: a script state whose allocator refuses to grow past a cap,
// and a count hook that ends a run after a number of instructions, so that any input ends soon
// and in little memory.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"

namespace vm_bounds {

struct budget {
  size_t used;
  size_t cap;
};

inline void *capped_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  budget *b = static_cast<budget *>(ud);
  if (ptr == nullptr) osize = 0;
  if (nsize == 0) {
    b->used -= osize;
    free(ptr);
    return nullptr;
  }
  if (nsize > osize && b->used + (nsize - osize) > b->cap) return nullptr;
  void *p = realloc(ptr, nsize);
  if (p) b->used = b->used - osize + nsize;
  return p;
}

// A fresh state allocating through b (reset to nothing used) with at most cap bytes.
inline lua_State *new_state(budget &b, size_t cap) {
  b.used = 0;
  b.cap = cap;
  return lua_newstate(capped_alloc, &b);
}

inline int hooks = 0;

// Count hook that raises an error once it has run 200 times since hooks was reset.
inline void limit_hook(lua_State *L, lua_Debug *) {
  if (++hooks > 200) luaL_error(L, "instruction limit");
}

// Count hook that yields the running coroutine, as the console's does.
inline void yield_hook(lua_State *L, lua_Debug *) { lua_yield(L, 0); }

}  // namespace vm_bounds
