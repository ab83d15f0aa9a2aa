// Every kept fuzz input of the module reader through the fuzzer's own entry point, so
// the normal build checks them too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/xm.h"
#include "engine/disk.h"
#include "engine/mem.h"
#include "../fuzz/fixtures.h"

#define LLVMFuzzerTestOneInput fuzz_xm_one
namespace fx_xm {
#include "../fuzz/fuzz_xm.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(AudioFuzzFixtures, KeptModulesLoadOrFailCleanly) {
  EXPECT_GT(run_fuzz_fixtures("fuzz_xm", fx_xm::fuzz_xm_one), 0) << "no seeds found";
}
