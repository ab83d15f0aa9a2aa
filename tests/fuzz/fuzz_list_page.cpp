// libFuzzer: an online list page (".pip.png") read into a list, as a first page and as a
// further page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "browser/browse.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "fuzz_file.h"

namespace {

void setup() {
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", fuzz_private_folder().c_str());
  if (!vorn_palette) vorn_palette = vorn_create_palette();
  browse_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) setup(), ready = true;
  if (size > 1 << 20) return 0;
  std::string file = fuzz_write_input("page.pip.png", data, size);
  const char *path = file.c_str();
  for (int list : {2, (int)LIST_FAV, (int)LIST_SEARCH}) {
    clear_browse_list(list);
    populate_browse_list_from_png_file(list, path, 0);
    populate_browse_list_from_png_file(list, path, 1);
  }
  return 0;
}
