// Program runner internals shared by console/run*.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/lua1.h"

void copy_cut(char* dst, const char* src, size_t cap);
void headless_fail();

// lua_gc(what) and a full collection, both on the host thread.
int host_gc(int what);
void host_emergency_gc();

// The running program as compiled (vexa_runner.running_text), and its tab lines.
void keep_running_program(const char* text);
int running_tab_line(int line, int* tab_out);

void report_syntax_error(const char* text, int command);
void report_runtime_error();
