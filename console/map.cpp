// Keeping map rows 32..63 and sheet rows 64..127 in step.
#include "console/map.h"

#include "console/cart.h"
#include "engine/gfx.h"

// Rebuilds one side of the shared memory from the other, cell by cell. Each call overwrites its
// whole target half, so call the one whose source changed last.
void sync_shared_gfx_to_map(vexa_cart *cart) {
  if (!cart || !cart->sheet || !cart->map) return;
  for (int y = 32; y < 64; y++) {
    uint8_t *cells = cart->map->rows[y];
    for (int x = 0; x < 128; x++) {
      // A map row spans two sheet rows: cell 70 of row 33 reads row 67, pixels 12 and 13.
      const uint8_t *src = cart->sheet->rows[64 + 2 * (y - 32) + x / 64];
      int xs = 2 * (x % 64);
      cells[x] = static_cast<uint8_t>(src[xs + 1] * 16 + src[xs]);
    }
  }
}

void sync_shared_map_to_gfx(vexa_cart *cart) {
  if (!cart || !cart->sheet || !cart->map) return;
  for (int y = 32; y < 64; y++) {
    const uint8_t *cells = cart->map->rows[y];
    for (int x = 0; x < 128; x++) {
      uint8_t *dst = cart->sheet->rows[64 + 2 * (y - 32) + x / 64];
      int xs = 2 * (x % 64);
      dst[xs] = cells[x] & 15;
      dst[xs + 1] = cells[x] >> 4;
    }
  }
}
