// SHA-1 digests as 40 lowercase hexadecimal characters.
#pragma once

#include <cstdint>

struct SHA1Context {
  uint32_t intermediate_hash[5];
  uint32_t length_low;  // message length in bits
  uint32_t length_high;
  int16_t block_index;
  uint8_t block[64];
  int computed;
  int corrupted;
};

enum { shaSuccess = 0, shaNull, shaInputTooLong, shaStateError };

int SHA1Reset(SHA1Context* context);
void SHA1ProcessMessageBlock(SHA1Context* context);
int SHA1Input(SHA1Context* context, const uint8_t* data, unsigned length);
int SHA1Result(SHA1Context* context, uint8_t digest[20]);
void SHA1PadMessage(SHA1Context* context);

// Digests length bytes and writes the 40-character text (41 bytes with the zero).
int vorn_sha1(const void* data, uint32_t length, char* out);
