// Cart records and the .vx text cart format.
#include "console/cart.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ctext.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/mem.h"

// Creates, resets, frees, loads and saves carts. The reader copies the file into memory, checks
// its first two lines and hands each later line to the section named by the last header. The
// writer builds the whole text first and leaves out sections, and trailing rows of most, that hold
// only defaults. The default tests therefore have to agree with the reset functions that prepare a
// cart for loading. A cart of too high a version gives null with future_version_flag set, which
// tells it apart from a file that is no cart.
int32_t future_version_flag = 0;
void (*vexa_cart_destroy_hook)(vexa_cart *cart) = nullptr;

namespace {

constexpr const char *kFirstLine = "vexa cartridge // https://vexa.kelvane.net";
constexpr int kLineSize = 196608;
constexpr int kLineClear = 1024;                // the sections look at most 256 characters in
constexpr int kMaxFileBytes = 8 * 1024 * 1024;  // surplus beyond this is not read
// The last byte is kept for the terminating zero.
constexpr int kCodeRoom = VEXA_CODE_SIZE - 1;   // characters the code buffer holds

enum Section { NONE = -1, LUA, GFX, LABEL, GFF, MAP, SFX, MUSIC, SECTIONS };
// Indexed by Section, like kRowLimit, so the three must keep the same order.
const char *const kHeader[SECTIONS] = {"__lua__", "__gfx__", "__label__", "__gff__",
                                       "__map__", "__sfx__", "__music__"};
// Rows past these counts are skipped. The 0 for code has no effect, since code lines are handled
// before the limit is checked.
const int kRowLimit[SECTIONS] = {0, 128, 128, 2, 64, 64, 64};

// The cross on sprite 0 that a fresh text cart shows.
const int kCross[8][2] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {5, 2}, {4, 3}, {3, 4}, {2, 5}};

int is_cross_pixel(int x, int y) {
  for (const auto &p : kCross)
    if (p[0] == x && p[1] == y) return 1;
  return 0;
}

// Only lower-case digits count. Anything else reads as 0, including the zero bytes after a line's
// end, so short rows are filled up with 0.
int hexdigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Used by both the reset and the default test, so the two cannot drift apart.
int default_speed(int i) { return i == 0 ? 1 : 16; }

int sfx_is_default(const sfx_record &s, int i) {
  if (s.mode || s.speed != default_speed(i) || s.loop_start || s.loop_end) return 0;
  for (const sfx_note &n : s.notes)
    if (n.pitch || n.waveform || n.volume || n.effect || n.custom) return 0;
  return 1;
}

int pattern_is_default(const vexa_cart *c, int p) {
  if (c->pattern_flags[p]) return 0;
  // An untouched pattern holds 0x41, 0x42, 0x43 and 0x44, as vexa_cart_reset_patterns stores them.
  for (int k = 0; k < 4; k++)
    if (c->pattern_channel[p][k] != 0x41 + k) return 0;
  return 1;
}

void appendf(std::string &out, const char *fmt, int a, int b = 0, int c = 0, int d = 0) {
  char buf[64];
  int n = snprintf(buf, sizeof buf, fmt, a, b, c, d);
  // snprintf returns the length the full text would have had, so the count is capped at the 63
  // characters buf can hold.
  if (n > 0) out.append(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
}

void append_hex_row(std::string &out, const vorn_bitmap *b, int y) {
  const char *hex = "0123456789abcdef";
  const uint8_t *row = b->rows[y];
  // Values above 15 are written as f, because a pixel must take exactly one digit or the rest of
  // the row would shift.
  for (int x = 0; x < 128; x++) out.push_back(hex[row[x] > 15 ? 15 : row[x]]);
  out.push_back('\n');
}

// Reads the whole file (up to kMaxFileBytes) into an owned buffer.
vorn_file *slurp(vorn_file *file) {
  vorn_file *mem = vorn_create_buffer(4096);
  char chunk[8192];
  int total = 0;
  for (;;) {
    int want = static_cast<int>(sizeof chunk);
    // The last request shrinks to what is left, so reading stops exactly at the limit.
    if (want > kMaxFileBytes - total) want = kMaxFileBytes - total;
    if (want <= 0) break;
    int got = vorn_fread(chunk, 1, want, file);
    if (got <= 0) break;
    vorn_fwrite(chunk, 1, got, mem);
    total += got;
  }
  // Back to the start, so that the reader begins with the first line.
  mem->pos = 0;
  return mem;
}

void read_hex_pixels(vorn_bitmap *b, int y, const char *line) {
  uint8_t *row = b->rows[y];
  for (int x = 0; x < 128; x++) row[x] = static_cast<uint8_t>(hexdigit(static_cast<uint8_t>(line[x])));
}

void read_sfx_line(sfx_record &s, const char *line) {
  char buf[200];
  // Zero filling, with a copy of at most 199 characters, keeps the text terminated and makes notes
  // beyond a short line read as empty.
  memset(buf, 0, sizeof buf);
  strncpy(buf, line, sizeof buf - 1);
  unsigned v[4] = {0, 0, 0, 0};
  int got = sscanf(buf, "%02x%02x%02x%02x", &v[0], &v[1], &v[2], &v[3]);
  // A field is stored only if it was parsed; the others keep the defaults the cart was created
  // with.
  if (got >= 1) vexa_store32(s.mode, static_cast<int32_t>(v[0]));
  if (got >= 2) vexa_store32(s.speed, static_cast<int32_t>(v[1]));
  if (got >= 3) vexa_store32(s.loop_start, static_cast<int32_t>(v[2]));
  if (got >= 4) vexa_store32(s.loop_end, static_cast<int32_t>(v[3]));
  for (int i = 0; i < VEXA_SFX_NOTES; i++) {
    // Eight header digits come first, then five per note: note 2 starts at 18, and the last, note
    // 31, ends before 168.
    int at = 8 + 5 * i;
    if (at >= static_cast<int>(sizeof buf) - 1) break;
    unsigned n[4] = {0, 0, 0, 0};
    int k = sscanf(buf + at, "%02x%1x%1x%1x", &n[0], &n[1], &n[2], &n[3]);
    if (k <= 0) continue;
    sfx_note &note = s.notes[i];
    // Bit 8 of the waveform or the effect digit marks a custom instrument, and the low three bits
    // keep the value: waveform digit b means waveform 3 with custom set. The writer uses only the
    // waveform digit for this.
    int custom = ((k >= 2 && (n[1] & 8)) || (k >= 4 && (n[3] & 8))) ? 0x80 : 0;
    vexa_store32(note.custom, custom);
    vexa_store32(note.pitch, static_cast<int32_t>(n[0] & 63));
    if (k >= 2) vexa_store32(note.waveform, static_cast<int32_t>(n[1] & 7));
    if (k >= 3) vexa_store32(note.volume, static_cast<int32_t>(n[2] & 7));
    if (k >= 4) vexa_store32(note.effect, static_cast<int32_t>(n[3] & 7));
  }
}

void read_music_line(vexa_cart *c, int p, const char *line, int version) {
  char buf[64];
  memset(buf, 0, sizeof buf);
  strncpy(buf, line, sizeof buf - 1);
  const char *ids = buf;
  if (version >= 3) {
    unsigned f = 0;
    if (sscanf(buf, "%02x ", &f) == 1) vexa_store32(c->pattern_flags[p], f);
    // From version 3 a line opens with two flag digits and a space, so "01 41424344" has its
    // channels at offset 3. Older lines start with the channels and leave the flags alone.
    ids = buf + 3;
  }
  unsigned v[4] = {0, 0, 0, 0};
  int got = sscanf(ids, "%02x%02x%02x%02x", &v[0], &v[1], &v[2], &v[3]);
  for (int k = 0; k < got && k < 4; k++) {
    int id = static_cast<int>(v[k]);
    // In carts up to version 3, channel value 0 is replaced by 0x41; later versions keep it as
    // written.
    if (version <= 3 && id == 0) id = 0x41;
    vexa_store32(c->pattern_channel[p][k], id);
  }
}

}  // namespace

// Follows the same rule as hexdigit, which the reader uses, so a change to one belongs in both.
int hexchar2int(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void vexa_cart_reset_sfx(vexa_cart *cart) {
  for (int i = 0; i < VEXA_SFX_COUNT; i++) {
    sfx_record &s = cart->sfx[i];
    vexa_store32(s.mode, 0);
    vexa_store32(s.speed, default_speed(i));
    vexa_store32(s.loop_start, 0);
    vexa_store32(s.loop_end, 0);
    for (sfx_note &n : s.notes) {
      vexa_store32(n.pitch, 0);
      vexa_store32(n.waveform, 0);
      vexa_store32(n.volume, 0);
      vexa_store32(n.effect, 0);
      vexa_store32(n.custom, 0);
    }
  }
}

void vexa_cart_reset_patterns(vexa_cart *cart) {
  for (int p = 0; p < VEXA_PATTERN_COUNT; p++) {
    for (int k = 0; k < 4; k++) vexa_store32(cart->pattern_channel[p][k], 0x41 + k);
    vexa_store32(cart->pattern_flags[p], 0u);
  }
}

// Leaves the patterns, code and label alone. The reader calls it on a cart fresh from
// vorn_create_vexa_cart, which has already set the patterns and zeroed the rest.
void vexa_cart_reset_for_load(vexa_cart *cart) {
  vexa_cart_reset_sfx(cart);
  vorn_clear_bitmap(cart->sheet);
  vorn_clear_bitmap(cart->map);
  for (uint32_t &f : cart->sprite_flags) f = 0;
  // Each pair is x then y, hence the swapped indices. Rows of a __gfx__ section overwrite the
  // cross.
  for (const auto &p : kCross) cart->sheet->rows[p[1]][p[0]] = 7;
}

void vexa_install_cart_sound_layout() {
  // The audio side receives byte offsets of these three fields, so moving them within vexa_cart
  // needs no change there. Every cart creation installs them again.
  vorn_set_cart_sound_layout({(int32_t)offsetof(vexa_cart, sfx),
                              (int32_t)offsetof(vexa_cart, pattern_channel),
                              (int32_t)offsetof(vexa_cart, pattern_flags)});
}

vexa_cart *vorn_create_vexa_cart() {
  vexa_install_cart_sound_layout();
  vexa_cart *c = static_cast<vexa_cart *>(vorn_malloc(sizeof(vexa_cart)));
  // Zeroing leaves label null, which is how the reader knows that it still has to make that
  // bitmap.
  memset(c, 0, sizeof(vexa_cart));
  c->code = static_cast<char *>(vorn_malloc(VEXA_CODE_SIZE));
  memset(c->code, 0, VEXA_CODE_SIZE);
  c->sheet = vorn_create_bitmap(128, 128, 8);
  c->map = vorn_create_bitmap(128, 64, 8);
  vexa_cart_reset_sfx(c);
  vexa_cart_reset_patterns(c);
  return c;
}

void vorn_destroy_vexa_cart(vexa_cart *cart) {
  if (!cart) return;
  // Called before anything is freed, so the hook still sees a complete cart.
  if (vexa_cart_destroy_hook) vexa_cart_destroy_hook(cart);
  vorn_destroy_bitmap(cart->sheet);
  vorn_destroy_bitmap(cart->map);
  vorn_destroy_bitmap(cart->label);
  vorn_free(cart->code);
  vorn_free(cart);
}

// ---- reader

vexa_cart *vorn_load_vexa_cart_from_file(vorn_file *file) {
  // Cleared first, even for a null file, so that the flag describes this load and not an earlier
  // one.
  future_version_flag = 0;
  if (!file) return nullptr;
  vorn_file *mem = slurp(file);
  char *line = static_cast<char *>(vorn_malloc(kLineSize));
  vexa_cart *cart = nullptr;
  // Characters past a line's end read as zero: the sections look at most 256 characters
  // into a line, so clearing the start of the buffer is enough (and keeps files of many
  // short lines cheap).
  int dirty = kLineClear;  // bytes at the start of the buffer that may be non-zero
  auto next_line = [&]() -> bool {
    // Only the part the previous line may have touched is cleared: after a line that consumed 20
    // bytes, 21 are. Without this, a short row would pick up digits of the longer one before it.
    memset(line, 0, dirty);
    int before = mem->pos;
    bool got = vorn_fgets_sensitive(line, kLineSize, mem) != nullptr;
    dirty = mem->pos - before + 1;  // a line never writes more than it consumed, plus its 0
    if (dirty > kLineClear) dirty = kLineClear;
    return got;
  };

  // Only the first 14 characters are compared, so the rest of the line may differ.
  if (next_line() && strncmp(line, "vexa cartridge", 14) == 0) {
    int version = 0;
    // A second line that is not a version is still consumed, and the cart is read as version 0.
    if (next_line() && sscanf(line, "version %d", &version) != 1) version = 0;
    if (version > VEXA_CART_VERSION) {
      future_version_flag = 1;
    } else {
      cart = vorn_create_vexa_cart();
      cart->version = version;
      vexa_cart_reset_for_load(cart);
      int section = NONE;
      // One counter per section, so a header that appears twice goes on at the next row instead of
      // starting over.
      int rows[SECTIONS] = {0};
      int code_len = 0;
      bool code_full = false;
      char *converted = static_cast<char *>(vorn_malloc(kLineSize));
      while (next_line()) {
        int header = NONE;
        // A header is recognised by its prefix in any section, so a code line that starts with
        // __gfx__ would end the code.
        for (int s = 0; s < SECTIONS && header == NONE; s++)
          if (strncmp(line, kHeader[s], strlen(kHeader[s])) == 0) header = s;
        if (header != NONE) {
          section = header;
          continue;
        }
        if (section == NONE) continue;
        if (section == LUA) {
          // Code past the limit is kept as far as the buffer holds, so that the runner
          // reports the program as too long instead of running what is left.
          if (code_full) continue;
          convert_escaped_to_glyphs(line, converted);
          // Room is measured after the conversion, because escapes and the glyphs they stand for
          // can differ in length.
          int m = static_cast<int>(strlen(converted));
          if (m > kCodeRoom - code_len) {
            m = kCodeRoom - code_len;
            code_full = true;
          }
          memcpy(cart->code + code_len, converted, m);
          code_len += m;
          if (code_len < kCodeRoom)
            cart->code[code_len++] = '\n';
          else
            code_full = true;
          // code_len never exceeds kCodeRoom, so this zero lands in the last byte of the buffer at
          // the latest.
          cart->code[code_len] = 0;
          continue;
        }
        int row = rows[section]++;
        if (row >= kRowLimit[section]) continue;
        switch (section) {
          case GFX: read_hex_pixels(cart->sheet, row, line); break;
          case LABEL:
            if (!cart->label) cart->label = vorn_create_bitmap(128, 128, 8);
            read_hex_pixels(cart->label, row, line);
            break;
          case GFF:
            for (int i = 0; i < 128; i++) {
              // From version 3 a sprite has two digits, high one first, so 1f is 31; before that
              // it has a single digit for values 0..15.
              int f = version >= 3 ? hexdigit(static_cast<uint8_t>(line[2 * i])) * 16 +
                                         hexdigit(static_cast<uint8_t>(line[2 * i + 1]))
                                   : hexdigit(static_cast<uint8_t>(line[i]));
              vexa_store32(cart->sprite_flags[row * 128 + i], static_cast<uint32_t>(f));
            }
            break;
          case MAP: {
            uint8_t *cells = cart->map->rows[row];
            for (int x = 0; x < 128; x++)
              cells[x] = static_cast<uint8_t>(hexdigit(static_cast<uint8_t>(line[2 * x])) * 16 +
                                              hexdigit(static_cast<uint8_t>(line[2 * x + 1])));
            break;
          }
          case SFX: read_sfx_line(cart->sfx[row], line); break;
          case MUSIC: read_music_line(cart, row, line, version); break;
          default: break;
        }
      }
      // The writer puts exactly one newline after the code.
      if (!code_full && code_len > 0 && cart->code[code_len - 1] == '\n') cart->code[--code_len] = 0;
      vorn_free(converted);
    }
  }
  // Reached by rejected files too, so both buffers are released whether or not a cart was made.
  vorn_free(line);
  vorn_destroy_buffer(mem);
  return cart;
}

vexa_cart *vorn_load_vexa_cart(const char *path) {
  vorn_file *f = vorn_fopen(path, "r");
  if (!f) return nullptr;
  vexa_cart *cart = vorn_load_vexa_cart_from_file(f);
  // The reader leaves the file open, so closing it falls to whoever opened it.
  vorn_fclose(f);
  return cart;
}

// ---- writer

int vorn_save_vexa_cart_to_file(const vexa_cart *cart, vorn_file *file) {
  // 1 reports failure and 0 success, here and in vorn_save_vexa_cart.
  if (!cart || !file) return 1;
  std::string out;
  out.reserve(65536);
  out += kFirstLine;
  out += '\n';
  appendf(out, "version %d\n", VEXA_CART_VERSION);

  out += "__lua__\n";
  // The converter returns an allocated string that has to be freed here once it is appended.
  char *escaped = convert_glyphs_to_escaped(cart->code ? cart->code : "", nullptr);
  out += escaped;
  vorn_free(escaped);
  out += '\n';

  int last = -1;
  for (int y = 0; y < 128; y++) {
    const uint8_t *row = cart->sheet->rows[y];
    // Pixels of the cross in colour 7 do not make a row count as used, so a cart that still shows
    // only the cross gets no __gfx__ section.
    for (int x = 0; x < 128; x++)
      if (row[x] && !(row[x] == 7 && is_cross_pixel(x, y))) {
        last = y;
        break;
      }
  }
  if (last >= 0) {
    out += "__gfx__\n";
    // Rows carry no number in the file and are known by position, so empty rows before the last
    // used one are written as well.
    for (int y = 0; y <= last; y++) append_hex_row(out, cart->sheet, y);
  }

  const vorn_bitmap *lb = cart->label;
  // The format has room only for a 128 by 128 label of 8 bits; any other bitmap is left out.
  if (lb && lb->width == 128 && lb->height == 128 && lb->depth == 8) {
    int any = 0;
    for (int y = 0; y < 128 && !any; y++)
      for (int x = 0; x < 128; x++)
        if (lb->rows[y][x]) {
          any = 1;
          break;
        }
    if (any) {
      out += "__label__\n";
      for (int y = 0; y < 128; y++) append_hex_row(out, lb, y);
      out += '\n';
    }
  }

  int any_flag = 0;
  for (uint32_t f : cart->sprite_flags)
    if (f) any_flag = 1;
  if (any_flag) {
    out += "__gff__\n";
    for (int r = 0; r < 2; r++) {
      for (int i = 0; i < 128; i++)
        appendf(out, "%02x", static_cast<int>(cart->sprite_flags[r * 128 + i] & 255));
      out += '\n';
    }
  }

  last = -1;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 128; x++)
      if (cart->map->rows[y][x]) {
        last = y;
        break;
      }
  if (last >= 0) {
    out += "__map__\n";
    for (int y = 0; y <= last; y++) {
      for (int x = 0; x < 128; x++) appendf(out, "%02x", cart->map->rows[y][x]);
      out += '\n';
    }
  }

  last = -1;
  // Finds the last changed sound. Unchanged ones before it are still written, since a sound's line
  // gives its number.
  for (int i = 0; i < VEXA_SFX_COUNT; i++)
    if (!sfx_is_default(cart->sfx[i], i)) last = i;
  if (last >= 0) {
    out += "__sfx__\n";
    for (int i = 0; i <= last; i++) {
      const sfx_record &s = cart->sfx[i];
      // Clamping keeps every field at two digits; a speed of 300 would print as 12c and shift all
      // the notes after it.
      appendf(out, "%02x%02x%02x%02x", clampi(s.mode, 0, 255), clampi(s.speed, 0, 255),
              clampi(s.loop_start, 0, 255), clampi(s.loop_end, 0, 255));
      for (const sfx_note &n : s.notes)
        appendf(out, "%02x%x%x%x", clampi(n.pitch, 0, 255), clampi(n.waveform, 0, 7) + (n.custom ? 8 : 0),
                clampi(n.volume, 0, 7), clampi(n.effect, 0, 7));
      out += '\n';
    }
  }

  last = -1;
  for (int p = 0; p < VEXA_PATTERN_COUNT; p++)
    if (!pattern_is_default(cart, p)) last = p;
  if (last >= 0) {
    out += "__music__\n";
    for (int p = 0; p <= last; p++) {
      // Two digits and a space make the three characters that read_music_line skips to reach the
      // channels.
      appendf(out, "%02x ", static_cast<int>(cart->pattern_flags[p] & 255));
      appendf(out, "%02x%02x%02x%02x", clampi(cart->pattern_channel[p][0], 0, 255),
              clampi(cart->pattern_channel[p][1], 0, 255), clampi(cart->pattern_channel[p][2], 0, 255),
              clampi(cart->pattern_channel[p][3], 0, 255));
      out += '\n';
    }
    out += '\n';
  }

  int n = static_cast<int>(out.size());
  if (vorn_fwrite(out.data(), 1, n, file) != n) return 1;
  // Buffered output can fail after the write call has reported success, so the stream is flushed
  // and its error state checked before the save counts as done.
  if (file->mode == 0 && file->stream && (fflush(file->stream) != 0 || ferror(file->stream))) return 1;
  return 0;
}

int vorn_save_vexa_cart(const vexa_cart *cart, const char *path) {
  vorn_file *f = vorn_fopen(path, "wb");
  if (!f) return 1;
  if (vorn_save_vexa_cart_to_file(cart, f) != 0) {
    // A failed save goes through vorn_fdiscard rather than vorn_fclose. After a good one, the
    // result of closing is the answer, so a failure there is reported too.
    vorn_fdiscard(f);
    return 1;
  }
  return vorn_fclose(f);
}

// ---- version guess (nothing in the player calls it)

int vorn_determine_cart_version(const char *code) {
  if (!code) return 8;
  // A long bracket with no dash right before it settles on 9 ahead of the printh test below; --[[
  // is passed over. Checking p == code first avoids reading before the text.
  for (const char *p = code; (p = strstr(p, "[[")) != nullptr; p++)
    if (p == code || p[-1] != '-') return 9;
  for (const char *p = code; (p = strstr(p, "printh")) != nullptr;) {
    p += 6;
    const char *q = p;
    while (*q == ' ' || *q == '\n') q++;
    if (!*q) continue;
    // A name followed by anything but a bracket, as in printh"x", already means 10.
    if (*q != '(') return 10;
    // Depth tells the call's own commas from nested ones: printh("a","b") has one at depth 1 and
    // gives 10, while the comma in printh(max(1,2)) sits at depth 2 and is ignored.
    int depth = 0;
    for (; *q; q++) {
      if (*q == '(')
        depth++;
      else if (*q == ')') {
        if (--depth == 0) break;
      } else if (*q == ',' && depth == 1)
        return 10;
    }
  }
  return 8;
}
