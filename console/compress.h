// The 32 KB byte form of a cart (cart memory 0x0000..0x42ff and a 15360-byte code
// area), the code compressor and decompressor, and the cart hash.
#pragma once

#include <cstdint>

struct vexa_cart;

constexpr int VEXA_CART_IMAGE_SIZE = 32768;
constexpr int VEXA_CODE_AREA = 0x4300;
constexpr int VEXA_CODE_AREA_SIZE = 0x3c00;
constexpr int VEXA_COMPRESS_OUT = 262144;  // output room compress_mini's callers give

// 0 written; 1 the code does not fit the code area (which stays zero), or is longer
// than the 65535 characters the block's length field can hold.
int save_vexa_cart_32k(const vexa_cart *cart, uint8_t *image);
// Fills cart from a 32768-byte image (code decoded into the code buffer). 0 ok; 1 the
// code block was malformed (the code is then what decoded before the fault).
int load_vexa_cart_32k(vexa_cart *cart, const uint8_t *image);

// Encodes len characters of text into out (VEXA_COMPRESS_OUT bytes); returns the bytes
// written: a compressed block, or the plain text when the block would not be shorter.
// A text beginning with ':' is kept as a block even when longer (a plain one would read
// back as a block); a len above 65535 (too long for the length field) gives the plain
// text, which no code area holds.
int compress_mini(const char *text, uint8_t *out, int len);
// Decodes a block of block_size bytes into out (cleared for cap bytes first); returns
// the decoded length. A length field above cap returns 1 and decodes nothing. A
// malformed stream (back-reference before the start, past the end of the block)
// stops decoding there.
// malformed, when present, is set to 1 for such a stream, else 0.
int decompress_mini(const uint8_t *block, int block_size, char *out, int cap, int *malformed = nullptr);
int find_repeatable_block(const char *text, int pos, int len, int *offset_out);

// 40 lowercase hex digits and a terminator into hash_out (41 bytes).
void hash_cart(const vexa_cart *cart, char *hash_out);

void compress_test();
