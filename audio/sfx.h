// A sound effect as the synthesiser reads it, and where a cart keeps its sound effects
// and song patterns. The cart record is the console's: the audio engine finds its sfx and
// patterns through the layout the console sets.
#pragma once

#include <atomic>
#include <cstdint>

struct vexa_cart;

constexpr int VEXA_SFX_NOTES = 32;

struct sfx_note {
  int32_t pitch;     // 0..63
  int32_t waveform;  // 0..7
  int32_t volume;    // 0..7
  int32_t effect;    // 0..7
  int32_t custom;    // 0 or 0x80
};

// The audio thread reads these while memory writes change them: every field is a
// 32-bit word, stored and read as one (vorn_load32 here, vexa_store32 in the console).
struct sfx_record {
  int32_t mode;
  int32_t speed;  // ticks per note
  int32_t loop_start;
  int32_t loop_end;  // loop active when loop_start < loop_end
  sfx_note notes[VEXA_SFX_NOTES];
};

inline int32_t vorn_load32(const int32_t& field) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(field)).load(std::memory_order_relaxed);
}
inline uint32_t vorn_load32(const uint32_t& field) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(field)).load(std::memory_order_relaxed);
}

// Byte offsets, from a cart's address, of its 64 sfx_record, its 64 x 4 pattern sfx ids
// (int32_t) and its 64 pattern flag words (uint32_t). Until the console sets it a cart has
// no song and lends no instruments.
struct vorn_cart_sound_layout {
  int32_t sfx;
  int32_t pattern_channel;
  int32_t pattern_flags;
};
void vorn_set_cart_sound_layout(const vorn_cart_sound_layout& layout);

// The views below need the layout to be set (vorn_cart_sound_layout_set).
bool vorn_cart_sound_layout_set();
sfx_record* vorn_cart_sfx(const vexa_cart* cart, int index);
int32_t vorn_cart_pattern_sfx(const vexa_cart* cart, int pattern, int column);  // read as one word
uint32_t vorn_cart_pattern_flags(const vexa_cart* cart, int pattern);           // read as one word
