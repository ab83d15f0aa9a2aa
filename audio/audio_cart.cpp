// The layout through which the audio engine reads a cart's sfx and song patterns.
#include "audio/sfx.h"

namespace {

// Set from the main thread, read by the mixer: each word is stored and loaded as one.
vorn_cart_sound_layout layout = {0, 0, 0};
int32_t layout_known = 0;

int32_t offset(int32_t& word) { return vorn_load32(word); }

const uint8_t* bytes(const vexa_cart* cart) { return reinterpret_cast<const uint8_t*>(cart); }

}  // namespace

void vorn_set_cart_sound_layout(const vorn_cart_sound_layout& l) {
  std::atomic_ref<int32_t>(layout.sfx).store(l.sfx, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(layout.pattern_channel).store(l.pattern_channel, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(layout.pattern_flags).store(l.pattern_flags, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(layout_known).store(1, std::memory_order_release);
}

bool vorn_cart_sound_layout_set() {
  return std::atomic_ref<int32_t>(layout_known).load(std::memory_order_acquire) != 0;
}

sfx_record* vorn_cart_sfx(const vexa_cart* cart, int index) {
  return reinterpret_cast<sfx_record*>(const_cast<uint8_t*>(bytes(cart)) + offset(layout.sfx)) + index;
}

int32_t vorn_cart_pattern_sfx(const vexa_cart* cart, int pattern, int column) {
  auto* ids = reinterpret_cast<const int32_t*>(bytes(cart) + offset(layout.pattern_channel));
  return vorn_load32(ids[pattern * 4 + column]);
}

uint32_t vorn_cart_pattern_flags(const vexa_cart* cart, int pattern) {
  auto* flags = reinterpret_cast<const uint32_t*>(bytes(cart) + offset(layout.pattern_flags));
  return vorn_load32(flags[pattern]);
}
