// Keyframe animations: actors with keyed channels.
#pragma once

#include <cstdint>

constexpr int32_t CANIM_MAX_ACTORS = 4096;
constexpr int32_t CANIM_MAX_BONES = 1024;      // bone channels per actor
constexpr int32_t CANIM_MAX_STATES = 1 << 20;  // states per channel
constexpr int32_t CANIM_MAX_ENTRY_SIZE = 256;

struct canim_channel {
  uint32_t count;
  uint32_t capacity;
  uint32_t entry_size;  // bytes per entry
  uint8_t* entries;
  int32_t* times;  // ascending
  uint32_t* commands;
};

struct canim_actor {
  char name[32];
  char name2[32];
  int32_t link[4];         // -1 at creation; pod files store the last three
  canim_channel* key[3];   // 12-byte entries
  canim_channel** bones;   // bone_count slots (a slot may be empty)
  canim_channel* command;  // 24-byte entries
  uint32_t word_a;
  uint32_t bone_count;
  uint32_t word_b;
};

struct canim {
  int32_t actor_count;
  canim_actor* actors;
  uint32_t header[2];
};

canim* vorn_create_anim();
void vorn_destroy_anim(canim* anim);  // accepts none
void vorn_clear_anim(canim* anim);    // deletes every actor
// The new actor's index, or -1 when refused.
int canim_new_actor(canim* anim);
// Destroys an actor's channels; the last actor takes its place.
void canim_delete_actor(canim* anim, int index);
canim_channel* vorn_create_anim_channel(int entry_size);  // none for a bad size
void vorn_destroy_anim_channel(canim_channel* channel);   // accepts none
// Count n (capacity grown as needed); false when refused.
bool canim_channel_set_num_states(canim_channel* channel, int n);
// Bone channel table of n slots, each a new 16-byte channel; false when refused.
bool canim_actor_set_bones(canim_actor* actor, int n);

// A state at time t after every state at or before t: its index, or -1 when refused.
// Its command word and entry are 0 for the caller to fill.
int canim_channel_insert_state(canim_channel* channel, int32_t t);
void canim_channel_delete(canim_channel* channel, int index);
void canim_channel_clear(canim_channel* channel);
// The last state at or before t (0 before the first state or with fewer than 2).
int canim_channel_index_for_t(const canim_channel* channel, int32_t t);
// From the state for t, the nearest at or before it with that command word, else the
// first after it, else -1.
int canim_channel_index_for_command(const canim_channel* channel, int32_t t, uint32_t command);
// Three floats at t, linear or smooth between states; an empty channel leaves out alone.
void canim_channel_evaluate(const canim_channel* channel, int32_t t, float out[3]);
void canim_channel_evaluate_nonlinear(const canim_channel* channel, int32_t t, float out[3]);
// The three key channels at t; empty ones give (1, 1, 1) for the first, else 0.
void cactor_evaluate(const canim_actor* actor, int32_t t, float first[3], float second[3], float third[3]);
// A pose of 4 floats per bone channel and the anchor record after them (4 floats),
// laid out as the model's pose (engine/model.h).
void cactor_evaluate_bones(const canim_actor* actor, int32_t t, float* pose);
