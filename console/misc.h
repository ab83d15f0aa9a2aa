// Screenshots, the ring of clip pictures and GIF clips, and the "[cart]" / "[gfx]" text forms.
#pragma once

#include <cstdint>

struct vorn_bitmap;

constexpr int VEXA_CLIP_MAX_FRAMES = 3600;

// Ring of 128x128 8-bit pictures; slots 0 .. video_clip_index - 1 hold the recorded
// frames, oldest first. The bitmaps are made on the first recorded frame and kept.
struct video_clip_ring {
  vorn_bitmap* slot[VEXA_CLIP_MAX_FRAMES];
  int32_t size;              // 0 until the first frame
  int32_t video_clip_index;  // frames recorded since the last reset (at most size - 1)
};
extern video_clip_ring video_clip;

int video_clip_size(int gif_len);  // gif_len * 30 within 30..3600

void record_video_frame(vorn_bitmap* picture);  // app.gif_len 0: nothing
void reset_video();
void free_video_clip();  // releases the ring (process end, tests)

// The desktop path of name in out (2048 bytes); the desktop folder is created when missing.
// 0 when the folder exists afterwards, else 1.
int vexa_desktop_file(const char* name, char* out);

int save_gif();                                 // 0 written, 1 failed
int save_gif_to(const char* path, int scale);   // the clip into path at scale 1..8
int save_png_screenshot(vorn_bitmap* picture);  // 0 when the file exists afterwards, else 1
int save_png_scaled(vorn_bitmap* picture, const char* path, int scale);

// "[cart]" + two lower-case hex digits per byte (up to 1048576) + "[/cart]" into target.
// 1 source unreadable, 2 target not created, 0 written.
int convert_binary_file_to_hex(const char* source, const char* target);
// The reverse: after the first 6 characters, hex pairs become bytes until "[" or the end.
// 1 when the file cannot be created.
int convert_hex_to_binary_file(const char* text, const char* path);

// "[gfx]" + width + height (two hex digits each) + a hex digit per pixel + "[/gfx]".
// Writes into text (capacity bytes, cut when it does not fit) or, with no text, onto the
// clipboard. Bitmaps wider or taller than 255 are refused (nothing written).
int gfx_text_length(const vorn_bitmap* bitmap);  // characters needed, without the 0
void convert_bmp_to_bbs_code(vorn_bitmap* bitmap, char* text, int capacity);
vorn_bitmap* convert_bbs_code_to_bmp(const char* text);  // absent unless "[gfx]..."

void set_cart_label();  // working cart's label = copy of the display picture
