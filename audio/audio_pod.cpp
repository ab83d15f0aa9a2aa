// Sounds and synths in pod files: the CSND and CSYN chunks, read and written for the
// engine's pod reader through the item kinds registered here.
#include <cstring>

#include "audio/audio.h"
#include "audio/synth.h"
#include "engine/disk.h"
#include "engine/pod.h"
#include "engine/vorn.h"

namespace {

// The engine's pod code reaches these functions through two descriptors, one for each item kind,
// which bind a chunk tag to its read, write and destroy functions. A reader checks the stored
// sizes against the bytes left and the fixed arrays, builds the object, and hands it to the pod.
// If reading fails after creation, the reader frees the object itself. The writers produce the
// same field order, so a change to either side has to be made in both.
uint32_t read_word(vorn_file* f) { return vorn_fread_uint32(f); }

// Adds a new item to the pod, or frees it when the pod cannot take it.
bool add_item(cpod* pod, uint32_t type, void* item) {
  // On success the pod owns the item; on failure it is gone, so callers must not use it after this
  // call.
  if (cpod_add_item(pod, type, item) >= 0) return true;
  cpod_free_item(item, type, -1);
  return false;
}

void write_tag(vorn_file* f, const char* tag, uint32_t length) {
  vorn_fwrite(tag, 1, 4, f);
  vorn_fwrite_uint32(f, length);
}

// A sound that cannot be created is skipped by its length; the pod goes on.
bool read_sound(vorn_file* f, cpod* pod, int64_t length) {
  // These eight bytes are the frame count and sample width, needed before the size of the block
  // can be known.
  if (vorn_bytes_left(f) < 8 || length < 8) return false;
  uint32_t frames = read_word(f);
  int32_t bits = (int32_t)read_word(f);
  // 1000 frames of 16 bits make 2000 bytes. A width of zero or less gives -1, which the test below
  // rejects before any allocation.
  int64_t s = bits > 0 ? (int64_t)frames * (bits / 8) : -1;
  csound* sound = nullptr;
  // Sixteen header bytes still come before the samples, so they must fit in the file as well.
  if (s >= 0 && s + 16 <= vorn_bytes_left(f)) sound = vorn_create_sound(frames, bits);
  if (!sound) {
    vorn_debug("vorn_load_pod_file: skipped a sound that cannot be created\n");
    // Eight bytes of the chunk have been read already, hence the shorter skip.
    return vorn_skip_bytes(f, length - 8);
  }
  sound->frequency = (int32_t)read_word(f);
  sound->header_word = read_word(f);
  // The last two header words are read and dropped to reach the samples; write_sound stores zeros
  // there.
  read_word(f);
  read_word(f);
  if (!vorn_read_exact(f, sound->data, s)) {
    vorn_destroy_sound(sound);
    return false;
  }
  csound_set_frequency(sound, sound->frequency);
  return add_item(pod, CPOD_SOUND, sound);
}

void write_sound(vorn_file* f, void* item) {
  const csound* s = (const csound*)item;
  int64_t bytes = s->bits > 0 ? (int64_t)s->frames * (s->bits / 8) : 0;
  if (!s->data) bytes = 0;
  // The 24 covers the six header words, so a sound with 2000 sample bytes has a chunk length of
  // 2024.
  write_tag(f, "CSND", (uint32_t)(bytes + 24));
  vorn_fwrite_uint32(f, s->frames);
  vorn_fwrite_uint32(f, (uint32_t)s->bits);
  vorn_fwrite_uint32(f, (uint32_t)s->frequency);
  vorn_fwrite_uint32(f, s->header_word);
  vorn_fwrite_uint32(f, 0);
  vorn_fwrite_uint32(f, 0);
  if (bytes > 0) vorn_fwrite(s->data, 1, (int)bytes, f);
}

bool read_synth_nodes(vorn_file* f, vorn_synth* synth, uint32_t nodes) {
  for (uint32_t n = 0; n < nodes; n++) {
    vorn_synth_node& node = synth->nodes[n];
    // Twenty bytes are the four node fields and the data length.
    if (vorn_bytes_left(f) < 20) return false;
    node.kind = (int32_t)read_word(f);
    node.subtype = (int32_t)read_word(f);
    node.mode = (int32_t)read_word(f);
    node.voice_word = (int32_t)read_word(f);
    uint32_t m = read_word(f);
    // The length is checked first because node.data has room for VORN_SYNTH_DATA bytes and no
    // more.
    if (m > VORN_SYNTH_DATA || !vorn_read_exact(f, node.data, m)) return false;
    node.data_length = (int32_t)m;
    if (vorn_bytes_left(f) < 4) return false;
    uint32_t params = read_word(f);
    // Each parameter takes three words, 12 bytes. Parameters beyond the stored count keep what
    // vorn_create_synth gave them.
    if (params > VORN_SYNTH_PARAMS || (int64_t)params * 12 > vorn_bytes_left(f)) return false;
    for (uint32_t p = 0; p < params; p++) {
      node.params[p].base = (int32_t)read_word(f);
      node.params[p].input = (int32_t)read_word(f);
      node.params[p].modulation = (int32_t)read_word(f);
    }
  }
  return true;
}

bool read_synth(vorn_file* f, cpod* pod, int64_t) {
  if (vorn_bytes_left(f) < 20) return false;
  uint32_t frames = read_word(f), seed = read_word(f), version = read_word(f);
  read_word(f);
  uint32_t nodes = read_word(f);
  // Version 0 files have their frame count halved, so 2000 becomes 1000.
  if (version == 0) frames /= 2;
  // A node takes at least 24 bytes: five words, no data and a parameter count of zero. This
  // rejects impossible counts before the synth is created.
  if (nodes > VORN_SYNTH_NODES || (int64_t)nodes * 24 > vorn_bytes_left(f)) return false;
  vorn_synth* synth = vorn_create_synth(frames);
  if (!synth) return false;
  synth->seed = seed;
  if (!read_synth_nodes(f, synth, nodes)) {
    vorn_destroy_synth(synth);
    return false;
  }
  return add_item(pod, CPOD_SYNTH, synth);
}

// Written as version 1 with 16 nodes of 8 parameters.
void write_synth(vorn_file* f, void* item) {
  const vorn_synth* s = (const vorn_synth*)item;
  // The chunk length is written as 0. read_synth ignores its length argument and finds the end
  // from the counts inside.
  write_tag(f, "CSYN", 0);
  vorn_fwrite_uint32(f, (uint32_t)(s->buffer_length / 4));
  vorn_fwrite_uint32(f, s->seed);
  vorn_fwrite_uint32(f, 1);
  vorn_fwrite_uint32(f, 0);
  vorn_fwrite_uint32(f, 16);
  for (int n = 0; n < 16; n++) {
    const vorn_synth_node& node = s->nodes[n];
    vorn_fwrite_uint32(f, (uint32_t)node.kind);
    vorn_fwrite_uint32(f, (uint32_t)node.subtype);
    vorn_fwrite_uint32(f, (uint32_t)node.mode);
    vorn_fwrite_uint32(f, (uint32_t)node.voice_word);
    // The clamp keeps the write inside node.data and the stored length within what
    // read_synth_nodes accepts.
    int m = node.data_length < 0                 ? 0
            : node.data_length > VORN_SYNTH_DATA ? VORN_SYNTH_DATA
                                                 : node.data_length;
    vorn_fwrite_uint32(f, (uint32_t)m);
    if (m > 0) vorn_fwrite(node.data, 1, m, f);
    vorn_fwrite_uint32(f, 8);
    for (int p = 0; p < 8; p++) {
      vorn_fwrite_uint32(f, (uint32_t)node.params[p].base);
      vorn_fwrite_uint32(f, (uint32_t)node.params[p].input);
      vorn_fwrite_uint32(f, (uint32_t)node.params[p].modulation);
    }
  }
}

void destroy_sound(void* item) { vorn_destroy_sound((csound*)item); }
void destroy_synth(void* item) { vorn_destroy_synth((vorn_synth*)item); }

// Registration passes pointers to these descriptors, so they have static lifetime.
const cpod_item_kind sound_kind = {CPOD_SOUND, {'C', 'S', 'N', 'D'}, destroy_sound, read_sound, write_sound};
const cpod_item_kind synth_kind = {CPOD_SYNTH, {'C', 'S', 'Y', 'N'}, destroy_synth, read_synth, write_synth};

}  // namespace

void vorn_audio_register_pod_items() {
  cpod_register_item_kind(&sound_kind);
  cpod_register_item_kind(&synth_kind);
}
