// Key state arrays and their queries.
#include "engine/keys0.h"

#include <cstring>

#include "engine/vorn.h"

// Answers key queries from a current, a previous and a blocked entry for each key. Single keys go
// through plain_state, and the negative pseudo codes combine two or more keys through pair_state.
vorn_key_state vorn_keys;
const char* vorn_key_name[311];
char vorn_key_name_dat[311][20];

void vorn_keys_reset() { vorn_keys = vorn_key_state{}; }

// Clears the three key arrays but leaves the typed-key queue alone, unlike vorn_keys_reset.
void vorn_keys_init() {
  memset(vorn_keys.vornkey, 0, sizeof vorn_keys.vornkey);
  memset(vorn_keys.last_vornkey, 0, sizeof vorn_keys.last_vornkey);
  memset(vorn_keys.block_vornkey, 0, sizeof vorn_keys.block_vornkey);
}

void vorn_keys_exit() {}

static int plain_state(int code) {
  if (!vorn_keys.vornkey[code] || vorn_keys.block_vornkey[code]) return 0;
  // A key that was up before reads as 3 even if its entry is 1, which is how a new press differs
  // from a held key.
  if (vorn_keys.last_vornkey[code] == 0 || vorn_keys.vornkey[code] == 3) return 3;
  return 1;
}

static int pair_state(int a, int b) {
  int s = plain_state(a);
  return s ? s : plain_state(b);
}

int vorn_get_key_state(int code) {
  if (code >= 0 && code < VORN_NUM_KEYS) return plain_state(code);
  switch (code) {
    case VORN_KEY_SHIFT: return pair_state(225, 229);
    case VORN_KEY_CTRL: {
      int s = pair_state(224, 228);
      return s ? s : pair_state(VORN_KEY_LGUI, VORN_KEY_RGUI);
    }
    case VORN_KEY_ALT: return pair_state(226, 230);
    case VORN_KEY_GUI: return pair_state(VORN_KEY_LGUI, VORN_KEY_RGUI);
    case VORN_KEY_RESERVED: return pair_state(502, 503);
    default: return 0;
  }
}

int vorn_get_any_key_down() {
  // Ignores block flags; a result of 0 means nothing was found.
  for (int i = 0; i < VORN_NUM_KEYS; i++)
    if (vorn_keys.vornkey[i] && i != 57) return i;
  return 0;
}

int vorn_keypressed() { return vorn_keys.vornkey_buffer_pos > 0 ? 1 : 0; }
