// Allocation wrappers: every block of a script state goes through the state's allocator.
#include "vm/lua1_object.h"

#define MINSIZEARRAY 4

void *luaM_growaux_(lua_State *L, void *block, int *size, size_t size_elems, int limit, const char *what) {
  int newsize;
  // Comparing with half the limit first keeps the doubling from overflowing. An empty array grows
  // 0, 4, 8 and so on, and the last step lands exactly on limit.
  if (*size >= limit / 2) {
    if (*size >= limit) luaG_runerror(L, "too many %s (limit is %s)", what, luaO_decimal(limit).text);
    newsize = limit;
  } else {
    newsize = (*size) * 2;
    if (newsize < MINSIZEARRAY) newsize = MINSIZEARRAY;
  }
  // This may raise, so *size changes only afterwards and still matches the old block on an error.
  void *newblock = luaM_reallocv(L, block, *size, newsize, size_elems);
  *size = newsize;
  return newblock;
}

void luaM_toobig(lua_State *L) { luaG_runerror(L, "memory allocation error: block too big"); }

void *luaM_realloc_(lua_State *L, void *block, size_t osize, size_t nsize) {
  global_State *g = G(L);
  // For a new object osize carries a type tag instead of a size (luaM_newobject), so it must not
  // enter the debt.
  size_t realosize = block ? osize : 0;
  void *newblock = g->frealloc(g->ud, block, osize, nsize);
  if (newblock == nullptr && nsize > 0) {
    if (g->gcrunning) {
      luaC_fullgc(L, 1);  // emergency collection, then one retry
      newblock = g->frealloc(g->ud, block, osize, nsize);
    }
    // Raised before GCdebt changes.
    if (newblock == nullptr) luaD_throw(L, LUA_ERRMEM);
  }
  g->GCdebt += (l_mem)nsize - (l_mem)realosize;
  return newblock;
}

char *luaZ_openspace(lua_State *L, Mbuffer *buff, size_t n) {
  if (n > buff->buffsize) {
    if (n < LUA_MINBUFFER) n = LUA_MINBUFFER;
    luaZ_resizebuffer(L, buff, n);
  }
  return buff->buffer;
}
