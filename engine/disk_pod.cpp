// Pod files: the reader and writer of tagged chunks.
//
// Pod files are outside input: every count and length is checked against the
// bytes that remain before anything is allocated or read, and an LZ4 block must
// decompress to exactly its stated size. A broken pod gives an absent result.

#include "engine/disk_pod.h"

#include <lz4.h>
#include <lz4hc.h>

#include <climits>
#include <cstring>

#include "engine/anim.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/gfx_voxel.h"
#include "engine/mem.h"
#include "engine/model.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"

namespace {

// Converts pods to and from a stream of chunks, each a four-letter tag and a 32-bit length
// followed by its data. vorn_load_pod_file reads the CPOD header, then passes chunks to
// read_chunk, whose readers check sizes, build an object and hand it to the pod. It stops before
// the next pod's tag, which lets the set functions keep 256 pods back to back in one file. The
// writers repeat the readers' field order, so the two must change together. Shared state is these
// two hooks and cconfig.pod_compression, which decides packing on writing; on reading, the tag's
// case decides.
vorn_load_item_func_t load_item_func = nullptr;
vorn_save_item_func_t save_item_func = nullptr;

// Used with 16 bytes of slack: a block of 10 bytes may claim at most 10 * 255 + 16 = 2566 raw
// bytes.
constexpr int64_t LZ4_MAX_RATIO = 255;  // an LZ4 block expands at most about this much

bool tag_is(const char* tag, const char* want) { return memcmp(tag, want, 4) == 0; }

// Tags whose first letter's case only says whether the bulk data is compressed.
bool tag_is_ci(const char* tag, const char* want) {
  // Setting bit 0x20 lowers a capital letter, so "CBMP" and "cBMP" both match; the other three
  // letters must be equal as they stand.
  return (tag[0] | 0x20) == (want[0] | 0x20) && memcmp(tag + 1, want + 1, 3) == 0;
}

bool tag_compressed(const char* tag) { return tag[0] >= 'a' && tag[0] <= 'z'; }

void log_line(const char* format, const char* a, int b = 0) {
  snprintf(vorn_debug_string, sizeof vorn_debug_string, format, a, b);
  vorn_debug(vorn_debug_string);
}

int64_t bytes_left(vorn_file* f) { return vorn_bytes_left(f); }
bool skip(vorn_file* f, int64_t n) { return vorn_skip_bytes(f, n); }
bool read_exact(vorn_file* f, void* dst, int64_t n) { return vorn_read_exact(f, dst, n); }

// Reads the body of an LZ4 block of clen bytes into dst (raw bytes).
bool lz4_body(vorn_file* f, int64_t clen, void* dst, int64_t raw) {
  // These tests come first because the next line and the calls below narrow both sizes to int.
  // They also guarantee that the block is really in the file before memory is taken for it.
  if (clen < 1 || clen > bytes_left(f) || raw < 0 || raw > LZ4_MAX_INPUT_SIZE) return false;
  if (clen > LZ4_compressBound((int)raw) || raw > clen * LZ4_MAX_RATIO + 16) return false;
  char* src = (char*)vorn_malloc((int)clen);
  if (!src) return false;
  bool ok = vorn_fread(src, 1, (int)clen, f) == (int)clen;
  if (ok) {
    // An empty payload still has a block of at least one byte, so the decoder is given a real
    // address even if dst is null.
    char spare = 0;
    char* out = raw > 0 ? (char*)dst : &spare;
    // The decoder answers a negative number for a malformed block and the count written for a good
    // one, so a single comparison rejects both corrupt and short data.
    ok = LZ4_decompress_safe(src, out, (int)clen, (int)raw) == (int)raw;
  }
  vorn_free(src);
  return ok;
}

// The plausibility test of a bulk payload before its object is allocated.
bool bulk_fits(vorn_file* f, bool compressed, int64_t raw, int64_t* clen) {
  if (raw < 0) return false;
  if (!compressed) return raw <= bytes_left(f);
  // For packed data this consumes the 4-byte block length and returns it through clen. It must
  // therefore run once, directly before read_bulk, which expects the handle to stand at the block
  // body. For plain data clen is left alone and nothing is consumed.
  if (bytes_left(f) < 4) return false;
  *clen = vorn_fread_uint32(f);
  return *clen >= 1 && *clen <= bytes_left(f) && raw <= *clen * LZ4_MAX_RATIO + 16;
}

bool read_bulk(vorn_file* f, bool compressed, int64_t clen, void* dst, int64_t raw) {
  if (compressed) return lz4_body(f, clen, dst, raw);
  return read_exact(f, dst, raw);
}

void write_bulk(vorn_file* f, const void* data, int n) {
  // The same setting picks the tag's case in write_tag. If it changed between the two calls, the
  // reader would take packed bytes for plain ones or the reverse. A packed payload writes a block
  // even for n = 0, because bulk_fits expects a length there.
  if (cconfig.pod_compression == 1)
    vorn_fwrite_lz4(data, n, f);
  else if (n > 0)
    vorn_fwrite(data, 1, n, f);
}

void write_tag(vorn_file* f, const char* tag, uint32_t length) {
  char t[4];
  memcpy(t, tag, 4);
  // Only these three tags have a packed form, so only they get the lower-case first letter: "CBMP"
  // goes out as "cBMP".
  if (cconfig.pod_compression == 1 && (tag_is(tag, "CBMP") || tag_is(tag, "CVMP") || tag_is(tag, "CFIL")))
    t[0] = (char)(t[0] | 0x20);
  vorn_fwrite(t, 1, 4, f);
  vorn_fwrite_uint32(f, length);
}

// ---- chunk readers: each answers false for a chunk that does not fit the file.

bool read_bitmap(vorn_file* f, cpod* pod, bool compressed) {
  // Five 32-bit words: width, height, depth, attr and one that is read and dropped.
  if (bytes_left(f) < 20) return false;
  int64_t w = vorn_fread_uint32(f), h = vorn_fread_uint32(f), bpp = vorn_fread_uint32(f);
  uint32_t attr = vorn_fread_uint32(f);
  vorn_fread_uint32(f);
  if (w < 1 || h < 1 || (bpp != 8 && bpp != 32)) return false;
  if (w > VORN_BITMAP_MAX_SIDE || h > VORN_BITMAP_MAX_SIDE) return false;
  // The sides are already bounded and the arithmetic is 64-bit. A 64 by 32 picture gives 8192
  // bytes at 32 bits and 2048 at 8; rows follow each other without padding.
  int64_t raw = w * h * (bpp / 8);
  if (raw > VORN_BITMAP_MAX_BYTES) return false;
  int64_t clen = 0;
  if (!bulk_fits(f, compressed, raw, &clen)) return false;
  vorn_bitmap* b = vorn_create_bitmap((int)w, (int)h, (int)bpp);
  if (!b) return false;
  b->attr = attr;
  if (!read_bulk(f, compressed, clen, b->data, raw)) {
    vorn_destroy_bitmap(b);
    return false;
  }
  cpod_add_item(pod, CPOD_BITMAP, b);
  return true;
}

bool read_palette(vorn_file* f, cpod* pod) {
  if (bytes_left(f) < 768) return false;
  uint8_t* pal = vorn_create_palette();
  if (!pal) return false;
  if (!read_exact(f, pal, 768)) {
    vorn_destroy_palette(pal);
    return false;
  }
  cpod_add_item(pod, CPOD_PALETTE, pal);
  return true;
}

bool read_file_item(vorn_file* f, cpod* pod, bool compressed) {
  // 4 bytes of length plus the 64-byte name field.
  if (bytes_left(f) < 68) return false;
  int64_t n = vorn_fread_uint32(f);
  char name[64];
  vorn_fread(name, 1, 64, f);
  // The name fills a fixed field that may lack its terminator, so the last byte is forced to 0.
  name[63] = 0;
  if (n > INT_MAX / 3) return false;
  int64_t clen = 0;
  if (!bulk_fits(f, compressed, n, &clen)) return false;
  vorn_file* buf = vorn_create_buffer((int)n);
  if (!buf) return false;
  if (!read_bulk(f, compressed, clen, buf->data, n)) {
    vorn_fclose(buf);
    return false;
  }
  memcpy(buf->name, name, 64);
  // The payload went straight into data rather than through vorn_fwrite, so size and pos are set
  // by hand to make the buffer read from its start.
  buf->size = (int32_t)n;
  buf->pos = 0;
  cpod_add_item(pod, CPOD_FILE, buf);
  return true;
}

// Adds a new object to the pod, or frees it when the pod cannot take it.
bool add_item(cpod* pod, uint32_t type, void* item) {
  if (cpod_add_item(pod, type, item) >= 0) return true;
  // The item is gone after a false answer, so callers return at once and do not touch it.
  cpod_free_item(item, type, -1);
  return false;
}

uint32_t read_word(vorn_file* f) { return vorn_fread_uint32(f); }

bool read_voxmap(vorn_file* f, cpod* pod, bool compressed) {
  if (bytes_left(f) < 20) return false;
  int64_t x = read_word(f), y = read_word(f), z = read_word(f);
  uint32_t attr = read_word(f);
  read_word(f);
  if (x < 1 || y < 1 || z < 1 || x > VORN_BITMAP_MAX_SIDE || y > VORN_BITMAP_MAX_SIDE) return false;
  // z has no side limit of its own; the cap on the product holds it down.
  int64_t raw = x * y * z;
  if (raw > VORN_VOXMAP_MAX_BYTES) return false;
  int64_t clen = 0;
  if (!bulk_fits(f, compressed, raw, &clen)) return false;
  vorn_voxmap* v = vorn_create_voxmap((int)x, (int)y, (int)z);
  if (!v) return false;
  v->attr = attr;
  if (!read_bulk(f, compressed, clen, v->data, raw)) {
    vorn_destroy_voxmap(v);
    return false;
  }
  return add_item(pod, CPOD_VOXMAP, v);
}

bool read_material(vorn_file* f, cpod* pod) {
  if (bytes_left(f) < 96) return false;
  vorn_material* m = vorn_create_material();
  if (!m) return false;
  // The 96 bytes land directly on the start of the struct, and the writer copies them out the same
  // way. Moving or resizing a field within them changes the file format.
  if (!read_exact(f, m, 96)) {
    vorn_destroy_material(m);
    return false;
  }
  return add_item(pod, CPOD_MATERIAL, m);
}

float read_float_bits(vorn_file* f) {
  uint32_t w = read_word(f);
  float v;
  // Copies the bits without converting the value: the word 0x3F800000 becomes 1.0f.
  memcpy(&v, &w, 4);
  return v;
}

bool read_model_body(vorn_file* f, cmodel* m, int64_t v, int64_t p, int64_t b) {
  m->bone_count = (int32_t)b;
  if (!cmodel_max_vertices(m, (int)v)) return false;
  // No check per vertex is needed, since read_model has already made sure that v * 12 bytes
  // remain.
  for (int64_t i = 0; i < v; i++)
    for (int c = 0; c < 3; c++) m->vertices[i][c] = read_float_bits(f);
  m->vertex_count = (int32_t)v;
  if (!cmodel_max_polygons(m, (int)p)) return false;
  for (int64_t i = 0; i < p; i++) {
    if (bytes_left(f) < 6) return false;
    int16_t k = vorn_fread_int16(f);
    uint16_t a0 = vorn_fread_uint16(f), a1 = vorn_fread_uint16(f);
    // A corner takes 12 bytes, an index and two pair words, so four corners need 48. Testing this
    // before cpoly_set_num_vertices keeps a false count from causing an allocation.
    if (k < 0 || (int64_t)k * 12 > bytes_left(f)) return false;
    cpoly& poly = m->polygons[i];
    if (!cpoly_set_num_vertices(&poly, k)) return false;
    // Counted as soon as its corner storage exists, so if a later read fails, the count handed to
    // vorn_destroy_model covers the polygons built so far.
    m->polygon_count = (int32_t)i + 1;
    poly.attr[0] = a0;
    poly.attr[1] = a1;
    for (int c = 0; c < k; c++) {
      poly.index[c] = read_word(f);
      poly.pair[c][0] = (int32_t)read_word(f);
      poly.pair[c][1] = (int32_t)read_word(f);
      // a corner names a vertex of this model, or none (its vertex was deleted)
      if (poly.index[c] >= (uint64_t)v && poly.index[c] != CMODEL_NO_VERTEX) return false;
    }
  }
  if (b > 0 && v >= 1) {
    // Each record is two 16-bit bone numbers and a 32-bit weight, 8 bytes; 100 vertices need 800.
    if (v * 8 > bytes_left(f) || !m->bone_vertices) return false;
    for (int64_t i = 0; i < v; i++) {
      cmodel_bone_vertex& bv = m->bone_vertices[i];
      for (uint16_t& bone : bv.bone) {
        bone = vorn_fread_uint16(f);
        // A bone number beyond the model is pulled to the last bone instead of failing the pod:
        // with b = 3, a stored 7 becomes 2. read_model limits b to 65536, so b - 1 fits in 16
        // bits.
        if (bone >= b) bone = (uint16_t)(b - 1);
      }
      bv.weight = read_float_bits(f);
    }
  }
  return true;
}

bool read_model(vorn_file* f, cpod* pod) {
  if (bytes_left(f) < 12) return false;
  int64_t v = read_word(f), p = read_word(f), b = read_word(f);
  if (v > CMODEL_MAX_VERTICES || p > CMODEL_MAX_POLYGONS || b > p || b > 65536) return false;
  // The smallest size the counts allow: 12 bytes a vertex and 6 a polygon before its corners. 8
  // vertices and 12 polygons need 96 + 72 = 168 bytes.
  if (v * 12 + p * 6 > bytes_left(f)) return false;
  cmodel* m = vorn_create_model();
  if (!m) return false;
  if (!read_model_body(f, m, v, p, b)) {
    vorn_destroy_model(m);
    return false;
  }
  cmodel_decorate(m);
  return add_item(pod, CPOD_MODEL, m);
}

bool read_channel(vorn_file* f, canim_channel* c) {
  if (!c || bytes_left(f) < 4) return false;
  int64_t n = read_word(f);
  // The entry size comes from the channel, not from the file. The added 8 are a time and a command
  // per state, so 10 states of 12-byte entries need 200 bytes.
  if (n > CANIM_MAX_STATES || n * (c->entry_size + 8) > bytes_left(f)) return false;
  if (!canim_channel_set_num_states(c, (int)n)) return false;
  // An empty channel is valid and has no arrays to fill.
  if (n == 0) return true;
  return read_exact(f, c->entries, n * c->entry_size) && read_exact(f, c->times, n * 4) &&
         read_exact(f, c->commands, n * 4);
}

bool read_actor(vorn_file* f, canim* anim) {
  // Names (64 bytes), six words (24) and the skipped bytes (12) make 100; the test also wants 16
  // more for the channel data that follows.
  if (bytes_left(f) < 116) return false;
  int index = canim_new_actor(anim);
  if (index < 0) return false;
  canim_actor& a = anim->actors[index];
  vorn_fread(a.name, 1, 32, f);
  a.name[31] = 0;
  vorn_fread(a.name2, 1, 32, f);
  a.name2[31] = 0;
  // link[0] is not stored in the file; the writer starts at 1 too.
  for (int i = 1; i < 4; i++) a.link[i] = (int32_t)read_word(f);
  a.word_a = read_word(f);
  int64_t bones = read_word(f);
  a.word_b = read_word(f);
  skip(f, 12);
  // Every bone has a channel, and a channel begins with a 4-byte count even when empty, so 4 bytes
  // a bone is the least that must remain.
  if (bones > CANIM_MAX_BONES || bones * 4 > bytes_left(f)) return false;
  if (!canim_actor_set_bones(&a, (int)bones)) return false;
  // Channels follow in a fixed order, keys, bones, then command, with nothing in the file to tell
  // them apart; write_anim has to keep the same order.
  for (auto* c : a.key)
    if (!read_channel(f, c)) return false;
  for (int64_t i = 0; i < bones; i++)
    if (!read_channel(f, a.bones[i])) return false;
  return read_channel(f, a.command);
}

bool read_anim(vorn_file* f, cpod* pod) {
  // Three words and 20 skipped bytes.
  if (bytes_left(f) < 32) return false;
  int64_t actors = read_word(f);
  uint32_t h0 = read_word(f), h1 = read_word(f);
  skip(f, 20);
  if (actors > CANIM_MAX_ACTORS || actors * 116 > bytes_left(f)) return false;
  canim* anim = vorn_create_anim();
  if (!anim) return false;
  anim->header[0] = h0;
  anim->header[1] = h1;
  for (int64_t i = 0; i < actors; i++)
    if (!read_actor(f, anim)) {
      vorn_destroy_anim(anim);
      return false;
    }
  return add_item(pod, CPOD_ANIM, anim);
}

// One chunk after the header. Answers false when the pod is broken.
bool read_chunk(vorn_file* f, cpod* pod, const char* tag, int64_t length) {
  // Built-in tags are tried first, then the table of item kinds, then the load hook. The built-in
  // readers work from the sizes inside their data and ignore length, which the writer leaves 0 for
  // several of them.
  bool compressed = tag_compressed(tag);
  if (tag_is_ci(tag, "CBMP")) return read_bitmap(f, pod, compressed);
  if (tag_is(tag, "CPAL")) return read_palette(f, pod);
  if (tag_is_ci(tag, "CFIL")) return read_file_item(f, pod, compressed);
  if (tag_is_ci(tag, "CVMP")) return read_voxmap(f, pod, compressed);
  if (tag_is(tag, "CMAT")) return read_material(f, pod);
  if (tag_is(tag, "CMOD")) return read_model(f, pod);
  if (tag_is(tag, "CANI")) return read_anim(f, pod);
  if (const cpod_item_kind* kind = cpod_item_kind_of_tag(tag)) return kind->read(f, pod, length);
  uint32_t tag_word;
  memcpy(&tag_word, tag, 4);
  // The hook answers 0 when it has taken the chunk. With any other answer it must leave the handle
  // where it found it, because the skip below counts length bytes from the current position.
  if (load_item_func && load_item_func(f, pod, tag_word) == 0) return true;
  vorn_debug("vorn_load_pod_file: Unknown Chunk!\n");
  return skip(f, length);
}

// ---- chunk writers

void write_bitmap(vorn_file* f, vorn_bitmap* b) {
  int bytes = b->depth / 8;
  int n = b->width * b->height * bytes;
  // The length counts the raw pixels plus the five words, also when the pixels are packed: 64 by
  // 32 at 8 bits gives 2048 + 20 = 2068.
  write_tag(f, "CBMP", (uint32_t)n + 20);
  vorn_fwrite_uint32(f, (uint32_t)b->width);
  vorn_fwrite_uint32(f, (uint32_t)b->height);
  vorn_fwrite_uint32(f, (uint32_t)b->depth);
  vorn_fwrite_uint32(f, b->attr);
  vorn_fwrite_uint32(f, 0);
  write_bulk(f, b->data, n);
}

void write_file_item(vorn_file* f, vorn_file* item) {
  // Only a memory file (mode 1) has its contents saved; another kind keeps just its name, with
  // size 0.
  int n = item->mode == 1 ? item->size : 0;
  write_tag(f, "CFIL", 0);
  vorn_fwrite_uint32(f, (uint32_t)n);
  // Zeroed first, so the bytes after the name are written as zeros rather than stack contents.
  char name[64] = {};
  snprintf(name, sizeof name, "%s", item->name);
  vorn_fwrite(name, 1, 64, f);
  write_bulk(f, item->data, n);
}

void write_voxmap(vorn_file* f, vorn_voxmap* v) {
  int n = v->width * v->height * v->depth;
  write_tag(f, "CVMP", (uint32_t)n + 20);
  vorn_fwrite_uint32(f, (uint32_t)v->width);
  vorn_fwrite_uint32(f, (uint32_t)v->height);
  vorn_fwrite_uint32(f, (uint32_t)v->depth);
  vorn_fwrite_uint32(f, v->attr);
  vorn_fwrite_uint32(f, 0);
  write_bulk(f, v->data, n);
}

void write_float_bits(vorn_file* f, float v) {
  uint32_t w;
  memcpy(&w, &v, 4);
  vorn_fwrite_uint32(f, w);
}

void write_model(vorn_file* f, cmodel* m) {
  if ((m->bone_count > 0) != (m->bone_vertices != nullptr)) {
    snprintf(vorn_debug_string, sizeof vorn_debug_string, "\nAssertion failed: %s\n",
             "Error: bad bone_vertex syncronisation!\n");
    vorn_debug(vorn_debug_string);
  }
  write_tag(f, "CMOD", 0);
  vorn_fwrite_uint32(f, (uint32_t)m->vertex_count);
  vorn_fwrite_uint32(f, (uint32_t)m->polygon_count);
  vorn_fwrite_uint32(f, (uint32_t)m->bone_count);
  for (int i = 0; i < m->vertex_count; i++)
    for (int c = 0; c < 3; c++) write_float_bits(f, m->vertices[i][c]);
  for (int i = 0; i < m->polygon_count; i++) {
    const cpoly& p = m->polygons[i];
    // 6 bytes, then 12 for each corner, so a quad takes 54; read_model_body relies on these sizes.
    vorn_fwrite_int16(f, p.count);
    vorn_fwrite_uint16(f, p.attr[0]);
    vorn_fwrite_uint16(f, p.attr[1]);
    for (int c = 0; c < p.count; c++) {
      vorn_fwrite_uint32(f, p.index[c]);
      vorn_fwrite_uint32(f, (uint32_t)p.pair[c][0]);
      vorn_fwrite_uint32(f, (uint32_t)p.pair[c][1]);
    }
  }
  if (m->bone_count > 0 && m->bone_vertices)
    for (int i = 0; i < m->vertex_count; i++) {
      vorn_fwrite_uint16(f, m->bone_vertices[i].bone[0]);
      vorn_fwrite_uint16(f, m->bone_vertices[i].bone[1]);
      write_float_bits(f, m->bone_vertices[i].weight);
    }
}

void write_channel(vorn_file* f, const canim_channel* c) {
  // An absent channel is written as an empty one, which read_channel accepts.
  uint32_t n = c ? c->count : 0;
  vorn_fwrite_uint32(f, n);
  if (n == 0) return;
  vorn_fwrite(c->entries, 1, (int)(n * c->entry_size), f);
  vorn_fwrite(c->times, 1, (int)(n * 4), f);
  vorn_fwrite(c->commands, 1, (int)(n * 4), f);
}

void write_anim(vorn_file* f, canim* a) {
  static const char zeros[20] = {};
  write_tag(f, "CANI", 0);
  vorn_fwrite_uint32(f, (uint32_t)a->actor_count);
  vorn_fwrite_uint32(f, a->header[0]);
  vorn_fwrite_uint32(f, a->header[1]);
  // Fills the 20 bytes that read_anim skips; the 12 zeros in each actor match read_actor in the
  // same way.
  vorn_fwrite(zeros, 1, 20, f);
  for (int i = 0; i < a->actor_count; i++) {
    const canim_actor& actor = a->actors[i];
    char name[32] = {}, name2[32] = {};
    snprintf(name, sizeof name, "%s", actor.name);
    snprintf(name2, sizeof name2, "%s", actor.name2);
    vorn_fwrite(name, 1, 32, f);
    vorn_fwrite(name2, 1, 32, f);
    for (int l = 1; l < 4; l++) vorn_fwrite_uint32(f, (uint32_t)actor.link[l]);
    vorn_fwrite_uint32(f, actor.word_a);
    vorn_fwrite_uint32(f, actor.bone_count);
    vorn_fwrite_uint32(f, actor.word_b);
    vorn_fwrite(zeros, 1, 12, f);
    for (auto* c : actor.key) write_channel(f, c);
    for (uint32_t b = 0; b < actor.bone_count; b++) write_channel(f, actor.bones ? actor.bones[b] : nullptr);
    write_channel(f, actor.command);
  }
}

// ferror stays set once a write has failed, so one test after the last chunk covers all the
// earlier ones. Memory handles have no stream and pass.
bool write_failed(vorn_file* f) { return f->mode == 0 && f->stream && ferror(f->stream); }

}  // namespace

int vorn_fwrite_lz4(const void* data, int n, vorn_file* file) {
  if (!file || n < 0 || n > LZ4_MAX_INPUT_SIZE) return 0;
  // The worst case for data that does not shrink, equal to LZ4_compressBound: 1000 bytes need 1000
  // + 3 + 16 = 1019. The limit on n above keeps this sum inside an int.
  int cap = n + n / 255 + 16;
  char* out = (char*)vorn_malloc(cap);
  if (!out) return 0;
  static const char nothing = 0;
  int c = LZ4_compress_HC(n > 0 && data ? (const char*)data : &nothing, out, n, cap, LZ4HC_CLEVEL_DEFAULT);
  if (c > 0) {
    // The block's size goes in front of it, where bulk_fits and vorn_fread_lz4 look for it.
    // Nothing is written when compression fails, and the answer is then 0.
    vorn_fwrite_uint32(file, (uint32_t)c);
    vorn_fwrite(out, 1, c, file);
  }
  vorn_free(out);
  return c;
}

int vorn_fread_lz4(void* dst, int raw_size, vorn_file* file) {
  if (!file || bytes_left(file) < 4) return -1;
  int64_t clen = vorn_fread_uint32(file);
  // raw_size must be the exact unpacked size, as the block does not record it; a block that
  // unpacks to fewer bytes is a failure.
  return lz4_body(file, clen, dst, raw_size) ? 0 : -1;
}

cpod* vorn_load_pod_file(const char* name, vorn_file* file) {
  if (!file) return nullptr;
  cpod* pod = vorn_create_pod(0);
  if (!pod) return nullptr;
  bool first = true;
  while (!vorn_feof(file)) {
    char tag[4] = {};
    if (bytes_left(file) < 4) break;  // a missing tag reads as 0
    vorn_fread(tag, 1, 4, file);
    // Four zero bytes in place of a tag also end the pod.
    if (!tag[0] && !tag[1] && !tag[2] && !tag[3]) break;
    int64_t length = vorn_fread_uint32(file);
    if (first) {
      first = false;
      // A CNOP, the mark of an empty slot, is answered with an absent pod too. Its 8 bytes are
      // consumed by then, so the next call on the handle starts at the following slot.
      if (!tag_is(tag, "CPOD")) {
        vorn_destroy_pod(pod);
        return nullptr;
      }
      // Two words, a 32-byte name and 28 spare bytes. The second word is the item count written on
      // saving, which is dropped: the chunks themselves decide how many items there are.
      if (bytes_left(file) < 68) {
        log_line("vorn_load_pod_file: %s: truncated header\n", name ? name : "");
        vorn_destroy_pod(pod);
        return nullptr;
      }
      vorn_fread_uint32(file);
      vorn_fread(pod->name, 1, 32, file);
      pod->name[31] = 0;
      vorn_fread_uint32(file);
      skip(file, 28);
      continue;
    }
    if (tag_is(tag, "CPOD") || tag_is(tag, "CNOP")) {
      // Steps back over the tag and length just read, 4 + 4 bytes, so that the next call finds the
      // following pod's header whole.
      vorn_fseek(file, -8, SEEK_CUR);
      break;
    }
    if (!read_chunk(file, pod, tag, length)) {
      char t[5] = {tag[0], tag[1], tag[2], tag[3], 0};
      // The tag comes from the file and goes into the log, so unprintable bytes are shown as '?'.
      // Zero bytes stay and end the text early.
      for (char& c : t)
        if (c && (c < 32 || c > 126)) c = '?';
      snprintf(vorn_debug_string, sizeof vorn_debug_string,
               "vorn_load_pod_file: %s: broken %s chunk (item %d)\n", name ? name : "", t, pod->count);
      vorn_debug(vorn_debug_string);
      vorn_destroy_pod(pod);
      return nullptr;
    }
  }
  // A pod without items loads as absent, so saving an empty pod and loading it back does not
  // return a pod object.
  if (pod->count == 0) {
    vorn_destroy_pod(pod);
    return nullptr;
  }
  return pod;
}

int vorn_save_pod_file(const char* name, cpod* pod, vorn_file* file) {
  if (!file) return 1;
  if (!pod) {
    // Marks an empty slot, so the pods after it in a set keep their numbers on loading.
    write_tag(file, "CNOP", 0);
    return 0;
  }
  write_tag(file, "CPOD", 68);
  vorn_fwrite_uint32(file, 1);
  char pname[32] = {};
  snprintf(pname, sizeof pname, "%s", pod->name);
  vorn_fwrite(pname, 1, 32, file);
  vorn_fwrite_uint32(file, (uint32_t)pod->count);
  static const char zeros[28] = {};
  vorn_fwrite(zeros, 1, 28, file);
  for (int slot = 0; slot < pod->count && slot < pod->capacity; slot++) {
    void* item = pod->items[slot];
    uint32_t type = pod->types[slot];
    if (!item) continue;
    switch (type) {
      case CPOD_BITMAP: write_bitmap(file, (vorn_bitmap*)item); break;
      case CPOD_PALETTE:
        write_tag(file, "CPAL", 768);
        vorn_fwrite(item, 1, 768, file);
        break;
      case CPOD_FILE: write_file_item(file, (vorn_file*)item); break;
      case CPOD_VOXMAP: write_voxmap(file, (vorn_voxmap*)item); break;
      case CPOD_MATERIAL:
        write_tag(file, "CMAT", 96);
        vorn_fwrite(item, 1, 96, file);
        break;
      case CPOD_MODEL: write_model(file, (cmodel*)item); break;
      case CPOD_ANIM: write_anim(file, (canim*)item); break;
      default:
        // Types from CPOD_CALLBACK up belong to the save hook and lower ones to the kind table. An
        // item that neither handles is left out without an error.
        if (type >= CPOD_CALLBACK) {
          if (save_item_func) save_item_func(file, pod, slot);
        } else if (const cpod_item_kind* kind = cpod_item_kind_of_type(type)) {
          kind->write(file, item);
        }
        break;
    }
  }
  return write_failed(file) ? 1 : 0;
}

int vorn_save_pod(const char* path, cpod* pod) {
  vorn_file* f = vorn_fopen(path, "wb");
  int result = 1;  // a file that cannot be created is a failure
  if (f) {
    result = vorn_save_pod_file(path, pod, f);
    if (result != 0)
      vorn_fdiscard(f);
    else
      result = vorn_fclose(f);
  }
  log_line("vorn_save_pod: %s %d \n", path ? path : "", result);
  return result;
}

int vorn_save_pod_set(const char* path, cpod** set) {
  vorn_file* f = vorn_fopen(path, "wb");
  if (!f) return 1;
  int result = 0;
  // Exactly 256 slots are written, whatever the set holds. An absent set gives 256 CNOP marks of 8
  // bytes, 2048 in all. One failed slot discards the whole file.
  for (int i = 0; i < 256; i++)
    if (vorn_save_pod_file(path, set ? set[i] : nullptr, f) != 0) result = 1;
  if (result != 0) {
    vorn_fdiscard(f);
    return 1;
  }
  return vorn_fclose(f);
}

cpod* vorn_load_pod(const char* path) {
  vorn_file* f = vorn_fopen(path, "rb");
  // Only the first pod in the file is read; the rest of a set file is ignored.
  cpod* pod = f ? vorn_load_pod_file(path, f) : nullptr;
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "vorn_load_pod: %s %s \n", path ? path : "",
           pod ? "ok" : "failed");
  vorn_debug(vorn_debug_string);
  vorn_fclose(f);
  return pod;
}

namespace {

void load_set_from(vorn_file* f, cpod** set) {
  for (int i = 0; i < 256; i++) {
    // A file with fewer pods than slots ends the loop early and leaves the remaining slots as
    // cpod_set_init made them.
    if (vorn_feof(f)) break;
    set[i] = vorn_load_pod_file(nullptr, f);
  }
}

}  // namespace

int vorn_load_pod_set(const char* path, cpod** set) {
  cpod_set_init(set);
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) return 1;
  log_line("vorn_load_pod_set: %s ", path ? path : "");
  load_set_from(f, set);
  vorn_debug("ok\n");
  vorn_fclose(f);
  // 0 says that the file was opened, not that each slot was filled; callers must test the slots.
  return 0;
}

int vorn_load_pod_set_from_memory(const void* data, int length, cpod** set) {
  cpod_set_init(set);
  vorn_file* f = vorn_fopen_memory(data, length);
  if (!f) return 1;
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "vorn_load_pod_set_from_memory  len %d ", length);
  vorn_debug(vorn_debug_string);
  load_set_from(f, set);
  vorn_debug("ok\n");
  vorn_fclose(f);
  return 0;
}

int vorn_load_pod_set_from_text_file(const char* path, cpod** set) {
  vorn_file* f = vorn_fopen(path, "r");
  if (!f) return 1;
  char line[1024];
  while (vorn_fgets_sensitive(line, sizeof line, f)) {
    // Lines starting with '/' are comments. The shortest useful line, "0 a" with its line end, has
    // 4 characters.
    if (line[0] == '/' || strlen(line) < 4) continue;
    int index = -1;
    char pod_path[1024];
    // Reads a slot number and a path without spaces, as in "12 pods/hero.pod"; the width 1023
    // leaves room in pod_path for the terminator.
    if (sscanf(line, "%d %1023s", &index, pod_path) != 2) continue;
    if (index < 0 || index > 255) {
      log_line("vorn_load_pod_set_from_text_file: index %s out of range\n", line);
      continue;
    }
    cpod* pod = vorn_load_pod(pod_path);
    // Unlike the other set loaders this one does not initialise the set, so each entry must
    // already be null or a live pod. Slots that are not listed keep their pods, and a repeated
    // number replaces the earlier pod. A pod that fails to load leaves its slot null, since the
    // old one is destroyed either way.
    if (set[index]) vorn_destroy_pod(set[index]);
    set[index] = pod;
  }
  vorn_fclose(f);
  return 0;
}

// One hook serves all pods, so it has to be in place before a load that needs it; null turns it
// off.
void vorn_set_load_item_func(vorn_load_item_func_t function) { load_item_func = function; }
void vorn_set_save_item_func(vorn_save_item_func_t function) { save_item_func = function; }
