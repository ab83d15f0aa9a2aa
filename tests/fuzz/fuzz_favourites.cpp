// libFuzzer: "favourites.txt" read into the favourites list, written back and read again;
// the second read must give the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser/browse.h"
#include "engine/config.h"

namespace {

char folder[512];
char path[600];

void setup() {
  const char *tmp = getenv("TMPDIR");
  snprintf(folder, sizeof folder, "%s/vexa_fuzz_fav_XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
  if (!mkdtemp(folder)) abort();
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", folder);
  snprintf(path, sizeof path, "%s/favourites.txt", folder);
  browse_init();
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
  clear_browse_list(LIST_FAV);
  clear_browse_list(2);
  populate_browse_list_from_text_file(LIST_FAV, path);
  if (save_browse_list_to_file(LIST_FAV, path) != 0) abort();
  populate_browse_list_from_text_file(2, path);
  if (browse_list[2].count != browse_list[LIST_FAV].count) __builtin_trap();
  for (int i = 0; i < browse_list[2].count; i++) {
    const browse_item &a = browse_list[LIST_FAV].item[i], &b = browse_list[2].item[i];
    if (strcmp(a.lid, b.lid) || strcmp(a.filename, b.filename) || strcmp(a.title, b.title)) __builtin_trap();
  }
  return 0;
}
