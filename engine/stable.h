// String tables: keys mapped to lists of strings, read from ".nfo" information
// files (key: value, key:: word word) or from the block syntax of quoted strings.
#pragma once

#include <cstdint>

struct vorn_file;

struct vorn_stable {
  int32_t key_count;
  int32_t string_count;
  char** keys;     // in order of first appearance
  char** strings;  // in file order
  int32_t* first;  // first[k]: index of key k's first string
  int32_t key_capacity;
  int32_t string_capacity;
};

extern const char* const vorn_no_stable_string;  // " "

vorn_stable* vorn_load_stable_config(const char* path);  // information syntax
vorn_stable* vorn_load_stable(const char* path);         // block syntax
vorn_stable* vorn_load_stable_from_file(vorn_file* file);
vorn_stable* stable_config_file(vorn_file* file);                        // information syntax from a handle
const char* vorn_sts(const vorn_stable* table, const char* key, int n);  // " " when missing
int cdict_entries(const vorn_stable* table, const char* key);
void vorn_destroy_stable(vorn_stable* table);
