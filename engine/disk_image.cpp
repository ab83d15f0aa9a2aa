// PNG pictures through LodePNG.
//
// LodePNG allocates with the C library's malloc, so its blocks never reach the
// engine allocator: decoded pictures are copied into engine blocks and LodePNG's
// own blocks are released with free(). PNGs are outside input: the header's size
// is checked before anything is decoded.

#include "engine/disk_image.h"

#include <lodepng.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/vorn.h"

// Converts between PNG data and engine bitmaps or raw pixel blocks, and packs and unpacks zlib
// data. Every decode runs through decode_raw, which gets the bytes from png_bytes, lets
// check_header judge the size and only then calls LodePNG; its callers copy the result and free
// the intermediate block. Bitmaps hold ARGB words while LodePNG works on RGBA bytes, so loading
// and saving reorder the channels in opposite directions. These settings are shared state used by
// vorn_compress, not by PNG saving.
vorn_zlib_settings_t vorn_zlib_settings = {2, 1, 512};

namespace {

// Failures found outside LodePNG travel in the same unsigned as LodePNG's own errors, with 0 for
// success. A new code needs its text in log_png, or it is looked up in LodePNG's table.
constexpr unsigned ERR_NO_FILE = 100;
constexpr unsigned ERR_TOO_LARGE_FILE = 333;
constexpr unsigned ERR_BAD_SIZE = 334;
constexpr unsigned ERR_READ = 335;
constexpr unsigned ERR_WRITE = 336;

// Logged from the download worker too, so no shared scratch buffer.
void log_png(const char* what, const char* path, unsigned error) {
  // The path is cut at 300 characters so that the error number and text after it still fit in the
  // line.
  char line[600];
  const char* text = error == ERR_BAD_SIZE         ? "picture size out of range"
                     : error == ERR_TOO_LARGE_FILE ? "file too large"
                     : error == ERR_READ           ? "read failed"
                     : error == ERR_WRITE          ? "write failed"
                                                   : lodepng_error_text(error);
  snprintf(line, sizeof line, "%s: %.300s failed (%u: %s)\n", what, path ? path : "", error, text);
  vorn_debug(line);
}

// The whole PNG of a handle: a view of a memory file's data or a temporary
// engine block holding a disk file (*owned set).
unsigned png_bytes(vorn_file* file, const uint8_t** data, size_t* size, uint8_t** owned) {
  *owned = nullptr;
  if (!file) return ERR_NO_FILE;
  if (file->mode == 1) {
    // The whole file is decoded wherever the cursor stood. The caller gets a borrowed view, so the
    // handle's data must not move or be freed until the decode is over.
    file->pos = 0;
    *data = file->data;
    *size = file->data && file->size > 0 ? (size_t)file->size : 0;
    return 0;
  }
  if (file->mode != 0 || !file->stream) return ERR_NO_FILE;
  // The length comes from seeking to the end, so a stream that cannot seek fails here.
  if (fseek(file->stream, 0, SEEK_END) != 0) return ERR_READ;
  long n = ftell(file->stream);
  if (n < 0) return ERR_READ;
  // Tested before the allocation, so an oversized file costs no memory.
  if (n > VORN_PNG_MAX_FILE) return ERR_TOO_LARGE_FILE;
  rewind(file->stream);
  // An empty file passes at this stage; lodepng_inspect refuses it in check_header.
  if (n == 0) {
    *data = nullptr;
    *size = 0;
    return 0;
  }
  uint8_t* block = (uint8_t*)vorn_malloc((int)n);
  if (!block) return ERR_READ;
  // A short read counts as failure, and the block is freed here because *owned has not been set
  // yet.
  if (fread(block, 1, (size_t)n, file->stream) != (size_t)n) {
    vorn_free(block);
    return ERR_READ;
  }
  *owned = block;
  *data = block;
  *size = (size_t)n;
  return 0;
}

// Checks the header's size before any pixel is decoded.
unsigned check_header(const uint8_t* data, size_t size, unsigned bytes_per_pixel) {
  unsigned w = 0, h = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  // Reads the header only. The state serves this one call and is cleaned up before the result is
  // looked at, so no return path leaks it.
  unsigned error = lodepng_inspect(&w, &h, &state, data, size);
  lodepng_state_cleanup(&state);
  if (error) return error;
  if (w < 1 || h < 1 || w > VORN_PNG_MAX_SIDE || h > VORN_PNG_MAX_SIDE) return ERR_BAD_SIZE;
  // Two sides within their limit can still multiply to too many bytes; the product is taken in 64
  // bits so that it does not wrap.
  if ((int64_t)w * h * bytes_per_pixel > VORN_BITMAP_MAX_BYTES) return ERR_BAD_SIZE;
  return 0;
}

// Decodes to LodePNG's own block (release with free()).
unsigned decode_raw(uint8_t** out, unsigned* w, unsigned* h, vorn_file* file, LodePNGColorType colour_type,
                    unsigned bit_depth) {
  *out = nullptr;
  *w = *h = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t* owned = nullptr;
  unsigned error = png_bytes(file, &data, &size, &owned);
  if (!error) {
    // Bytes per pixel rounded up, whatever the colour type: depth 8 gives 39 / 8 = 4, depth 16
    // gives 71 / 8 = 8 and depth 1 gives 11 / 8 = 1. Depth 0 gives 0, which would disable the byte
    // limit, so 4 is used instead.
    unsigned bpp = (bit_depth * 4 + 7) / 8;  // at most four channels
    error = check_header(data, size, bpp ? bpp : 4);
  }
  if (!error) error = lodepng_decode_memory(out, w, h, data, size, colour_type, bit_depth);
  // Only after the decode, since data may point into this block. For a memory file owned is null,
  // and the handle's bytes stay untouched.
  vorn_free(owned);
  // LodePNG may leave a block behind on failure. Freeing it here means callers have something to
  // free only when the result is 0.
  if (error && *out) {
    free(*out);
    *out = nullptr;
  }
  return error;
}

// A 32-bit bitmap of decoded RGBA bytes (red and blue exchanged into ARGB words).
vorn_bitmap* bitmap_from_rgba(const uint8_t* raw, unsigned w, unsigned h) {
  if (w < 1 || h < 1 || w > VORN_PNG_MAX_SIDE || h > VORN_PNG_MAX_SIDE) return nullptr;
  vorn_bitmap* b = vorn_create_bitmap((int)w, (int)h, 32);
  if (!b) return nullptr;
  for (unsigned y = 0; y < h; y++) {
    const uint8_t* src = raw + (size_t)y * w * 4;
    uint32_t* dst = vorn_row32(b, (int)y);
    // Bytes 10 20 30 FF (hex) become the word FF102030. Each byte is widened to 32 bits first,
    // because shifting an alpha of 80 or more by 24 would overflow an int.
    for (unsigned x = 0; x < w; x++, src += 4)
      dst[x] = (uint32_t)src[3] << 24 | (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
  }
  return b;
}

}  // namespace

unsigned LodePNG_decode_vorn_file(uint8_t** out, unsigned* width, unsigned* height, vorn_file* file,
                                  int colour_type, int bit_depth) {
  // The LodePNG block is held here until its bytes are copied into an engine block, which then
  // belongs to the caller.
  uint8_t* raw = nullptr;
  *out = nullptr;
  unsigned error = decode_raw(&raw, width, height, file, (LodePNGColorType)colour_type, (unsigned)bit_depth);
  if (error) return error;
  LodePNGColorMode mode;
  lodepng_color_mode_init(&mode);
  mode.colortype = (LodePNGColorType)colour_type;
  mode.bitdepth = (unsigned)bit_depth;
  // Asked of LodePNG because depths below 8 are packed: 10 x 1 grey pixels at 1 bit take 2 bytes,
  // not 10.
  size_t n = lodepng_get_raw_size(*width, *height, &mode);
  lodepng_color_mode_cleanup(&mode);
  if (n > INT_MAX) {
    free(raw);
    return ERR_BAD_SIZE;
  }
  *out = (uint8_t*)vorn_malloc((int)n);
  if (*out) memcpy(*out, raw, n);
  free(raw);
  // A null copy is an error only if there were bytes to copy.
  return *out || n == 0 ? 0 : ERR_READ;
}

unsigned LodePNG_decode32_vorn_file(uint8_t** out, unsigned* width, unsigned* height, vorn_file* file) {
  return LodePNG_decode_vorn_file(out, width, height, file, LCT_RGBA, 8);
}

vorn_bitmap* vorn_load_png_from_file(vorn_file* file) {
  uint8_t* raw = nullptr;
  unsigned w = 0, h = 0;
  unsigned error = decode_raw(&raw, &w, &h, file, LCT_RGBA, 8);
  if (error) {
    // A null handle returns null without a log line; other decode errors are logged under the
    // handle's name.
    if (file) log_png("vorn_load_png_from_file", file->name, error);
    return nullptr;
  }
  vorn_bitmap* b = bitmap_from_rgba(raw, w, h);
  free(raw);
  return b;
}

vorn_bitmap* vorn_load_png(const char* path) {
  vorn_file* f = vorn_fopen(path, "rb");
  // A file that cannot be opened gives null and no log line, so callers can probe for optional
  // pictures.
  if (!f) return nullptr;
  uint8_t* raw = nullptr;
  unsigned w = 0, h = 0;
  vorn_bitmap* b = nullptr;
  // Decode here rather than through vorn_load_png_from_file so the log names the path.
  unsigned error = decode_raw(&raw, &w, &h, f, LCT_RGBA, 8);
  if (error) {
    log_png("vorn_load_png", path, error);
  } else {
    b = bitmap_from_rgba(raw, w, h);
    free(raw);
  }
  vorn_fclose(f);  // a virtual-disk file stays open
  return b;
}

int vorn_save_png(const char* path, vorn_bitmap* bitmap) {
  if (!path || !bitmap || !bitmap->data || (bitmap->depth != 8 && bitmap->depth != 32)) return 1;
  int w = bitmap->width, h = bitmap->height;
  // Computed in 64 bits and held to the int that vorn_malloc takes: 30000 x 20000 x 4 is
  // 2,400,000,000 and is refused.
  int64_t n = (int64_t)w * h * 4;
  if (w < 1 || h < 1 || n > INT_MAX) return 1;
  uint8_t* rgba = (uint8_t*)vorn_malloc((int)n);
  if (!rgba) return 1;
  static const uint8_t grey[768] = {};
  const uint8_t* pal = vorn_palette ? vorn_palette : grey;
  for (int y = 0; y < h; y++) {
    uint8_t* dst = rgba + (size_t)y * w * 4;
    if (bitmap->depth == 32) {
      const uint32_t* src = vorn_row32(bitmap, y);
      for (int x = 0; x < w; x++, dst += 4) {
        // The reverse of bitmap_from_rgba: FF102030 is stored as bytes 10 20 30 FF.
        uint32_t p = src[x];
        dst[0] = (uint8_t)(p >> 16);
        dst[1] = (uint8_t)(p >> 8);
        dst[2] = (uint8_t)p;
        dst[3] = (uint8_t)(p >> 24);
      }
    } else {
      const uint8_t* src = vorn_row8(bitmap, y);
      for (int x = 0; x < w; x++, dst += 4) {
        // Three palette bytes per index, so index 5 starts at byte 15. The palette has no alpha,
        // and the pixel is made opaque.
        const uint8_t* c = pal + src[x] * 3;
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
        dst[3] = 0xFF;
      }
    }
  }
  // encoded in memory and written here: LodePNG's own file writer ignores write errors
  unsigned char* png = nullptr;
  size_t png_size = 0;
  unsigned error = lodepng_encode32(&png, &png_size, rgba, (unsigned)w, (unsigned)h);
  // The pixels are no longer needed whether or not the encoding worked, so one release serves both
  // paths.
  vorn_free(rgba);
  // written whole: a failed write leaves the old file as it was
  if (!error && (png_size > (size_t)INT_MAX || vorn_write_file(path, png, (int)png_size) != 0))
    error = ERR_WRITE;
  free(png);
  if (error) {
    log_png("vorn_save_png", path, error);
    return 1;
  }
  return 0;
}

int vorn_compress(const uint8_t* data, int length, uint8_t** out, int* out_length) {
  *out = nullptr;
  *out_length = 0;
  // Null data is refused even with length 0. The outputs were cleared above, so a failed call
  // leaves null and 0.
  if (!data || length < 0) return 1;
  LodePNGCompressSettings settings;
  lodepng_compress_settings_init(&settings);
  settings.btype = vorn_zlib_settings.btype;
  settings.use_lz77 = vorn_zlib_settings.use_lz77;
  settings.windowsize = vorn_zlib_settings.windowsize;
  unsigned char* raw = nullptr;
  size_t n = 0;
  unsigned error = lodepng_zlib_compress(&raw, &n, data, (size_t)length, &settings);
  // The size must fit an int before the casts below.
  if (!error && n <= INT_MAX) {
    *out = (uint8_t*)vorn_malloc((int)n);
    if (*out) {
      memcpy(*out, raw, n);
      *out_length = (int)n;
    }
  }
  free(raw);
  return error ? 1 : *out ? 0 : 1;
}

int vorn_decompress(const uint8_t* data, int length, uint8_t** out, int* out_length) {
  *out = nullptr;
  *out_length = 0;
  if (!data || length < 0) return 1;
  LodePNGDecompressSettings settings;
  lodepng_decompress_settings_init(&settings);
  // Caps the output while it is being unpacked, since a few input bytes can expand enormously; the
  // test after the call guards the copy.
  settings.max_output_size = (size_t)VORN_BITMAP_MAX_BYTES;
  unsigned char* raw = nullptr;
  size_t n = 0;
  unsigned error = lodepng_zlib_decompress(&raw, &n, data, (size_t)length, &settings);
  if (!error && n <= (size_t)VORN_BITMAP_MAX_BYTES) {
    *out = (uint8_t*)vorn_malloc((int)n);
    if (*out) {
      memcpy(*out, raw, n);
      *out_length = (int)n;
    }
  }
  free(raw);
  // Data that unpacks to nothing is a success even without a block, so callers must go by the
  // length and not by *out alone.
  return error ? 1 : (*out || n == 0) ? 0 : 1;
}

// Affects later vorn_compress calls. LodePNG expects a power of two no larger than 32768; a larger
// window finds more distant repeats but takes longer.
void vorn_set_zlib_window_size(int size) { vorn_zlib_settings.windowsize = (unsigned)size; }
