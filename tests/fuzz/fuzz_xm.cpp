// libFuzzer target: the XM module reader over arbitrary bytes; a module it accepts is
// written, read again (the reader must accept what the writer wrote) and played for a
// while.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/xm.h"
#include "engine/disk.h"
#include "engine/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact size: reads beyond it are caught
  vorn_file* f = vorn_fopen_memory(copy.data(), (int)copy.size());
  vorn_xm* xm = vorn_load_xm_from_file(f);
  vorn_fclose(f);
  if (!xm) return 0;
  vorn_file* out = vorn_create_buffer(4096);
  vorn_save_xm_to_file(xm, out);
  vorn_file* in = vorn_fopen_memory(out->data, out->size);
  vorn_xm* again = vorn_load_xm_from_file(in);
  vorn_fclose(in);
  vorn_destroy_buffer(out);
  if (!again) __builtin_trap();
  auto* player = (vorn_xm_player*)vorn_malloc((int32_t)sizeof(vorn_xm_player));
  memset(player, 0, sizeof *player);
  if (vorn_mix_xm_init(xm, player, 22050) == 0) {
    player->playing = 1;
    player->loop = 1;
    static int16_t samples[4096];
    for (int i = 0; i < 6 && player->playing; i++) vorn_mix_xm_chunk(player, samples, 4096);
  }
  vorn_free(player);
  vorn_destroy_xm(again);
  vorn_destroy_xm(xm);
  return 0;
}
