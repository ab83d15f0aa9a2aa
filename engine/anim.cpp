// Animation records: actors and their channels.

#include "engine/anim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/mem.h"

// Builds, edits and samples keyframe tracks: an actor owns channels, and a channel is three
// parallel arrays (entry bytes, times, command words) under one count and one capacity. Insertion
// and deletion shift all three together, and insertion keeps the times ascending, which the binary
// searches behind evaluation rely on. Evaluation finds the state for a time, turns its place
// before the next state into a fraction and blends floats copied out of the entries. Setting the
// count directly does not order the times, so a caller doing that must fill them in ascending
// before sampling.
canim* vorn_create_anim() {
  auto* a = (canim*)vorn_malloc((int32_t)sizeof(canim));
  if (!a) return nullptr;
  memset(a, 0, sizeof *a);
  vorn_item_created();
  return a;
}

namespace {

void free_actor(canim_actor* actor) {
  // Also runs on a half-built actor, since destroying a null channel does nothing; the closing
  // memset leaves no pointer that could be freed twice.
  for (auto*& c : actor->key) vorn_destroy_anim_channel(c);
  for (uint32_t b = 0; actor->bones && b < actor->bone_count; b++) vorn_destroy_anim_channel(actor->bones[b]);
  vorn_free(actor->bones);
  vorn_destroy_anim_channel(actor->command);
  memset(actor, 0, sizeof *actor);
}

}  // namespace

void vorn_destroy_anim(canim* anim) {
  if (!anim) return;
  // Must come before the array is freed, because the channels are reachable only through the
  // actors in it.
  vorn_clear_anim(anim);
  vorn_free(anim->actors);
  vorn_free(anim);
  vorn_item_destroyed();
}

void vorn_clear_anim(canim* anim) {
  if (!anim) return;
  while (anim->actor_count > 0) canim_delete_actor(anim, anim->actor_count - 1);
}

void canim_delete_actor(canim* anim, int index) {
  if (!anim || index < 0 || index >= anim->actor_count) return;
  // The channels go first, since the copy below overwrites the pointers to them. Deleting index 1
  // of 4 moves actor 3 into slot 1, so an index kept for the last actor stops being valid; the old
  // slot is zeroed so that one owner remains.
  free_actor(&anim->actors[index]);
  int last = anim->actor_count - 1;
  if (index != last) {
    anim->actors[index] = anim->actors[last];
    memset(&anim->actors[last], 0, sizeof(canim_actor));
  }
  anim->actor_count = last;
}

int canim_new_actor(canim* anim) {
  if (!anim || anim->actor_count >= CANIM_MAX_ACTORS) return -1;
  int i = anim->actor_count;
  // The array may move here, so canim_actor pointers taken before this call are no longer usable.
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
  // One missing channel undoes the whole actor. The enlarged array stays, and the next call simply
  // sizes it again.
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

namespace {

// Room for n states; new room is zeroed.
bool reserve(canim_channel* channel, int64_t n) {
  if (n > CANIM_MAX_STATES) return false;
  if ((uint32_t)n <= channel->capacity) return true;
  int64_t bytes = n * channel->entry_size;
  if (bytes > INT32_MAX) return false;
  auto* e = (uint8_t*)vorn_realloc(channel->entries, (int32_t)bytes);
  if (!e) return false;
  // Each pointer is stored as soon as its block has grown, so a later failure leaves the channel
  // owning valid blocks. The capacity rises only after all three succeed, so it is a size each
  // array really has.
  channel->entries = e;
  auto* t = (int32_t*)vorn_realloc(channel->times, (int32_t)(sizeof(int32_t) * n));
  if (!t) return false;
  channel->times = t;
  auto* w = (uint32_t*)vorn_realloc(channel->commands, (int32_t)(sizeof(uint32_t) * n));
  if (!w) return false;
  channel->commands = w;
  size_t old = channel->capacity;
  memset(e + old * channel->entry_size, 0, (size_t)(n - old) * channel->entry_size);
  memset(t + old, 0, (size_t)(n - old) * sizeof(int32_t));
  memset(w + old, 0, (size_t)(n - old) * sizeof(uint32_t));
  channel->capacity = (uint32_t)n;
  return true;
}

}  // namespace

bool canim_channel_set_num_states(canim_channel* channel, int n) {
  // Only newly allocated room is zero: raising the count within the capacity brings back whatever
  // those slots held before.
  if (!channel || n < 0 || !reserve(channel, n)) return false;
  channel->count = (uint32_t)n;
  return true;
}

bool canim_actor_set_bones(canim_actor* actor, int n) {
  // An existing table is refused because replacing it would lose its channels. Zero bones succeeds
  // and leaves the table null.
  if (!actor || n < 0 || n > CANIM_MAX_BONES || actor->bones) return false;
  if (n == 0) return true;
  actor->bones = (canim_channel**)vorn_malloc((int32_t)sizeof(canim_channel*) * n);
  if (!actor->bones) return false;
  actor->bone_count = (uint32_t)n;
  // Every slot is null before the first channel is made, so after a failure halfway the actor can
  // still be destroyed with its partial table.
  for (int b = 0; b < n; b++) actor->bones[b] = nullptr;
  for (int b = 0; b < n; b++) {
    actor->bones[b] = vorn_create_anim_channel(16);
    if (!actor->bones[b]) return false;
  }
  return true;
}

// ---- states

int canim_channel_insert_state(canim_channel* channel, int32_t t) {
  if (!channel) return -1;
  uint32_t n = channel->count;
  if (n >= channel->capacity) {
    // Room grows by half plus 8: 0, 8, 20, 38. At the maximum, reserve succeeds without adding
    // anything, so the second test below is what refuses the insertion.
    int64_t want = (int64_t)channel->capacity + channel->capacity / 2 + 8;
    if (want > CANIM_MAX_STATES) want = CANIM_MAX_STATES;
    if (!reserve(channel, want) || n >= channel->capacity) return -1;
  }
  // after every state whose time is at or before t
  uint32_t lo = 0, hi = n;
  // With times 0, 10, 10, 20 and t = 10 this ends at 3, so equal times keep their order of
  // insertion.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (channel->times[mid] <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  uint32_t es = channel->entry_size;
  memmove(channel->entries + (size_t)(lo + 1) * es, channel->entries + (size_t)lo * es,
          (size_t)(n - lo) * es);
  memmove(channel->times + lo + 1, channel->times + lo, (size_t)(n - lo) * sizeof(int32_t));
  memmove(channel->commands + lo + 1, channel->commands + lo, (size_t)(n - lo) * sizeof(uint32_t));
  // The shift leaves the old state's bytes in this slot, so they are wiped before the caller fills
  // it.
  memset(channel->entries + (size_t)lo * es, 0, es);
  channel->times[lo] = t;
  channel->commands[lo] = 0;
  channel->count = n + 1;
  return (int)lo;
}

void canim_channel_delete(canim_channel* channel, int index) {
  if (!channel || index < 0 || (uint32_t)index >= channel->count) return;
  uint32_t n = channel->count - 1, i = (uint32_t)index, es = channel->entry_size;
  memmove(channel->entries + (size_t)i * es, channel->entries + (size_t)(i + 1) * es, (size_t)(n - i) * es);
  memmove(channel->times + i, channel->times + i + 1, (size_t)(n - i) * sizeof(int32_t));
  memmove(channel->commands + i, channel->commands + i + 1, (size_t)(n - i) * sizeof(uint32_t));
  channel->count = n;
}

void canim_channel_clear(canim_channel* channel) {
  if (channel) channel->count = 0;
}

int canim_channel_index_for_t(const canim_channel* channel, int32_t t) {
  // Index 0 also stands for an empty channel, so callers check the count before they read a state.
  if (!channel || channel->count < 2 || t <= channel->times[0]) return 0;
  // the last state whose time is at most t
  uint32_t lo = 0, hi = channel->count - 1;
  while (lo < hi) {
    // Rounded up on purpose: with hi = lo + 1 a mid rounded down would equal lo, and lo = mid
    // would loop forever.
    uint32_t mid = hi - (hi - lo) / 2;
    if (channel->times[mid] <= t)
      lo = mid;
    else
      hi = mid - 1;
  }
  return (int)lo;
}

int canim_channel_index_for_command(const canim_channel* channel, int32_t t, uint32_t command) {
  if (!channel || channel->count == 0) return -1;
  int i = canim_channel_index_for_t(channel, t);
  // When t lies before the first state, i is 0 and state 0 is still tested here although its time
  // is later.
  for (int j = i; j >= 0; j--)
    if (channel->commands[j] == command) return j;
  for (uint32_t j = (uint32_t)i + 1; j < channel->count; j++)
    if (channel->commands[j] == command) return (int)j;
  return -1;
}

namespace {

void entry_floats(const canim_channel* c, uint32_t i, float* out, int n) {
  memcpy(out, c->entries + (size_t)i * c->entry_size, sizeof(float) * (size_t)n);
}

int floats_of(const canim_channel* c, int want) {
  // A 12-byte entry gives 3 floats and a 16-byte one 4; shorter entries give fewer, and the
  // remaining outputs stay untouched.
  int n = (int)(c->entry_size / 4);
  return n < want ? n : want;
}

// The state for t and the fraction towards the next one (0 when it is not blended).
int state_and_fraction(const canim_channel* c, int32_t t, float* f) {
  int i = canim_channel_index_for_t(c, t);
  *f = 0;
  // Times 0 and 10 with t = 4 give 0.4. Before the first state the fraction would be negative, and
  // equal times would divide by zero, so both keep 0. The 64-bit differences cannot overflow for
  // distant times.
  if ((uint32_t)i + 1 < c->count && t >= c->times[0] && c->times[i] != c->times[i + 1])
    *f = (float)((double)((int64_t)t - c->times[i]) / (double)((int64_t)c->times[i + 1] - c->times[i]));
  return i;
}

void blend_linear(const canim_channel* c, int i, float f, float* out, int n) {
  float a[4], b[4];
  entry_floats(c, (uint32_t)i, a, n);
  // Returning early matters on the last state, where entry i + 1 does not exist.
  if (f == 0) {
    memcpy(out, a, sizeof(float) * (size_t)n);
    return;
  }
  entry_floats(c, (uint32_t)i + 1, b, n);
  for (int k = 0; k < n; k++) out[k] = a[k] * (1 - f) + b[k] * f;
}

}  // namespace

void canim_channel_evaluate(const canim_channel* channel, int32_t t, float out[3]) {
  if (!channel || channel->count == 0 || !out) return;
  float f;
  int i = state_and_fraction(channel, t, &f);
  blend_linear(channel, i, f, out, floats_of(channel, 3));
}

// Four states around t, each weighted by cos(d pi / 2) (2 - |d|) / 2 at its distance d;
// the weights are normalised by their sum so that a constant track stays constant.
void canim_channel_evaluate_nonlinear(const canim_channel* channel, int32_t t, float out[3]) {
  if (!channel || channel->count == 0 || !out) return;
  int n = floats_of(channel, 3);
  float f;
  int i = state_and_fraction(channel, t, &f);
  if (f == 0) {
    entry_floats(channel, (uint32_t)i, out, n);
    return;
  }
  float sum[3] = {}, total = 0;
  const float half_pi = 1.57079632679f;
  for (int k = -1; k <= 2; k++) {
    // Past either end the first or last state is used again, so the four weights stay complete.
    int j = i + k;
    if (j < 0) j = 0;
    if (j > (int)channel->count - 1) j = (int)channel->count - 1;
    float d = (float)k - f;
    // Halfway between two states the raw weights are about -0.177, 0.530, 0.530 and -0.177;
    // divided by their sum they become -0.25, 0.75, 0.75 and -0.25, so the result can overshoot
    // the neighbouring values.
    float w = std::cos(d * half_pi) * (2 - std::fabs(d)) / 2;
    float e[3];
    entry_floats(channel, (uint32_t)j, e, n);
    for (int c = 0; c < n; c++) sum[c] += e[c] * w;
    total += w;
  }
  for (int c = 0; c < n; c++) out[c] = total > 0 ? sum[c] / total : sum[c];
}

void cactor_evaluate(const canim_actor* actor, int32_t t, float first[3], float second[3], float third[3]) {
  if (!actor) return;
  float* out[3] = {first, second, third};
  for (int k = 0; k < 3; k++) {
    if (!out[k]) continue;
    const canim_channel* c = actor->key[k];
    if (!c || c->count == 0) {
      float v = k == 0 ? 1.0f : 0.0f;
      out[k][0] = out[k][1] = out[k][2] = v;
      continue;
    }
    canim_channel_evaluate(c, t, out[k]);
  }
}

void cactor_evaluate_bones(const canim_actor* actor, int32_t t, float* pose) {
  if (!actor || !pose) return;
  for (uint32_t b = 0; actor->bones && b < actor->bone_count; b++) {
    const canim_channel* c = actor->bones[b];
    // The four floats of this bone keep what the caller put there, so the pose needs a starting
    // value before the call.
    if (!c || c->count == 0) continue;
    float f;
    int i = state_and_fraction(c, t, &f);
    if (c->commands[i] == 1) f = 0;  // hold
    blend_linear(c, i, f, pose + 4 * b, floats_of(c, 4));
  }
  const canim_channel* command = actor->command;
  if (!command || command->entry_size < 24) return;
  // The search can return a state later than t, so an anchor keyed further on already applies
  // before its time.
  int j = canim_channel_index_for_command(command, t, 2);
  if (j < 0) return;
  uint32_t words[6];
  memcpy(words, command->entries + (size_t)j * command->entry_size, sizeof words);
  // The pose needs room for 4 * (bone_count + 1) floats. The words are copied as raw bits, without
  // conversion, and without a matching command the anchor is left alone.
  float* anchor = pose + 4 * actor->bone_count;
  const uint32_t pick[4] = {words[3], words[4], words[5], words[1]};
  memcpy(anchor, pick, sizeof pick);
}
