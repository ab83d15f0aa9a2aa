// Synth records: create and destroy.

#include "audio/synth.h"

#include <cstring>

#include "audio/audio.h"
#include "engine/mem.h"

// Allocates a synth record zeroed, so every slot starts empty, and frees it with the sound and
// node buffers it owns. The frame cap keeps the fourfold buffer length inside an int32_t.
vorn_synth* vorn_create_synth(uint32_t frames) {
  if (frames > VORN_SYNTH_MAX_FRAMES) return nullptr;
  auto* s = (vorn_synth*)vorn_malloc((int32_t)sizeof(vorn_synth));
  if (!s) return nullptr;
  memset(s, 0, sizeof *s);
  s->buffer_length = (int32_t)(frames * 4);
  s->output_node = -1;
  vorn_item_created();
  return s;
}

void vorn_destroy_synth(vorn_synth* synth) {
  if (!synth) return;
  vorn_destroy_sound(synth->rendered);
  for (auto& node : synth->nodes) vorn_free(node.buffer);
  vorn_free(synth);
  vorn_item_destroyed();
}
