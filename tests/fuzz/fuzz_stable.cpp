// libFuzzer: string tables read from a file, as an information file (".nfo": key: value,
// key:: words) and in the block syntax; every stored string is looked up again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/stable.h"
#include "fuzz_file.h"

namespace {

void check(vorn_stable *t) {
  if (!t) __builtin_trap();  // the file is there, so a table comes back
  for (int k = 0; k < t->key_count; k++) {
    int n = cdict_entries(t, t->keys[k]);
    for (int i = 0; i <= n; i++)
      if (!vorn_sts(t, t->keys[k], i)) __builtin_trap();
  }
  if (strcmp(vorn_sts(t, "title", 1000), " ") != 0 && cdict_entries(t, "title") <= 1000) __builtin_trap();
  vorn_destroy_stable(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string path = fuzz_write_input("info.nfo", data, size);
  check(vorn_load_stable_config(path.c_str()));
  check(vorn_load_stable(path.c_str()));
  return 0;
}
