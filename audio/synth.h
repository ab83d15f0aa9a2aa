// The offline synthesiser: a patch of 32 node slots rendered into a 16-bit sound
// (synth_render.cpp).
#pragma once

#include <cstdint>

struct csound;

constexpr int VORN_SYNTH_NODES = 32;
constexpr int VORN_SYNTH_PARAMS = 16;
constexpr int VORN_SYNTH_DATA = 64;
constexpr uint32_t VORN_SYNTH_MAX_FRAMES = 1u << 24;

struct vorn_synth_param {
  int32_t base;
  int32_t value;
  int32_t input;       // node index
  int32_t modulation;  // 0 none, 1 add, 2 multiply
};

struct vorn_synth_node {
  int32_t kind;  // 0 empty, 1 generator, 2 filter
  int32_t subtype;
  int32_t mode;
  vorn_synth_param params[VORN_SYNTH_PARAMS];
  int8_t data[VORN_SYNTH_DATA];
  int32_t data_length;
  int32_t* buffer;  // owned, absent until evaluated
  int32_t voice_word;
};

struct vorn_synth {
  int32_t buffer_length;  // four times the output frame count
  uint32_t seed;
  vorn_synth_node nodes[VORN_SYNTH_NODES];
  csound* rendered;
  int32_t rendering;
  int32_t next_node;
  int32_t output_node;
};

// None for frames above VORN_SYNTH_MAX_FRAMES.
vorn_synth* vorn_create_synth(uint32_t frames);
void vorn_destroy_synth(vorn_synth* synth);  // accepts none

// Rendering. generate runs every slice; a slice evaluates one node slot (so a render can
// be spread over frames) and the last writes the sound: the given one, or the synth's own
// (made on first use, buffer length / 4 frames). keep bit 0 leaves the node buffers.
void vorn_synth_generate(vorn_synth* synth, csound* sound, int keep);
void vorn_synth_generate_slice(vorn_synth* synth, csound* sound, int keep);
void vorn_synth_clear_buffers(vorn_synth* synth);
// Parameters 0..7 of a node at a buffer position, with their modulation.
void evaluate_all_p(vorn_synth* synth, int node, int position, int32_t* values);
void apply_synth_filter(vorn_synth* synth, int node);
void apply_synth_filter_reduce(vorn_synth* synth, int node, const int32_t* in, int32_t* out);
int32_t fmul_i(int32_t a, int32_t b);
void* synth_vorn_malloc(int32_t size);  // zeroed
