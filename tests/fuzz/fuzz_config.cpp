// libFuzzer: the configuration file ("config.txt": engine keys, then the console's
// settings through the load hook) read from a private folder, then written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk.h"

namespace {

char folder[512];
char path[600];

void setup() {
  const char *tmp = getenv("TMPDIR");
  snprintf(folder, sizeof folder, "%s/vexa_fuzz_config_XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
  if (!mkdtemp(folder)) abort();
  snprintf(path, sizeof path, "%s/config.txt", folder);
  atexit([] {
    unlink(path);
    rmdir(folder);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!folder[0]) setup();
  if (size > 1 << 16) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  vorn_config_default();
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", folder);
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
