// TGA and BMP pictures. Both are outside input: sizes are checked against the
// bytes in the file before a bitmap is made.

#include <climits>
#include <cstring>

#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/vorn.h"

namespace {

// Reads and writes TGA and BMP pictures through the engine's file handles. The load functions open
// a path, hand the handle to read_tga or read_bmp, log the outcome and close it. Those two readers
// go through read_exact and skip, which refuse to run past the end, and ask size_ok before a
// bitmap is made. The save functions write a header, then the rows bottom first, and test
// write_failed before closing. The shared state is this colour map: read_tga overwrites it and
// get_tga_palette hands out its address, so a later load changes what an earlier pointer shows.
uint8_t tga_palette[768];

void log_text(const char* format, const char* text) {
  char line[600];
  snprintf(line, sizeof line, format, text);
  vorn_debug(line);
}

// Memory handles (mode 1) work it out from size and pos. Disk handles seek to the end and back, so
// the caller's read position is kept.
int64_t bytes_left(vorn_file* f) {
  if (f->mode == 1) return f->pos < f->size && f->pos >= 0 ? f->size - f->pos : 0;
  if (!f->stream) return 0;
  long here = ftell(f->stream);
  if (here < 0 || fseek(f->stream, 0, SEEK_END) != 0) return 0;
  long end = ftell(f->stream);
  fseek(f->stream, here, SEEK_SET);
  return end > here ? end - here : 0;
}

bool read_exact(vorn_file* f, void* dst, int64_t n) {
  if (n < 0 || n > bytes_left(f)) return false;
  return n == 0 || vorn_fread(dst, 1, (int)n, f) == (int)n;
}

bool skip(vorn_file* f, int64_t n) {
  if (n < 0 || n > bytes_left(f)) return false;
  vorn_fseek(f, (int)n, SEEK_CUR);
  return true;
}

bool size_ok(int64_t w, int64_t h, int bytes_per_pixel) {
  return w >= 1 && h >= 1 && w <= VORN_BITMAP_MAX_SIDE && h <= VORN_BITMAP_MAX_SIDE &&
         w * h * bytes_per_pixel <= VORN_BITMAP_MAX_BYTES;
}

// fflush pushes buffered bytes out now, so a late write error shows up while the file can still be
// discarded.
bool write_failed(vorn_file* f) { return f->stream && (ferror(f->stream) || fflush(f->stream)); }

vorn_bitmap* read_tga(vorn_file* f) {
  uint8_t h[18];
  if (!read_exact(f, h, 18)) return nullptr;
  int id_length = h[0], map_type = h[1], image_type = h[2];
  int map_start = h[3] | h[4] << 8, map_length = h[5] | h[6] << 8, map_bits = h[7];
  int w = h[12] | h[13] << 8, ht = h[14] | h[15] << 8, bpp = h[16], descriptor = h[17];
  char size[64];
  snprintf(size, sizeof size, "[%d %d]", w, ht);
  vorn_debug(size);
  if ((image_type != 1 && image_type != 2) || (bpp != 8 && bpp != 32)) return nullptr;
  if (!size_ok(w, ht, bpp / 8) || !skip(f, id_length)) return nullptr;
  if (map_type == 1) {
    // Rounds up to whole bytes: 15 bits give (15 + 7) / 8 = 2. Only a 24-bit map is stored; other
    // widths are stepped over to reach the pixels.
    int entry = (map_bits + 7) / 8;
    if (map_bits == 24) {
      for (int i = 0; i < map_length; i++) {
        uint8_t bgr[3];
        if (!read_exact(f, bgr, 3)) return nullptr;
        // Entries past 255 are still read, to keep the file position right, but dropped: a start
        // of 250 with 10 entries fills 250 to 255.
        int k = map_start + i;
        if (k >= 0 && k < 256) {
          tga_palette[k * 3] = bgr[2];
          tga_palette[k * 3 + 1] = bgr[1];
          tga_palette[k * 3 + 2] = bgr[0];
        }
      }
    } else if (!skip(f, (int64_t)map_length * entry)) {
      return nullptr;
    }
  }
  int row = w * (bpp / 8);
  if ((int64_t)row * ht > bytes_left(f)) return nullptr;
  vorn_bitmap* b = vorn_create_bitmap(w, ht, bpp);
  if (!b) return nullptr;
  bool top_down = descriptor & 0x20;
  for (int y = 0; y < ht; y++) {
    // Without the descriptor bit the first row in the file is the bottom one: with ht = 4 it lands
    // in row 3.
    int dy = top_down ? y : ht - 1 - y;
    if (!read_exact(f, b->rows[dy], row)) {
      vorn_destroy_bitmap(b);
      return nullptr;
    }
  }
  return b;
}

vorn_bitmap* read_bmp(vorn_file* f) {
  uint8_t h[54];
  if (!read_exact(f, h, 54) || h[0] != 'B' || h[1] != 'M') return nullptr;
  auto u32 = [&](int o) {
    return (uint32_t)h[o] | (uint32_t)h[o + 1] << 8 | (uint32_t)h[o + 2] << 16 | (uint32_t)h[o + 3] << 24;
  };
  uint32_t offset = u32(10);
  int32_t w = (int32_t)u32(18), ht = (int32_t)u32(22);
  int bits = h[28] | h[29] << 8;
  uint32_t compression = u32(30);
  // The size is tested at 4 bytes per pixel because the bitmap made is 32-bit, though the file
  // holds 3. Negative heights, BMP's mark for top-down pictures, are refused here as well.
  if (bits != 24 || compression != 0 || !size_ok(w, ht, 4)) return nullptr;
  // The offset counts from the start of the file and 54 bytes are already consumed, so an offset
  // of 70 skips 16.
  if (offset < 54 || !skip(f, (int64_t)offset - 54)) return nullptr;
  // BMP rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes of pixels and a row of 16.
  int64_t row = ((int64_t)w * 3 + 3) / 4 * 4;
  if (row * ht > bytes_left(f)) return nullptr;
  vorn_bitmap* b = vorn_create_bitmap(w, ht, 32);
  if (!b) return nullptr;
  uint8_t* line = (uint8_t*)vorn_malloc((int)row);
  bool ok = line != nullptr;
  for (int y = 0; ok && y < ht; y++) {
    ok = read_exact(f, line, row);
    // Bytes lie as blue, green, red: 0x10, 0x20, 0x30 become 0x00302010, with the top byte left 0.
    uint32_t* dst = vorn_row32(b, ht - 1 - y);
    for (int x = 0; ok && x < w; x++)
      dst[x] = (uint32_t)line[x * 3 + 2] << 16 | (uint32_t)line[x * 3 + 1] << 8 | line[x * 3];
  }
  vorn_free(line);
  if (!ok) {
    vorn_destroy_bitmap(b);
    return nullptr;
  }
  return b;
}

}  // namespace

uint8_t* get_tga_palette() { return tga_palette; }

int vorn_save_tga(const char* path, vorn_bitmap* bitmap) {
  log_text("vorn_save_tga %s\n", path ? path : "");
  if (!path || !bitmap || (bitmap->depth != 8 && bitmap->depth != 32)) return 1;
  if (bitmap->width > 65535 || bitmap->height > 65535) return 1;
  vorn_file* f = vorn_fopen(path, "wb");
  if (!f) return 1;
  bool mapped = bitmap->depth == 8;
  uint8_t h[18] = {};
  h[1] = mapped ? 1 : 0;
  h[2] = mapped ? 1 : 2;
  h[5] = mapped ? 0 : 0;
  h[6] = mapped ? 1 : 0;  // 256 entries
  h[7] = mapped ? 24 : 0;
  // Sizes go low byte first: a width of 300 is stored as 44 and 1.
  h[12] = (uint8_t)bitmap->width, h[13] = (uint8_t)(bitmap->width >> 8);
  h[14] = (uint8_t)bitmap->height, h[15] = (uint8_t)(bitmap->height >> 8);
  h[16] = (uint8_t)bitmap->depth;
  vorn_fwrite(h, 1, 18, f);
  if (mapped) {
    static const uint8_t black[768] = {};
    // The header promises a 256-entry map, so a black one is written when there is no current
    // palette.
    const uint8_t* pal = vorn_palette ? vorn_palette : black;
    for (int i = 0; i < 256; i++) {
      uint8_t bgr[3] = {pal[i * 3 + 2], pal[i * 3 + 1], pal[i * 3]};
      vorn_fwrite(bgr, 1, 3, f);
    }
  }
  int row = bitmap->width * bitmap->depth / 8;
  // The descriptor byte stays 0, which read_tga takes as bottom row first, so this order must
  // match it.
  for (int y = bitmap->height - 1; y >= 0; y--) vorn_fwrite(bitmap->rows[y], 1, row, f);
  if (write_failed(f)) {
    vorn_fdiscard(f);
    return 1;
  }
  return vorn_fclose(f);
}

vorn_bitmap* vorn_load_tga(const char* path) {
  log_text("vorn_load_tga %s ", path ? path : "");
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) {
    vorn_debug("not found\n");
    return nullptr;
  }
  vorn_bitmap* b = read_tga(f);
  vorn_debug(b ? " ok\n" : " failed\n");
  vorn_fclose(f);
  return b;
}

int vorn_save_bmp(const char* path, vorn_bitmap* bitmap) {
  log_text("vorn_save_bmp %s\n", path ? path : "");
  if (!path || !bitmap || bitmap->depth != 32) return 1;
  int w = bitmap->width, h = bitmap->height;
  int64_t row = ((int64_t)w * 3 + 3) / 4 * 4;
  // Tested before the file is opened, so a refused picture leaves an existing file alone.
  if (row * h + 54 > INT_MAX) return 1;
  vorn_file* f = vorn_fopen(path, "wb");
  if (!f) return 1;
  vorn_fwrite("BM", 1, 2, f);
  vorn_fwrite_uint32(f, (uint32_t)(54 + row * h));
  vorn_fwrite_uint16(f, 0);
  vorn_fwrite_uint16(f, 0);
  vorn_fwrite_uint32(f, 54);
  vorn_fwrite_uint32(f, 40);
  vorn_fwrite_int32(f, w);
  vorn_fwrite_int32(f, h);
  vorn_fwrite_uint16(f, 1);
  vorn_fwrite_uint16(f, 24);
  vorn_fwrite_uint32(f, 0);
  vorn_fwrite_uint32(f, (uint32_t)(row * h));
  vorn_fwrite_int32(f, 2834);
  vorn_fwrite_int32(f, 2834);
  vorn_fwrite_uint32(f, 0);
  vorn_fwrite_uint32(f, 0);
  uint8_t* line = (uint8_t*)vorn_malloc((int)row);
  if (line) {
    for (int y = h - 1; y >= 0; y--) {
      // Clears the padding too, which the pixel loop does not reach.
      memset(line, 0, (size_t)row);
      const uint32_t* src = vorn_row32(bitmap, y);
      for (int x = 0; x < w; x++) {
        line[x * 3] = (uint8_t)src[x];
        line[x * 3 + 1] = (uint8_t)(src[x] >> 8);
        line[x * 3 + 2] = (uint8_t)(src[x] >> 16);
      }
      vorn_fwrite(line, 1, (int)row, f);
    }
    vorn_free(line);
  }
  if (!line || write_failed(f)) {
    vorn_fdiscard(f);
    return 1;
  }
  return vorn_fclose(f);
}

vorn_bitmap* vorn_load_bmp(const char* path) {
  log_text("vorn_load_bmp %s ", path ? path : "");
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) {
    vorn_debug("not found\n");
    return nullptr;
  }
  vorn_bitmap* b = read_bmp(f);
  vorn_debug(b ? "ok\n" : "failed\n");
  vorn_fclose(f);
  return b;
}

vorn_bitmap* vorn_load_image(const char* path) {
  // BMP goes first because read_bmp demands the "BM" signature, while the TGA header has none to
  // tell a foreign file by.
  vorn_bitmap* b = vorn_load_bmp(path);
  return b ? b : vorn_load_tga(path);
}
