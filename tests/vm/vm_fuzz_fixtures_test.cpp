// Every kept fuzz input of the script VM's loaders (program text compiled, compiled and run
// under a count hook, precompiled chunks loaded and run) through the fuzzers' own entry points.
#include <stddef.h>
#include <stdint.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_undump.h"
#include "../fuzz/fixtures.h"
#include "../fuzz/vm_bounds.h"

#define LLVMFuzzerTestOneInput fuzz_lua_compile_one
namespace fx_lua_compile {
#include "../fuzz/fuzz_lua_compile.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_lua_run_one
namespace fx_lua_run {
#include "../fuzz/fuzz_lua_run.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_vm_undump_one
namespace fx_vm_undump {
#include "../fuzz/fuzz_vm_undump.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(VmFuzzFixtures, KeptInputsCompileRunOrFailCleanly) {
  const struct {
    const char *name;
    fuzz_entry entry;
  } fuzzers[] = {{"fuzz_lua_compile", fx_lua_compile::fuzz_lua_compile_one},
                 {"fuzz_lua_run", fx_lua_run::fuzz_lua_run_one},
                 {"fuzz_vm_undump", fx_vm_undump::fuzz_vm_undump_one}};
  for (const auto &f : fuzzers) {
    SCOPED_TRACE(f.name);
    EXPECT_GT(run_fuzz_fixtures(f.name, f.entry), 0) << "no seeds found";
  }
}
