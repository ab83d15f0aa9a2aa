// Pod files holding voxel maps, materials, sounds, synths, models and animations.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/synth.h"
#include "engine/anim.h"
#include "engine/config.h"
#include "tests/support/pod_bytes.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/gfx_voxel.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/model.h"
#include "engine/pod.h"
#include "engine/vorn.h"

namespace {

// pods here hold the audio engine's sounds and synths
[[maybe_unused]] const bool pod_items_registered = (vorn_audio_register_pod_items(), true);

// Builds pod files byte by byte, without the library's writer, so that a test can state counts and
// sizes the writer would not produce. Numbers go out in the machine's own byte order.
struct bytes_writer {
  std::string s;
  void tag(const char* t) { s.append(t, 4); }
  void u32(uint32_t v) { s.append((const char*)&v, 4); }
  void u16(uint16_t v) { s.append((const char*)&v, 2); }
  void zeros(int n) { s.append((size_t)n, '\0'); }
  // The size word counts what follows it: 4 for the next word, 32 for the name, 4 and 28 for the
  // rest, 68 in all. With the tag and the size word itself the header takes 76 bytes.
  void header() {
    tag("CPOD"), u32(68), u32(1);
    char n[32] = "objects";
    s.append(n, 32);
    u32(1), zeros(28);
  }
  void palette() {
    tag("CPAL"), u32(768);
    // The values wrap at 256, and byte 1 is 3. The skipped-sound test reads that byte to show that
    // the reader was still in step when it reached the palette.
    for (int i = 0; i < 768; i++) s += (char)(i * 3);
  }
};

// Fills a channel with values that depend on the seed, the state and the byte, so that swapped
// channels or shifted entries show up in a comparison. Times rise by 10 per state. With n = 0 the
// channel is just left empty.
void fill_channel(canim_channel* c, int n, int seed) {
  ASSERT_TRUE(canim_channel_set_num_states(c, n));
  for (int i = 0; i < n; i++) {
    for (uint32_t b = 0; b < c->entry_size; b++) c->entries[i * c->entry_size + b] = (uint8_t)(seed + i + b);
    c->times[i] = i * 10 + seed;
    c->commands[i] = (uint32_t)(i % 3);
  }
}

// Builds one pod with an item of each kind that expect_equal_item can compare, with values chosen
// to differ from the defaults. The pod owns what is added: vorn_destroy_pod is the only clean-up
// its callers do.
cpod* every_kind_pod() {
  cpod* p = vorn_create_pod(0);
  snprintf(p->name, sizeof p->name, "objects");
  vorn_bitmap* b = vorn_create_bitmap(5, 3, 8);
  for (int i = 0; i < 15; i++) b->data[i] = (uint8_t)(i * 7);
  cpod_add_item(p, CPOD_BITMAP, b);

  vorn_voxmap* v = vorn_create_voxmap(4, 3, 5);
  // Each ninth voxel is zero, so both runs of values and gaps go through the plain and the
  // compressed writer.
  for (int i = 0; i < 60; i++) v->data[i] = (uint8_t)(i % 9 ? i : 0);
  v->attr = 0x1234;
  cpod_add_item(p, CPOD_VOXMAP, v);

  vorn_material* mat = vorn_create_material();
  mat->rest[7] = 0xCAFEu;
  cpod_add_item(p, CPOD_MATERIAL, mat);

  csound* snd = vorn_create_sound(100, 16);
  // The samples run from -15000 to 99 * 300 - 15000 = 14700, which keeps both signs within 16
  // bits.
  for (int i = 0; i < 100; i++) ((int16_t*)snd->data)[i] = (int16_t)(i * 300 - 15000);
  snd->frequency = 11025;
  snd->header_word = 77;
  cpod_add_item(p, CPOD_SOUND, snd);
  cpod_add_item(p, CPOD_SOUND, vorn_create_sound(0, 8));  // no samples at all

  vorn_synth* syn = vorn_create_synth(4000);
  syn->seed = 0xBEEF;
  // Nodes 0, 5, 10 and 15 are filled, with 0, 20, 40 and 60 data bytes. The nodes between them
  // stay as created, and must come back that way too.
  for (int n = 0; n < 16; n += 5) {
    vorn_synth_node& node = syn->nodes[n];
    node.kind = 1 + n % 2, node.subtype = n % 7, node.mode = n, node.voice_word = -n;
    node.data_length = n * 4;
    for (int i = 0; i < node.data_length; i++) node.data[i] = (int8_t)(i - 30);
    for (int q = 0; q < 8; q++) node.params[q] = {q * 0x10000 + n, 0, q + n, q % 3};
  }
  cpod_add_item(p, CPOD_SYNTH, syn);

  cmodel* m = vorn_create_model();
  m->bone_count = 2;
  cmodel_max_vertices(m, 6);
  m->vertex_count = 6;
  for (int i = 0; i < 6; i++)
    m->vertices[i][0] = (float)i, m->vertices[i][1] = i * 0.5f, m->vertices[i][2] = -1.25f * i;
  for (int i = 0; i < 6; i++) m->bone_vertices[i] = {{(uint16_t)(i % 2), 1}, 0.25f * i, {}};
  // The two leading two-corner polygons are the two bones. The other sizes sit around the inline
  // limit: 3 and 4 corners fit inside the polygon, 5 and 9 need a separate array.
  const int corners[] = {2, 2, 3, 4, 5, 9};
  cmodel_max_polygons(m, 6);
  for (int i = 0; i < 6; i++) {
    cpoly& poly = m->polygons[i];
    cpoly_set_num_vertices(&poly, corners[i]);
    m->polygon_count = i + 1;
    poly.attr[0] = (uint16_t)(i + 1), poly.attr[1] = (uint16_t)(0xF000 + i);
    for (int c = 0; c < corners[i]; c++) {
      // The remainder keeps each index below the six vertices. The polygon with nine corners
      // therefore names some vertices twice, which is allowed.
      poly.index[c] = (uint32_t)((i + c) % 6);
      poly.pair[c][0] = c * 100, poly.pair[c][1] = -c;
    }
  }
  cpod_add_item(p, CPOD_MODEL, m);

  canim* a = vorn_create_anim();
  a->header[0] = 5, a->header[1] = 0xFFFFFFFFu;
  for (int k = 0; k < 2; k++) {
    int i = canim_new_actor(a);
    canim_actor& actor = a->actors[i];
    snprintf(actor.name2, sizeof actor.name2, "second%d", k);
    actor.link[1] = 3, actor.link[2] = -1, actor.link[3] = k;
    actor.word_a = 9, actor.word_b = 10 + k;
    // Only the second actor gets three bones, so the pod holds actors of different sizes. Its bone
    // channels get 0, 1 and 2 states, and the empty one tests the case without any entries.
    if (k == 1) canim_actor_set_bones(&actor, 3);
    fill_channel(actor.key[0], 2, 1);
    fill_channel(actor.key[2], 3, 2);
    for (uint32_t bc = 0; bc < actor.bone_count; bc++) fill_channel(actor.bones[bc], (int)bc, 3);
    fill_channel(actor.command, 1, 4);
  }
  cpod_add_item(p, CPOD_ANIM, a);
  return p;
}

// Compares count and entry size before the contents, so that memcmp reads the same length from
// both sides. An empty channel ends the check early because its arrays need not exist.
void expect_equal_channel(const canim_channel* x, const canim_channel* y) {
  ASSERT_TRUE(x && y);
  ASSERT_EQ(x->count, y->count);
  ASSERT_EQ(x->entry_size, y->entry_size);
  if (x->count == 0) return;
  EXPECT_EQ(memcmp(x->entries, y->entries, x->count * x->entry_size), 0);
  EXPECT_EQ(memcmp(x->times, y->times, x->count * 4), 0);
  EXPECT_EQ(memcmp(x->commands, y->commands, x->count * 4), 0);
}

// Compares two items field by field for one type. The ASSERT macros return from this function
// alone, so the caller's loop goes on to the next slot after a failure.
void expect_equal_item(void* a, void* b, uint32_t type) {
  switch (type) {
    case CPOD_BITMAP: {
      auto *x = (vorn_bitmap*)a, *y = (vorn_bitmap*)b;
      ASSERT_EQ(x->width * x->height, y->width * y->height);
      EXPECT_EQ(memcmp(x->data, y->data, (size_t)(x->width * x->height)), 0);
      break;
    }
    case CPOD_VOXMAP: {
      auto *x = (vorn_voxmap*)a, *y = (vorn_voxmap*)b;
      EXPECT_EQ(x->width, y->width);
      EXPECT_EQ(x->height, y->height);
      EXPECT_EQ(x->depth, y->depth);
      EXPECT_EQ(x->attr, y->attr);
      EXPECT_EQ(memcmp(x->data, y->data, (size_t)(x->width * x->height * x->depth)), 0);
      // Row pointers are addresses and have to be rebuilt on loading. A slice is 4 * 3 = 12 bytes
      // and a row 4, so this row must start at byte 28 of the loaded map's own data.
      EXPECT_EQ(y->slices[2]->rows[1], y->data + 2 * 12 + 4);  // slice 2, row 1
      break;
    }
    case CPOD_MATERIAL: EXPECT_EQ(memcmp(a, b, 96), 0); break;
    case CPOD_SOUND: {
      auto *x = (csound*)a, *y = (csound*)b;
      EXPECT_EQ(x->frames, y->frames);
      EXPECT_EQ(x->bits, y->bits);
      EXPECT_EQ(x->frequency, y->frequency);
      EXPECT_EQ(x->header_word, y->header_word);
      // The playing channel is not part of the comparison with x: a loaded sound starts with -1,
      // as a newly created one does.
      EXPECT_EQ(y->channel, -1);
      if (x->frames) { EXPECT_EQ(memcmp(x->data, y->data, x->frames * (x->bits / 8)), 0); }
      break;
    }
    case CPOD_SYNTH: {
      auto *x = (vorn_synth*)a, *y = (vorn_synth*)b;
      EXPECT_EQ(x->buffer_length, y->buffer_length);
      EXPECT_EQ(x->seed, y->seed);
      for (int n = 0; n < VORN_SYNTH_NODES; n++) {
        const auto &p = x->nodes[n], &q = y->nodes[n];
        EXPECT_EQ(p.kind, q.kind) << n;
        EXPECT_EQ(p.subtype, q.subtype);
        EXPECT_EQ(p.mode, q.mode);
        EXPECT_EQ(p.voice_word, q.voice_word);
        ASSERT_EQ(p.data_length, q.data_length);
        EXPECT_EQ(memcmp(p.data, q.data, (size_t)p.data_length), 0);
        for (int k = 0; k < 8; k++) {
          EXPECT_EQ(p.params[k].base, q.params[k].base);
          EXPECT_EQ(p.params[k].input, q.params[k].input);
          EXPECT_EQ(p.params[k].modulation, q.params[k].modulation);
        }
      }
      break;
    }
    case CPOD_MODEL: {
      auto *x = (cmodel*)a, *y = (cmodel*)b;
      ASSERT_EQ(x->vertex_count, y->vertex_count);
      ASSERT_EQ(x->polygon_count, y->polygon_count);
      ASSERT_EQ(x->bone_count, y->bone_count);
      EXPECT_EQ(memcmp(x->vertices, y->vertices, sizeof(float) * 3 * x->vertex_count), 0);
      for (int i = 0; i < x->polygon_count; i++) {
        const cpoly &p = x->polygons[i], &q = y->polygons[i];
        ASSERT_EQ(p.count, q.count);
        EXPECT_EQ(p.attr[0], q.attr[0]);
        EXPECT_EQ(p.attr[1], q.attr[1]);
        EXPECT_EQ(memcmp(p.index, q.index, 4 * (size_t)p.count), 0);
        EXPECT_EQ(memcmp(p.pair, q.pair, 8 * (size_t)p.count), 0);
        // Up to four corners the capacity is 4, beyond that the count rounded up to even: 5 gives
        // 6 and 9 gives 10.
        EXPECT_EQ(q.capacity, p.count > 4 ? (p.count + 1) & ~1 : 4);
        // A small polygon must point at its own inline array. Copying the structure byte for byte
        // would leave the pointer aimed at the old polygon.
        EXPECT_EQ(q.index == q.inline_index, p.count <= 4);
      }
      ASSERT_TRUE(y->bone_vertices);
      for (int i = 0; i < x->vertex_count; i++) {
        EXPECT_EQ(x->bone_vertices[i].bone[0], y->bone_vertices[i].bone[0]);
        EXPECT_EQ(x->bone_vertices[i].bone[1], y->bone_vertices[i].bone[1]);
        EXPECT_EQ(x->bone_vertices[i].weight, y->bone_vertices[i].weight);
      }
      ASSERT_TRUE(y->bone_parent);
      // The size is in bytes: 16 for each of the two bones and 16 more, 48 together.
      EXPECT_EQ(y->bone_data_size, 16 * 2 + 16);
      break;
    }
    case CPOD_ANIM: {
      auto *x = (canim*)a, *y = (canim*)b;
      ASSERT_EQ(x->actor_count, y->actor_count);
      EXPECT_EQ(x->header[0], y->header[0]);
      EXPECT_EQ(x->header[1], y->header[1]);
      for (int i = 0; i < x->actor_count; i++) {
        const canim_actor &p = x->actors[i], &q = y->actors[i];
        EXPECT_STREQ(p.name, q.name);
        EXPECT_STREQ(p.name2, q.name2);
        for (int l = 1; l < 4; l++) EXPECT_EQ(p.link[l], q.link[l]);
        EXPECT_EQ(p.word_a, q.word_a);
        EXPECT_EQ(p.word_b, q.word_b);
        ASSERT_EQ(p.bone_count, q.bone_count);
        for (int k = 0; k < 3; k++) expect_equal_channel(p.key[k], q.key[k]);
        for (uint32_t k = 0; k < p.bone_count; k++) expect_equal_channel(p.bones[k], q.bones[k]);
        expect_equal_channel(p.command, q.command);
      }
      break;
    }
    default: FAIL() << "unexpected type " << type;
  }
}

TEST(PodObjects, EveryKindRoundTripsPlainAndCompressed) {
  // The counter rises with each created item and falls when one is destroyed, so an equal value at
  // the end means that nothing leaked.
  int live = vorn_items_created;
  for (int compression : {0, 1}) {
    cconfig.pod_compression = compression;
    cpod* p = every_kind_pod();
    std::string s = save_bytes(p);
    // The case of the first tag letter tells a compressed voxel map from a plain one. Looking for
    // both tags proves that the setting took effect, and not just that the file loads.
    EXPECT_NE(s.find(compression ? "cVMP" : "CVMP"), std::string::npos);
    EXPECT_EQ(s.find(compression ? "CVMP" : "cVMP"), std::string::npos);
    cpod* q = load_bytes(s);
    ASSERT_TRUE(q);
    ASSERT_EQ(q->count, p->count);
    for (int i = 0; i < p->count; i++) {
      ASSERT_EQ(p->types[i], q->types[i]) << "slot " << i;
      SCOPED_TRACE("slot " + std::to_string(i));
      expect_equal_item(p->items[i], q->items[i], p->types[i]);
    }
    // This catches differences in written fields that expect_equal_item does not look at, while
    // the comparison above catches fields that both writes leave out.
    EXPECT_EQ(save_bytes(q), s) << "writing what was read gives the same bytes";
    vorn_destroy_pod(p);
    vorn_destroy_pod(q);
    EXPECT_EQ(vorn_items_created, live);
  }
  // The setting is global, so later tests would otherwise write compressed pods.
  cconfig.pod_compression = 0;
}

TEST(PodObjects, RecordDefaults) {
  int live = vorn_items_created;
  vorn_material* mat = vorn_create_material();
  EXPECT_EQ(mat->colour[0], 0xFF336699u);
  EXPECT_EQ(mat->colour[1], 0xFF606060u);
  csound* s = vorn_create_sound(10, 16);
  EXPECT_EQ(s->frequency, vorn_sound_freq);
  EXPECT_EQ(s->volume, 256);
  EXPECT_EQ(s->channel, -1);
  EXPECT_EQ(vorn_create_sound(10, 12), nullptr);
  // 0xFFFFFFFF frames of 4 bytes do not fit in 32 bits: the product would wrap to 0xFFFFFFFC. The
  // call has to fail instead of allocating a wrapped size.
  EXPECT_EQ(vorn_create_sound(0xFFFFFFFFu, 32), nullptr);
  EXPECT_EQ(vorn_create_voxmap(0, 4, 4), nullptr);
  // 16384 cubed is 2 to the power 42, which wraps to 0 in 32 bits, so a plain check of a 32-bit
  // product would see an empty map.
  EXPECT_EQ(vorn_create_voxmap(16384, 16384, 16384), nullptr);
  canim* a = vorn_create_anim();
  EXPECT_EQ(canim_new_actor(a), 0);
  EXPECT_EQ(canim_new_actor(a), 1);
  EXPECT_STREQ(a->actors[1].name, "actor1");
  EXPECT_EQ(a->actors[1].link[0], -1);
  cmodel* m = vorn_create_model();
  cmodel_max_vertices(m, 8);
  cmodel_max_vertices(m, 9);
  // The quarter is taken from the nine asked for, 9 + 2 = 11. A quarter of the old capacity would
  // have given 10.
  EXPECT_EQ(m->vertex_capacity, 11);  // one over grows by a quarter
  ASSERT_TRUE(cmodel_max_polygons(m, 1));
  cpoly_set_num_vertices(&m->polygons[0], 4);
  EXPECT_EQ(m->polygons[0].capacity, 4);
  cpoly_set_num_vertices(&m->polygons[0], 5);
  EXPECT_EQ(m->polygons[0].capacity, 6);
  // cmodel_max_polygons makes room without counting, so the polygon resized above is added to the
  // count by hand before the model is destroyed.
  m->polygon_count = 1;
  vorn_synth* syn = vorn_create_synth(100);
  EXPECT_EQ(syn->buffer_length, 400);
  // Five records exist here: the material, sound, animation, model and synth. The four refused
  // creations above must not have raised the counter.
  EXPECT_EQ(vorn_items_created, live + 5);
  vorn_destroy_material(mat), vorn_destroy_sound(s), vorn_destroy_anim(a), vorn_destroy_model(m);
  vorn_destroy_synth(syn);
  vorn_destroy_material(nullptr), vorn_destroy_sound(nullptr), vorn_destroy_anim(nullptr);
  vorn_destroy_model(nullptr), vorn_destroy_synth(nullptr), vorn_destroy_voxmap(nullptr);
  EXPECT_EQ(vorn_items_created, live);
}

// A sound with a format or length that cannot be created is dropped, but the rest of the pod still
// loads. This works only if the reader uses the block's size to step to the next tag.
TEST(PodObjects, SoundThatCannotBeCreatedIsSkipped) {
  int live = vorn_items_created;
  struct sound_case {
    uint32_t frames, bits;
  };
  for (sound_case c : {sound_case{4, 12}, sound_case{4, 0}, sound_case{0x7fffffffu, 16}}) {
    bytes_writer w;
    w.header();
    // The size covers the two words for frames and bits, 16 bytes of other header fields and 8
    // bytes of samples, 32 in all. It is correct even where the frame count is not.
    w.tag("CSND"), w.u32(8 + 24), w.u32(c.frames), w.u32(c.bits);
    w.u32(22050), w.u32(0), w.zeros(8), w.zeros(8);
    w.tag("CMAT"), w.u32(96), w.zeros(96);
    w.palette();
    cpod* p = load_bytes(w.s);
    ASSERT_TRUE(p) << c.frames << " " << c.bits;
    // The dropped sound leaves no empty slot: the material moves up to slot 0 and the palette to
    // slot 1.
    ASSERT_EQ(p->count, 2);
    EXPECT_EQ(p->types[0], (uint32_t)CPOD_MATERIAL);
    EXPECT_EQ(p->types[1], (uint32_t)CPOD_PALETTE);
    EXPECT_EQ(((uint8_t*)p->items[1])[1], 3);
    vorn_destroy_pod(p);
  }
  EXPECT_EQ(vorn_items_created, live);
}

// Unlike the sounds skipped above, each of these files must be refused as a whole. The sizes and
// counts in them would otherwise lead to reads past the end, wrapped allocations or indices out of
// range.
TEST(PodObjects, HostileCountsAreRefused) {
  int live = vorn_items_created;
  std::vector<std::pair<const char*, std::string>> files;
  // A valid palette follows each bad block. A reader that merely dropped the block could go on and
  // return a pod, so a null answer shows a real refusal.
  auto add = [&](const char* what, auto build) {
    bytes_writer w;
    w.header();
    build(w);
    w.palette();
    files.push_back({what, w.s});
  };
  add("voxel map of zero depth",
      [](bytes_writer& w) { w.tag("CVMP"), w.u32(20), w.u32(2), w.u32(2), w.u32(0), w.u32(0), w.u32(0); });
  add("voxel map of 16384 cubed", [](bytes_writer& w) {
    w.tag("CVMP"), w.u32(0), w.u32(16384), w.u32(16384), w.u32(16384), w.u32(0), w.u32(0);
  });
  // The header claims 1000 * 1000 * 60 = 60 million voxels, but only six bytes come before the
  // palette.
  add("compressed voxel map claiming far more than its block", [](bytes_writer& w) {
    w.tag("cVMP"), w.u32(0), w.u32(1000), w.u32(1000), w.u32(60), w.u32(0), w.u32(0);
    w.u32(2), w.u16(0x10);
  });
  add("voxel map cut short", [](bytes_writer& w) {
    w.tag("CVMP"), w.u32(0), w.u32(30), w.u32(30), w.u32(30), w.u32(0), w.u32(0), w.zeros(100);
  });
  // Taking the full 96 bytes would use up 56 bytes of the palette block, and the next tag would
  // then be read from the middle of it.
  add("material cut short", [](bytes_writer& w) { w.tag("CMAT"), w.u32(96), w.zeros(40); });
  // Bones are the leading polygons of a model, so two bones cannot exist where there is one
  // polygon.
  add("model with more bones than polygons", [](bytes_writer& w) {
    w.tag("CMOD"), w.u32(0), w.u32(0), w.u32(1), w.u32(2), w.u16(0), w.u16(0), w.u16(0);
  });
  add("model whose vertices run past the end",
      [](bytes_writer& w) { w.tag("CMOD"), w.u32(0), w.u32(100000), w.u32(0), w.u32(0), w.zeros(48); });
  // A corner takes 12 bytes, 4 for the index and 8 for the pair, so 30000 corners would need
  // 360000 bytes.
  add("polygon with more corners than remain", [](bytes_writer& w) {
    w.tag("CMOD"), w.u32(0), w.u32(1), w.u32(1), w.u32(0), w.zeros(12), w.u16(30000), w.u16(0), w.u16(0);
  });
  // With three vertices the valid indices are 0 to 2. The last corner names 3, the first value
  // outside the range.
  add("polygon corner naming a vertex beyond the count", [](bytes_writer& w) {
    w.tag("CMOD"), w.u32(0), w.u32(3), w.u32(1), w.u32(0), w.zeros(36);
    w.u16(3), w.u16(0), w.u16(0), w.u32(0), w.zeros(8), w.u32(2), w.zeros(8), w.u32(3), w.zeros(8);
  });
  // The bone records take 8 bytes per vertex, 7200 for these 900, and only the 776 bytes of the
  // palette block are left.
  add("bone records cut short", [](bytes_writer& w) {
    w.tag("CMOD"), w.u32(0), w.u32(900), w.u32(1), w.u32(1), w.zeros(900 * 12);
    w.u16(2), w.u16(0), w.u16(0), w.zeros(24);
  });
  // 0x40000000 entries of 4 or 8 bytes come to 0 in 32-bit arithmetic, so the count has to be
  // checked before it is multiplied.
  add("actor with a huge bone count", [](bytes_writer& w) {
    w.tag("CANI"), w.u32(0), w.u32(1), w.zeros(28), w.zeros(64 + 12), w.u32(0), w.u32(0x40000000u);
    w.u32(0), w.zeros(12), w.zeros(200);
  });
  // At 12 bytes a state, this count needs 6442450944 bytes, which is more than 32 bits can hold.
  add("channel with a huge state count", [](bytes_writer& w) {
    w.tag("CANI"), w.u32(0), w.u32(1), w.zeros(28), w.zeros(64 + 12), w.u32(0), w.u32(0);
    w.u32(0), w.zeros(12), w.u32(0x20000000u), w.zeros(200);
  });
  // The count does not exceed the limit, so the limit alone does not stop it. It has to be held
  // against the bytes that remain.
  add("animation with more actors than bytes",
      [](bytes_writer& w) { w.tag("CANI"), w.u32(0), w.u32(CANIM_MAX_ACTORS), w.zeros(28), w.zeros(500); });
  add("synth with a huge frame count", [](bytes_writer& w) {
    w.tag("CSYN"), w.u32(0), w.u32(0xFFFFFFFFu), w.u32(1), w.u32(1), w.u32(0), w.u32(0);
  });
  // All 33 records of 24 bytes are present, so the file is refused for the count itself and not
  // because data is missing. The next case does the same with 17 parameters of 12 bytes.
  add("synth with 33 nodes", [](bytes_writer& w) {
    w.tag("CSYN"), w.u32(0), w.u32(10), w.u32(1), w.u32(1), w.u32(0), w.u32(33), w.zeros(33 * 24);
  });
  add("synth node with 17 parameters", [](bytes_writer& w) {
    w.tag("CSYN"), w.u32(0), w.u32(10), w.u32(1), w.u32(1), w.u32(0), w.u32(1);
    w.u32(1), w.u32(0), w.u32(0), w.u32(0), w.u32(0), w.u32(17), w.zeros(17 * 12);
  });
  // A sound of 12 bits would normally be skipped, but here the skip itself leads beyond the file,
  // so the whole file is refused.
  add("sound whose skip runs past the end",
      [](bytes_writer& w) { w.tag("CSND"), w.u32(0x7ffffff0u), w.u32(4), w.u32(12); });
  // The block is consistent in itself, 2000 frames of 2 bytes being 4000, but far fewer bytes
  // follow.
  add("sound whose samples run past the end", [](bytes_writer& w) {
    w.tag("CSND"), w.u32(24 + 4000), w.u32(2000), w.u32(16), w.zeros(16), w.zeros(100);
  });
  for (auto& [what, bytes] : files) {
    EXPECT_EQ(load_bytes(bytes), nullptr) << what;
    // and every cut of it is safe too
    for (size_t n = 76; n < bytes.size(); n += 7) {
      // Cuts start right after the 76-byte header. A step of 7 moves the cut through all positions
      // within a 4-byte word. Both answers are accepted here, a shorter pod or null; what counts
      // is that nothing is overrun or leaked.
      cpod* p = load_bytes(bytes.substr(0, n));
      vorn_destroy_pod(p);
    }
  }
  EXPECT_EQ(vorn_items_created, live);
}

TEST(PodObjects, BoneIndicesAreClampedAndBonelessModelsHaveNoTable) {
  bytes_writer w;
  w.header();
  w.tag("CMOD"), w.u32(0), w.u32(2), w.u32(1), w.u32(1), w.zeros(24);
  w.u16(2), w.u16(0), w.u16(0), w.u32(0), w.zeros(8), w.u32(1), w.zeros(8);
  // The model has one bone, so 0 is the only valid index, and both 7 and 65535 must be brought
  // down to it. The weight 0x3f800000 is 1.0 as a float and must stay unchanged.
  w.u16(7), w.u16(65535), w.u32(0x3f800000u), w.u16(0), w.u16(0), w.u32(0);
  w.tag("CMOD"), w.u32(0), w.u32(1), w.u32(0), w.u32(0), w.zeros(12);
  cpod* p = load_bytes(w.s);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->count, 2);
  auto* m = (cmodel*)p->items[0];
  ASSERT_TRUE(m->bone_vertices);
  EXPECT_EQ(m->bone_vertices[0].bone[0], 0);
  EXPECT_EQ(m->bone_vertices[0].bone[1], 0);
  EXPECT_EQ(m->bone_vertices[0].weight, 1.0f);
  EXPECT_EQ(((cmodel*)p->items[1])->bone_vertices, nullptr);
  vorn_destroy_pod(p);
}

// In this older layout the stored 1000 counts as 500 frames, and at 4 bytes a frame the buffer is
// 2000 bytes. A synth created directly is not halved: 100 frames give 400 bytes.
TEST(PodObjects, OldSynthVersionHalvesTheFrameCount) {
  bytes_writer w;
  w.header();
  w.tag("CSYN"), w.u32(0), w.u32(1000), w.u32(3), w.u32(0), w.u32(0), w.u32(0);
  cpod* p = load_bytes(w.s);
  ASSERT_TRUE(p);
  EXPECT_EQ(((vorn_synth*)p->items[0])->buffer_length, 4 * 500);
  vorn_destroy_pod(p);
}

// A model and an animation built through their operations, and a voxel map drawn into.
cpod* built_pod() {
  cpod* p = vorn_create_pod(0);
  cmodel* m = vorn_create_model();
  for (int i = 0; i < 7; i++) cmodel_new_vertex(m, (float)i, (float)(i * i), -0.5f * i);
  cmodel_new_triangle(m, 0, 1, 2);
  cmodel_new_quad(m, 3, 4, 5, 6);
  // The index returned here holds only until the bones are added. They are placed ahead of the
  // other polygons, which moves this one from 2 to 5, so its corners are filled in first.
  int big = cmodel_new_polygon(m, 9);
  for (int k = 0; k < 9; k++) m->polygons[big].index[k] = (uint32_t)(k % 7), m->polygons[big].pair[k][1] = k;
  for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{1, 3}}) {
    int b = cmodel_new_polygon(m, 2);
    m->polygons[b].index[0] = (uint32_t)from;
    m->polygons[b].index[1] = (uint32_t)to;
  }
  m->bone_vertices[4] = {{2, 1}, 0.25f, {}};
  // The 9-gon loses a corner as well: its corner 6 also named vertex 6.
  cmodel_delete_vertex(m, 6);  // the quad's corner 3 names no vertex now
  // polygons: bones 0, 1, 2, then the triangle, the quad and the 9-gon; deleting bone 0
  // moves bone 2 into its place and the 9-gon into bone 2's: bones 2, 1, 9-gon, triangle, quad
  cmodel_delete_polygon(m, 0);
  cmodel_decorate(m);
  cpod_add_item(p, CPOD_MODEL, m);

  canim* a = vorn_create_anim();
  int i = canim_new_actor(a);
  canim_actor_set_bones(&a->actors[i], 3);
  // The times come out of order and with 10 twice. canim_channel_insert_state puts each state in
  // its place by time and returns the slot, so the values are written to that slot, and entries is
  // read again after each insertion.
  for (int t : {30, 10, 20, 10}) {
    float v[4] = {(float)t, 1, 2, 3};
    canim_channel *c = a->actors[i].bones[1], *k = a->actors[i].key[0];
    int at = canim_channel_insert_state(c, t);
    memcpy(c->entries + at * 16, v, 16);
    at = canim_channel_insert_state(k, t);
    memcpy(k->entries + at * 12, v, 12);
  }
  canim_channel_delete(a->actors[i].key[0], 0);
  canim_new_actor(a);
  canim_new_actor(a);
  // Of the actors 0, 1 and 2 the middle one goes. The third moves to slot 1 but keeps its name
  // "actor2", which the round trip checks.
  canim_delete_actor(a, 1);
  cpod_add_item(p, CPOD_ANIM, a);

  vorn_voxmap* v = vorn_create_voxmap(6, 5, 4);
  vorn_box(v, 0, 0, 0, 5, 4, 3, 9);
  // The clip region is set after the outline is drawn, so only the fill is held back by it. The
  // fill reaches beyond the map on purpose: voxel (0, 0, 0) keeps 9, while (2, 2, 2) becomes 2.
  vorn_set_voxmap_clip(v, 1, 1, 1, 4, 4, 3);
  vorn_boxfill(v, 0, 0, 0, 9, 9, 9, 2);
  cpod_add_item(p, CPOD_VOXMAP, v);
  return p;
}

TEST(PodObjects, RecordsBuiltByTheirOperationsRoundTrip) {
  int live = vorn_items_created;
  cpod* p = built_pod();
  std::string s = save_bytes(p);
  cpod* q = load_bytes(s);
  ASSERT_TRUE(q);
  ASSERT_EQ(q->count, 3);
  for (int i = 0; i < 3; i++) ASSERT_EQ(p->types[i], q->types[i]);
  EXPECT_EQ(save_bytes(q), s) << "writing what was read gives the same bytes";
  auto *x = (cmodel*)p->items[0], *y = (cmodel*)q->items[0];
  EXPECT_EQ(y->bone_count, 2);
  EXPECT_EQ(std::vector<int>(y->bone_parent, y->bone_parent + 2),
            std::vector<int>(x->bone_parent, x->bone_parent + 2));
  ASSERT_EQ(y->polygon_count, 5);
  EXPECT_EQ(y->polygons[2].count, 9);
  // The quad ended up in slot 4 and lost its corner 3 with vertex 6. This marker is the one index
  // outside the vertex range that a file may hold.
  EXPECT_EQ(y->polygons[4].index[3], CMODEL_NO_VERTEX) << "a corner without a vertex reads back as such";
  EXPECT_EQ(y->bone_vertices[4].weight, 0.25f);
  // the skeleton read back poses the vertices as the original does
  std::vector<float> pose((size_t)x->bone_data_size / 4);
  cmodel_rest_pose(x, pose.data());
  // The pose is moved away from rest so that a wrong parent or bone changes the result. Both
  // models get the same values, and the matrices must be calculated before the vertices are
  // evaluated.
  pose[2] += 0.5f, pose[7] *= 2;
  cmodel_calculate_matrices(x, pose.data());
  cmodel_calculate_matrices(y, pose.data());
  std::vector<float> px(3 * (size_t)x->vertex_count), py(px.size());
  cmodel_evaluate_bone_vertices(x, (float(*)[3])px.data());
  cmodel_evaluate_bone_vertices(y, (float(*)[3])py.data());
  for (size_t k = 0; k < px.size(); k++) EXPECT_NEAR(px[k], py[k], 1e-5) << k;
  // and the animation evaluates alike
  auto *ax = (canim*)p->items[1], *ay = (canim*)q->items[1];
  // The actor's three bones fill 12 of the 16 floats. Clearing both arrays makes the unused rest
  // equal, so that memcmp can cover the whole array.
  float bx[16] = {}, by[16] = {};
  ASSERT_EQ(ay->actor_count, 2);
  EXPECT_STREQ(ay->actors[1].name, "actor2");
  cactor_evaluate_bones(&ax->actors[0], 15, bx);
  cactor_evaluate_bones(&ay->actors[0], 15, by);
  EXPECT_EQ(memcmp(bx, by, sizeof bx), 0);
  // Each bone takes four floats, so bx[4] is the first value of bone 1. Its states at 10 and 20
  // hold 10 and 20 there, and time 15 lies halfway between them. This also shows that the states
  // were sorted.
  EXPECT_EQ(bx[4], 15.0f);
  auto* vy = (vorn_voxmap*)q->items[2];
  EXPECT_EQ(vorn_getvoxel(vy, 0, 0, 0), 9);
  EXPECT_EQ(vorn_getvoxel(vy, 2, 2, 2), 2);
  vorn_destroy_pod(p);
  vorn_destroy_pod(q);
  EXPECT_EQ(vorn_items_created, live);
}

// One long chain is the deepest skeleton that this many bones can form. A loader that called
// itself once per bone would go 65536 levels deep, and a 16-bit bone number would wrap to 0.
TEST(PodObjects, AModelWithManyBonesLoads) {
  const int bones = 65536;
  bytes_writer w;
  w.header();
  w.tag("CMOD"), w.u32(0), w.u32(bones + 1), w.u32(bones), w.u32(bones);
  for (int v = 0; v <= bones; v++) w.u32(0), w.u32(0), w.u32(0);
  for (int b = 0; b < bones; b++)  // a chain: bone b from vertex b to b + 1
    w.u16(2), w.u16(0), w.u16(0), w.u32(b), w.zeros(8), w.u32(b + 1), w.zeros(8);
  for (int v = 0; v <= bones; v++) w.u16(0), w.u16(0), w.u32(0x3f800000u);
  cpod* p = load_bytes(w.s);
  ASSERT_TRUE(p);
  auto* m = (cmodel*)p->items[0];
  // The last bone hangs on the one before it. It also comes last in bone_order, since a parent has
  // to be handled before its child.
  EXPECT_EQ(m->bone_parent[bones - 1], bones - 2);
  EXPECT_EQ(m->bone_order[bones - 1], (uint32_t)bones - 1);
  vorn_destroy_pod(p);
}

}  // namespace
