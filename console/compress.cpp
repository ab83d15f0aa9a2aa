// The 32 KB cart image, code compression and the cart hash.
#include "console/compress.h"

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/mem.h"
#include "engine/mem.h"
#include "engine/sha1.h"

namespace {

// Packs a cart into a fixed 32 KB image, unpacks it again and hashes it. The cart memory goes over
// byte by byte through vexa_peek and vexa_poke, while the code text passes through compress_mini
// and decompress_mini, which share the literal table and the 60 boundary between literals and
// back-references. A leading ':' in the code area is what tells a block from plain text, so writer
// and reader must agree on it. hash_cart digests the image that save_vexa_cart_32k builds.
const char kLiteral[] = "\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";
// The length is stored less 2 in four bits, so 17 is the longest: 17 - 2 = 15.
constexpr int kMaxMatch = 17;
// The offset divided by 16 is added to 60 in one byte, so 3120 is the farthest multiple of 16 that
// fits: 60 + 195 = 255.
constexpr int kWindow = 3120;
constexpr int kHashSize = 8192;
constexpr int kBlockHeader = 8;
constexpr int kCodeCap = 65537;

// Latest start of a trigram for each hash value, -1 for none. compress_mini resets and fills it
// while find_repeatable_block reads it, so two compressions must not run at once.
int found[kHashSize];

// Gives the place in kLiteral plus one, so newline is 1 and 'a' is 13; 0 means the character needs
// the two-byte escape. Zero is tested first because strchr would find the table's terminator.
int literal_code(uint8_t c) {
  if (!c) return 0;
  const char *p = strchr(kLiteral, c);
  return p ? static_cast<int>(p - kLiteral) + 1 : 0;
}

int trigram_hash(const char *t, int p) {
  const uint8_t *u = reinterpret_cast<const uint8_t *>(t);
  return (7 * u[p] + 1503 * u[p + 1] + 51717 * u[p + 2]) & (kHashSize - 1);
}

const char kShim1[] = "if(_update60)_update=function()_update60()_update60()end";
const char kShim2[] = "if(_update60)_update=function()_update60()_update_buttons()_update60()end";

// Cuts the shim only when its first occurrence ends exactly at len. The text must be terminated,
// since strstr reads it.
int remove_shim(char *text, int len, const char *shim) {
  const char *at = strstr(text, shim);
  if (!at) return len;
  int start = static_cast<int>(at - text);
  if (start + static_cast<int>(strlen(shim)) != len) return len;
  text[start] = 0;
  return start;
}

}  // namespace

int find_repeatable_block(const char *text, int pos, int len, int *offset_out) {
  int max_len = len - pos < kMaxMatch ? len - pos : kMaxMatch;
  int window = pos < kWindow ? pos : kWindow;
  *offset_out = 0;
  if (max_len < 3 || window < 3) return 0;
  int last = found[trigram_hash(text, pos)];
  if (last < 0 || last < pos - window) return 0;
  int best = 0, best_i = -1;
  // The last recorded start with this hash bounds the scan, since no later start can match three
  // characters before pos. Only a longer match replaces the best, so of equal ones the farthest
  // wins. A hash collision can leave best below 3, and compress_mini then writes a literal.
  for (int i = pos - window; i <= last && i < pos; i++) {
    if (text[i] != text[pos]) continue;
    int k = 0;
    while (k < max_len && i + k < pos && text[i + k] == text[pos + k]) k++;
    if (k > best) {
      best = k;
      best_i = i;
    }
  }
  if (best_i >= 0) *offset_out = pos - best_i;
  return best;
}

int compress_mini(const char *text, uint8_t *out, int len) {
  if (len <= 0) return 0;
  if (len > 65535) {
    memcpy(out, text, len);
    return len;
  }
  for (int &f : found) f = -1;
  out[0] = ':';
  out[1] = 'c';
  out[2] = ':';
  out[3] = 0;
  out[4] = static_cast<uint8_t>(len >> 8);
  out[5] = static_cast<uint8_t>(len & 255);
  out[6] = 0;
  out[7] = 0;
  int o = kBlockHeader;
  int pos = 0;
  while (pos < len) {
    int offset = 0;
    int m = find_repeatable_block(text, pos, len, &offset);
    int old = pos;
    if (m >= 3) {
      // Offset 100 and length 5 give 60 + 6 = 66, then 3 << 4 | 4 = 52; decompress_mini gets back
      // 6 * 16 + 4 and 3 + 2.
      out[o++] = static_cast<uint8_t>(60 + offset / 16);
      out[o++] = static_cast<uint8_t>(((m - 2) << 4) | (offset & 15));
      pos += m;
    } else {
      uint8_t c = static_cast<uint8_t>(text[pos]);
      int lit = literal_code(c);
      if (lit) {
        out[o++] = static_cast<uint8_t>(lit);
      } else {
        out[o++] = 0;
        out[o++] = c;
      }
      pos++;
    }
    // Only trigrams that lie wholly before pos are entered. Starting at old - 2 picks up those
    // that straddle the last step: from 10 to 15 it enters starts 8 to 12.
    for (int p = old - 2 < 0 ? 0 : old - 2; p <= pos - 3; p++) found[trigram_hash(text, p)] = p;
  }
  if (o >= len && text[0] != ':') {
    memcpy(out, text, len);
    return len;
  }
  return o;
}

int decompress_mini(const uint8_t *block, int block_size, char *out, int cap, int *malformed) {
  if (malformed) *malformed = 0;
  if (cap > 0) memset(out, 0, cap);
  if (block_size < kBlockHeader) {
    if (malformed) *malformed = 1;
    return 0;
  }
  int len = block[4] * 256 + block[5];
  if (len > cap) return 1;
  if (len >= cap) len = cap - 1;  // keep room for the terminator
  int o = 0, i = kBlockHeader, bad = 0;
  while (o < len) {
    if (i >= block_size) {
      bad = 1;
      break;
    }
    int b = block[i++];
    if (b == 0) {
      if (i >= block_size) {
        bad = 1;
        break;
      }
      out[o++] = static_cast<char>(block[i++]);
    } else if (b < 60) {
      out[o++] = kLiteral[b - 1];
    } else {
      if (i >= block_size) {
        bad = 1;
        break;
      }
      int n = block[i++];
      int offset = (b - 60) * 16 + (n & 15);
      int count = (n >> 4) + 2;
      // A back-reference may reach only text already written, so the copy below never reads before
      // out.
      if (offset < 1 || offset > o) {
        bad = 1;
        break;
      }
      if (count > len - o) {
        bad = 1;
        count = len - o;
      }
      // Copying one character at a time lets a reference overlap its own output: offset 1 repeats
      // the last character count times.
      for (int k = 0; k < count; k++, o++) out[o] = out[o - offset];
      if (bad) break;
    }
  }
  // The terminator goes in before remove_shim searches the text, after a malformed stream as well.
  out[o] = 0;
  if (malformed) *malformed = bad;
  o = remove_shim(out, o, kShim1);
  o = remove_shim(out, o, kShim2);
  return o;
}

int save_vexa_cart_32k(const vexa_cart *cart, uint8_t *image) {
  memset(image, 0, VEXA_CART_IMAGE_SIZE);
  for (int a = 0; a < VEXA_CART_MEMORY; a++) image[a] = static_cast<uint8_t>(vexa_peek(nullptr, cart, a));
  const char *code = cart->code ? cart->code : "";
  int len = static_cast<int>(strnlen(code, VEXA_CODE_SIZE));
  uint8_t *buf = static_cast<uint8_t *>(vorn_malloc(VEXA_COMPRESS_OUT));
  int n = compress_mini(code, buf, len);
  int r = 1;
  if (len <= 65535 && n <= VEXA_CODE_AREA_SIZE) {
    memcpy(image + VEXA_CODE_AREA, buf, n);
    r = 0;
  }
  vorn_free(buf);
  return r;
}

int load_vexa_cart_32k(vexa_cart *cart, const uint8_t *image) {
  for (int a = 0; a < VEXA_CART_MEMORY; a++) vexa_poke(nullptr, cart, a, image[a]);
  if (!cart->code) {
    cart->code = static_cast<char *>(vorn_malloc(VEXA_CODE_SIZE));
    memset(cart->code, 0, VEXA_CODE_SIZE);
  }
  const uint8_t *area = image + VEXA_CODE_AREA;
  if (area[0] == ':') {
    memset(cart->code, 0, VEXA_CODE_SIZE);
    int malformed = 0;
    decompress_mini(area, VEXA_CODE_AREA_SIZE, cart->code, kCodeCap, &malformed);
    return malformed;
  }
  // Plain text that fills the whole area has no terminator there, so the area size also ends the
  // count.
  int n = 0;
  while (n < VEXA_CODE_AREA_SIZE && area[n]) n++;
  memcpy(cart->code, area, n);
  cart->code[n] = 0;
  return 0;
}

void hash_cart(const vexa_cart *cart, char *hash_out) {
  uint8_t *image = static_cast<uint8_t *>(vorn_malloc(VEXA_CART_IMAGE_SIZE));
  // With the digest in the code area, a change in code that is too long still changes the cart's
  // hash.
  if (save_vexa_cart_32k(cart, image) != 0) {
    // Too long for the code area: stand in the digest of the code text.
    char digest[41];
    const char *code = cart->code ? cart->code : "";
    vorn_sha1(code, static_cast<uint32_t>(strnlen(code, VEXA_CODE_SIZE)), digest);
    uint8_t buf[256];
    int n = compress_mini(digest, buf, 40);
    memset(image + VEXA_CODE_AREA, 0, VEXA_CODE_AREA_SIZE);
    memcpy(image + VEXA_CODE_AREA, buf, n);
  }
  vorn_sha1(image, VEXA_CART_IMAGE_SIZE, hash_out);
  vorn_free(image);
}

void compress_test() {
  FILE *f = fopen("compress_test.txt", "rb");
  if (!f) return;
  char *text = static_cast<char *>(vorn_malloc(65536));
  int len = static_cast<int>(fread(text, 1, 65535, f));
  fclose(f);
  text[len] = 0;
  uint8_t *block = static_cast<uint8_t *>(vorn_malloc(VEXA_COMPRESS_OUT));
  char *back = static_cast<char *>(vorn_malloc(kCodeCap));
  int comp = compress_mini(text, block, len);
  printf("len %d --> comp_len %d\n", len, comp);
  int blocks = 0, literals = 0, block_bytes = 0;
  if (comp >= kBlockHeader && block[0] == ':') {
    // Steps through the block as decompress_mini does: back-references and escaped characters take
    // two bytes, other literals one.
    for (int i = kBlockHeader; i < comp;) {
      int b = block[i];
      if (b >= 60) {
        blocks++;
        block_bytes += (block[i + 1] >> 4) + 2;
        i += 2;
      } else {
        literals++;
        i += b == 0 ? 2 : 1;
      }
    }
  }
  // The decoded length can be below len when the text ends in one of the shims, which decoding
  // removes.
  int dl = comp >= kBlockHeader && block[0] == ':' ? decompress_mini(block, comp, back, kCodeCap) : len;
  printf("decomp_len: %d\n", dl);
  printf("blocks: %d literals %d\n", blocks, literals);
  printf("block len: %3.3f\n", blocks ? static_cast<double>(block_bytes) / blocks : 0.0);
  FILE *o = fopen("out.txt", "wb");
  if (o) {
    fwrite(block[0] == ':' ? back : text, 1, dl, o);
    fclose(o);
  }
  vorn_free(back);
  vorn_free(block);
  vorn_free(text);
}
