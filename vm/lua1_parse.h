// Compiler entry point: text chunk -> main closure.
#pragma once
#include <cstdint>

#include "vm/lua1_object.h"

struct Zio;

// One entry of the parser's label and pending-goto lists.
struct Labeldesc {
  TString *name;
  int pc;
  int line;
  uint8_t nactvar;
};

struct Labellist {
  Labeldesc *arr;
  int n;
  int size;
};

// Dynamic lists shared by every function of one compilation.
struct Dyndata {
  struct {
    int16_t *arr;
    int n;
    int size;
  } actvar;
  Labellist gt;
  Labellist label;
};

// Compiles one text chunk; leaves the main closure on the stack and returns it.
// Errors unwind with status 3 (syntax) through luaD_throw.
LClosure *luaY_parser(lua_State *L, Zio *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar);

// Line of the last statement begun by the parser; -1 before the first compilation.
extern int32_t vexa_last_line_number;

// Line mapping of compiled-text lines to (line within code tab, tab index).
// The console installs its own; the stand-in maps every line to itself in tab 0.
typedef int (*vexa_tab_line_fn)(int line, int *tab_out);
void vexa_set_tab_line_mapping(vexa_tab_line_fn fn);  // null restores the stand-in
int vexa_map_tab_line(int line, int *tab_out);
