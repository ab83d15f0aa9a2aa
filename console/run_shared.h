// Program runner internals shared by console/run*.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/lua1.h"

// A second thread of L0 for the console's own calls (collections, tracebacks).
extern lua_State* host;
// The cart's own program is being resumed; other script code is a finaliser.
extern bool cart_resuming;
extern bool finaliser_overrun;
extern int32_t finaliser_cycles;

void copy_cut(char* dst, const char* src, size_t cap);
void headless_fail();

// lua_gc(what) and a full collection, both on the host thread.
int host_gc(int what);
void host_emergency_gc();

// The running program as compiled, and its tab lines.
extern char* running_text;
extern int running_lines;
void keep_running_program(const char* text);
int running_tab_line(int line, int* tab_out);

void report_syntax_error(const char* text, int command);
void report_runtime_error();
