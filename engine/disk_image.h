// PNG pictures: read into 32-bit bitmaps from any engine file handle, written
// from 8-bit (through the current palette) or 32-bit bitmaps.
#pragma once

#include <cstdint>

struct vorn_bitmap;
struct vorn_file;

constexpr int VORN_PNG_MAX_SIDE = 8192;
constexpr int64_t VORN_PNG_MAX_FILE = 268435456;  // bytes of a PNG file on disk

// LodePNG zlib settings: block type, LZ77 on, window size.
struct vorn_zlib_settings_t {
  unsigned btype;
  unsigned use_lz77;
  unsigned windowsize;
};
extern vorn_zlib_settings_t vorn_zlib_settings;

// Decodes the PNG held by a handle into a new RGBA byte array (free it with
// vorn_free). Answers LodePNG's error code, 0 for success; 100 for an absent
// handle, 333 for a disk file over VORN_PNG_MAX_FILE, 334 for a picture whose
// header gives a width or height outside 1..VORN_PNG_MAX_SIDE (checked before
// decoding).
unsigned LodePNG_decode32_vorn_file(uint8_t** out, unsigned* width, unsigned* height, vorn_file* file);
unsigned LodePNG_decode_vorn_file(uint8_t** out, unsigned* width, unsigned* height, vorn_file* file,
                                  int colour_type, int bit_depth);

vorn_bitmap* vorn_load_png_from_file(vorn_file* file);  // absent on any failure (logged)
vorn_bitmap* vorn_load_png(const char* path);           // disk, then the virtual disk
// 0 when written; 1 for an absent bitmap or one of another depth, or a failed write.
int vorn_save_png(const char* path, vorn_bitmap* bitmap);

// zlib-format compression through LodePNG (out: a new vorn_malloc block).
int vorn_compress(const uint8_t* data, int length, uint8_t** out, int* out_length);
int vorn_decompress(const uint8_t* data, int length, uint8_t** out, int* out_length);
void vorn_set_zlib_window_size(int size);

// TGA (uncompressed colour-mapped 8-bit or true-colour 32-bit) and BMP (24-bit) files.
int vorn_save_tga(const char* path, vorn_bitmap* bitmap);  // 0 written, 1 refused or failed
vorn_bitmap* vorn_load_tga(const char* path);
uint8_t* get_tga_palette();  // the colour map of the last TGA read (768 bytes, RGB)
int vorn_save_bmp(const char* path, vorn_bitmap* bitmap);  // 32-bit bitmaps only
vorn_bitmap* vorn_load_bmp(const char* path);
vorn_bitmap* vorn_load_image(const char* path);  // BMP, then TGA
