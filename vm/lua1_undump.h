#pragma once
// Precompiled chunks: reading and writing compiled function trees.
#include "vm/lua1_zio.h"

#define LUAC_HEADERSIZE 18

// Reads a chunk whose first byte (the escape of the signature) has already been taken from z;
// pushes the closure of its main function and returns it. Errors are raised with status 3.
LClosure *luaU_undump(lua_State *L, ZIO *z, Mbuffer *buff, const char *name);

// Writes the 18 header bytes.
void luaU_header(lu_byte *h);

// Writes the header and the function tree through w; a writer result other than 0 stops the writing
// and is returned. strip leaves out debug information.
int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip);
