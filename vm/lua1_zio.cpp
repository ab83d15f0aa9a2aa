// Buffered input stream over a reader function.
#include "vm/lua1_zio.h"

#include <string.h>

void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data) {
  z->L = L;
  z->reader = reader;
  z->data = data;
  z->n = 0;
  z->p = NULL;
}

int luaZ_fill(ZIO *z) {
  size_t size = 0;
  const char *buff = z->reader(z->L, z->data, &size);
  if (buff == NULL || size == 0) {
    z->n = 0;
    return EOZ;
  }
  z->n = size - 1;
  z->p = buff;
  return cast_uchar(*(z->p++));
}

size_t luaZ_read(ZIO *z, void *b, size_t n) {
  char *out = (char *)b;
  while (n) {
    if (z->n == 0) {
      if (luaZ_fill(z) == EOZ) return n;
      z->n++;  // luaZ_fill consumed the first byte: put it back
      z->p--;
    }
    size_t m = (n <= z->n) ? n : z->n;
    memcpy(out, z->p, m);
    z->n -= m;
    z->p += m;
    out += m;
    n -= m;
  }
  return 0;
}
