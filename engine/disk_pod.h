// Pod files: pods stored as tagged chunks; lower-case tags hold LZ4 block data.
#pragma once

#include "engine/disk.h"
#include "engine/pod.h"

typedef int (*vorn_load_item_func_t)(vorn_file* file, cpod* pod, uint32_t tag);  // 0: consumed
typedef void (*vorn_save_item_func_t)(vorn_file* file, cpod* pod, int slot);

int vorn_save_pod_file(const char* name, cpod* pod, vorn_file* file);  // 1 for an absent file
cpod* vorn_load_pod_file(const char* name, vorn_file* file);           // absent on failure
int vorn_save_pod(const char* path, cpod* pod);
int vorn_save_pod_set(const char* path, cpod** set);
cpod* vorn_load_pod(const char* path);
int vorn_load_pod_set(const char* path, cpod** set);
int vorn_load_pod_set_from_memory(const void* data, int length, cpod** set);
int vorn_load_pod_set_from_text_file(const char* path, cpod** set);

void vorn_set_load_item_func(vorn_load_item_func_t function);
void vorn_set_save_item_func(vorn_save_item_func_t function);

// u32 compressed length then LZ4 HC block data; returns the compressed length.
int vorn_fwrite_lz4(const void* data, int n, vorn_file* file);
// Reads the compressed form and decompresses exactly raw_size bytes into dst;
// 0 on success, -1 on a short, oversized or corrupt block.
int vorn_fread_lz4(void* dst, int raw_size, vorn_file* file);

// Bitmap, voxel-map and file payloads are written compressed when
// cconfig.pod_compression is 1 (engine/config.h; 0 by default).
