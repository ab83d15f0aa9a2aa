// Edit buffers: undo copies, the note clipboard and copy and paste of notes, sound
// effects and song patterns.
#include "console/dbmp.h"

#include <cstdio>
#include <cstring>

#include "console/cart.h"
#include "console/vexa.h"
#include "engine/gfx.h"
#include "engine/mem.h"

// Holds the undo copies and clipboards behind the editors and moves data between them and the
// cart. Each backup function fills a buffer and its restore partner swaps buffer and target, so
// restoring a second time brings the edit back. Notes are copied through the global bitmap below,
// one row per note and one column per field; whole sound effects and patterns are copied through a
// vexa_audio_buffer, whose counts tell do_paste_song what it holds. The same buffer type also
// serves as audio undo, so a copy into a buffer replaces the undo state in it.
vorn_bitmap* vexa_note_clipboard = nullptr;

namespace {

// Marks a clipboard field that was not selected. Zero could not serve, as it is an ordinary value
// for a volume, waveform or effect.
constexpr int FIELD_ABSENT = 255;

// Exchanges the pixels, not the pointers, so others holding either bitmap see the change. Bitmaps
// that differ in size or depth are both left as they are.
void swap_bitmaps(vorn_bitmap* a, vorn_bitmap* b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->depth != b->depth) return;
  size_t n = size_t(a->width) * size_t(a->height) * size_t(a->depth / 8);
  for (size_t i = 0; i < n; i++) {
    uint8_t t = a->data[i];
    a->data[i] = b->data[i];
    b->data[i] = t;
  }
}

void copy_bitmap(vorn_bitmap* dst, const vorn_bitmap* src) {
  if (!dst || !src || dst->width != src->width || dst->height != src->height || dst->depth != src->depth)
    return;
  memcpy(dst->data, src->data, size_t(src->width) * size_t(src->height) * size_t(src->depth / 8));
}

void clear_bitmap(vorn_bitmap* b) {
  if (b) memset(b->data, 0, size_t(b->width) * size_t(b->height) * size_t(b->depth / 8));
}

// Compares pointers, not contents: sprite flags are saved and restored only along with the working
// cart's own sheet, not with a copy of it.
bool is_sheet(const vorn_bitmap* bitmap) {
  return pstate.working_cart && bitmap == pstate.working_cart->sheet;
}

// Gives null outside the bitmap or when it is not 8 bits deep, so callers must test the result or
// check the farthest cell beforehand.
uint8_t* cell(vorn_bitmap* b, int x, int y) {
  return b && x >= 0 && y >= 0 && x < b->width && y < b->height && b->depth == 8 ? b->rows[y] + x : nullptr;
}

// The six undo bytes of a note: octave, semitone, waveform, volume, effect, custom flag.
void note_to_row(const sfx_note& n, uint8_t* row) {
  // Pitch 25 is stored as octave 2 and semitone 1, and row_to_note rebuilds it as 2 * 12 + 1.
  row[0] = uint8_t(n.pitch / 12);
  row[1] = uint8_t(n.pitch % 12);
  row[2] = uint8_t(n.waveform);
  row[3] = uint8_t(n.volume);
  row[4] = uint8_t(n.effect);
  row[5] = uint8_t(n.custom);
}

void row_to_note(const uint8_t* row, sfx_note& n) {
  n.pitch = row[0] * 12 + row[1];
  n.waveform = row[2];
  n.volume = row[3];
  n.effect = row[4];
  n.custom = row[5];
}

// Compares whole records byte for byte, so two effects with equal notes but any other difference
// count as different.
bool same_sfx(const sfx_record& a, const sfx_record& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Only the volumes decide: an effect with pitches or waveforms set but every volume 0 counts as
// silent, and do_paste_song may overwrite it.
bool silent_sfx(const sfx_record& s) {
  for (const auto& n : s.notes)
    if (n.volume != 0) return false;
  return true;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A format with a single %d ignores b. Text beyond 63 characters is cut.
void message(const char* format, int a, int b = 0) {
  char text[64];
  snprintf(text, sizeof text, format, a, b);
  show_message(text, 2000);
}

}  // namespace

dbmp* create_dbmp(int w, int h) {
  auto* d = (dbmp*)vorn_malloc((int32_t)sizeof(dbmp));
  if (!d) return nullptr;
  // Zeroed before the bitmaps are made, so that on a failure destroy_dbmp finds null and not stray
  // pointers in the fields not yet filled.
  memset(d, 0, sizeof *d);
  d->selection = vorn_create_bitmap(w, h, 8);
  d->work = vorn_create_bitmap(w, h, 8);
  d->undo = vorn_create_bitmap(w, h, 8);
  d->undo_selection = vorn_create_bitmap(w, h, 8);
  if (!d->selection || !d->work || !d->undo || !d->undo_selection) {
    destroy_dbmp(d);
    return nullptr;
  }
  for (vorn_bitmap* b : {d->selection, d->work, d->undo, d->undo_selection}) clear_bitmap(b);
  return d;
}

void destroy_dbmp(dbmp* d) {
  if (!d) return;
  vorn_destroy_bitmap(d->selection);
  vorn_destroy_bitmap(d->work);
  vorn_destroy_bitmap(d->undo);
  vorn_destroy_bitmap(d->undo_selection);
  vorn_free(d);
}

vexa_audio_buffer* create_audio_buffer() {
  auto* b = (vexa_audio_buffer*)vorn_malloc((int32_t)sizeof(vexa_audio_buffer));
  if (!b) return nullptr;
  memset(b, 0, sizeof *b);
  // A whole cart serves as storage for the effects and patterns. Both counts start at 0, so
  // pasting before any copy changes nothing.
  b->cart = vorn_create_vexa_cart();
  if (!b->cart) {
    vorn_free(b);
    return nullptr;
  }
  return b;
}

void destroy_audio_buffer(vexa_audio_buffer* b) {
  if (!b) return;
  vorn_destroy_vexa_cart(b->cart);
  vorn_free(b);
}

void backup_bmp(vorn_bitmap* bitmap, dbmp* buffer) {
  if (!bitmap || !buffer) return;
  copy_bitmap(buffer->undo, bitmap);
  copy_bitmap(buffer->undo_selection, buffer->selection);
  if (is_sheet(bitmap))
    memcpy(buffer->sprite_flags, pstate.working_cart->sprite_flags, sizeof buffer->sprite_flags);
}

// Needs an earlier backup_bmp: the undo bitmap starts out zero, so restoring without one blanks a
// bitmap of the same size. The selection is cleared, not swapped.
void restore_bmp(vorn_bitmap* bitmap, dbmp* buffer) {
  if (!bitmap || !buffer) return;
  swap_bitmaps(bitmap, buffer->undo);
  if (is_sheet(bitmap)) {
    uint32_t* flags = pstate.working_cart->sprite_flags;
    for (int i = 0; i < 256; i++) {
      uint32_t t = flags[i];
      flags[i] = buffer->sprite_flags[i];
      buffer->sprite_flags[i] = t;
    }
  }
  clear_bitmap(buffer->selection);
}

void backup_audio(vexa_cart* cart, vexa_audio_buffer* buffer) {
  if (!cart || !buffer || !buffer->cart) return;
  vexa_cart* b = buffer->cart;
  memset(b->sfx, 0, sizeof b->sfx);
  memset(b->pattern_channel, 0, sizeof b->pattern_channel);
  memset(b->pattern_flags, 0, sizeof b->pattern_flags);
  memcpy(b->sfx, cart->sfx, sizeof b->sfx);
  memcpy(b->pattern_channel, cart->pattern_channel, sizeof b->pattern_channel);
  memcpy(b->pattern_flags, cart->pattern_flags, sizeof b->pattern_flags);
  buffer->sfx_count = VEXA_SFX_COUNT;
  buffer->pattern_count = VEXA_PATTERN_COUNT;
}

// Swaps all effects and patterns whatever the buffer's counts say, so the buffer should have been
// filled by backup_audio and not by a partial copy.
void restore_audio(vexa_cart* cart, vexa_audio_buffer* buffer) {
  if (!cart || !buffer || !buffer->cart) return;
  vexa_cart* b = buffer->cart;
  for (int i = 0; i < VEXA_SFX_COUNT; i++) {
    sfx_record t = cart->sfx[i];
    cart->sfx[i] = b->sfx[i];
    b->sfx[i] = t;
  }
  for (int p = 0; p < VEXA_PATTERN_COUNT; p++) {
    for (int k = 0; k < 4; k++) {
      int32_t t = cart->pattern_channel[p][k];
      cart->pattern_channel[p][k] = b->pattern_channel[p][k];
      b->pattern_channel[p][k] = t;
    }
    uint32_t f = cart->pattern_flags[p];
    cart->pattern_flags[p] = b->pattern_flags[p];
    b->pattern_flags[p] = f;
  }
}

// Stores only the notes, note n in row n of the undo bitmap; the record's other settings are not
// part of this undo. Cells outside a smaller bitmap are skipped.
void backup_sfx(sfx_record* sfx, dbmp* buffer) {
  if (!sfx || !buffer) return;
  for (int n = 0; n < VEXA_SFX_NOTES; n++) {
    uint8_t row[VEXA_NOTE_FIELDS];
    note_to_row(sfx->notes[n], row);
    for (int k = 0; k < VEXA_NOTE_FIELDS; k++)
      if (uint8_t* c = cell(buffer->undo, k, n)) *c = row[k];
  }
}

void restore_sfx(sfx_record* sfx, dbmp* buffer) {
  // If the last field of the last note has a cell, all the others do too, which is why the cells
  // below are used without a test.
  if (!sfx || !buffer || !cell(buffer->undo, VEXA_NOTE_FIELDS - 1, VEXA_SFX_NOTES - 1)) return;
  for (int n = 0; n < VEXA_SFX_NOTES; n++) {
    uint8_t old[VEXA_NOTE_FIELDS], row[VEXA_NOTE_FIELDS];
    note_to_row(sfx->notes[n], old);
    for (int k = 0; k < VEXA_NOTE_FIELDS; k++) row[k] = *cell(buffer->undo, k, n);
    row_to_note(row, sfx->notes[n]);
    for (int k = 0; k < VEXA_NOTE_FIELDS; k++) *cell(buffer->undo, k, n) = old[k];
  }
}

void do_copy_sfx(sfx_record* sfx, vorn_bitmap* selection) {
  if (!sfx || !selection) return;
  vorn_destroy_bitmap(vexa_note_clipboard);
  vexa_note_clipboard = vorn_create_bitmap(VEXA_NOTE_FIELDS, VEXA_SFX_NOTES, 8);
  if (!vexa_note_clipboard) return;
  // Every field starts as absent, so unselected fields and rows past the last copied note leave
  // the target unchanged when pasted.
  memset(vexa_note_clipboard->data, FIELD_ABSENT, VEXA_NOTE_FIELDS * VEXA_SFX_NOTES);
  // Selected notes close up: notes 3 and 7 go to rows 0 and 1, and a paste at 10 puts them in 10
  // and 11.
  int row = 0, copied = 0;  // clipboard row 0 is the first selected note
  for (int n = 0; n < VEXA_SFX_NOTES; n++) {
    bool any = false;
    for (int k = 0; k < 5; k++) {
      uint8_t* s = cell(selection, k, n);
      if (s && *s) any = true;
    }
    if (!any) continue;
    const sfx_note& note = sfx->notes[n];
    // The clipboard puts semitone before octave, the reverse of the undo rows, so note_to_row
    // cannot be used here: pitch 25 gives 1, 2.
    uint8_t fields[VEXA_NOTE_FIELDS] = {uint8_t(note.pitch % 12), uint8_t(note.pitch / 12),
                                        uint8_t(note.waveform),   uint8_t(note.volume),
                                        uint8_t(note.effect),     uint8_t(note.custom)};
    for (int k = 0; k < 5; k++) {
      uint8_t* s = cell(selection, k, n);
      if (!s || !*s) continue;
      *cell(vexa_note_clipboard, k, row) = fields[k];
      if (k == 2) *cell(vexa_note_clipboard, 5, row) = fields[5];  // the flag goes with the waveform
    }
    copied++;
    row++;
  }
  message("copied %d notes", copied);
}

void do_paste_sfx(sfx_record* sfx, int first_note) {
  if (!vexa_note_clipboard || !sfx) return;
  int changed = 0;
  for (int k = 0; first_note >= 0 && first_note + k < VEXA_SFX_NOTES && k < VEXA_SFX_NOTES; k++) {
    sfx_note& n = sfx->notes[first_note + k];
    const uint8_t* row = vexa_note_clipboard->rows[k];
    bool any = false;
    // Semitone and octave can be pasted separately. On pitch 25, semitone 7 alone gives 31 and
    // octave 4 alone gives 49; with both, the octave line keeps the semitone just set and gives
    // 55.
    if (row[0] != FIELD_ABSENT) n.pitch = n.pitch / 12 * 12 + row[0], any = true;
    if (row[1] != FIELD_ABSENT) n.pitch = row[1] * 12 + n.pitch % 12, any = true;
    if (row[2] != FIELD_ABSENT) n.waveform = row[2], any = true;
    if (row[3] != FIELD_ABSENT) n.volume = row[3], any = true;
    if (row[4] != FIELD_ABSENT) n.effect = row[4], any = true;
    if (row[5] != FIELD_ABSENT) n.custom = row[5], any = true;
    // Counts a note once if any field was written, even when the value was already the same.
    changed += any;
  }
  message("pasted %d notes", changed);
}

void do_copy_sfxes(vexa_cart* cart, vexa_audio_buffer* buffer, int first, int last) {
  if (!cart || !buffer || !buffer->cart) return;
  first = clampi(first, 0, VEXA_SFX_COUNT - 1);
  // The lower limit -1 lets a last below 0 give an empty range. A range of 60 to 70 is cut to 60
  // to 63, four effects.
  last = clampi(last, -1, VEXA_SFX_COUNT - 1);
  int count = last >= first ? last - first + 1 : 0;
  for (int i = 0; i < count; i++) buffer->cart->sfx[i] = cart->sfx[first + i];
  buffer->sfx_count = count;
  // Zero patterns is the sign by which do_paste_song takes the buffer as plain sound effects.
  buffer->pattern_count = 0;
  message("copied %d sfx", count);
}

void do_copy_patterns(vexa_cart* cart, vexa_audio_buffer* buffer, int first, int last) {
  if (!cart || !buffer || !buffer->cart) return;
  vexa_cart* b = buffer->cart;
  // Channels name effects by index, so the whole effect table goes along. do_paste_song can then
  // find the sounds meant even if the cart has changed since.
  memcpy(b->sfx, cart->sfx, sizeof b->sfx);
  first = clampi(first, 0, VEXA_PATTERN_COUNT - 1);
  last = clampi(last, -1, VEXA_PATTERN_COUNT - 1);
  int count = last >= first ? last - first + 1 : 0;
  for (int i = 0; i < count; i++) {
    memcpy(b->pattern_channel[i], cart->pattern_channel[first + i], sizeof b->pattern_channel[i]);
    b->pattern_flags[i] = cart->pattern_flags[first + i];
  }
  buffer->sfx_count = VEXA_SFX_COUNT;
  buffer->pattern_count = count;
  message("copied %d patterns", count);
}

void do_paste_song(vexa_audio_buffer* buffer, vexa_cart* cart, int position) {
  if (!cart || !buffer || !buffer->cart) return;
  vexa_cart* b = buffer->cart;
  if (buffer->pattern_count <= 0) {
    int pasted = 0;
    for (int i = 0;
         i < buffer->sfx_count && i < VEXA_SFX_COUNT && position + i >= 0 && position + i < VEXA_SFX_COUNT;
         i++, pasted++)
      cart->sfx[position + i] = b->sfx[i];
    message("pasted %d sfx", pasted);
    return;
  }
  int pasted = 0, added = 0;
  for (int p = 0; p < buffer->pattern_count && p < VEXA_PATTERN_COUNT; p++) {
    int at = position + p;
    // Patterns past the end of the song are dropped: four pasted at 62 fill only 62 and 63.
    if (at < 0 || at >= VEXA_PATTERN_COUNT) break;
    cart->pattern_flags[at] = b->pattern_flags[p];
    for (int k = 0; k < 4; k++) {
      int32_t id = b->pattern_channel[p][k];
      if (id >= 0 && id < VEXA_SFX_COUNT) {
        const sfx_record& want = b->sfx[id];
        // The effect is looked for under its own index first, then anywhere in the cart. If effect
        // 5 differs in the cart but slot 9 holds an identical one, the channel becomes 9 and no
        // slot is used up.
        int found = same_sfx(cart->sfx[id], want) ? id : -1;
        for (int i = 0; found < 0 && i < VEXA_SFX_COUNT; i++)
          if (same_sfx(cart->sfx[i], want)) found = i;
        // Only an effect found nowhere takes the first silent slot. Later channels that want the
        // same effect then find it there and do not add it again.
        for (int i = 0; found < 0 && i < VEXA_SFX_COUNT; i++)
          if (silent_sfx(cart->sfx[i])) {
            cart->sfx[i] = want;
            found = i;
            added++;
          }
        // With no slot free the channel gets 128, which is silent, and does not play some other
        // effect of the cart. Indices of 64 and more skip this search and are kept as they are.
        id = found < 0 ? 128 : found;
      }
      cart->pattern_channel[at][k] = id;
    }
    pasted++;
  }
  message("pasted %d patterns, added %d sfx", pasted, added);
}

// Finds the smallest rectangle around all nonzero cells as left, top, right, bottom, with right
// and bottom included. With nothing selected it gives the whole bitmap and returns 0; on a null
// argument r is not written.
int get_selected_area(dbmp* buffer, int* r) {
  if (!buffer || !buffer->selection || !r) return 0;
  vorn_bitmap* s = buffer->selection;
  // The limits start outside the bitmap on the opposite sides, so the first selected cell sets all
  // four, and x1 still at -1 afterwards means none was found.
  int x0 = s->width, y0 = s->height, x1 = -1, y1 = -1;
  for (int y = 0; y < s->height; y++)
    for (int x = 0; x < s->width; x++)
      if (s->rows[y][x]) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  if (x1 < 0) {
    r[0] = r[1] = 0;
    r[2] = s->width - 1;
    r[3] = s->height - 1;
    return 0;
  }
  r[0] = x0;
  r[1] = y0;
  r[2] = x1;
  r[3] = y1;
  return 1;
}

// Stops at the first nonzero byte, so only an empty selection is read to its end.
int selection_active(vorn_bitmap* bitmap) {
  if (!bitmap) return 0;
  size_t n = size_t(bitmap->width) * size_t(bitmap->height) * size_t(bitmap->depth / 8);
  for (size_t i = 0; i < n; i++)
    if (bitmap->data[i]) return 1;
  return 0;
}
