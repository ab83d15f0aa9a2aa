// The console's 32 KB memory map: byte reads and writes that decode into the running
// cart, the draw state, cart data, GPIO and the screen; block copies; the script
// allocator that charges memory per kind of object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/map.h"

struct vexa_pstate;
struct vexa_cart;

// Draw-state registers behind 0x5f00..0x5f2b that live nowhere else (pen colour,
// cursor, screen palette and screen mode are plain pstate fields).
struct draw_state_registers {
  int32_t draw_pal[16];                        // bits 0-3 colour, bit 4 transparent
  int32_t clip_x0, clip_y0, clip_x1, clip_y1;  // x1, y1 exclusive
  int32_t camera_x, camera_y;                  // signed
  int32_t fill_pattern;  // bits 0-15 pattern, bit 16 transparency, bits 17-23 more flags
};

constexpr int VEXA_CART_MEMORY = 0x4300;  // bytes backed by a cart record
constexpr int VEXA_MEM_SIZE = 0x8000;

// Byte access. state may be absent: then only the cart's 0x0000..0x42ff take part
// (reads from 0x4300 give 0, writes there do nothing). Out-of-map writes ask for the
// runtime error "bad memory access".
int vexa_peek(vexa_pstate *state, const vexa_cart *cart, int address);
void vexa_poke(vexa_pstate *state, vexa_cart *cart, int address, int value);

// Block operations; lengths below 1 or above 32767 do nothing. memcpy handles
// overlapping ranges like memmove.
void vexa_memcpy(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length);
void vexa_memset(vexa_pstate *state, vexa_cart *cart, int address, int value, int length);
// Copies from state->working_cart (as read without state: 0 from 0x4300). A length
// above 32767 does nothing; otherwise ends by forgetting last_stored_filename and, when
// one was set, setting the freeze countdown to 30.
void vexa_reload(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length);
// Copies map bytes into state->working_cart (its 0x0000..0x42ff only).
void vexa_cstore(vexa_pstate *state, vexa_cart *cart, int dest, int src, int length);

// Script allocator: the lua_Alloc of every console script state. ud is the
// vexa_pstate whose charged_bytes, code_charge, compiling, memory_pressure and
// alloc_failed fields it keeps.
constexpr int32_t VEXA_MEMORY_PRESSURE = 2097152;
constexpr int32_t VEXA_MEMORY_LIMIT = 134217728;
void *vexa_lua_alloc(void *ud, void *block, size_t old_size, size_t new_size);
// Called when an allocation finds the charge above 2 MB: the runner installs a
// function that asks L0 for a soft yield (lua_vexa_soft_yield). Absent: nothing.
extern void (*vexa_alloc_pressure_hook)();

// Dormant user memory blocks (nothing in the player calls them).
struct memblock_entry {
  uint8_t *data;
  int32_t size;
  int32_t active;
};
constexpr int VEXA_MEMBLOCKS = 16;
extern memblock_entry memblock[VEXA_MEMBLOCKS];
void allocate_user_memblock(int size);
void poke_memblock(int address, int value);
void generate_super_memblocks();
int peek_memblock(int address);
void visualize_memblocks();
void free_user_memblocks();
