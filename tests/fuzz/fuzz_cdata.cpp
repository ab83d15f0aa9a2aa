// libFuzzer: a cart data file ("cdata/<id>.vxd.txt") read by cartdata(), written back by
// the save and read again: the values must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/cdata.h"
#include "console/vexa.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 14) return 0;
  fuzz_write_input("fuzz.vxd.txt", data, size);
  pstate.console_mode = VEXA_MODE_RUNNING;
  pstate.running_cart = 1;
  snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", fuzz_private_folder().c_str());
  clear_cdata_id();
  if (load_cdata("fuzz") != 0) __builtin_trap();
  int32_t read[64];
  memcpy(read, pstate.cdata_values, sizeof read);
  if (save_cdata() != 0) __builtin_trap();
  clear_cdata_id();
  if (load_cdata("fuzz") != 0 || memcmp(read, pstate.cdata_values, sizeof read) != 0) __builtin_trap();
  clear_cdata_id();
  pstate.running_cart = 0;
  return 0;
}
