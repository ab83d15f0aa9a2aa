// XM modules: the record, its reader and its writer.
//
// Modules are outside input. Every count and length is checked against the bytes that
// remain and against the records before it is used: more than 8 channels, a tempo of 0
// or a file that ends early refuse the module; rows past 64 and samples past the first
// of an instrument are read and dropped; envelope point counts are cut to 12 and loops
// to the sample. The module, pattern, instrument and sample headers are read by the
// sizes they state: what a larger header adds is skipped, a header too small for the
// fields read refuses the module.
#include <cstring>

#include "audio/audio.h"
#include "audio/xm.h"
#include "engine/disk.h"
#include "engine/mem.h"
#include "engine/vorn.h"

namespace {

// Parses an Extended Module from an open vorn_file into one vorn_xm record and writes such a
// record back. Loading runs strictly forward through main header, patterns and instruments, and a
// helper either leaves the file at the start of the next block or returns false. The first false
// ends the load, and one destroy call frees the partly built record, which works because its
// blocks are zeroed before they are filled. Samples end up in memory as 16 bit absolute values
// whatever the file held, and the writer builds on that.
constexpr int HEADER_SIZE_FIELDS = 276;  // the header size counts from its own field at 60
constexpr int HEADER_BYTES = 60 + HEADER_SIZE_FIELDS;
constexpr int PATTERN_HEADER_BYTES = 9;
constexpr int INSTRUMENT_HEADER_BYTES = 29;    // up to the sample count
constexpr int INSTRUMENT_SAMPLE_FIELDS = 241;  // .. volume fadeout, for an instrument with samples
constexpr int INSTRUMENT_WRITTEN_BYTES = 263;  // with the reserved bytes after the fadeout
constexpr int SAMPLE_HEADER_BYTES = 40;
// 67108864 frames and the guard take 134217730 bytes, which fits the 32 bit size zeroed passes on
// and leaves room for doubling the length when saving.
constexpr int64_t MAX_SAMPLE_FRAMES = 1 << 26;
constexpr int PLACEHOLDER_FRAMES = 1024;

// Takes a 64 bit size so that a product of counts meets the limit before it is narrowed. Null
// stands for a refused size as well as a failed allocation.
void* zeroed(int64_t bytes) {
  if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
  void* p = vorn_malloc((int32_t)bytes);
  if (p) memset(p, 0, size_t(bytes));
  return p;
}

void read_text(vorn_file* f, char* out, int n) {
  vorn_fread(out, 1, n, f);
  out[n] = 0;
}

// p must come in zeroed: cells that the packed data does not reach are left as they are and count
// as empty.
bool read_pattern(vorn_file* f, vorn_xm_pattern* p, int channels) {
  if (vorn_bytes_left(f) < PATTERN_HEADER_BYTES) return false;
  uint32_t header = vorn_fread_uint32(f);
  vorn_fread_uint8(f);  // packing type
  int rows = vorn_fread_uint16(f);
  int packed = vorn_fread_uint16(f);
  // The lower bound is tested first, as the unsigned subtraction would wrap to a huge skip for a
  // header below 9.
  if (header < PATTERN_HEADER_BYTES || !vorn_skip_bytes(f, header - PATTERN_HEADER_BYTES)) return false;
  if (packed > vorn_bytes_left(f)) return false;
  p->rows = rows < VORN_XM_ROWS ? rows : VORN_XM_ROWS;
  if (packed == 0) return true;
  auto* bytes = (uint8_t*)vorn_malloc(packed);
  if (!bytes) return false;
  bool ok = vorn_read_exact(f, bytes, packed);
  int at = 0;
  auto next = [&]() -> uint8_t { return at < packed ? bytes[at++] : 0; };
  for (int r = 0; ok && r < rows && at < packed; r++) {
    for (int c = 0; c < channels && at < packed; c++) {
      uint8_t cell[VORN_XM_CELL] = {};
      uint8_t b = next();
      // With bit 7 set the low five bits name the fields that follow: 0x83 0x31 0x01 gives note 49
      // and instrument 1. Without it the byte is the note itself and four more follow.
      if (b & 0x80) {
        for (int k = 0; k < VORN_XM_CELL; k++)
          if (b >> k & 1) cell[k] = next();
      } else {
        cell[0] = b;
        for (int k = 1; k < VORN_XM_CELL; k++) cell[k] = next();
      }
      // Cells lie channel by channel, 64 rows of 5 bytes making 320, so channel 2, row 3 starts at
      // 655.
      if (r < VORN_XM_ROWS) memcpy(p->cells + 320 * c + 5 * r, cell, VORN_XM_CELL);
    }
  }
  vorn_free(bytes);
  return ok;
}

// Delta-coded sample data of `bytes` bytes into frames + 1 samples (the guard last).
bool read_sample_data(vorn_file* f, vorn_xm_instrument* in, int64_t bytes) {
  bool wide = in->type & 0x10;
  int64_t frames = wide ? bytes / 2 : bytes;
  if (bytes > vorn_bytes_left(f) || frames > MAX_SAMPLE_FRAMES) return false;
  in->data = (int16_t*)zeroed((frames + 1) * 2);
  if (!in->data) return false;
  in->length = (int32_t)frames;
  int16_t acc = 0;
  for (int64_t i = 0; i < frames; i++) {
    if (wide) {
      acc = (int16_t)(acc + vorn_fread_int16(f));
      in->data[i] = acc;
    } else {
      // The 8 bit sum wraps like a signed byte and is then scaled: deltas 100 and 100 give 100 and
      // -56, stored as 25600 and -14336.
      acc = (int16_t)(int8_t)(acc + vorn_fread_int8(f));
      in->data[i] = (int16_t)(acc * 256);
    }
  }
  // An odd last byte belongs to this sample and has to be consumed, or what follows would be read
  // one byte off.
  if (wide && (bytes & 1)) vorn_fread_uint8(f);
  // The mixer interpolates with the frame after the current one, so the last frame needs this
  // neighbour.
  in->data[frames] = in->data[0];
  in->bits = 16;
  in->type |= 0x10;
  // The start is cut first so that the room left for the loop cannot be negative: in 100 frames a
  // loop of 50 from 80 becomes 20.
  if (in->loop_start > in->length) in->loop_start = in->length;
  if (in->loop_length > in->length - in->loop_start) in->loop_length = in->length - in->loop_start;
  return true;
}

// All sample headers come before all sample data, so the lengths of the later samples are summed
// in the header loop and their bytes skipped once the first sample has been read.
bool read_instrument(vorn_file* f, vorn_xm_instrument* in) {
  if (vorn_bytes_left(f) < INSTRUMENT_HEADER_BYTES) return false;
  uint32_t header = vorn_fread_uint32(f);
  read_text(f, in->name, 22);
  vorn_fread_uint8(f);
  int samples = vorn_fread_uint16(f);
  // an empty instrument may still carry the sample header size and more: skipped
  if (samples == 0)
    return header >= INSTRUMENT_HEADER_BYTES && vorn_skip_bytes(f, header - INSTRUMENT_HEADER_BYTES);
  if (samples > VORN_XM_MAX_SAMPLES || header < INSTRUMENT_SAMPLE_FIELDS ||
      header - INSTRUMENT_HEADER_BYTES > vorn_bytes_left(f))
    return false;
  in->samples = 1;
  uint32_t sample_header = vorn_fread_uint32(f);  // the stride of the sample headers
  vorn_skip_bytes(f, 96);
  for (auto& pt : in->volume_envelope) {
    pt[0] = vorn_fread_int16(f);
    pt[1] = vorn_fread_int16(f);
  }
  for (auto& pt : in->panning_envelope) {
    pt[0] = vorn_fread_int16(f);
    pt[1] = vorn_fread_int16(f);
  }
  vorn_fread(in->envelope_bytes, 1, 14, f);
  // The counts are cut in the byte array too, because the writer saves that array as it stands.
  for (int k = 0; k < 2; k++)
    if (in->envelope_bytes[k] > VORN_XM_ENVELOPE_POINTS) in->envelope_bytes[k] = VORN_XM_ENVELOPE_POINTS;
  in->volume_points = in->envelope_bytes[0];
  in->panning_points = in->envelope_bytes[1];
  in->fadeout = vorn_fread_uint16(f);
  vorn_skip_bytes(f, header - INSTRUMENT_SAMPLE_FIELDS);
  // The product is taken in 64 bits, and this one test covers the reads of the whole header loop
  // below.
  if (sample_header < SAMPLE_HEADER_BYTES || (int64_t)samples * sample_header > vorn_bytes_left(f))
    return false;

  int64_t first_bytes = 0, dropped_bytes = 0;
  for (int s = 0; s < samples; s++) {
    uint32_t length = vorn_fread_uint32(f);
    if (s > 0) {
      dropped_bytes += length;
      vorn_skip_bytes(f, sample_header - 4);
      continue;
    }
    first_bytes = length;
    uint32_t loop_start = vorn_fread_uint32(f), loop_length = vorn_fread_uint32(f);
    in->volume = vorn_fread_uint8(f);
    in->finetune = vorn_fread_int8(f);
    in->type = vorn_fread_uint8(f);
    in->panning = vorn_fread_uint8(f);
    in->relative_note = vorn_fread_int8(f);
    vorn_fread_uint8(f);
    read_text(f, in->sample_name, 22);
    // The file counts loops in bytes, the record in frames: a 16 bit loop start of 1000 becomes
    // 500. The mask keeps the signed value from turning negative until read_sample_data cuts it to
    // the sample.
    int shift = in->type & 0x10 ? 1 : 0;
    in->loop_start = (int32_t)((loop_start >> shift) & 0x7fffffff);
    in->loop_length = (int32_t)((loop_length >> shift) & 0x7fffffff);
    if (in->volume > 64) in->volume = 64;
    vorn_skip_bytes(f, sample_header - SAMPLE_HEADER_BYTES);
  }
  if (!read_sample_data(f, in, first_bytes)) return false;
  return vorn_skip_bytes(f, dropped_bytes);
}

// n may be at most 32, the size of buf. Shorter text is padded with zeros, and text filling all n
// bytes is written without a terminator.
void write_text(vorn_file* f, const char* text, int n) {
  char buf[32] = {};
  size_t len = strnlen(text, size_t(n));
  memcpy(buf, text, len);
  vorn_fwrite(buf, 1, n, f);
}

// Needs at most 8 channels. A cell takes five bytes at most, five plain fields or a mask with up
// to four, so a pattern stays within 2560 bytes and its size fits 16 bits.
void write_pattern(vorn_file* f, const vorn_xm_pattern* p, int channels) {
  uint8_t packed[VORN_XM_ROWS * VORN_XM_CHANNELS * (VORN_XM_CELL + 1)];
  int n = 0;
  int rows = p->rows < 0 ? 0 : p->rows > VORN_XM_ROWS ? VORN_XM_ROWS : p->rows;
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < channels; c++) {
      const uint8_t* cell = p->cells + 320 * c + 5 * r;
      bool full = true;
      for (int k = 0; k < VORN_XM_CELL; k++) full = full && cell[k] != 0;
      if (full) {
        packed[n++] = cell[0] & 0x7f;
        for (int k = 1; k < VORN_XM_CELL; k++) packed[n++] = cell[k];
        continue;
      }
      // The mask's place is reserved before its bits are known: note 49 with volume byte 64
      // becomes 0x85, 49, 64, and an empty cell the single byte 0x80.
      int mask = n++;
      packed[mask] = 0x80;
      for (int k = 0; k < VORN_XM_CELL; k++)
        if (cell[k]) {
          packed[mask] |= uint8_t(1 << k);
          packed[n++] = cell[k];
        }
    }
  }
  vorn_fwrite_uint32(f, PATTERN_HEADER_BYTES);
  vorn_fwrite_uint8(f, 0);
  vorn_fwrite_uint16(f, (uint16_t)rows);
  vorn_fwrite_uint16(f, (uint16_t)n);
  vorn_fwrite(packed, 1, n, f);
}

void write_instrument(vorn_file* f, const vorn_xm_instrument* in) {
  bool has_sample = in->samples > 0 && in->data && in->length > 0;
  // an instrument without a sample has the short header only, and says so
  vorn_fwrite_uint32(f, has_sample ? INSTRUMENT_WRITTEN_BYTES : INSTRUMENT_HEADER_BYTES);
  write_text(f, in->name, 22);
  vorn_fwrite_uint8(f, 0);
  vorn_fwrite_uint16(f, has_sample ? 1 : 0);
  if (!has_sample) return;
  vorn_fwrite_uint32(f, SAMPLE_HEADER_BYTES);
  uint8_t zeros[96] = {};
  vorn_fwrite(zeros, 1, 96, f);
  for (const auto& pt : in->volume_envelope) {
    vorn_fwrite_int16(f, pt[0]);
    vorn_fwrite_int16(f, pt[1]);
  }
  for (const auto& pt : in->panning_envelope) {
    vorn_fwrite_int16(f, pt[0]);
    vorn_fwrite_int16(f, pt[1]);
  }
  vorn_fwrite(in->envelope_bytes, 1, 14, f);
  vorn_fwrite_uint16(f, (uint16_t)in->fadeout);
  vorn_fwrite(zeros, 1, INSTRUMENT_WRITTEN_BYTES - INSTRUMENT_SAMPLE_FIELDS, f);
  vorn_fwrite_uint32(f, (uint32_t)in->length * 2);
  vorn_fwrite_uint32(f, (uint32_t)in->loop_start * 2);
  vorn_fwrite_uint32(f, (uint32_t)in->loop_length * 2);
  vorn_fwrite_uint8(f, (uint8_t)in->volume);
  vorn_fwrite_int8(f, (int8_t)in->finetune);
  vorn_fwrite_uint8(f, (uint8_t)(in->type | 0x10));
  vorn_fwrite_uint8(f, (uint8_t)in->panning);
  vorn_fwrite_int8(f, (int8_t)in->relative_note);
  vorn_fwrite_uint8(f, 0);
  write_text(f, in->sample_name, 22);
  // Differences wrap at 16 bits and the reader's sum wraps back: the step from 30000 to -30000 is
  // stored as 5536.
  int16_t previous = 0;
  for (int32_t i = 0; i < in->length; i++) {
    vorn_fwrite_int16(f, (int16_t)(in->data[i] - previous));
    previous = in->data[i];
  }
}

}  // namespace

vorn_xm* vorn_create_xm() { return (vorn_xm*)zeroed(sizeof(vorn_xm)); }

// Also takes a record whose loading broke off, where the instrument count may be set while the
// table is still null. The table has one slot more than the count, hence the inclusive bound.
void vorn_destroy_xm(vorn_xm* xm) {
  if (!xm) return;
  if (xm->instruments)
    for (int i = 0; i <= xm->instrument_count; i++) vorn_free(xm->instruments[i].data);
  vorn_free(xm->instruments);
  vorn_free(xm->patterns);
  vorn_free(xm);
}

vorn_xm* vorn_load_xm_from_file(vorn_file* f) {
  if (!f || vorn_bytes_left(f) < HEADER_BYTES) return nullptr;
  vorn_xm* xm = vorn_create_xm();
  if (!xm) return nullptr;
  vorn_skip_bytes(f, 17);
  read_text(f, xm->name, 20);
  vorn_skip_bytes(f, 1 + 20);
  vorn_fread_uint16(f);  // version
  uint32_t header = vorn_fread_uint32(f);
  xm->song_length = vorn_fread_uint16(f);
  xm->restart = vorn_fread_uint16(f);
  xm->channels = vorn_fread_uint16(f);
  xm->pattern_count = vorn_fread_uint16(f);
  xm->instrument_count = vorn_fread_uint16(f);
  xm->flags = vorn_fread_uint16(f);
  xm->speed = vorn_fread_uint16(f);
  xm->tempo = vorn_fread_uint16(f);
  vorn_fread(xm->order, 1, 256, f);
  if (xm->song_length > 256) xm->song_length = 256;
  // The smallest possible headers of the stated patterns and instruments must fit into the rest of
  // the file, so impossible counts are refused before tables are allocated for them.
  bool ok = header >= HEADER_SIZE_FIELDS && vorn_skip_bytes(f, header - HEADER_SIZE_FIELDS) &&
            xm->channels <= VORN_XM_CHANNELS && xm->tempo > 0 && xm->pattern_count <= VORN_XM_MAX_PATTERNS &&
            xm->instrument_count <= VORN_XM_MAX_INSTRUMENTS &&
            (int64_t)xm->pattern_count * PATTERN_HEADER_BYTES +
                    (int64_t)xm->instrument_count * INSTRUMENT_HEADER_BYTES <=
                vorn_bytes_left(f);
  int count = xm->instrument_count;
  if (ok && xm->pattern_count > 0) {
    xm->patterns = (vorn_xm_pattern*)zeroed((int64_t)xm->pattern_count * sizeof(vorn_xm_pattern));
    ok = xm->patterns != nullptr;
  }
  for (int p = 0; ok && p < xm->pattern_count; p++) ok = read_pattern(f, &xm->patterns[p], xm->channels);
  if (ok) {
    xm->instruments = (vorn_xm_instrument*)zeroed((int64_t)(count + 1) * sizeof(vorn_xm_instrument));
    ok = xm->instruments != nullptr;
  }
  if (ok) {
    // Cells number instruments from 1, so slot 0 is extra and holds silent frames. If these cannot
    // be allocated the load still goes on, with a length of 0.
    vorn_xm_instrument& placeholder = xm->instruments[0];
    placeholder.data = (int16_t*)zeroed((PLACEHOLDER_FRAMES + 1) * 2);
    placeholder.length = placeholder.data ? PLACEHOLDER_FRAMES : 0;
    placeholder.bits = 16;
  }
  for (int i = 1; ok && i <= count; i++) ok = read_instrument(f, &xm->instruments[i]);
  if (!ok) {
    vorn_debug("vorn_load_xm_from_file: refused a module that cannot be read\n");
    vorn_destroy_xm(xm);
    return nullptr;
  }
  return xm;
}

vorn_xm* vorn_load_xm(const char* path) {
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) {
    vorn_debug("could not open\n");
    return nullptr;
  }
  vorn_xm* xm = vorn_load_xm_from_file(f);
  vorn_fclose(f);
  return xm;
}

int vorn_save_xm_to_file(vorn_xm* xm, vorn_file* f) {
  if (!xm || !f) return 1;
  // write_pattern's buffer is sized for VORN_XM_CHANNELS, so the clamped count goes to both the
  // header and the patterns.
  int channels = xm->channels < 0 ? 0 : xm->channels > VORN_XM_CHANNELS ? VORN_XM_CHANNELS : xm->channels;
  vorn_fwrite("Extended Module: ", 1, 17, f);
  write_text(f, xm->name, 20);
  vorn_fwrite_uint8(f, 0x1a);
  vorn_fwrite("MilkyTracker        ", 1, 20, f);
  vorn_fwrite_uint16(f, 0x0104);
  vorn_fwrite_uint32(f, HEADER_SIZE_FIELDS);
  vorn_fwrite_uint16(f, (uint16_t)xm->song_length);
  vorn_fwrite_uint16(f, (uint16_t)xm->restart);
  vorn_fwrite_uint16(f, (uint16_t)channels);
  // A missing table is saved as a count of 0, so the header agrees with the blocks that follow.
  vorn_fwrite_uint16(f, (uint16_t)(xm->patterns ? xm->pattern_count : 0));
  vorn_fwrite_uint16(f, (uint16_t)(xm->instruments ? xm->instrument_count : 0));
  vorn_fwrite_uint16(f, (uint16_t)xm->flags);
  vorn_fwrite_uint16(f, (uint16_t)xm->speed);
  vorn_fwrite_uint16(f, (uint16_t)xm->tempo);
  vorn_fwrite(xm->order, 1, 256, f);
  if (xm->patterns)
    for (int p = 0; p < xm->pattern_count; p++) write_pattern(f, &xm->patterns[p], channels);
  if (xm->instruments)
    for (int i = 1; i <= xm->instrument_count; i++) write_instrument(f, &xm->instruments[i]);
  return 0;
}

int vorn_save_xm(vorn_xm* xm, const char* path) {
  vorn_file* f = vorn_fopen(path, "wb");
  if (!f) return 1;
  int result = vorn_save_xm_to_file(xm, f);
  vorn_fclose(f);
  return result;
}
