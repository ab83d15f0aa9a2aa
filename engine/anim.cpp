// Animation records: actors and their channels.

#include "engine/anim.h"

#include <cstdio>
#include <cstring>

#include "engine/mem.h"

canim* vorn_create_anim() {
  auto* a = (canim*)vorn_malloc((int32_t)sizeof(canim));
  if (!a) return nullptr;
  memset(a, 0, sizeof *a);
  vorn_item_created();
  return a;
}

namespace {

void free_actor(canim_actor* actor) {
  for (auto*& c : actor->key) vorn_destroy_anim_channel(c);
  for (uint32_t b = 0; actor->bones && b < actor->bone_count; b++)
    vorn_destroy_anim_channel(actor->bones[b]);
  vorn_free(actor->bones);
  vorn_destroy_anim_channel(actor->command);
  memset(actor, 0, sizeof *actor);
}

}  // namespace

void vorn_destroy_anim(canim* anim) {
  if (!anim) return;
  for (int i = anim->actor_count - 1; i >= 0; i--) free_actor(&anim->actors[i]);
  vorn_free(anim->actors);
  vorn_free(anim);
  vorn_item_destroyed();
}

int canim_new_actor(canim* anim) {
  if (!anim || anim->actor_count >= CANIM_MAX_ACTORS) return -1;
  int i = anim->actor_count;
  auto* actors = (canim_actor*)vorn_realloc(anim->actors, (int32_t)sizeof(canim_actor) * (i + 1));
  if (!actors) return -1;
  anim->actors = actors;
  canim_actor* a = &actors[i];
  memset(a, 0, sizeof *a);
  snprintf(a->name, sizeof a->name, "actor%d", i);
  for (int32_t& l : a->link) l = -1;
  for (auto*& c : a->key) c = vorn_create_anim_channel(12);
  a->command = vorn_create_anim_channel(24);
  anim->actor_count = i + 1;
  if (!a->key[0] || !a->key[1] || !a->key[2] || !a->command) {
    free_actor(a);
    anim->actor_count = i;
    return -1;
  }
  return i;
}

canim_channel* vorn_create_anim_channel(int entry_size) {
  if (entry_size < 1 || entry_size > CANIM_MAX_ENTRY_SIZE) return nullptr;
  auto* c = (canim_channel*)vorn_malloc((int32_t)sizeof(canim_channel));
  if (!c) return nullptr;
  memset(c, 0, sizeof *c);
  c->entry_size = (uint32_t)entry_size;
  return c;
}

void vorn_destroy_anim_channel(canim_channel* channel) {
  if (!channel) return;
  vorn_free(channel->entries);
  vorn_free(channel->times);
  vorn_free(channel->commands);
  vorn_free(channel);
}

bool canim_channel_set_num_states(canim_channel* channel, int n) {
  if (!channel || n < 0 || n > CANIM_MAX_STATES) return false;
  if ((uint32_t)n > channel->capacity) {
    int64_t bytes = (int64_t)n * channel->entry_size;
    if (bytes > INT32_MAX) return false;
    auto* e = (uint8_t*)vorn_realloc(channel->entries, (int32_t)bytes);
    if (!e) return false;
    channel->entries = e;
    auto* t = (int32_t*)vorn_realloc(channel->times, (int32_t)sizeof(int32_t) * n);
    if (!t) return false;
    channel->times = t;
    auto* w = (uint32_t*)vorn_realloc(channel->commands, (int32_t)sizeof(uint32_t) * n);
    if (!w) return false;
    channel->commands = w;
    size_t old = channel->capacity;
    memset(e + old * channel->entry_size, 0, (size_t)(n - old) * channel->entry_size);
    memset(t + old, 0, (n - old) * sizeof(int32_t));
    memset(w + old, 0, (n - old) * sizeof(uint32_t));
    channel->capacity = (uint32_t)n;
  }
  channel->count = (uint32_t)n;
  return true;
}

bool canim_actor_set_bones(canim_actor* actor, int n) {
  if (!actor || n < 0 || n > CANIM_MAX_BONES || actor->bones) return false;
  if (n == 0) return true;
  actor->bones = (canim_channel**)vorn_malloc((int32_t)sizeof(canim_channel*) * n);
  if (!actor->bones) return false;
  actor->bone_count = (uint32_t)n;
  for (int b = 0; b < n; b++) actor->bones[b] = nullptr;
  for (int b = 0; b < n; b++) {
    actor->bones[b] = vorn_create_anim_channel(16);
    if (!actor->bones[b]) return false;
  }
  return true;
}
