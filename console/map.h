// The shared lower half of map and sprite sheet: map rows 32..63 are the bytes of
// sheet rows 64..127 (two pixels a byte, low nibble the even pixel).
#pragma once

struct vexa_cart;

void sync_shared_gfx_to_map(vexa_cart *cart);
void sync_shared_map_to_gfx(vexa_cart *cart);
