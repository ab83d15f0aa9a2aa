// One cart in memory (program text, sprite sheet, map, flags, sound effects, song
// patterns, label) and the .vx text cart format.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/sfx.h"  // sfx_note, sfx_record

struct vorn_bitmap;
struct vorn_file;

constexpr int VEXA_CODE_SIZE = 65538;  // code buffer: 65536 characters, terminator, spare
constexpr int VEXA_CODE_MAX = 65536;
constexpr int VEXA_CART_VERSION = 16;  // version written, and the newest read
constexpr int VEXA_SFX_COUNT = 64;
constexpr int VEXA_PATTERN_COUNT = 64;

// One song pattern as a value (in the cart the channel quadruples and the flag words
// are two arrays).
struct song_pattern {
  int32_t channel[4];  // 0..63 an sfx, 64 and more silent
  uint32_t flags;      // bit 0 loop start, bit 1 loop back, bit 2 stop
};

struct vexa_cart {
  char *code;          // VEXA_CODE_SIZE bytes, owned
  vorn_bitmap *sheet;  // 128 x 128, 8 bits
  vorn_bitmap *map;    // 128 x 64, 8 bits; rows 32..63 = sheet rows 64..127
  sfx_record sfx[VEXA_SFX_COUNT];
  int32_t pattern_channel[VEXA_PATTERN_COUNT][4];
  uint32_t pattern_flags[VEXA_PATTERN_COUNT];
  uint32_t sprite_flags[256];  // low 8 bits used
  vorn_bitmap *label;          // 128 x 128, 8 bits, or absent
  int32_t version;
};

// Single 32-bit atomic accesses for the fields the mixer reads.
inline void vexa_store32(int32_t &field, int32_t v) {
  std::atomic_ref<int32_t>(field).store(v, std::memory_order_relaxed);
}
inline void vexa_store32(uint32_t &field, uint32_t v) {
  std::atomic_ref<uint32_t>(field).store(v, std::memory_order_relaxed);
}
inline int32_t vexa_load32(const int32_t &field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t &>(field)).load(std::memory_order_relaxed);
}
inline uint32_t vexa_load32(const uint32_t &field) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(field)).load(std::memory_order_relaxed);
}

// Set to 1 when the text reader refuses a newer version; cleared at every text read.
extern int32_t future_version_flag;

// Called by vorn_destroy_vexa_cart before the record goes: the console installs a
// function that stops the cart's song and sfx wherever they play and clears
// pstate.ram_cart when it points to the record. Absent: nothing is called.
extern void (*vexa_cart_destroy_hook)(vexa_cart *cart);

// Tells the audio engine where a cart keeps its sfx and patterns; vorn_create_vexa_cart
// does it, a cart made otherwise needs it once.
void vexa_install_cart_sound_layout();

vexa_cart *vorn_create_vexa_cart();
void vorn_destroy_vexa_cart(vexa_cart *cart);

// Defaults: every sfx cleared (speed 1 for sfx 0, 16 for the others), patterns
// 0x41..0x44 with flags 0, sprite flags 0, sheet and map 0; the label is kept.
void vexa_cart_reset_sfx(vexa_cart *cart);
void vexa_cart_reset_patterns(vexa_cart *cart);
// The reader's reset: sfx, sheet, map and flags cleared, then the cross of colour 7
// drawn on sprite 0.
void vexa_cart_reset_for_load(vexa_cart *cart);

// .vx text carts. The loaders return none for a file that is not a text cart or is of
// a newer version (future_version_flag set).
vexa_cart *vorn_load_vexa_cart_from_file(vorn_file *file);
vexa_cart *vorn_load_vexa_cart(const char *path);
// 0 written, 1 a write failed (or the path could not be opened).
int vorn_save_vexa_cart_to_file(const vexa_cart *cart, vorn_file *file);
int vorn_save_vexa_cart(const vexa_cart *cart, const char *path);

int vorn_determine_cart_version(const char *code);
int hexchar2int(int c);
