// Every kept input of the exporter's fuzzer (export texts and Windows runtimes) through its
// entry point, so the normal build checks them too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/export_b.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "../fuzz/fixtures.h"

#define LLVMFuzzerTestOneInput fuzz_export_b_one
namespace fx_export_b {
#include "../fuzz/fuzz_export_b.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(ExportFuzzFixtures, KeptInputsReadOrFailCleanly) {
  EXPECT_GT(run_fuzz_fixtures("fuzz_export_b", fx_export_b::fuzz_export_b_one), 0) << "no seeds found";
}
