// Virtual disk: named memory files that outlive their handles.

#include "engine/vdisk.h"

#include <cstring>

vorn_file* vdisk_file[VDISK_MAX_FILES];
int vdisk_files = 0;

namespace {

// The key of a path: base name and extension, at most 63 characters.
void vdisk_key(const char* path, char* key) {
  char name[1024], ext[1024];
  vorn_split_filename(path, nullptr, name, ext);
  // formed in 256 bytes, kept to the 63 characters of the name field
  char full[256];
  size_t n = strnlen(name, 255);
  memcpy(full, name, n);
  size_t e = strnlen(ext, 255 - n);
  memcpy(full + n, ext, e);
  full[n + e] = 0;
  size_t k = strnlen(full, 63);
  memcpy(key, full, k);
  key[k] = 0;
}

}  // namespace

vorn_file* vorn_fopen_vdisk(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  if (mode[0] != 'r' && mode[0] != 'w') return nullptr;
  char key[64];
  vdisk_key(path, key);
  vorn_file* match = nullptr;
  for (int i = 0; i < vdisk_files; i++) {
    if (strcmp(vdisk_file[i]->name, key) == 0) {
      match = vdisk_file[i];
      break;
    }
  }
  if (mode[0] == 'r') {
    if (match) match->pos = 0;
    return match;
  }
  if (match) {
    match->size = 0;
    match->pos = 0;
    return match;
  }
  if (vdisk_files >= VDISK_MAX_FILES) return nullptr;
  vorn_file* f = vorn_create_buffer(0);
  if (!f) return nullptr;
  f->vdisk = 1;
  snprintf(f->name, sizeof f->name, "%s", key);
  vdisk_file[vdisk_files++] = f;
  return f;
}

int vdisk_file_owned(const vorn_file* handle) {
  if (!handle) return 0;
  for (int i = 0; i < vdisk_files; i++)
    if (vdisk_file[i] == handle) return 1;
  return 0;
}
