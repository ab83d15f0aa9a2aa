// Every kept fuzz input of the console's loaders (.vx text carts, the 32 KB image and its
// code block, picture carts, the preprocessor and token counter, the configuration file,
// cart data files, the .bin and hex cart readers, clipboard text) through the fuzzers' own
// entry points, so the normal build checks them too.
#include <lodepng.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "console/api.h"
#include "console/cart.h"
#include "console/cdata.h"
#include "console/compress.h"
#include "console/disk.h"
#include "console/disk_png.h"
#include "console/misc.h"
#include "console/pre.h"
#include "console/run.h"
#include "console/token.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "console/vexa_pause.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/text.h"
#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "../fuzz/fixtures.h"
#include "../fuzz/fuzz_file.h"

// The macro renames the one entry point that fuzzers share, so ten sources can be compiled into
// this one file. A namespace alone would not do for an entry with C linkage: two such functions of
// the same name are one function, whatever namespace they are in. The namespace keeps the sources'
// own helpers apart. A header that a source needs must already be included above at global scope,
// or its declarations would land inside fx_vx.
#define LLVMFuzzerTestOneInput fuzz_vx_one
namespace fx_vx {
#include "../fuzz/fuzz_vx.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_cart32k_one
namespace fx_cart32k {
#include "../fuzz/fuzz_cart32k.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_compress_one
namespace fx_compress {
#include "../fuzz/fuzz_compress.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_png_cart_one
namespace fx_png_cart {
#include "../fuzz/fuzz_png_cart.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_pre_one
namespace fx_pre {
#include "../fuzz/fuzz_pre.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_config_one
namespace fx_config {
#include "../fuzz/fuzz_config.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_api_one
namespace fx_api {
#include "../fuzz/fuzz_api.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_cdata_one
namespace fx_cdata {
#include "../fuzz/fuzz_cdata.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_cart_bin_one
namespace fx_cart_bin {
#include "../fuzz/fuzz_cart_bin.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_clipboard_one
namespace fx_clipboard {
#include "../fuzz/fuzz_clipboard.cpp"
}
#undef LLVMFuzzerTestOneInput

// The name and the entry go to run_fuzz_fixtures together, so a wrong pairing would feed one
// loader the inputs of another. A new fuzzer needs both an include block above and a row here.
TEST(ConsoleFuzzFixtures, KeptInputsLoadOrFailCleanly) {
  const struct {
    const char *name;
    fuzz_entry entry;
  } fuzzers[] = {
      {"fuzz_vx", fx_vx::fuzz_vx_one},
      {"fuzz_cart32k", fx_cart32k::fuzz_cart32k_one},
      {"fuzz_compress", fx_compress::fuzz_compress_one},
      {"fuzz_png_cart", fx_png_cart::fuzz_png_cart_one},
      {"fuzz_pre", fx_pre::fuzz_pre_one},
      {"fuzz_config", fx_config::fuzz_config_one},
      {"fuzz_api", fx_api::fuzz_api_one},
      {"fuzz_cdata", fx_cdata::fuzz_cdata_one},
      {"fuzz_cart_bin", fx_cart_bin::fuzz_cart_bin_one},
      {"fuzz_clipboard", fx_clipboard::fuzz_clipboard_one},
  };
  for (const auto &f : fuzzers) {
    // The trace adds the fuzzer's name to a failure reported anywhere inside the run, as the
    // assertion below has the same position for each row.
    SCOPED_TRACE(f.name);
    // A result of 0 is a failure, so a missing seed folder cannot pass as a good run. The check is
    // not fatal, and the remaining fuzzers still run.
    EXPECT_GT(run_fuzz_fixtures(f.name, f.entry), 0) << "no seeds found";
  }
}
