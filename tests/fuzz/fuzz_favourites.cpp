// libFuzzer: "favourites.txt" read into the favourites list, written back and read again;
// the second read must give the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/browse.h"
#include "engine/config.h"
#include "fuzz_file.h"

namespace {

void setup() {
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", fuzz_private_folder().c_str());
  browse_init();
}

}  // namespace

// Each input is read into LIST_FAV, saved, then read into list 2 for comparison. The lists outlive
// a call because setup runs once per process, so both are cleared before reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) setup(), ready = true;
  if (size > 1 << 16) return 0;
  std::string file = fuzz_write_input("favourites.txt", data, size);
  const char *path = file.c_str();
  clear_browse_list(LIST_FAV);
  clear_browse_list(2);
  populate_browse_list_from_text_file(LIST_FAV, path);
  // Saving overwrites the input file itself, so the second read sees the writer's output and not
  // the fuzzer's bytes.
  if (save_browse_list_to_file(LIST_FAV, path) != 0) abort();
  populate_browse_list_from_text_file(2, path);
  if (browse_list[2].count != browse_list[LIST_FAV].count) __builtin_trap();
  for (int i = 0; i < browse_list[2].count; i++) {
    const browse_item &a = browse_list[LIST_FAV].item[i], &b = browse_list[2].item[i];
    // Entries are matched by index, so order must survive the save as well as these three strings.
    if (strcmp(a.lid, b.lid) || strcmp(a.filename, b.filename) || strcmp(a.title, b.title)) __builtin_trap();
  }
  return 0;
}
