// Picture carts (".vx.png"): a 160 x 205 RGBA picture of a cartridge whose colour
// channels carry the 32 KB cart image in their two lowest bits.
#pragma once

#include <cstdint>

struct vexa_cart;
struct vorn_file;
struct vorn_bitmap;

constexpr int VEXA_PNG_W = 160;
constexpr int VEXA_PNG_H = 205;
constexpr int VEXA_PNG_PAYLOAD = 32773;  // image, version, three build bytes, platform
constexpr int VEXA_PNG_VERSION = 16;

// Result of the last picture-cart read: 0 read, 1 not a readable PNG, 2 no file or a
// picture of another size, 3 a newer format version.
enum { VEXA_PNG_OK = 0, VEXA_PNG_UNREADABLE = 1, VEXA_PNG_BAD_SIZE = 2, VEXA_PNG_FUTURE = 3 };
extern int32_t png_load_error;

// 0 written; 1 the code does not fit the code area (nothing written), or the PNG file
// could not be written.
int save_vexa_cart_png(vexa_cart* cart, const char* path);
// A new cart from an open file, or none (png_load_error says why).
vexa_cart* load_vexa_cart_png_from_file(vorn_file* file);
// The picture cart at path with its label taken from the picture, or none.
vexa_cart* load_vexa_cart_png(const char* path);
// The same from bytes in memory (the label included).
vexa_cart* load_vexa_cart_png_from_memory(const uint8_t* data, int size);

// The 128 x 128 label region of a picture cart turned into palette colours (8-bit), or none.
// (create_label_from_file in browser/browse.h takes any cart file.)
vorn_bitmap* create_label_from_picture(const char* path);

// The title text of one code line ("-- title", at most 31 characters): empty when the
// line is no comment.
void title_of_line(const char* line, char out[32]);

char get_platform_char();
// Draws the first line of text as a picture-cart title line (only when it begins with
// "--"), onto a 32-bit bitmap.
void draw_cart_comment(vorn_bitmap* bitmap, const char* text, int x, int y);
