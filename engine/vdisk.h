// Virtual disk: a run-long table of named memory files, consulted when a file
// cannot be opened for reading. Entries are never removed; closing one keeps it.
#pragma once

#include "engine/disk.h"

constexpr int VDISK_MAX_FILES = 512;

extern vorn_file* vdisk_file[VDISK_MAX_FILES];
extern int vdisk_files;

// Key: base name plus extension of path. "r...": match with cursor 0, or absent.
// "w...": match emptied, or a new entry (absent once the table is full).
vorn_file* vorn_fopen_vdisk(const char* path, const char* mode);
int vdisk_file_owned(const vorn_file* handle);
