// Every kept fuzz input of the browser's loaders (favourites.txt and online list pages)
// through the fuzzers' own entry points, so the normal build checks them too.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "browser/browse.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "../fuzz/fixtures.h"
#include "../fuzz/fuzz_file.h"

#define LLVMFuzzerTestOneInput fuzz_favourites_one
namespace fx_favourites {
#include "../fuzz/fuzz_favourites.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_list_page_one
namespace fx_list_page {
#include "../fuzz/fuzz_list_page.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(BrowseFuzzFixtures, KeptInputsLoadOrFailCleanly) {
  const struct {
    const char *name;
    fuzz_entry entry;
  } fuzzers[] = {
      {"fuzz_favourites", fx_favourites::fuzz_favourites_one},
      {"fuzz_list_page", fx_list_page::fuzz_list_page_one},
  };
  for (const auto &f : fuzzers) {
    SCOPED_TRACE(f.name);
    EXPECT_GT(run_fuzz_fixtures(f.name, f.entry), 0) << "no seeds found";
  }
}
