// Script API: the registration table and the argument conventions every API function
// follows. Helpers for other topics live in console/api_<topic>.cpp and are listed in
// the table in api.cpp by name.
#pragma once

#include <cstdint>

#include "console/token.h"
#include "vm/lua1.h"

struct vexa_api_entry {
  const char* name;
  lua_CFunction fn;
  int recorded;  // also added to api_function_name (the tokenizer's list)
};

// The registration table, in registration order, terminated by a null name.
extern const vexa_api_entry vexa_api_table[];

// api_function_name, init_api_function_names and add_api_function_name are declared in
// console/token.h and defined in token.cpp (the tokenizer reads them).

// Registers every API function as a global of L.
void add_c_functions(lua_State* L);

// Argument conventions: integer = number >> 16 (0 for nil, missing, non-number).
int32_t vx_int_arg(lua_State* L, int i);
int32_t vx_raw_arg(lua_State* L, int i);    // the raw 16.16 number
int vx_bool_arg(lua_State* L, int i);       // false only for nil and false
void vx_push_int(lua_State* L, int32_t v);  // pushes v << 16
void vx_push_raw(lua_State* L, int32_t v);

// Sound (console/api_sound.cpp): sfx(), music() and stat(16..26).
int vx_sfx(lua_State* L);
int vx_music(lua_State* L);
int32_t vexa_stat_sound(int n);

// Pause-menu item helpers and the empty help tip.
void draw_help_tip();
