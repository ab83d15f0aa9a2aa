// Screenshots, clip recording and GIF writing, and the hexadecimal text forms.
#include "console/misc.h"

#include <gif_lib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/browse_calls.h"
#include "console/cart.h"
#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/vorn.h"

// Keeps the latest frames in memory and writes pictures out as PNG screenshots, looping GIF clips
// or hexadecimal text. record_video_frame allocates the slots of video_clip on first use and fills
// them; save_gif_to then reads the slots below video_clip_index, oldest first. reset_video
// restarts the clip but keeps its bitmaps, while free_video_clip releases them. The desktop savers
// pick an unused name first and pass the path to a writer; the saving functions return 0 for
// success.
video_clip_ring video_clip;

// Thirty frames for each second: 8 asks for 240, and zero or a negative length still gives 30.
int video_clip_size(int gif_len) {
  long n = (long)gif_len * 30;
  if (n < 30) n = 30;
  if (n > VEXA_CLIP_MAX_FRAMES) n = VEXA_CLIP_MAX_FRAMES;
  return (int)n;
}

// The 128x128 target is filled completely: a smaller source is padded with 0, a larger one is
// cropped to its top left, and one that is not 8 bits deep comes out blank.
static void copy_picture(vorn_bitmap* from, vorn_bitmap* to) {
  for (int y = 0; y < 128; y++) {
    if (y < from->height && from->depth == 8) {
      int w = from->width < 128 ? from->width : 128;
      memcpy(to->rows[y], from->rows[y], (size_t)w);
      if (w < 128) memset(to->rows[y] + w, 0, (size_t)(128 - w));
    } else {
      memset(to->rows[y], 0, 128);
    }
  }
}

void record_video_frame(vorn_bitmap* picture) {
  if (app.gif_len == 0 || !picture) return;
  if (video_clip.size == 0) {
    int n = video_clip_size(app.gif_len);
    for (int i = 0; i < n; i++) {
      video_clip.slot[i] = vorn_create_bitmap(128, 128, 8);
      if (!video_clip.slot[i]) {
        for (int k = 0; k < i; k++) vorn_destroy_bitmap(video_clip.slot[k]);
        return;
      }
    }
    // Set only once the slots exist. After a failed allocation size stays 0, so the next frame
    // tries again from the start.
    video_clip.size = n;
    video_clip.video_clip_index = 0;
  }
  int n = video_clip.size;
  copy_picture(picture, video_clip.slot[video_clip.video_clip_index]);
  if (video_clip.video_clip_index < n - 1) {
    video_clip.video_clip_index++;
  } else {
    // A full clip keeps its index at n - 1. With n = 30, slots 0..28 hold the finished frames;
    // slot 29 takes the new picture, then the oldest bitmap moves to the end to be overwritten
    // next. Only pointers move.
    vorn_bitmap* oldest = video_clip.slot[0];
    memmove(video_clip.slot, video_clip.slot + 1, sizeof(vorn_bitmap*) * (size_t)(n - 1));
    video_clip.slot[n - 1] = oldest;
  }
}

void reset_video() { video_clip.video_clip_index = 0; }

void free_video_clip() {
  for (int i = 0; i < video_clip.size; i++) vorn_destroy_bitmap(video_clip.slot[i]);
  // A size of 0 makes the next recorded frame allocate again, using the gif_len of that moment.
  memset(&video_clip, 0, sizeof video_clip);
}

// Creates every missing folder on the way to (and including) path.
static int make_folders(const char* path) {
  char p[VORN_PATH_MAX];
  snprintf(p, sizeof p, "%s", path);
  size_t n = strlen(p);
  while (n > 1 && p[n - 1] == '/') p[--n] = 0;
  // Cuts the path at each slash and at its end, so parents come before children: a/b/c makes a,
  // a/b, then a/b/c. Starting at 1 skips a leading slash.
  for (size_t i = 1; i <= n; i++) {
    if (p[i] != '/' && p[i] != 0) continue;
    char c = p[i];
    p[i] = 0;
    if (mkdir(p, 0755) != 0 && errno != EEXIST) {
      p[i] = c;
      return 1;
    }
    p[i] = c;
  }
  // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
  struct stat st;
  return (stat(p, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : 1;
}

int vexa_desktop_file(const char* name, char* out) {
  vorn_prefix_with_desktop_path(name, out);
  char folder[VORN_PATH_MAX];
  snprintf(folder, sizeof folder, "%s", out);
  char* slash = strrchr(folder, '/');
  if (!slash) return 0;  // the current folder
  if (slash == folder) return 0;
  *slash = 0;
  return make_folders(folder);
}

// First free "<base>_<k>" name on the desktop; 1 when the desktop folder is unusable.
static int free_desktop_name(const char* format, char* out) {
  const char* base = browse_calls()->get_output_file_name_base();
  char name[1200];
  // Counting starts at 0 on each call, so gaps left by deleted files are filled. The name is only
  // found unused, not reserved.
  for (int k = 0; k < 1000000; k++) {
    snprintf(name, sizeof name, format, base, k);
    if (vexa_desktop_file(name, out)) return 1;
    if (!vorn_file_exists(out)) return 0;
  }
  return 1;
}

static void log_path(const char* format, const char* path) {
  char line[VORN_PATH_MAX + 64];
  snprintf(line, sizeof line, format, path);
  vorn_debug(line);
}

// Enlarges by repeating pixels: with s = 3, columns 0..2 read source column 0. The caller destroys
// the result.
static vorn_bitmap* scale_picture(vorn_bitmap* picture, int s) {
  int w = picture->width * s, h = picture->height * s;
  vorn_bitmap* b = vorn_create_bitmap(w, h, 8);
  if (!b) return nullptr;
  for (int y = 0; y < h; y++) {
    const uint8_t* src = picture->rows[y / s];
    uint8_t* dst = b->rows[y];
    for (int x = 0; x < w; x++) dst[x] = src[x / s];
  }
  return b;
}

// ---- screenshots --------------------------------------------------------------------

int save_png_scaled(vorn_bitmap* picture, const char* path, int s) {
  if (!picture || picture->depth != 8) return 1;
  if (s < 1) s = 1;
  if (s > 32) s = 32;
  vorn_bitmap* b = scale_picture(picture, s);
  if (!b) return 1;
  for (int y = 0; y < b->height; y++) {
    uint8_t* r = b->rows[y];
    // Index 0 becomes 16 in the scaled copy only; the caller's picture is unchanged.
    for (int x = 0; x < b->width; x++)
      if (r[x] == 0) r[x] = 16;
  }
  log_path("saving screenshot to: %s\n", path);
  int failed = vorn_save_png(path, b);
  vorn_destroy_bitmap(b);
  // The file must also be found, so a reported success that left no file counts as a failure.
  return (failed || !vorn_file_exists(path)) ? 1 : 0;
}

int save_png_screenshot(vorn_bitmap* picture) {
  char path[VORN_PATH_MAX];
  if (!picture || free_desktop_name("%s_%03d.png", path)) return 1;
  return save_png_scaled(picture, path, app.screenshot_scale);
}

// ---- GIF clips ----------------------------------------------------------------------

static int put_app_loop_extension(GifFileType* g) {
  static const GifByteType kApp[11] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // Sub-block 1 with a 16-bit repeat count of 0, which means loop forever.
  static const GifByteType kLoop[3] = {1, 0, 0};
  if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK) return 1;
  if (EGifPutExtensionBlock(g, 11, kApp) != GIF_OK) return 1;
  if (EGifPutExtensionBlock(g, 3, kLoop) != GIF_OK) return 1;
  return EGifPutExtensionTrailer(g) != GIF_OK;
}

// The output callback of giflib, which treats a count other than n as a write error. UserData is
// the file given to EGifOpen.
static int put_gif_bytes(GifFileType* g, const GifByteType* bytes, int n) {
  return vorn_fwrite(bytes, 1, n, (vorn_file*)g->UserData);
}

int save_gif_to(const char* path, int scale) {
  if (scale < 1) scale = 1;
  if (scale > 8) scale = 8;
  int err = 0;
  // written whole through the engine's file: a failed clip leaves no cut-off file
  vorn_file* file = path ? vorn_fopen(path, "wb") : nullptr;
  if (!file) return 1;
  GifFileType* g = EGifOpen(file, put_gif_bytes, &err);
  if (!g) {
    vorn_fdiscard(file);
    return 1;
  }
  log_path("saving video to: %s\n", path);
  // The index equals the number of finished frames, as the slot it points to is the next to be
  // written.
  int frames = video_clip.size ? video_clip.video_clip_index : 0;
  // One pixel above 15 in the clip selects the larger table. GifMakeMapObject accepts only powers
  // of two, which both sizes are.
  int colours = 16;
  for (int i = 0; i < frames && colours == 16; i++) {
    vorn_bitmap* f = video_clip.slot[i];
    for (int p = 0; p < 128 * 128; p++)
      if (f->data[p] > 15) {
        colours = 256;
        break;
      }
  }
  GifColorType map_colours[256];
  for (int i = 0; i < colours; i++) {
    const uint8_t* e = vorn_palette ? vorn_palette + i * 3 : nullptr;
    map_colours[i].Red = e ? e[0] : 0;
    map_colours[i].Green = e ? e[1] : 0;
    map_colours[i].Blue = e ? e[2] : 0;
  }
  ColorMapObject* map = GifMakeMapObject(colours, map_colours);
  int side = 128 * scale;
  vorn_bitmap* work = vorn_create_bitmap(side, side, 8);
  GifPixelType* line = (GifPixelType*)malloc((size_t)side);
  bool ok = map && work && line;
  if (ok) {
    // Must come before the screen descriptor, which writes the version; the loop and delay
    // extensions belong to GIF89.
    EGifSetGifVersion(g, true);
    ok = EGifPutScreenDesc(g, side, side, colours, 0, map) == GIF_OK;
  }
  for (int i = 0; ok && i < frames; i++) {
    vorn_bitmap* f = video_clip.slot[i];
    for (int y = 0; y < side; y++) {
      const uint8_t* src = f->rows[y / scale];
      uint8_t* dst = work->rows[y];
      for (int x = 0; x < side; x++) dst[x] = src[x / scale];
    }
    if (i == 0 && put_app_loop_extension(g)) ok = false;
    // frames come at 30 a second: 3, 3, 4, ... hundredths, so the clip keeps its length
    int delay = (i + 1) * 100 / 30 - i * 100 / 30;
    // The 8 selects disposal method 2, restore to background. The delay is 3 or 4, so its high
    // byte is 0.
    const GifByteType control[4] = {8, (GifByteType)delay, 0, 0};
    if (ok) ok = EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    if (ok) ok = EGifPutImageDesc(g, 0, 0, side, side, false, map) == GIF_OK;
    for (int y = 0; ok && y < side; y++) {
      const uint8_t* r = work->rows[y];
      // Keeps each index inside the colour table.
      for (int x = 0; x < side; x++) line[x] = (GifPixelType)(r[x] % colours);
      ok = EGifPutLine(g, line, side) == GIF_OK;
    }
  }
  // Closing can still write through put_gif_bytes, so it comes before the file itself is closed or
  // discarded, also after an error.
  if (EGifCloseFile(g, &err) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  vorn_destroy_bitmap(work);
  free(line);
  if (!ok) {
    vorn_fdiscard(file);
    return 1;
  }
  return vorn_fclose(file);
}

int save_gif() {
  if (app.gif_len == 0) return 1;  // no clip is recorded
  char path[VORN_PATH_MAX];
  if (free_desktop_name("%s_%d.gif", path)) return 1;
  return save_gif_to(path, app.gif_scale);
}

// ---- text forms ---------------------------------------------------------------------

static const char kHex[] = "0123456789abcdef";

int convert_binary_file_to_hex(const char* source, const char* target) {
  vorn_file* in = source ? vorn_fopen(source, "rb") : nullptr;
  if (!in) return 1;
  const int cap = 1048576;
  uint8_t* buf = (uint8_t*)malloc(cap);
  // Reads at most cap bytes; anything beyond them is not converted.
  int n = buf ? vorn_fread(buf, 1, cap, in) : 0;
  bool read_failed = !buf || (in->stream && ferror(in->stream));
  vorn_fclose(in);
  // Two digits a byte plus 13 characters of tags: 3 bytes make 19 characters. The length is passed
  // on explicitly, so no terminator is written.
  char* text = read_failed ? nullptr : (char*)malloc((size_t)n * 2 + 14);
  if (!text) {
    free(buf);
    return 1;
  }
  memcpy(text, "[cart]", 6);
  char* p = text + 6;
  for (int i = 0; i < n; i++) {
    *p++ = kHex[buf[i] >> 4];
    *p++ = kHex[buf[i] & 15];
  }
  memcpy(p, "[/cart]", 7);
  p += 7;
  free(buf);
  // 2 marks a failed write, 1 a source that could not be read or a lack of memory.
  int r = target && vorn_write_file(target, text, (int)(p - text)) == 0 ? 0 : 2;
  free(text);
  return r;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int convert_hex_to_binary_file(const char* text, const char* path) {
  if (!path) return 1;
  size_t len = text ? strlen(text) : 0;
  if (len / 2 > (size_t)INT_MAX) return 1;
  uint8_t* out = (uint8_t*)malloc(len / 2 + 1);
  if (!out) return 1;
  int n = 0;
  // Begins after the six characters of the opening tag and stops at the next bracket. A single
  // digit left at the end is ignored.
  for (size_t i = 6; i + 1 < len && text[i] != '[' && text[i + 1] != '['; i += 2) {
    int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    // A character that is no hex digit counts as 0, so "g7" becomes 0x07.
    out[n++] = (uint8_t)(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
  }
  int r = vorn_write_file(path, out, n);
  free(out);
  return r;
}

int gfx_text_length(const vorn_bitmap* b) {
  // Each dimension is written as two hex digits, so 255 is the limit; 0 means no text form.
  if (!b || b->width > 255 || b->height > 255) return 0;
  // Tag, dimensions, one digit a pixel, closing tag: an 8x8 picture needs 5 + 4 + 64 + 6 = 79,
  // without the terminator.
  return 5 + 4 + b->width * b->height + 6;
}

void convert_bmp_to_bbs_code(vorn_bitmap* b, char* text, int capacity) {
  int need = gfx_text_length(b);
  if (need == 0 || b->depth != 8) return;
  char* s = (char*)malloc((size_t)need + 1);
  if (!s) return;
  int k = snprintf(s, (size_t)need + 1, "[gfx]%02x%02x", b->width, b->height);
  for (int y = 0; y < b->height; y++)
    for (int x = 0; x < b->width; x++) s[k++] = kHex[b->rows[y][x] & 15];
  // Seven bytes, to include the terminating zero.
  memcpy(s + k, "[/gfx]", 7);
  if (text) {
    // A buffer that is too small gets cut text, still terminated.
    if (capacity > 0) snprintf(text, (size_t)capacity, "%s", s);
  } else {
    vorn_set_clipboard_text(s);
  }
  free(s);
}

vorn_bitmap* convert_bbs_code_to_bmp(const char* text) {
  if (!text || strncmp(text, "[gfx]", 5) != 0) return nullptr;
  const char* p = text + 5;
  int d[4];
  for (int i = 0; i < 4; i++) {
    // Testing for the terminator first stops a short header from being read past its end.
    d[i] = p[i] ? hex_value(p[i]) : -1;
    if (d[i] < 0) return nullptr;
  }
  int w = d[0] * 16 + d[1], h = d[2] * 16 + d[3];
  vorn_bitmap* b = vorn_create_bitmap(w, h, 8);
  if (!b) return nullptr;
  // Text that ends early or meets a non-hex character leaves the remaining pixels 0.
  memset(b->data, 0, (size_t)w * h);
  p += 4;
  for (int i = 0; i < w * h && *p; i++, p++) {
    int v = hex_value(*p);
    if (v < 0) break;
    b->rows[i / w][i % w] = (uint8_t)v;
  }
  return b;
}

void set_cart_label() {
  vexa_cart* c = pstate.working_cart;
  if (!c || !pstate.display_picture) return;
  vorn_bitmap* l = vorn_create_bitmap(128, 128, 8);
  if (!l) return;
  copy_picture(pstate.display_picture, l);
  // The old label goes only after its replacement is complete, so a failed allocation keeps it.
  vorn_destroy_bitmap(c->label);
  c->label = l;
}
