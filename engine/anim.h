// Keyframe animations: actors with keyed channels.
#pragma once

#include <cstdint>

constexpr int32_t CANIM_MAX_ACTORS = 4096;
constexpr int32_t CANIM_MAX_BONES = 1024;          // bone channels per actor
constexpr int32_t CANIM_MAX_STATES = 1 << 20;      // states per channel
constexpr int32_t CANIM_MAX_ENTRY_SIZE = 256;

struct canim_channel {
  uint32_t count;
  uint32_t capacity;
  uint32_t entry_size;  // bytes per entry
  uint8_t* entries;
  int32_t* times;       // ascending
  uint32_t* commands;
};

struct canim_actor {
  char name[32];
  char name2[32];
  int32_t link[4];             // -1 at creation; pod files store the last three
  canim_channel* key[3];       // 12-byte entries
  canim_channel** bones;       // bone_count slots (a slot may be empty)
  canim_channel* command;      // 24-byte entries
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
// The new actor's index, or -1 when refused.
int canim_new_actor(canim* anim);
canim_channel* vorn_create_anim_channel(int entry_size);  // none for a bad size
void vorn_destroy_anim_channel(canim_channel* channel);    // accepts none
// Count n (capacity grown as needed); false when refused.
bool canim_channel_set_num_states(canim_channel* channel, int n);
// Bone channel table of n slots, each a new 16-byte channel; false when refused.
bool canim_actor_set_bones(canim_actor* actor, int n);
