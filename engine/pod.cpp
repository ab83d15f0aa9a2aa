// Pods: typed item containers that own their items.

#include "engine/pod.h"

#include <climits>
#include <cstring>

#include "engine/anim.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/gfx_voxel.h"
#include "engine/mem.h"
#include "engine/model.h"
#include "engine/vorn.h"

namespace {

// Stores item pointers in numbered slots and frees items in the way their type asks for. A
// growable pod enlarges its arrays on demand, while a fixed-size pod hands out pieces of one
// block. order holds the live slots first and the free ones after them, with pos as its inverse,
// so adding takes order[count] and deleting swaps a slot to that place, both without a search. An
// ordinary delete on a growable pod goes through cpod_free_item, which relies on the registered
// kinds and on one destroy callback shared by all pods.
vorn_destroy_item_func_t destroy_item_func = nullptr;

constexpr int MAX_ITEM_KINDS = 8;
const cpod_item_kind* item_kinds[MAX_ITEM_KINDS];

// Only logs; the caller carries on afterwards.
void assertion(const char* what) {
  snprintf(vorn_debug_string, sizeof vorn_debug_string, "\nAssertion failed: %s\n", what);
  vorn_debug(vorn_debug_string);
}

// Grows the four arrays of a growable pod to n slots; new slots are free.
bool grow(cpod* pod, int n) {
  if (n <= pod->capacity) return true;
  // Keeps n * 8, the largest byte count below, within an int.
  if (n > INT_MAX / 8) return false;
  // Each array is stored in the pod at once, because a successful realloc leaves the old pointer
  // dead. If a later one fails, capacity still has its old value and the pod stays usable.
  void** items = (void**)vorn_realloc(pod->items, n * (int)sizeof(void*));
  if (!items) return false;
  pod->items = items;
  uint32_t* types = (uint32_t*)vorn_realloc(pod->types, n * (int)sizeof(uint32_t));
  if (!types) return false;
  pod->types = types;
  int32_t* order = (int32_t*)vorn_realloc(pod->order, n * (int)sizeof(int32_t));
  if (!order) return false;
  pod->order = order;
  int32_t* pos = (int32_t*)vorn_realloc(pod->pos, n * (int)sizeof(int32_t));
  if (!pos) return false;
  pod->pos = pos;
  for (int i = pod->capacity; i < n; i++) {
    pod->items[i] = nullptr;
    pod->types[i] = 0;
    pod->order[i] = i;
    pod->pos[i] = i;
  }
  pod->capacity = n;
  return true;
}

// Room for one more live slot; false for a full fixed-size pod.
bool make_room(cpod* pod) {
  if (pod->count < pod->capacity) return true;
  if (pod->fixed) return false;
  // Growing by half plus 8 also works from nothing: 0, 8, 20, 38.
  return grow(pod, pod->capacity + pod->capacity / 2 + 8);
}

void* slot_block_item(cpod* pod, int slot) {
  return (uint8_t*)pod->block + (size_t)slot * (size_t)pod->item_size;
}

// Takes a live slot out of the live set: it becomes order[count] after the drop.
void remove_slot(cpod* pod, int slot) {
  // With order 0 1 2 3 and count 3, dropping slot 0 swaps it with slot 2, the last live one: order
  // becomes 2 1 0 3, count becomes 2, and the next add reuses slot 0.
  int p = pod->pos[slot];
  int last_p = pod->count - 1;
  int last = pod->order[last_p];
  pod->order[p] = last;
  pod->pos[last] = p;
  pod->order[last_p] = slot;
  pod->pos[slot] = last_p;
  pod->count--;
  pod->types[slot] = 0;
  // cpod_add_item may have put a caller's pointer into a fixed slot, so the block address is
  // restored for the next claim.
  if (pod->fixed)
    pod->items[slot] = slot_block_item(pod, slot);
  else
    pod->items[slot] = nullptr;
}

// A slot stored with type 0 is not live here, even when its position is below count.
bool live_slot(cpod* pod, int slot) {
  return pod && slot >= 0 && slot < pod->capacity && pod->types[slot] != 0 && pod->pos[slot] < pod->count;
}

// An address inside a slot maps to that slot: with item_size 16, byte offset 40 gives slot 2.
int slot_of_address(cpod* pod, void* item) {
  if (!pod || !pod->fixed || !item || pod->item_size <= 0) return -1;
  intptr_t d = (uint8_t*)item - (uint8_t*)pod->block;
  // Tested before the division, which truncates toward zero and would turn offset -1 into slot 0.
  if (d < 0) return -1;
  intptr_t slot = d / pod->item_size;
  if (slot >= pod->capacity) return -1;
  return (int)slot;
}

}  // namespace

void cpod_free_item(void* item, uint32_t type, int slot) {
  if (!item) return;
  switch (type) {
    case CPOD_MEMORY: vorn_free(item); break;
    case CPOD_POD: vorn_destroy_pod((cpod*)item); break;
    case CPOD_BITMAP: vorn_destroy_bitmap((vorn_bitmap*)item); break;
    case CPOD_PALETTE: vorn_destroy_palette((uint8_t*)item); break;
    case CPOD_FILE: vorn_fclose((vorn_file*)item); break;
    case CPOD_MODEL: vorn_destroy_model((cmodel*)item); break;
    case CPOD_MATERIAL: vorn_destroy_material((vorn_material*)item); break;
    case CPOD_ANIM: vorn_destroy_anim((canim*)item); break;
    case CPOD_VOXMAP: vorn_destroy_voxmap((vorn_voxmap*)item); break;
    default:
      // caller data (13..99) is not ours
      if (type >= CPOD_CALLBACK) {
        if (destroy_item_func) destroy_item_func(item, type, slot);
      } else if (const cpod_item_kind* kind = cpod_item_kind_of_type(type)) {
        kind->destroy(item);
      }
      break;
  }
}

// Frees a pod whose creation failed part-way (its parts may be absent).
static void free_unfinished_pod(cpod* pod) {
  // Creation zeroes the pod first, so parts not reached are null. vorn_items_created has not been
  // raised yet, so it is not lowered here.
  vorn_free(pod->block);
  vorn_free(pod->items);
  vorn_free(pod->types);
  vorn_free(pod->order);
  vorn_free(pod->pos);
  vorn_free(pod);
}

cpod* vorn_create_pod(int capacity) {
  cpod* pod = (cpod*)vorn_malloc((int)sizeof(cpod));
  if (!pod) return nullptr;
  memset(pod, 0, sizeof(*pod));
  // A capacity of 0 or less allocates no arrays; the first add then makes 8 slots.
  if (capacity > 0 && !grow(pod, capacity)) {
    free_unfinished_pod(pod);
    return nullptr;
  }
  vorn_items_created++;
  return pod;
}

cpod* vorn_create_pea_pod(int n, int item_size) {
  if (n < 1) n = 1;
  if (item_size < 1) item_size = 1;
  // Multiplied in 64 bits so the product cannot wrap before the test; the int product below then
  // fits.
  if ((int64_t)n * item_size > INT_MAX) return nullptr;
  cpod* pod = (cpod*)vorn_malloc((int)sizeof(cpod));
  if (!pod) return nullptr;
  memset(pod, 0, sizeof(*pod));
  pod->fixed = 1;
  pod->item_size = item_size;
  pod->block = vorn_malloc(n * item_size);
  if (!pod->block || !grow(pod, n)) {
    free_unfinished_pod(pod);
    return nullptr;
  }
  for (int i = 0; i < n; i++) pod->items[i] = slot_block_item(pod, i);
  vorn_items_created++;
  return pod;
}

int cpod_add_item(cpod* pod, uint32_t type, void* item) {
  if (type == 0) assertion("Bad cpod_add_item type");
  if (!item) assertion("Bad cpod_add_item");
  if (!pod) return -1;
  if (!make_room(pod)) return -1;
  int slot = pod->order[pod->count];
  pod->count++;
  pod->items[slot] = item;
  pod->types[slot] = type;
  return slot;
}

// In a fixed pod the slot's memory is then reached through cpod_get_item, and nothing here clears
// its old bytes. In a growable pod the pointer stays null.
int cpod_get_free_item(cpod* pod) {
  if (!pod || !make_room(pod)) return -1;
  int slot = pod->order[pod->count];
  pod->count++;
  pod->types[slot] = CPOD_CLAIMED;
  return slot;
}

// By slot: a live slot stays reachable whatever deletes reordered the live set.
void* cpod_get_item(cpod* pod, int slot, uint32_t type) {
  if (!live_slot(pod, slot)) return nullptr;
  if (type != 0 && pod->types[slot] != type) return nullptr;
  return pod->items[slot];
}

void cpod_delete_item(cpod* pod, int slot) {
  if (!live_slot(pod, slot)) return;
  if (!pod->fixed) {
    void* item = pod->items[slot];
    uint32_t type = pod->types[slot];
    // Cleared before the destroyer runs, so a lookup from inside it gets null, while the slot
    // stays taken until remove_slot.
    pod->items[slot] = nullptr;
    cpod_free_item(item, type, slot);
  }
  remove_slot(pod, slot);
}

// Lets go of a growable pod's item without freeing it. Fetch the pointer first, since remove_slot
// wipes it.
void cpod_delete_item_soft(cpod* pod, int slot) {
  if (!live_slot(pod, slot)) return;
  remove_slot(pod, slot);
}

void cpod_clear(cpod* pod) {
  if (!pod) return;
  while (pod->count > 0) {
    int before = pod->count;
    cpod_delete_item(pod, pod->order[pod->count - 1]);
    // A slot of type 0 fails live_slot, so cpod_delete_item leaves it and count does not move;
    // dropping it directly lets the loop finish.
    if (pod->count == before) remove_slot(pod, pod->order[pod->count - 1]);
  }
  // Back to the starting order, so the next adds hand out slots 0, 1, 2 again.
  for (int i = 0; i < pod->capacity; i++) {
    pod->order[i] = i;
    pod->pos[i] = i;
    pod->types[i] = 0;
    pod->items[i] = pod->fixed ? slot_block_item(pod, i) : nullptr;
  }
}

void vorn_destroy_pod(cpod* pod) {
  if (!pod) return;
  if (pod->fixed) {
    vorn_free(pod->block);
  } else {
    while (pod->count > 0) {
      // Stops when a delete drops nothing, which would otherwise loop forever.
      int before = pod->count;
      cpod_delete_item(pod, pod->order[pod->count - 1]);
      if (pod->count == before) break;
    }
    if (pod->count != 0) vorn_debug("vorn_destroy_pod: cpod->items != 0\n");
  }
  vorn_free(pod->items);
  vorn_free(pod->types);
  vorn_free(pod->order);
  vorn_free(pod->pos);
  vorn_free(pod);
  vorn_items_created--;
}

// A walk starts at the end of the live set, and cpod_next steps down toward position 0.
void* cpod_first(cpod* pod) {
  if (!pod || pod->count <= 0) return nullptr;
  return pod->items[pod->order[pod->count - 1]];
}

// Finds the slot by address, so it answers null for growable pods.
void* cpod_next(cpod* pod, void* item) {
  int slot = slot_of_address(pod, item);
  if (slot < 0) return nullptr;
  int p = pod->pos[slot];
  // p equal to count is let through because a slot just deleted sits there. With count 3, deleting
  // the last live slot leaves it at position 2 with count 2, and the step goes on to order[1].
  if (p <= 0 || p > pod->count) return nullptr;
  return pod->items[pod->order[p - 1]];
}

int cpod_get_item_index(cpod* pod, void* item) { return slot_of_address(pod, item); }

// Only reserves room: an n at or below the capacity changes nothing.
void cpod_set_size(cpod* pod, int n) {
  if (!pod || pod->fixed) return;
  grow(pod, n);
}

void cpod_set_init(cpod** set) {
  if (!set) return;
  for (int i = 0; i < 256; i++) set[i] = nullptr;
}

void cpod_set_clear(cpod** set) {
  if (!set) return;
  for (int i = 0; i < 256; i++) {
    vorn_destroy_pod(set[i]);
    set[i] = nullptr;
  }
}

void vorn_set_destroy_item_func(vorn_destroy_item_func_t function) { destroy_item_func = function; }

void cpod_register_item_kind(const cpod_item_kind* kind) {
  if (!kind || kind->type >= CPOD_USER) return;
  // Entries fill from the front and are not removed, so a matching type is met before the first
  // empty entry.
  for (auto& k : item_kinds)
    if (!k || k->type == kind->type) {
      k = kind;
      return;
    }
  assertion("cpod_register_item_kind: table full");
}

const cpod_item_kind* cpod_item_kind_of_type(uint32_t type) {
  for (auto* k : item_kinds)
    if (k && k->type == type) return k;
  return nullptr;
}

const cpod_item_kind* cpod_item_kind_of_tag(const char* tag) {
  for (auto* k : item_kinds)
    if (k && memcmp(k->tag, tag, 4) == 0) return k;
  return nullptr;
}
