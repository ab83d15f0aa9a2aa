// Engine file handle: disk files, memory files over caller bytes, owned growable
// buffers; little-endian typed values; the shared line reader; file-name helpers.
#pragma once

#include <cstdint>
#include <cstdio>

struct vorn_file {
  int32_t mode;      // 0 disk file, 1 memory file
  int32_t vdisk;     // 1 for a file created on the virtual disk
  FILE* stream;      // disk file
  uint8_t* data;     // memory file bytes
  int32_t size;      // valid bytes of a memory file
  int32_t pos;       // cursor of a memory file
  char name[64];     // name of a memory file that stands for a named file
  int32_t capacity;  // 0: data belongs to the caller; >0: owned, growable block
  char* target;      // whole-file write: the path the new file replaces at close
  char* temp;        // whole-file write: the new file beside the target
};

// Byte order (identity on the little-endian hosts the engine is built for).
inline uint32_t vorn_fix_uint32(uint32_t v) { return v; }
inline int32_t vorn_fix_int32(int32_t v) { return v; }
inline uint16_t vorn_fix_uint16(uint16_t v) { return v; }
inline int16_t vorn_fix_int16(int16_t v) { return v; }

// Opening and closing. vorn_fopen falls back to the virtual disk for modes
// beginning with "r"; it reads regular files only (a FIFO or a device counts as
// missing) and opens nothing through a link except to read.
// A "w" mode is a whole-file write: the data goes to a new file in the target's
// folder, and vorn_fclose renames it over the target only when every write, the
// flush and the close succeeded; otherwise the new file is removed and the old
// one stays. A new file gets 0666 less the umask, a replaced file keeps its mode;
// a link at the target is replaced, never followed; a device or FIFO that is there
// is written in place (a FIFO only while a reader waits). A write that replaces the
// target also removes the new files killed writers of that target left beside it. "a"
// opens in place without following a link.
vorn_file* vorn_fopen(const char* path, const char* mode);
// vorn_fopen, but a link at the path is not followed to read either (the file counts
// as missing).
vorn_file* vorn_fopen_no_link(const char* path, const char* mode);
vorn_file* vorn_fopen_memory(const void* data, int size);
vorn_file* vorn_create_buffer(int capacity);
// Leaves virtual-disk files open. Answers 0, or 1 when a file opened for writing
// could not be written whole (the target is then unchanged).
int vorn_fclose(vorn_file* file);
// Closes a whole-file write without replacing the target (the writer failed).
void vorn_fdiscard(vorn_file* file);
int vorn_destroy_buffer(vorn_file* file);
// The bytes written whole to path as above: 0, or 1 when the old file stays.
int vorn_write_file(const char* path, const void* data, int size);

// Bytes. Memory files never read or write outside their data: reads stop at the
// size, writes into caller-owned bytes stop at the size, owned buffers grow.
int vorn_fread(void* dst, int item_size, int count, vorn_file* file);
int vorn_fwrite(const void* src, int item_size, int count, vorn_file* file);
int vorn_feof(vorn_file* file);
int vorn_fseek(vorn_file* file, int offset, int whence);  // acts for whence 1 (SEEK_CUR) only
int vorn_fgetc(vorn_file* file);
char* vorn_fgets(char* buf, int n, vorn_file* file);
// The line reader of every engine text format: LF, CR and CR LF end a line (dropped),
// a 255 byte at line start gives an empty line, lines are cut at n - 1 bytes.
char* vorn_fgets_sensitive(char* buf, int n, vorn_file* file);
int vorn_fprintf_1d(vorn_file* file, const char* format, int value);
int vorn_fprintf_1s(vorn_file* file, const char* format, const char* text);
int vorn_fprintf_4x(vorn_file* file, const char* format, int a, int b, int c, int d);
int vorn_copy_file(const char* source, const char* target);  // 0, 1 no source, 2 not written

// Readers of outside files check lengths with these: bytes between the cursor and the
// end; skipping or reading exactly n bytes fails, moving nothing, when fewer remain.
int64_t vorn_bytes_left(vorn_file* file);
bool vorn_skip_bytes(vorn_file* file, int64_t n);
bool vorn_read_exact(vorn_file* file, void* dst, int64_t n);

// Typed little-endian values. Reads start from 0 and take at most what remains.
uint8_t vorn_fread_uint8(vorn_file* file);
int8_t vorn_fread_int8(vorn_file* file);
uint16_t vorn_fread_uint16(vorn_file* file);
int16_t vorn_fread_int16(vorn_file* file);
uint32_t vorn_fread_uint32(vorn_file* file);
int32_t vorn_fread_int32(vorn_file* file);
float vorn_fread_float(vorn_file* file);
void vorn_fwrite_uint8(vorn_file* file, uint8_t v);
void vorn_fwrite_int8(vorn_file* file, int8_t v);
void vorn_fwrite_uint16(vorn_file* file, uint16_t v);
void vorn_fwrite_int16(vorn_file* file, int16_t v);
void vorn_fwrite_uint32(vorn_file* file, uint32_t v);
void vorn_fwrite_int32(vorn_file* file, int32_t v);
void vorn_fwrite_float(vorn_file* file, float v);
// Arrays of n values; an absent buffer writes zeros.
int vorn_fread_int32s(void* buf, int n, vorn_file* file);
int vorn_fwrite_int32s(const void* buf, int n, vorn_file* file);
int vorn_fread_int16s(void* buf, int n, vorn_file* file);
int vorn_fwrite_int16s(const void* buf, int n, vorn_file* file);

// Growable byte buffers (owned memory files). Returned addresses stay valid until
// the buffer next grows.
int vorn_allocate_buffer_size(vorn_file* file, int need);
void* cbuffer_add_data(vorn_file* buffer, const void* src, int n);
uint8_t* cbuffer_add_uint8(vorn_file* buffer, uint8_t value);
uint8_t cbuffer_get_uint8(vorn_file* buffer);  // 0 past the end
char* cbuffer_add_string(vorn_file* buffer, const char* text);

// File names and text. Output buffers hold 1024 bytes.
void vorn_split_filename(const char* path, char* folder, char* name, char* extension);
void vorn_resolve_filename(const char* path, char* out);
void vorn_unroll_filename(const char* path, char* out);
char* vorn_get_filename_extension(const char* path, char* out);
void vorn_fix_backslashes(char* path);
const char* vorn_trim(const char* text);  // valid until the next call
char vorn_int6_to_ascii(int value);
int vorn_ascii_to_int6(int character);

// The engine configuration record (cconfig) lives in engine/config.h.
#include "engine/config.h"
