// SHA-1 (FIPS 180-1).

#include "engine/sha1.h"

#include <cstdio>

namespace {

// Computes SHA-1 digests, either piecewise through a context or in one call with vorn_sha1. Input
// bytes collect in a 64-byte block that is folded into the five hash words as soon as it is full,
// while a 64-bit count of message bits runs alongside. Finishing appends the padding and that
// count, then folds the last block. The piecewise order is SHA1Reset, SHA1Input as often as
// needed, then SHA1Result; input after the result is refused until the next reset.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Adds bytes * 8 to the 64-bit count: the three bits lost by the left shift go to the high word,
// so 0x20000000 bytes add 0 low and 1 high. A low word smaller than before means it wrapped and
// carries 1.
void add_length(SHA1Context* c, uint32_t bytes) {
  uint32_t bits_low = bytes << 3;
  uint32_t bits_high = bytes >> 29;
  uint32_t before = c->length_low;
  c->length_low += bits_low;
  c->length_high += bits_high + (c->length_low < before ? 1 : 0);
}

// Appends 0x80, zeros and the 64-bit big-endian bit length, processing the
// final block or blocks.
void finish(SHA1Context* c) {
  // There is room for this byte because a full block is processed at once, leaving block_index
  // below 64.
  c->block[c->block_index++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte tail reaches index 56 and fits in one block; a
  // 56-byte tail reaches 57 and needs a second.
  if (c->block_index > 56) {
    while (c->block_index < 64) c->block[c->block_index++] = 0;
    SHA1ProcessMessageBlock(c);
  }
  while (c->block_index < 56) c->block[c->block_index++] = 0;
  for (int i = 0; i < 4; i++) {
    c->block[56 + i] = (uint8_t)(c->length_high >> (24 - 8 * i));
    c->block[60 + i] = (uint8_t)(c->length_low >> (24 - 8 * i));
  }
  SHA1ProcessMessageBlock(c);
}

}  // namespace

int SHA1Reset(SHA1Context* c) {
  if (!c) return shaNull;
  c->length_low = 0;
  c->length_high = 0;
  c->block_index = 0;
  c->intermediate_hash[0] = 0x67452301;
  c->intermediate_hash[1] = 0xEFCDAB89;
  c->intermediate_hash[2] = 0x98BADCFE;
  c->intermediate_hash[3] = 0x10325476;
  c->intermediate_hash[4] = 0xC3D2E1F0;
  c->computed = 0;
  c->corrupted = 0;
  return shaSuccess;
}

void SHA1ProcessMessageBlock(SHA1Context* c) {
  static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
  uint32_t w[80];
  for (int t = 0; t < 16; t++)
    w[t] = (uint32_t)c->block[t * 4] << 24 | (uint32_t)c->block[t * 4 + 1] << 16 |
           (uint32_t)c->block[t * 4 + 2] << 8 | c->block[t * 4 + 3];
  for (int t = 16; t < 80; t++) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  uint32_t a = c->intermediate_hash[0], b = c->intermediate_hash[1], cc = c->intermediate_hash[2],
           d = c->intermediate_hash[3], e = c->intermediate_hash[4];
  for (int t = 0; t < 80; t++) {
    uint32_t f;
    if (t < 20)
      f = (b & cc) | (~b & d);
    else if (t < 40 || t >= 60)
      f = b ^ cc ^ d;
    else
      f = (b & cc) | (b & d) | (cc & d);
    // K changes every 20 rounds, in step with the choice of f above: round 45 uses K[2].
    uint32_t temp = rol(a, 5) + f + e + w[t] + K[t / 20];
    e = d;
    d = cc;
    cc = rol(b, 30);
    b = a;
    a = temp;
  }
  c->intermediate_hash[0] += a;
  c->intermediate_hash[1] += b;
  c->intermediate_hash[2] += cc;
  c->intermediate_hash[3] += d;
  c->intermediate_hash[4] += e;
  // Callers rely on this reset to start filling the next block.
  c->block_index = 0;
}

int SHA1Input(SHA1Context* c, const uint8_t* data, unsigned length) {
  // Tested before the pointers, so an empty input succeeds even with null data.
  if (!length) return shaSuccess;
  if (!c || !data) return shaNull;
  if (c->computed) {
    // The error sticks: SHA1Result also answers it from now on, until SHA1Reset.
    c->corrupted = shaStateError;
    return shaStateError;
  }
  if (c->corrupted) return c->corrupted;
  uint32_t high_before = c->length_high;
  add_length(c, length);
  // A high word that became smaller means the bit count passed 64 bits.
  if (c->length_high < high_before) {
    c->corrupted = shaInputTooLong;
    return shaInputTooLong;
  }
  for (unsigned i = 0; i < length; i++) {
    c->block[c->block_index++] = data[i];
    if (c->block_index == 64) SHA1ProcessMessageBlock(c);
  }
  return shaSuccess;
}

void SHA1PadMessage(SHA1Context* c) { finish(c); }

int SHA1Result(SHA1Context* c, uint8_t digest[20]) {
  if (!c || !digest) return shaNull;
  if (c->corrupted) return c->corrupted;
  // Padding happens once, so further calls return the same digest from the kept hash words. The
  // message bytes are wiped from the block.
  if (!c->computed) {
    SHA1PadMessage(c);
    for (int i = 0; i < 64; i++) c->block[i] = 0;
    c->length_low = 0;
    c->length_high = 0;
    c->computed = 1;
  }
  // Byte 5, for example, comes from word 1 shifted right by 16, giving big-endian order.
  for (int i = 0; i < 20; i++) digest[i] = (uint8_t)(c->intermediate_hash[i >> 2] >> (8 * (3 - (i & 3))));
  return shaSuccess;
}

int vorn_sha1(const void* data, uint32_t length, char* out) {
  SHA1Context c;
  c.length_low = 0;
  c.length_high = 0;
  c.block_index = 0;
  c.intermediate_hash[0] = 0x67452301;
  c.intermediate_hash[1] = 0xEFCDAB89;
  c.intermediate_hash[2] = 0x98BADCFE;
  c.intermediate_hash[3] = 0x10325476;
  c.intermediate_hash[4] = 0xC3D2E1F0;
  c.computed = 0;
  c.corrupted = 0;
  // With length 0 this pointer is never read, so it may be null.
  const uint8_t* p = (const uint8_t*)data;
  add_length(&c, length);
  for (uint32_t i = 0; i < length; i++) {
    c.block[c.block_index++] = p[i];
    if (c.block_index == 64) SHA1ProcessMessageBlock(&c);
  }
  finish(&c);
  snprintf(out, 41, "%08x%08x%08x%08x%08x", c.intermediate_hash[0], c.intermediate_hash[1],
           c.intermediate_hash[2], c.intermediate_hash[3], c.intermediate_hash[4]);
  return 1;
}
