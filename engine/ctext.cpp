// Text field record, undo stacks, line helpers and glyph conversions.
#include "engine/ctext.h"

#include <cstdio>
#include <cstring>

#include "engine/disk.h"
#include "engine/gui.h"
#include "engine/mem.h"
#include "engine/p_common.h"

// Edits the text of a field in a fixed, null-terminated buffer, with cursor and selection held as
// byte offsets. Undo and redo exchange whole copies of the field's state between two buffers used
// as stacks, whose pos is the top. Inserting or removing a run of text records nothing by itself,
// so a backup has to be taken before it; typing a character records its own. Glyph bytes 128 to
// 153 are single characters inside the field and turn into UTF-8 sequences, by way of this table,
// when text is copied to the clipboard, and back when it is pasted.
const uint8_t unicode_glyph[26][7] = {
    {0xe2, 0x96, 0x88},                          // 128 full block
    {0xe2, 0x96, 0x92},                          // 129 medium shade
    {0xf0, 0x9f, 0x90, 0xb1},                    // 130 cat face
    {0xe2, 0xac, 0x87, 0xef, 0xb8, 0x8f},        // 131 down arrow
    {0xe2, 0x96, 0x91},                          // 132 light shade
    {0xe2, 0x9c, 0xbd},                          // 133 asterisk
    {0xe2, 0x97, 0x8f},                          // 134 circle
    {0xe2, 0x99, 0xa5},                          // 135 heart
    {0xe2, 0x98, 0x89},                          // 136 sun
    {0xec, 0x9b, 0x83},                          // 137 hangul
    {0xe2, 0x8c, 0x82},                          // 138 house
    {0xe2, 0xac, 0x85, 0xef, 0xb8, 0x8f},        // 139 left arrow
    {0xf0, 0x9f, 0x98, 0x90},                    // 140 neutral face
    {0xe2, 0x99, 0xaa},                          // 141 note
    {0xf0, 0x9f, 0x85, 0xbe, 0xef, 0xb8, 0x8f},  // 142 squared O
    {0xe2, 0x97, 0x86},                          // 143 diamond
    {0xe2, 0x80, 0xa6},                          // 144 ellipsis
    {0xe2, 0x9e, 0xa1, 0xef, 0xb8, 0x8f},        // 145 right arrow
    {0xe2, 0x98, 0x85},                          // 146 star
    {0xe2, 0xa7, 0x97},                          // 147 hourglass
    {0xe2, 0xac, 0x86, 0xef, 0xb8, 0x8f},        // 148 up arrow
    {0xcb, 0x87},                                // 149 caron
    {0xe2, 0x88, 0xa7},                          // 150 logical and
    {0xe2, 0x9d, 0x8e},                          // 151 squared cross
    {0xe2, 0x96, 0xa4},                          // 152 horizontal fill
    {0xe2, 0x96, 0xa5},                          // 153 vertical fill
};

ctext_typing_state ctext_typing = {};

void ctext_typing_reset() { ctext_typing = ctext_typing_state{}; }

namespace {

int text_length(const ctext *f) { return static_cast<int>(strlen(f->text)); }

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void empty_stack(vorn_file *stack) {
  // Rewinding pos is enough to drop the records; the storage stays and is overwritten by later
  // pushes.
  if (stack) stack->pos = 0;
}

}  // namespace

ctext *vorn_create_ctext(char *text, int capacity) {
  if (capacity < 0) capacity = 0;
  ctext *f = static_cast<ctext *>(vorn_malloc(sizeof(ctext)));
  memset(f, 0, sizeof(ctext));
  f->capacity = capacity;
  if (!text) {
    // The capacity does not count the terminator, hence the extra byte.
    f->own_buffer = vorn_create_buffer(capacity + 1);
    f->text = reinterpret_cast<char *>(f->own_buffer->data);
  } else {
    // A caller's buffer needs capacity + 1 bytes too, since a full field puts its terminator at
    // index capacity. own_buffer stays null, so destroying the field leaves this memory to the
    // caller.
    f->text = text;
  }
  f->redo = vorn_create_buffer(0);
  f->undo = vorn_create_buffer(0);
  return f;
}

void vorn_destroy_ctext(ctext *field) {
  if (!field) return;
  vorn_destroy_buffer(field->own_buffer);
  vorn_destroy_buffer(field->redo);
  vorn_destroy_buffer(field->undo);
  vorn_free(field);
}

int ctext_get_line_number_for_pos(const char *text, int pos) {
  int line = 0;
  for (int i = 0; i < pos && text[i]; i++)
    if (text[i] == '\n') line++;
  return line;
}

int ctext_get_pos_for_line_number(const char *text, int line) {
  if (line <= 0) return 0;
  int i = 0;
  for (; text[i]; i++) {
    if (text[i] == '\n' && --line == 0) return i + 1;
  }
  return i;
}

void ctext_bound_scrolling_to_cursor(ctext *field, int offset) {
  if (!field || !field->element) return;
  int x = 0, y = 0;
  vorn_get_ctextfield_pos_for_cursor(field, field->cursor, &x, &y);
  int h = field->element->height, w = field->element->width;
  // Offset 0 scrolls just far enough to show the cursor's line; any other offset puts that line so
  // many pixels below the top.
  if (offset == 0) {
    if (field->scroll_y > y) field->scroll_y = y;
    if (field->scroll_y < y + field->line_height - h) field->scroll_y = y + field->line_height - h;
  } else {
    field->scroll_y = y - offset;
  }
  if (field->scroll_x > x) field->scroll_x = x;
  if (field->scroll_x < x + field->char_width - w) field->scroll_x = x + field->char_width - w;
  // These limits come last because the steps above can go negative: y = 16 with offset 52 gives
  // -36.
  if (field->scroll_y < 0) field->scroll_y = 0;
  if (field->scroll_x < 0) field->scroll_x = 0;
}

// ---- undo records: cursor, selection, scroll, text, 0, length L = text + 21

void ctext_push_undo_record(vorn_file *stack, const ctext *field) {
  int n = text_length(field);
  vorn_fwrite_int32(stack, field->cursor);
  vorn_fwrite_int32(stack, field->sel_start);
  vorn_fwrite_int32(stack, field->sel_end);
  vorn_fwrite_int32(stack, field->scroll_x);
  vorn_fwrite_int32(stack, field->scroll_y);
  if (n > 0) vorn_fwrite(field->text, 1, n, stack);
  vorn_fwrite_uint8(stack, 0);
  // The length is written last so that a pop can find the start of the record from the top of the
  // stack. A text of 3 bytes gives 20 + 3 + 1 = 24, and the record takes 28 bytes with this word.
  vorn_fwrite_int32(stack, n + 21);
}

int ctext_pop_undo_record(vorn_file *stack, ctext *field) {
  // An empty text makes the smallest record: 20 bytes of positions, a terminator and the 4-byte
  // length.
  if (!stack || stack->pos < 25) return 0;
  int32_t len = 0;
  memcpy(&len, stack->data + stack->pos - 4, 4);
  // With pos = 28 and a stored length of 24 the record starts at 0. A length that is too small or
  // reaches below the buffer is refused before the field changes.
  int start = stack->pos - 4 - len;
  if (len < 21 || start < 0) return 0;
  const uint8_t *r = stack->data + start;
  int32_t v[5];
  memcpy(v, r, 20);
  int n = len - 21;
  if (n > field->capacity) n = field->capacity;
  memcpy(field->text, r + 20, n);
  field->text[n] = 0;
  // Measured again because the text may have been cut to the capacity, and cursor and selection
  // must stay within what is really there.
  n = text_length(field);
  field->cursor = clampi(v[0], 0, n);
  field->sel_start = clampi(v[1], 0, n);
  field->sel_end = clampi(v[2], 0, n);
  field->scroll_x = v[3];
  field->scroll_y = v[4];
  stack->pos = start;
  return 1;
}

void vorn_backup_ctext(ctext *field) {
  if (!field) return;
  // A new edit starts another branch, so the states that could be redone no longer follow from
  // this text.
  empty_stack(field->redo);
  ctext_push_undo_record(field->undo, field);
}

void ctext_undo(ctext *field) {
  // Tested before the push; otherwise an undo with nothing to restore would still add a redo
  // record.
  if (!field || field->undo->pos < 25) return;
  ctext_push_undo_record(field->redo, field);
  ctext_pop_undo_record(field->undo, field);
}

void ctext_redo(ctext *field) {
  if (!field || field->redo->pos < 25) return;
  // Pushed directly, since vorn_backup_ctext would empty the redo stack that the next line pops.
  ctext_push_undo_record(field->undo, field);
  ctext_pop_undo_record(field->redo, field);
}

// ---- glyph conversions

char *convert_glyphs_to_escaped(const char *text, char *out) {
  size_t len = strlen(text);
  // The longest sequence has 7 bytes, so this covers a text made of glyphs alone. A caller passing
  // its own buffer needs the same room, and one passing null must free the result.
  if (!out) out = static_cast<char *>(vorn_malloc(static_cast<int32_t>(7 * len + 1)));
  char *o = out;
  for (size_t i = 0; i < len; i++) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 128 && c <= 153) {
      const uint8_t *row = unicode_glyph[c - 128];
      // The bound of 7 is needed besides the zero test: the row for 142 fills all seven bytes and
      // has no terminator.
      for (int k = 0; k < 7 && row[k]; k++) *o++ = static_cast<char>(row[k]);
    } else {
      *o++ = static_cast<char>(c);
    }
  }
  *o = 0;
  return out;
}

char *convert_escaped_to_glyphs(const char *text, char *out) {
  size_t len = strlen(text);
  // A sequence shrinks to one byte and other bytes are copied singly, so the result cannot be
  // longer than the input.
  if (!out) out = static_cast<char *>(vorn_malloc(static_cast<int32_t>(len + 1)));
  const uint8_t *t = reinterpret_cast<const uint8_t *>(text);
  char *o = out;
  size_t i = 0;
  while (i < len) {
    if (t[i] < 128) {
      *o++ = static_cast<char>(t[i++]);
      continue;
    }
    int found = -1, flen = 0;
    for (int g = 0; g < 26 && found < 0; g++) {
      const uint8_t *row = unicode_glyph[g];
      int k = 0;
      while (k < 7 && row[k] && t[i + k] == row[k]) k++;  // a mismatch at the terminator stops it
      // A full row is recognised by k == 7 first, because row[7] would lie outside it.
      if (k == 7 || !row[k]) {
        found = g;
        flen = k;
      }
    }
    // The bytes e2 99 a5 become the single byte 135 and i moves on by 3. A byte that starts no
    // known sequence is copied unchanged, so glyph bytes already in the text survive too.
    if (found >= 0) {
      *o++ = static_cast<char>(128 + found);
      i += flen;
    } else {
      *o++ = static_cast<char>(t[i++]);
    }
  }
  *o = 0;
  return out;
}

// ---- editing

void ctext_insert_text(ctext *field, const char *text, int pos) {
  if (!field || !text) return;
  int len = text_length(field);
  int n = static_cast<int>(strlen(text));
  // The insertion is all or nothing, and the test counts bytes that the filter below may still
  // drop.
  if (len + n > field->capacity) return;
  pos = clampi(pos, 0, len);
  // The joined text is built aside because the filter rewrites field->text from its start while
  // reading.
  char *tmp = static_cast<char *>(vorn_malloc(len + n + 1));
  memcpy(tmp, field->text, pos);
  memcpy(tmp + pos, text, n);
  memcpy(tmp + pos + n, field->text + pos, len - pos);
  int total = len + n, w = 0, dropped = 0;
  for (int i = 0; i < total; i++) {
    uint8_t c = static_cast<uint8_t>(tmp[i]);
    // The filter covers the old text as well as the new; dropping 13 turns CR LF line ends into
    // plain newlines.
    if (c == 13 || c == 255) {
      dropped++;
      continue;
    }
    if (w < field->capacity) field->text[w++] = static_cast<char>(c);
  }
  field->text[w] = 0;
  vorn_free(tmp);
  // The cursor advances from where it was, not from pos: inserting "a\r\nb" moves it by 4 - 1 = 3.
  // A caller that inserts elsewhere sets the cursor again afterwards.
  field->cursor = clampi(field->cursor + n - dropped, 0, field->capacity);
  if (field->cursor > w) field->cursor = w;
  field->sel_start = field->sel_end = field->cursor;
}

void ctext_insert_character(ctext *field, int character) {
  if (!field) return;
  empty_stack(field->redo);
  int line = ctext_get_line_number_for_pos(field->text, field->cursor);
  // The counter groups typing into undo steps. A change of line sets it to 0 and takes a snapshot,
  // the next seven characters count 1 to 7, and the one after wraps to 0 and takes another. The
  // last typed line is shared by all fields, not kept in each.
  field->typing_counter = (field->typing_counter + 1) % 8;
  int differed = line != ctext_typing.last_typed_line;
  if (differed) field->typing_counter = 0;
  ctext_typing.last_typed_line = line;
  // Taken before the character goes in, so an undo returns to the text without it.
  if (differed || field->typing_counter == 0) ctext_push_undo_record(field->undo, field);
  int len = text_length(field);
  if (len >= field->capacity) return;
  int c = clampi(field->cursor, 0, len);
  // The extra byte moves the terminator along with the tail.
  memmove(field->text + c + 1, field->text + c, len - c + 1);
  field->text[c] = static_cast<char>(character);
  field->cursor = field->sel_start = field->sel_end = c + 1;
}

void ctext_remove_text(ctext *field, int pos, int n) {
  if (!field || n <= 0) return;
  int len = text_length(field);
  // A start before the text shortens the run: pos -2 with n = 5 removes the first 3 bytes. Cursor
  // and selection are not adjusted here, so callers set them afterwards.
  if (pos < 0) {
    n += pos;
    pos = 0;
  }
  if (pos >= len || n <= 0) return;
  if (pos + n > len) n = len - pos;
  memmove(field->text + pos, field->text + pos + n, len - pos - n + 1);
}

void ctextfield_delete_selected(ctext *field) {
  if (!field || field->sel_start == field->sel_end) return;
  // The backup comes before the removal and includes the selection, so an undo brings back both.
  vorn_backup_ctext(field);
  int a = field->sel_start, b = field->sel_end;
  // The selection may run backwards, with its start after its end.
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  ctext_remove_text(field, a, b - a);
  field->cursor = field->sel_start = field->sel_end = clampi(a, 0, text_length(field));
}

void ctextfield_copy(ctext *field) {
  if (!field || field->sel_start == field->sel_end) return;
  int a = field->sel_start, b = field->sel_end;
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  int len = text_length(field);
  // Offsets left over from a longer text are pulled in, so the copy cannot read past the
  // terminator.
  a = clampi(a, 0, len);
  b = clampi(b, 0, len);
  // The converter works on a terminated string, so the selected part is first cut out into one of
  // its own.
  char *part = static_cast<char *>(vorn_malloc(b - a + 1));
  memcpy(part, field->text + a, b - a);
  part[b - a] = 0;
  char *esc = convert_glyphs_to_escaped(part, nullptr);
  vorn_set_clipboard_text(esc);
  vorn_free(esc);
  vorn_free(part);
}

void ctextfield_paste(ctext *field) {
  if (!field || !vorn_has_clipboard_text()) return;
  char *clip = vorn_get_clipboard_text();
  if (!clip) return;
  // Placed after the clipboard tests, so a paste with nothing to insert adds no undo record.
  vorn_backup_ctext(field);
  char *glyphs = convert_escaped_to_glyphs(clip, nullptr);
  ctext_insert_text(field, glyphs, field->cursor);
  vorn_free(glyphs);
  vorn_free(clip);
}

void ctext_duplicate_line(ctext *field) {
  if (!field) return;
  int line = ctext_get_line_number_for_pos(field->text, field->cursor);
  int start = ctext_get_pos_for_line_number(field->text, line);
  int end = start;
  while (field->text[end] && field->text[end] != '\n') end++;
  if (end == start) return;
  vorn_backup_ctext(field);
  int n = end - start;
  char *copy = static_cast<char *>(vorn_malloc(n + 2));
  memcpy(copy, field->text + start, n);
  // The copy brings its own newline and goes in front of the line, which also works for a last
  // line without one. "ab" with the cursor at 1 becomes "ab\nab" with the cursor at 1 + 2 + 1 = 4,
  // the same column in the lower copy.
  copy[n] = '\n';
  copy[n + 1] = 0;
  // Saved because the insertion below moves the cursor itself.
  int cursor = field->cursor;
  ctext_insert_text(field, copy, start);
  field->cursor = field->sel_start = field->sel_end = clampi(cursor + n + 1, 0, text_length(field));
  vorn_free(copy);
}

namespace {

// Occurrence of needle in text nearest to the cursor in the given direction (with the
// 2-byte margins of the search), wrapping; -1 when none.
int find_occurrence(const char *text, const char *needle, int cursor, int direction) {
  int nlen = static_cast<int>(strlen(needle));
  int len = static_cast<int>(strlen(text));
  if (nlen == 0 || nlen > len) return -1;
  int first = -1, last = -1, best = -1;
  for (int i = 0; i + nlen <= len; i++) {
    if (memcmp(text + i, needle, nlen) != 0) continue;
    if (first < 0) first = i;
    last = i;
    // Forward keeps the first match beyond the margin, backward the last one before it. In "ab ab
    // ab" a cursor at 3 goes forward to 6 and backward to 0; from 6 forward there is no further
    // match, so the search wraps to 0.
    if (direction > 0 && best < 0 && i > cursor + 2) best = i;
    if (direction < 0 && i <= cursor - 2) best = i;
  }
  if (best >= 0) return best;
  return direction > 0 ? first : last;
}

}  // namespace

void ctext_search_for_string(ctext *field, int direction) {
  if (!field || !field->search_text[0]) return;
  int at = find_occurrence(field->text, field->search_text, field->cursor, direction);
  if (at < 0) return;
  field->cursor = at;
  field->sel_start = at;
  field->sel_end = at + static_cast<int>(strlen(field->search_text));
  ctext_bound_scrolling_to_cursor(field, 52);
}

void ctext_search_for_bookmark(ctext *field, int direction) {
  if (!field) return;
  const char *needle = "function ";
  int nlen = 9, len = text_length(field), best = -1;
  // Unlike the text search this one does not wrap, and it leaves selection and scrolling as they
  // are. Forward can stop at the first match, while backward has to run on to find the nearest
  // one.
  for (int i = 0; i + nlen <= len; i++) {
    if (memcmp(field->text + i, needle, nlen) != 0) continue;
    if (direction > 0 && i > field->cursor + 2) {
      best = i;
      break;
    }
    if (direction < 0 && i <= field->cursor - 2) best = i;
  }
  if (best >= 0) field->cursor = best;
}

void ctext_search_for_line(ctext *field, int direction) {
  if (!field) return;
  int n = 0;
  // The number comes from the same field as the search text; "12abc" reads as 12, and text that
  // does not start with a number leaves the cursor alone.
  if (sscanf(field->search_text, "%d", &n) != 1 || n == -1) return;
  int lines = ctext_get_line_number_for_pos(field->text, text_length(field)) + 1;
  // Lines are entered from 1 but counted from 0, hence n - 1 below. Zero, numbers below -1 and
  // lines past the last go to the end of the text.
  if (n <= 0 || n > lines)
    field->cursor = text_length(field);
  else
    field->cursor = ctext_get_pos_for_line_number(field->text, n - 1);
  field->sel_start = field->sel_end = field->cursor;
  ctext_bound_scrolling_to_cursor(field, 52);
}

int get_cpos_x(const ctext *field) {
  // Counts bytes back to the previous newline, so a double-width glyph still adds one column.
  int c = field->cursor, x = 0;
  while (c - x > 0 && field->text[c - x - 1] != '\n') x++;
  return x;
}

int get_char_cat(int c) {
  // The mask undoes sign extension: where char is signed, glyph bytes arrive negative and would
  // miss the test for 128.
  c &= 255;
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return 1;
  if (c >= 128) return 3;
  // strchr also finds the terminator, so 0 has to be excluded first.
  if (c && strchr("!@#$%^&*(){}[]<>:;.,~=+-/\\`'\"", c)) return 2;
  return 0;
}

int calculate_skip_steps(const ctext *field, int direction, int ctrl_held) {
  int len = text_length(field), c = field->cursor;
  if (!ctrl_held) {
    if (direction > 0) return c < len ? 1 : 0;
    return c > 0 ? 1 : 0;
  }
  int steps = 0;
  if (direction > 0) {
    // A step skips category 0 and then one run of a single category. In "foo  bar(" a cursor at 3
    // passes two spaces and "bar", which is 5 steps; backward from 8 it passes "bar", which is 3.
    int p = c;
    while (p < len && get_char_cat(field->text[p]) == 0) p++;
    if (p < len) {
      int cat = get_char_cat(field->text[p]);
      while (p < len && get_char_cat(field->text[p]) == cat) p++;
    }
    steps = p - c;
  } else {
    int p = c;
    while (p > 0 && get_char_cat(field->text[p - 1]) == 0) p--;
    if (p > 0) {
      int cat = get_char_cat(field->text[p - 1]);
      while (p > 0 && get_char_cat(field->text[p - 1]) == cat) p--;
    }
    steps = c - p;
  }
  return steps;
}

void ctext_select_from_double_click(ctext *field, int pos) {
  int len = text_length(field);
  if (pos < 0 || pos >= len) return;
  int cat = get_char_cat(field->text[pos]);
  // The run grows both ways over one category, and b ends just after it. Newlines share category 0
  // with spaces, so a run of blanks can cross lines.
  int a = pos, b = pos;
  while (a > 0 && get_char_cat(field->text[a - 1]) == cat) a--;
  while (b < len && get_char_cat(field->text[b]) == cat) b++;
  field->sel_start = a;
  field->sel_end = b;
  field->cursor = b;
}

void vorn_get_ctextfield_pos_for_cursor(const ctext *field, int pos, int *x, int *y) {
  int px = 0, py = 0;
  for (int i = 0; i < pos && field->text[i]; i++) {
    uint8_t c = static_cast<uint8_t>(field->text[i]);
    if (c == '\n') {
      px = 0;
      py += field->line_height;
    } else {
      // Glyphs are twice as wide: with a char_width of 4, the position after one letter and one
      // glyph is x = 12.
      px += c >= 128 ? 2 * field->char_width : field->char_width;
    }
  }
  *x = px;
  *y = py;
}

int vorn_get_ctextfield_cursor_pos(const ctext *field, int x, int y) {
  // A line height that is not set yet would otherwise divide by zero.
  int lh = field->line_height > 0 ? field->line_height : 1;
  int line = y < 0 ? 0 : y / lh;
  int i = ctext_get_pos_for_line_number(field->text, line);
  int px = 0;
  while (field->text[i] && field->text[i] != '\n') {
    int w = static_cast<uint8_t>(field->text[i]) >= 128 ? 2 * field->char_width : field->char_width;
    // The nearer edge of a character wins: with a width of 4, x = 1 stays before it and x = 2 goes
    // after it. Beyond the end of the line the result is its newline or the end of the text.
    if (px + w / 2 > x) break;
    px += w;
    i++;
  }
  return i;
}
