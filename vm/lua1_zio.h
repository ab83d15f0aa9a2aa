#pragma once
// Buffered input stream through which the compiler and the chunk reader pull bytes.
#include "vm/lua1_object.h"

#define EOZ (-1)  // end of stream

struct Zio {
  size_t n;       // bytes left in the current piece
  const char *p;  // next byte
  lua_Reader reader;
  void *data;  // the reader's data
  lua_State *L;
};
typedef struct Zio ZIO;

#define zgetc(z) (((z)->n--) > 0 ? cast_uchar(*(z)->p++) : luaZ_fill(z))

void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data);
// Reads the next piece; returns its first byte (consumed) or EOZ.
int luaZ_fill(ZIO *z);
// Copies n bytes into b across pieces; returns how many were missing (0 when all were read).
size_t luaZ_read(ZIO *z, void *b, size_t n);
