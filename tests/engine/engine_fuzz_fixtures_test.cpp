// Every kept fuzz input of the engine's loaders (pod files, pod sets from text, PNG,
// BMP/TGA, string tables, controller mappings) through the fuzzers' own entry points, so
// the normal build checks them too.
#include <SDL.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/synth.h"
#include "engine/anim.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/gfx_voxel.h"
#include "engine/mem.h"
#include "engine/model.h"
#include "engine/pod.h"
#include "engine/sdl2_pad.h"
#include "engine/stable.h"
#include "../fuzz/fixtures.h"
#include "../fuzz/fuzz_file.h"

// Each fuzzer source defines the same entry point, so the macro renames it before its source is
// pasted in, and the namespace keeps helpers of the same name apart. The namespace alone would not
// separate entry points with C linkage, because those share one symbol across namespaces. The
// #undef is needed before the next fuzzer can set its own name.
#define LLVMFuzzerTestOneInput fuzz_pod_one
namespace fx_pod {
#include "../fuzz/fuzz_pod.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_png_one
namespace fx_png {
#include "../fuzz/fuzz_png.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_image_one
namespace fx_image {
#include "../fuzz/fuzz_image.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_pod_text_one
namespace fx_pod_text {
#include "../fuzz/fuzz_pod_text.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_stable_one
namespace fx_stable {
#include "../fuzz/fuzz_stable.cpp"
}
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzz_controllers_one
namespace fx_controllers {
#include "../fuzz/fuzz_controllers.cpp"
}
#undef LLVMFuzzerTestOneInput

TEST(EngineFuzzFixtures, KeptInputsLoadOrFailCleanly) {
  const struct {
    const char *name;
    fuzz_entry entry;
  } fuzzers[] = {
      {"fuzz_pod", fx_pod::fuzz_pod_one},          {"fuzz_png", fx_png::fuzz_png_one},
      {"fuzz_image", fx_image::fuzz_image_one},    {"fuzz_pod_text", fx_pod_text::fuzz_pod_text_one},
      {"fuzz_stable", fx_stable::fuzz_stable_one}, {"fuzz_controllers", fx_controllers::fuzz_controllers_one},
  };
  // The trace puts the fuzzer's name on a failure reported from inside the shared runner, which
  // would otherwise look alike for all six.
  for (const auto &f : fuzzers) {
    SCOPED_TRACE(f.name);
    // A result of zero fails, so a fuzzer whose inputs are not found cannot pass unnoticed. EXPECT
    // rather than ASSERT lets the remaining fuzzers still run.
    EXPECT_GT(run_fuzz_fixtures(f.name, f.entry), 0) << "no seeds found";
  }
}
