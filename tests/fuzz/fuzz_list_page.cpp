// libFuzzer: an online list page (".pip.png") read into a list, as a first page and as a
// further page.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "browser/browse.h"
#include "engine/config.h"
#include "engine/gfx.h"

namespace {

char folder[512];
char path[600];

void setup() {
  const char *tmp = getenv("TMPDIR");
  snprintf(folder, sizeof folder, "%s/vexa_fuzz_page_XXXXXX", tmp && tmp[0] ? tmp : "/tmp");
  if (!mkdtemp(folder)) abort();
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", folder);
  snprintf(path, sizeof path, "%s/page.pip.png", folder);
  if (!vorn_palette) vorn_palette = vorn_create_palette();
  browse_init();
  atexit([] {
    unlink(path);
    rmdir(folder);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!folder[0]) setup();
  if (size > 1 << 20) return 0;
  FILE *f = fopen(path, "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  for (int list : {2, (int)LIST_FAV, (int)LIST_SEARCH}) {
    clear_browse_list(list);
    populate_browse_list_from_png_file(list, path, 0);
    populate_browse_list_from_png_file(list, path, 1);
  }
  return 0;
}
