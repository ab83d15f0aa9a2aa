// libFuzzer: the configuration file ("config.txt": engine keys, then the console's
// settings through the load hook) read from a private folder, then written back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  fuzz_write_input("config.txt", data, size);
  vorn_config_default();
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", fuzz_private_folder().c_str());
  set_console_defaults();
  vorn_set_load_config_func(vexa_load_config);
  vorn_set_save_config_func(vexa_save_config);
  vorn_config_load();
  if (!cconfig.file_read) __builtin_trap();
  vorn_config_save();
  // what was written reads back
  vorn_config_load();
  return 0;
}
