// libFuzzer target: the pod file reader over arbitrary bytes, then the writer and the
// operations of the records it read (models, animations, voxel maps, small synths).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/synth.h"
#include "engine/anim.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx_voxel.h"
#include "engine/mem.h"
#include "engine/model.h"
#include "engine/pod.h"

namespace {

// pods here hold the audio engine's sounds and synths
[[maybe_unused]] const bool pod_items_registered = (vorn_audio_register_pod_items(), true);

// A pod written and read back writes the same bytes again.
void check_rewrite(cpod* pod) {
  vorn_file* a = vorn_create_buffer(0);
  vorn_save_pod_file("fuzz", pod, a);
  // Rewound so the load starts at the first byte written.
  a->pos = 0;
  cpod* again = vorn_load_pod_file("again", a);
  if (!again) abort();
  vorn_file* b = vorn_create_buffer(0);
  vorn_save_pod_file("fuzz", again, b);
  // The two written forms are compared with each other, not with the input, which may be laid out
  // differently. Sizes go first, so memcmp stays within both buffers.
  if (a->size != b->size || memcmp(a->data, b->data, (size_t)a->size) != 0) abort();
  vorn_destroy_pod(again);
  vorn_destroy_buffer(a);
  vorn_destroy_buffer(b);
}

void exercise_model(cmodel* m) {
  // One float per 4 bytes of bone data, plus four spare. With 64 bytes that is 20 floats, and the
  // loop below shifts elements 2, 6, 10 and 14, leaving the spare group alone.
  std::vector<float> pose((size_t)m->bone_data_size / 4 + 4);
  cmodel_rest_pose(m, pose.data());
  for (size_t i = 0; i + 4 < pose.size(); i += 4) pose[i + 2] += 0.25f;
  cmodel_calculate_matrices(m, pose.data());
  // Room for one vertex more than the model has now. The buffer is used again after the edits
  // below, so they must not raise the count beyond that.
  std::vector<float> out(3 * (size_t)m->vertex_count + 3);
  cmodel_evaluate_bone_vertices(m, (float(*)[3])out.data());
  // A model with no vertices or one gets index 0 here.
  cmodel_delete_vertex(m, m->vertex_count / 2);
  cmodel_delete_polygon(m, 0);
  cmodel_new_polygon(m, 2);
  cmodel_new_triangle(m, 0, 1, 2);
  cmodel_decorate(m);
  cmodel_evaluate_bone_vertices(m, (float(*)[3])out.data());
}

void exercise_anim(canim* a) {
  for (int i = 0; i < a->actor_count; i++) {
    canim_actor* actor = &a->actors[i];
    std::vector<float> pose(4 * (size_t)actor->bone_count + 4);
    float k[3][3];
    // Both ends of the integer range and a negative time are asked for along with ordinary ones.
    for (int32_t t : {INT32_MIN, -1, 0, 7, 1000, INT32_MAX}) {
      cactor_evaluate(actor, t, k[0], k[1], k[2]);
      cactor_evaluate_bones(actor, t, pose.data());
      for (canim_channel* c : actor->key) canim_channel_evaluate_nonlinear(c, t, k[0]);
      canim_channel_index_for_command(actor->command, t, 2);
    }
    // The insert runs first as the inner call; its result less one is the index deleted, so a
    // result of 3 deletes index 2.
    canim_channel_delete(actor->key[0], canim_channel_insert_state(actor->key[0], 5) - 1);
  }
  // Done after the loop, which still indexes the actors; it is called even when there are none.
  canim_delete_actor(a, 0);
}

void exercise_voxmap(vorn_voxmap* v) {
  vorn_voxmap* into = vorn_create_voxmap(9, 7, 5);
  vorn_draw_voxmap(v, into, -1, 2, -3);
  vorn_blit_voxmap(v, into, 3, -2, 1);
  vorn_draw_voxmap(into, v, v->width / 2, v->height / 2, v->depth / 2);
  // The clip is set before the boxes are drawn, and the first box reaches 5 beyond the map in x. A
  // map one voxel wide gives the x limits 1 and 0.
  vorn_set_voxmap_clip(v, 1, 1, 1, v->width - 1, v->height - 1, v->depth - 1);
  vorn_box(v, -5, 0, 0, v->width + 5, v->height, v->depth, 3);
  vorn_boxfill(v, 0, 0, 0, v->width, v->height, v->depth, 4);
  vorn_destroy_voxmap(into);
}

void exercise(cpod* pod) {
  for (int s = 0; s < pod->count; s++) {
    void* item = pod->items[s];
    switch (pod->types[s]) {
      case CPOD_FILE:  // file items are themselves pod files
        // The inner pod is loaded and destroyed only, so this function does not recurse into
        // nested files.
        vorn_destroy_pod(vorn_load_pod_file("inner", (vorn_file*)item));
        break;
      case CPOD_MODEL: exercise_model((cmodel*)item); break;
      case CPOD_ANIM: exercise_anim((canim*)item); break;
      case CPOD_VOXMAP: exercise_voxmap((vorn_voxmap*)item); break;
      case CPOD_SYNTH:  // small patches are rendered: their inputs and parameters are the file's
        // The length limit keeps the rendering time of one input down.
        if (((vorn_synth*)item)->buffer_length <= 1024) vorn_synth_generate((vorn_synth*)item, nullptr, 0);
        break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact size: reads beyond it are caught
  vorn_file* f = vorn_fopen_memory(copy.data(), (int)copy.size());
  // Up to four pods are read one after another from the same open file; a load that gives null
  // does not end the loop, but the end of the file does.
  for (int i = 0; i < 4; i++) {
    cpod* pod = vorn_load_pod_file("fuzz", f);
    if (pod) {
      // The rewrite check comes first because exercise edits the records in place.
      check_rewrite(pod);
      exercise(pod);
    }
    vorn_destroy_pod(pod);
    if (vorn_feof(f)) break;
  }
  vorn_fclose(f);
  return 0;
}
