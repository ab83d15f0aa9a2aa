// The memory map: byte reads and writes decoded into the running cart, the console
// state and the screen; block copies; the script allocator.
#include "console/mem.h"

#include <cstring>

#include "console/cart.h"
#include "console/vexa.h"
#include "engine/gfx.h"
#include "engine/mem.h"

// Decodes an address into the structure that holds its byte; the block operations loop over
// vexa_peek and vexa_poke, so they get the same decoding and side effects. Addresses below 0x4300
// go to the cart passed in, higher ones to the state: ram, packed cart data, draw registers or
// screen pixels. An in-range poke with a state also leaves the byte in state->ram. The script
// allocator works apart from this: it stores a charge in front of each block and keeps
// charged_bytes as the running sum, which decides when to signal pressure or refuse.
void (*vexa_alloc_pressure_hook)() = nullptr;

namespace {

// The caller must have limited a to 0..0x42ff. What remains from 0x3200 is then exactly 64 sound
// records of 68 bytes, and a larger address would index past them.
int peek_cart(const vexa_cart *cart, int a) {
  if (!cart) return 0;
  if (a < 0x2000) {
    if (!cart->sheet) return 0;
    const uint8_t *row = cart->sheet->rows[a / 64];
    int x = 2 * (a % 64);
    return row[x + 1] * 16 + row[x];
  }
  if (a < 0x3000) {
    if (!cart->map) return 0;
    return cart->map->rows[(a - 0x2000) / 128][a % 128];
  }
  if (a < 0x3100) return vexa_load32(cart->sprite_flags[a - 0x3000]) & 255;
  if (a < 0x3200) {
    // Four channel bytes to a pattern, with bit 7 taken from the channel's bit in pattern_flags.
    // Address 0x3106 is pattern 1, channel 2.
    int p = (a - 0x3100) / 4, c = a % 4;
    int v = vexa_load32(cart->pattern_channel[p][c]) & 127;
    if (vexa_load32(cart->pattern_flags[p]) & (1u << c)) v += 128;
    return v;
  }
  int s = (a - 0x3200) / 68, k = (a - 0x3200) % 68;
  const sfx_record &r = cart->sfx[s];
  switch (k) {
    case 64: return vexa_load32(r.mode) & 255;
    case 65: return vexa_load32(r.speed) & 255;
    case 66: return vexa_load32(r.loop_start) & 255;
    case 67: return vexa_load32(r.loop_end) & 255;
    default: break;
  }
  const sfx_note &n = r.notes[k / 2];
  int wave = vexa_load32(n.waveform);
  // The 3-bit waveform is split over the note's two bytes: its low two bits sit above the pitch,
  // its top bit is bit 0 of the second byte. Pitch 24 with waveform 5 reads as 0x58, and the
  // second byte has bit 0 set.
  if (k % 2 == 0) return (vexa_load32(n.pitch) | (wave << 6)) & 255;
  return ((wave >> 2) & 1) | ((vexa_load32(n.volume) & 7) << 1) | ((vexa_load32(n.effect) & 7) << 4) |
         (vexa_load32(n.custom) ? 128 : 0);
}

void poke_cart(vexa_cart *cart, int a, int b) {
  if (!cart) return;
  if (a < 0x2000) {
    if (cart->sheet) {
      uint8_t *row = cart->sheet->rows[a / 64];
      int x = 2 * (a % 64);
      row[x] = b & 15;
      row[x + 1] = static_cast<uint8_t>(b >> 4);
    }
    // These sheet bytes are also map rows 32..63 (0x1000 / 128 is 32), so both copies are written
    // here and stay in step without a sync call.
    if (a >= 0x1000 && cart->map) cart->map->rows[a / 128][a % 128] = static_cast<uint8_t>(b);
    return;
  }
  if (a < 0x3000) {
    if (cart->map) cart->map->rows[(a - 0x2000) / 128][a % 128] = static_cast<uint8_t>(b);
    return;
  }
  if (a < 0x3100) {
    vexa_store32(cart->sprite_flags[a - 0x3000], static_cast<uint32_t>(b));
    return;
  }
  if (a < 0x3200) {
    int p = (a - 0x3100) / 4, c = a % 4;
    // The byte is taken apart as peek_cart joins it: seven bits for the channel, and bit 7 into
    // the pattern's flag word, leaving the other channels' flags alone.
    vexa_store32(cart->pattern_channel[p][c], b & 127);
    uint32_t f = vexa_load32(cart->pattern_flags[p]);
    f = (b & 128) ? (f | (1u << c)) : (f & ~(1u << c));
    vexa_store32(cart->pattern_flags[p], f);
    return;
  }
  int s = (a - 0x3200) / 68, k = (a - 0x3200) % 68;
  sfx_record &r = cart->sfx[s];
  switch (k) {
    case 64: vexa_store32(r.mode, b); return;
    case 65: vexa_store32(r.speed, b); return;
    case 66: vexa_store32(r.loop_start, b); return;
    case 67: vexa_store32(r.loop_end, b); return;
    default: break;
  }
  sfx_note &n = r.notes[k / 2];
  int wave = vexa_load32(n.waveform);
  if (k % 2 == 0) {
    // A byte carries only part of the waveform, so the other part is kept from the old value.
    // Writing 0x58 over waveform 4 gives pitch 24 and waveform 4 | 1 = 5.
    vexa_store32(n.pitch, b & 63);
    vexa_store32(n.waveform, (wave & 4) | (b >> 6));
  } else {
    vexa_store32(n.waveform, (wave & 3) | ((b & 1) << 2));
    vexa_store32(n.volume, (b >> 1) & 7);
    vexa_store32(n.effect, (b >> 4) & 7);
    // Stored as 0 or 128; peek_cart only tests for non-zero.
    vexa_store32(n.custom, b & 128);
  }
}

// Addresses without a case read the shadow byte in ram. So 0x5f40..0x5f43 give back the full byte
// last poked, although the effect masks keep only its low four bits.
int peek_register(const vexa_pstate *st, int a) {
  const draw_state_registers &d = st->draw;
  if (a < 0x5f10) return d.draw_pal[a - 0x5f00] & 255;
  if (a < 0x5f20) return st->screen_pal[a - 0x5f10] & 255;
  switch (a) {
    case 0x5f20: return d.clip_x0 & 255;
    case 0x5f21: return d.clip_y0 & 255;
    case 0x5f22: return d.clip_x1 & 255;
    case 0x5f23: return d.clip_y1 & 255;
    case 0x5f25: return st->pen_colour & 255;
    case 0x5f26: return st->cursor_x & 255;
    case 0x5f27: return st->cursor_y & 255;
    case 0x5f28: return d.camera_x & 255;
    case 0x5f29: return (d.camera_x >> 8) & 255;
    case 0x5f2a: return d.camera_y & 255;
    case 0x5f2b: return (d.camera_y >> 8) & 255;
    case 0x5f2c: return st->screen_mode & 255;
    case 0x5f31: return d.fill_pattern & 255;
    case 0x5f32: return (d.fill_pattern >> 8) & 255;
    case 0x5f33: return (d.fill_pattern >> 16) & 255;
    default: return st->ram[a];
  }
}

// Low byte replaced by the sign-extended b, or bits 8..15 by it.
int32_t camera_low(int32_t cam, int b) {
  // Sign extension makes a single poke of 255 mean -1. A negative b also sets the upper bits, so a
  // 16-bit value must be written low byte first: for 200, the low byte gives -56, then the high
  // byte 0 gives 200.
  return static_cast<int32_t>(static_cast<int8_t>(b)) | (cam & ~0xff);
}
int32_t camera_high(int32_t cam, int b) {
  // Only the low byte of cam survives, which discards the sign bits camera_low may have spread.
  return static_cast<int32_t>(static_cast<int8_t>(b)) * 256 + (cam & 0xff);
}

void poke_register(vexa_pstate *st, int a, int b) {
  draw_state_registers &d = st->draw;
  if (a < 0x5f10) {
    d.draw_pal[a - 0x5f00] = b;
    return;
  }
  if (a < 0x5f20) {
    st->screen_pal[a - 0x5f10] = b;
    return;
  }
  if (a >= 0x5f40 && a <= 0x5f43) {
    vexa_store32(st->audio_effect_masks[a - 0x5f40], b & 15);
    return;
  }
  switch (a) {
    case 0x5f20:
    case 0x5f21:
    case 0x5f22:
    case 0x5f23:
      if (a == 0x5f20) d.clip_x0 = b;
      if (a == 0x5f21) d.clip_y0 = b;
      if (a == 0x5f22) d.clip_x1 = b;
      if (a == 0x5f23) d.clip_y1 = b;
      // The whole rectangle is passed on after each single-byte write, so a script changing
      // several edges goes through mixtures of old and new ones.
      if (st->console_screen) vorn_set_clip(st->console_screen, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
      return;
    case 0x5f25: st->pen_colour = b; return;
    case 0x5f26: st->cursor_x = b; return;
    case 0x5f27: st->cursor_y = b; return;
    case 0x5f28: d.camera_x = camera_low(d.camera_x, b); return;
    case 0x5f29: d.camera_x = camera_high(d.camera_x, b); return;
    case 0x5f2a: d.camera_y = camera_low(d.camera_y, b); return;
    case 0x5f2b: d.camera_y = camera_high(d.camera_y, b); return;
    case 0x5f2c: st->screen_mode = b; return;
    case 0x5f31: d.fill_pattern = (d.fill_pattern & ~0xff) | b; return;
    case 0x5f32: d.fill_pattern = (d.fill_pattern & ~0xff00) | (b << 8); return;
    case 0x5f33: d.fill_pattern = (d.fill_pattern & ~0x10000) | (b << 16); return;
    default: return;
  }
}

}  // namespace

int vexa_peek(vexa_pstate *state, const vexa_cart *cart, int a) {
  if (a < 0 || a > 0x7fff) return 0;
  if (a < VEXA_CART_MEMORY) return peek_cart(cart, a);
  if (!state) return 0;
  if (a < 0x5e00) return state->ram[a];
  if (a < 0x5f00) {
    // Each 32-bit value is exposed low byte first: 0x5e05 is bits 8..15 of value 1.
    uint32_t v = static_cast<uint32_t>(state->cdata_values[(a - 0x5e00) / 4]);
    return (v >> (8 * (a % 4))) & 255;
  }
  if (a < 0x5f80) return peek_register(state, a);
  if (a < 0x6000) return state->ram[a];  // GPIO pins
  const vorn_bitmap *s = state->console_screen;
  if (!s) return state->ram[a];
  const uint8_t *row = s->rows[(a - 0x6000) / 64];
  int x = 2 * ((a - 0x6000) % 64);
  // The low nibble is the left pixel. The masks keep a pixel value above 15 from spilling into its
  // neighbour's nibble.
  return (row[x + 1] & 15) * 16 + (row[x] & 15);
}

void vexa_poke(vexa_pstate *state, vexa_cart *cart, int a, int value) {
  if (a < 0 || a > 0x7fff) {
    // Without a state, as when vexa_cstore writes, a bad address is ignored silently.
    if (state) vexa_runtime_error("bad memory access");
    return;
  }
  int b = value & 255;
  // The shadow is written before decoding, so ram gets the raw byte even when the target keeps
  // fewer bits or is absent.
  if (state) state->ram[a] = static_cast<uint8_t>(b);
  if (a < VEXA_CART_MEMORY) {
    poke_cart(cart, a, b);
    return;
  }
  if (!state || a < 0x5e00) return;
  if (a < 0x5f00) {
    // In this state cart data keeps its values, though ram has already taken the byte.
    if (state->glitch_state) return;
    int i = (a - 0x5e00) / 4, sh = 8 * (a % 4);
    uint32_t v = static_cast<uint32_t>(state->cdata_values[i]);
    v = (v & ~(0xffu << sh)) | (static_cast<uint32_t>(b) << sh);
    state->cdata_values[i] = static_cast<int32_t>(v);
    // Set on each such write, even when the value did not change.
    state->cdata_dirty = 1;
    return;
  }
  if (a < 0x5f80) {
    poke_register(state, a, b);
    return;
  }
  if (a < 0x6000) return;  // GPIO pins: the shadow byte is all there is
  vorn_bitmap *s = state->console_screen;
  if (!s) return;
  uint8_t *row = s->rows[(a - 0x6000) / 64];
  int x = 2 * ((a - 0x6000) % 64);
  row[x] = b & 15;
  row[x + 1] = static_cast<uint8_t>(b >> 4);
}

void vexa_memcpy(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length) {
  if (length < 1 || length > 32767) return;
  // Running backwards reads each source byte before the copy overwrites it. With src 0, dest 2 and
  // length 4, the writes go to 5, 4, 3, 2. When dest is below src, the forward loop does the same
  // job.
  if (dest >= src) {
    for (int i = length - 1; i >= 0; i--) vexa_poke(state, cart, dest + i, vexa_peek(state, cart, src + i));
  } else {
    for (int i = 0; i < length; i++) vexa_poke(state, cart, dest + i, vexa_peek(state, cart, src + i));
  }
}

void vexa_memset(vexa_pstate *state, vexa_cart *cart, int address, int value, int length) {
  if (length < 1 || length > 32767) return;
  for (int i = 0; i < length; i++) vexa_poke(state, cart, address + i, value);
}

void vexa_reload(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length) {
  if (length > 32767) return;
  const vexa_cart *from = state ? state->working_cart : nullptr;
  // The null state on the read side keeps live registers and screen out of the source, while the
  // write goes through the full decoding. A length below 1 skips this loop but still reaches the
  // filename step.
  for (int i = 0; i < length; i++) vexa_poke(state, cart, dest + i, vexa_peek(nullptr, from, src + i));
  if (state && state->last_stored_filename[0]) {
    state->last_stored_filename[0] = 0;
    state->freeze_countdown = 30;
  }
}

void vexa_cstore(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length) {
  if (!state || length < 1 || length > 32767) return;
  // The null state on the write side leaves the running state's ram, registers and screen
  // untouched.
  for (int i = 0; i < length; i++)
    vexa_poke(nullptr, state->working_cart, dest + i, vexa_peek(state, cart, src + i));
}

// ---- script allocator
//
// Every block carries a header holding its charge. The header is 8 bytes (the charge
// in the first four) so that blocks stay 16-byte aligned behind the engine's own
// 8-byte header.

namespace {
constexpr int kAllocHeader = 8;

uint32_t *header_of(void *block) {
  return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(block) - kAllocHeader);
}

// For a new block the allocator passes old_size here as the object's kind, not as a size. A
// 100-byte block is charged 92 for kind 4, 50 for kinds 1, 3, 5 and 6, and a flat 32 for kinds
// 7..19; kind 0 costs nothing while compiling.
int32_t charge_for_kind(const vexa_pstate *st, size_t kind, int32_t size) {
  switch (kind) {
    case 0: return st->compiling ? 0 : size / 2;
    case 4: return size > 8 ? size - 8 : 0;
    case 1:
    case 3:
    case 5:
    case 6: return size / 2;
    case 2: return 0;
    default: return (kind >= 7 && kind <= 19) ? 32 : 0;
  }
}
}  // namespace

void *vexa_lua_alloc(void *ud, void *block, size_t old_size, size_t new_size) {
  vexa_pstate *st = static_cast<vexa_pstate *>(ud);
  if (new_size == 0) {
    if (block) {
      uint32_t *h = header_of(block);
      // The header gives back exactly what was charged, whatever rule set it, so old_size is not
      // needed.
      st->charged_bytes -= static_cast<int32_t>(h[0]);
      vorn_free(h);
    }
    return nullptr;
  }
  // Summed in 64 bits so the two counts cannot overflow. The new request is not included: a block
  // that crosses a threshold is noticed at the next request.
  int64_t total = static_cast<int64_t>(st->charged_bytes) + st->code_charge;
  if (total > VEXA_MEMORY_PRESSURE) {
    st->memory_pressure = 1;
    if (vexa_alloc_pressure_hook) vexa_alloc_pressure_hook();
    if (total > VEXA_MEMORY_LIMIT) {
      st->alloc_failed = 1;
      return nullptr;
    }
  }
  // A single block beyond the limit would overflow the engine allocator's sizes.
  if (new_size > static_cast<size_t>(VEXA_MEMORY_LIMIT)) {
    st->alloc_failed = 1;
    return nullptr;
  }
  int32_t size = static_cast<int32_t>(new_size);
  if (block) {
    uint32_t *h = header_of(block);
    int32_t old_charge = static_cast<int32_t>(h[0]);
    // The header address is what the engine allocator handed out, so that is what must be resized;
    // the header moves with the contents.
    void *p = vorn_realloc(h, size + kAllocHeader);
    if (!p) return nullptr;  // the old block stays as it was
    int32_t charge;
    // The kind is unknown on a resize, so the rule is inferred from the old charge. Growing 100
    // bytes to 200 turns a charge of 50 into 100 and a charge of 92 into 200, while 0 stays 0.
    if (old_charge == 0)
      charge = 0;
    else if (old_charge == static_cast<int32_t>(old_size / 2))
      charge = size / 2;
    else
      charge = size;
    st->charged_bytes += charge - old_charge;
    h = static_cast<uint32_t *>(p);
    h[0] = static_cast<uint32_t>(charge);
    return static_cast<uint8_t *>(p) + kAllocHeader;
  }
  void *p = vorn_malloc(size + kAllocHeader);
  if (!p) return nullptr;
  int32_t charge = charge_for_kind(st, old_size, size);
  st->charged_bytes += charge;
  uint32_t *h = static_cast<uint32_t *>(p);
  h[0] = static_cast<uint32_t>(charge);
  h[1] = 0;
  return static_cast<uint8_t *>(p) + kAllocHeader;
}

// ---- dormant user memory blocks

memblock_entry memblock[VEXA_MEMBLOCKS];
namespace {
uint8_t *super_memblock = nullptr;
}

void allocate_user_memblock(int size) {
  if (size < 1 || memblock[0].active) return;
  vorn_free(memblock[VEXA_MEMBLOCKS - 1].data);
  // Runs downwards so each entry is copied before it is overwritten; the last one's data was freed
  // just above because its pointer is lost here.
  for (int i = VEXA_MEMBLOCKS - 1; i > 0; i--) memblock[i] = memblock[i - 1];
  memblock[0].data = static_cast<uint8_t *>(vorn_malloc(size));
  memset(memblock[0].data, 0, size);
  memblock[0].size = size;
  memblock[0].active = 1;
}

void poke_memblock(int address, int value) {
  if (!memblock[0].data || memblock[0].size < 1) return;
  // masked by size - 1, and kept inside the block for sizes that are no power of 2
  int i = (address & (memblock[0].size - 1)) % memblock[0].size;
  memblock[0].data[i] = static_cast<uint8_t>(value);
}

void generate_super_memblocks() {
  if (!super_memblock) super_memblock = static_cast<uint8_t *>(vorn_malloc(32768));
  memset(super_memblock, 0, 32768);
  int at = 0;
  for (int i = 0; i < VEXA_MEMBLOCKS && at < 32768; i++) {
    if (!memblock[i].data) continue;
    int n = memblock[i].size;
    // The last block is cut to the room left: at offset 30000, a 4096-byte block contributes 2768
    // bytes.
    if (n > 32768 - at) n = 32768 - at;
    memcpy(super_memblock + at, memblock[i].data, n);
    at += n;
  }
}

// Reads the snapshot made by generate_super_memblocks, so later pokes show only after another call
// to it. Addresses wrap at 32768.
int peek_memblock(int address) { return super_memblock ? super_memblock[address & 0x7fff] : 0; }

void visualize_memblocks() {}

void free_user_memblocks() {
  for (auto &m : memblock) {
    vorn_free(m.data);
    // Clearing the entry drops the freed pointer and the active mark, which lets
    // allocate_user_memblock use slot 0 again.
    m = memblock_entry{};
  }
  vorn_free(super_memblock);
  super_memblock = nullptr;
}
