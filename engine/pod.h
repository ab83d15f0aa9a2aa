// Pods: containers of typed item pointers that free their items by type.
// Growable pods hold caller items; fixed-size ("pea") pods hand out slots of one block.
#pragma once

#include <cstdint>

struct vorn_file;

enum cpod_item_type : uint32_t {
  CPOD_FREE = 0,     // free slot
  CPOD_CLAIMED = 1,  // slot claimed by cpod_get_free_item
  CPOD_MEMORY = 2,   // vorn_malloc block
  CPOD_POD = 3,      // cpod
  CPOD_BITMAP = 4,   // vorn_bitmap
  CPOD_PALETTE = 5,  // 768-byte palette
  CPOD_MODEL = 6,
  CPOD_MATERIAL = 7,
  CPOD_ANIM = 8,
  CPOD_SOUND = 9,
  CPOD_VOXMAP = 10,
  CPOD_SYNTH = 11,
  CPOD_FILE = 12,      // vorn_file
  CPOD_USER = 13,      // 13..99 caller's data, never freed
  CPOD_CALLBACK = 100  // 100 and above: freed by the destroy callback
};

struct cpod {
  void** items;
  uint32_t* types;
  int32_t* order;  // first count entries: live slots; the rest: free slots
  int32_t* pos;    // inverse of order
  int32_t count;
  int32_t capacity;
  int32_t fixed;
  int32_t item_size;
  char name[32];
  void* block;  // fixed-size pods: the slot block
};

typedef cpod* cpod_set[256];

typedef void (*vorn_destroy_item_func_t)(void* item, uint32_t type, int slot);

cpod* vorn_create_pod(int capacity);
cpod* vorn_create_pea_pod(int n, int item_size);
void vorn_destroy_pod(cpod* pod);

int cpod_add_item(cpod* pod, uint32_t type, void* item);  // slot, or -1 for a full fixed pod
int cpod_get_free_item(cpod* pod);                        // slot, or -1
void* cpod_get_item(cpod* pod, int slot, uint32_t type);  // type 0 accepts any type
void cpod_delete_item(cpod* pod, int slot);
void cpod_delete_item_soft(cpod* pod, int slot);
void cpod_clear(cpod* pod);
void* cpod_first(cpod* pod);
void* cpod_next(cpod* pod, void* item);
int cpod_get_item_index(cpod* pod, void* item);
void cpod_set_size(cpod* pod, int n);

void cpod_set_init(cpod** set);
void cpod_set_clear(cpod** set);

void vorn_set_destroy_item_func(vorn_destroy_item_func_t function);

// An item type the engine stores but does not own (sounds and synths are the audio
// engine's): its owner registers how to free it and how its pod-file chunk is read and
// written. Until it is registered, its items are not freed and its chunks are skipped.
struct cpod_item_kind {
  uint32_t type;  // below CPOD_USER
  char tag[4];    // chunk tag in pod files
  void (*destroy)(void* item);
  // Reads a chunk of length bytes (after its tag and length) and adds its item to pod;
  // false when the chunk does not fit the file.
  bool (*read)(vorn_file* file, cpod* pod, int64_t length);
  void (*write)(vorn_file* file, void* item);  // the whole chunk, tag included
};
// Registering a type again replaces its entry; the record must outlive its use.
void cpod_register_item_kind(const cpod_item_kind* kind);
const cpod_item_kind* cpod_item_kind_of_type(uint32_t type);   // absent when unregistered
const cpod_item_kind* cpod_item_kind_of_tag(const char* tag);  // 4 bytes; absent when none
// Frees one item by its type (what a growable pod does on delete).
void cpod_free_item(void* item, uint32_t type, int slot);
