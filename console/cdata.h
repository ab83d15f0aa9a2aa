// Persistent cart data: 64 raw 16.16 numbers per cart id, kept in "<id>.vxd.txt" in the
// cart-data folder; and the inert export/import entry points.
#pragma once

#include <cstdint>

constexpr int VEXA_CDATA_ID_MAX = 64;
constexpr int VEXA_CDATA_VALUES = 64;

// 0 loaded, 1 not loaded (no cart running, or no file yet), 2 refused (runtime error
// raised), 3 no id given.
int load_cdata(const char* id);
// 0 written or nothing to do, 1 the file could not be written.
int save_cdata();
void clear_cdata_id();  // reboot and every new run
int is_legal_cart_label_char(int c);

void do_export(const char* name);
void do_import(const char* name);
