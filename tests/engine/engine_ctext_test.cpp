// Text field: line helpers, undo records, insertion rules, glyph conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/ctext.h"
#include "engine/disk.h"
#include "engine/mem.h"

namespace {

// The converter returns a string it has allocated, so the bytes are copied into a std::string
// before vorn_free releases them. conv_to_utf8 follows the same pattern in the other direction.
std::string conv_to_glyphs(const std::string &s) {
  char *o = convert_escaped_to_glyphs(s.c_str(), nullptr);
  std::string r(o);
  vorn_free(o);
  return r;
}

std::string conv_to_utf8(const std::string &s) {
  char *o = convert_glyphs_to_escaped(s.c_str(), nullptr);
  std::string r(o);
  vorn_free(o);
  return r;
}

TEST(CtextLines, PositionsAndLineNumbers) {
  const char *t = "a\nb\nc";
  EXPECT_EQ(ctext_get_pos_for_line_number(t, 0), 0);
  EXPECT_EQ(ctext_get_pos_for_line_number("\nx", 0), 0);
  EXPECT_EQ(ctext_get_pos_for_line_number(t, 2), 4);
  EXPECT_EQ(ctext_get_pos_for_line_number(t, 5), 5);
  EXPECT_EQ(ctext_get_line_number_for_pos("a\nb", 2), 1);
  EXPECT_EQ(ctext_get_line_number_for_pos("a\nb", 1), 0);
  EXPECT_EQ(ctext_get_line_number_for_pos("", 10), 0);
  EXPECT_EQ(ctext_get_line_number_for_pos("a\n", 100), 1);  // stops at the end
}

TEST(CtextUndo, BackupThenUndoRestoresEverything) {
  ctext *f = vorn_create_ctext(nullptr, 100);
  ctext_insert_text(f, "hello", 0);
  f->cursor = 2;
  f->sel_start = 1;
  f->sel_end = 3;
  f->scroll_x = 7;
  f->scroll_y = 9;
  // The saved numbers all differ, so a record that mixed up two fields on the way back would show.
  vorn_backup_ctext(f);
  ctext_insert_text(f, "XYZ", 0);
  f->scroll_x = 0;
  ctext_undo(f);
  EXPECT_STREQ(f->text, "hello");
  EXPECT_EQ(f->cursor, 2);
  EXPECT_EQ(f->sel_start, 1);
  EXPECT_EQ(f->sel_end, 3);
  EXPECT_EQ(f->scroll_x, 7);
  EXPECT_EQ(f->scroll_y, 9);
  // The one backup was taken before XYZ went in. Redo can bring the edited text back because undo
  // records the present state before it restores the old one.
  ctext_redo(f);
  EXPECT_STREQ(f->text, "XYZhello");
  vorn_destroy_ctext(f);
}

TEST(CtextUndo, EmptyTextRecordIs25BytesAndPopOfEmptyStackIsHarmless) {
  ctext *f = vorn_create_ctext(nullptr, 10);
  vorn_backup_ctext(f);
  // A record is its payload followed by a 4-byte payload length: 21 + 4 = 25 for an empty text.
  // The length comes last so that the stack can be read from the top down, and it does not count
  // itself.
  EXPECT_EQ(f->undo->pos, 25);
  int32_t len = 0;
  memcpy(&len, f->undo->data + 21, 4);
  EXPECT_EQ(len, 21);
  ctext_undo(f);
  ctext_undo(f);  // empty now: nothing happens
  EXPECT_STREQ(f->text, "");
  vorn_destroy_ctext(f);
}

TEST(CtextEdit, InsertRespectsCapacityAndDropsCr) {
  ctext *f = vorn_create_ctext(nullptr, 8);
  ctext_insert_text(f, "ab\r\ncd", 0);
  EXPECT_STREQ(f->text, "ab\ncd");
  EXPECT_EQ(f->cursor, 5);
  // An insertion that does not fit is refused whole, not cut to the room left.
  ctext_insert_text(f, "1234", 5);  // 5 + 4 > 8: refused
  EXPECT_STREQ(f->text, "ab\ncd");
  // 5 + 3 = 8 fits exactly, so the capacity counts characters without the closing zero.
  ctext_insert_text(f, "xyz", 1);
  EXPECT_STREQ(f->text, "axyzb\ncd");
  for (int i = 0; i < 3; i++) ctext_insert_character(f, 'q');  // full: no change
  EXPECT_STREQ(f->text, "axyzb\ncd");
  vorn_destroy_ctext(f);
}

TEST(CtextEdit, CallerBufferIsUsedAndNotFreed) {
  char buf[16] = "abc";
  // Capacity 15 in a 16-byte array leaves one byte for the closing zero.
  ctext *f = vorn_create_ctext(buf, 15);
  ctext_remove_text(f, 1, 1);
  EXPECT_STREQ(buf, "ac");
  // The array lives on the stack, so destroying the field must leave it alone; the text is still
  // readable afterwards.
  vorn_destroy_ctext(f);
  EXPECT_STREQ(buf, "ac");
}

TEST(CtextEdit, TypingPushesUndoEveryEighthCharacterAndOnLineChange) {
  ctext *f = vorn_create_ctext(nullptr, 200);
  // The typing count is kept outside the field, since the reset takes no argument. Characters
  // typed in an earlier test would otherwise shift the eighth one here.
  ctext_typing_reset();
  // Counts the records by walking down from the top: the last 4 bytes of each give its payload
  // length, so one step back is 4 + len. Fewer than 25 bytes, the size of the smallest record,
  // ends the walk.
  auto records = [&](vorn_file *s) {
    int n = 0;
    for (int pos = s->pos; pos >= 25;) {
      int32_t len;
      memcpy(&len, s->data + pos - 4, 4);
      pos -= 4 + len;
      n++;
    }
    return n;
  };
  int pushes_at[20] = {0};
  int before = 0;
  for (int i = 1; i <= 16; i++) {
    ctext_insert_character(f, 'a');
    int now = records(f->undo);
    pushes_at[i] = now - before;
    before = now;
  }
  for (int i = 1; i <= 16; i++) EXPECT_EQ(pushes_at[i], (i == 8 || i == 16) ? 1 : 0) << i;
  ctext_insert_character(f, '\n');  // still line 0 when typed
  before = records(f->undo);
  // The change of line is noticed at the first character typed on the new line. That push also
  // restarts the count, which is why the next seven push nothing and the eighth does.
  ctext_insert_character(f, 'b');  // first on line 1: at once
  EXPECT_EQ(records(f->undo) - before, 1);
  before = records(f->undo);
  for (int i = 0; i < 7; i++) ctext_insert_character(f, 'b');
  EXPECT_EQ(records(f->undo) - before, 0);
  ctext_insert_character(f, 'b');
  EXPECT_EQ(records(f->undo) - before, 1);
  vorn_destroy_ctext(f);
}

TEST(CtextGlyphs, Conversions) {
  EXPECT_EQ(conv_to_utf8("\x87"), "\xe2\x99\xa5");
  EXPECT_EQ(conv_to_glyphs("\xe2\x99\xa5"), "\x87");
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_EQ(conv_to_glyphs("a\xe2\xac\x87"
                           "b"),
            "a\xe2\xac\x87"
            "b");  // incomplete 131
  // Seven UTF-8 bytes, a four-byte character and the three-byte variation selector after it,
  // become one glyph byte.
  EXPECT_EQ(conv_to_glyphs("\xf0\x9f\x85\xbe\xef\xb8\x8f"), "\x8e");
  EXPECT_EQ(conv_to_glyphs("\xe2"), "\xe2");  // cut short at the end of the text
  // Each glyph code from 128 to 153 must survive the trip to UTF-8 and back; 0xff lies outside
  // that range and has to come through unchanged.
  std::string all;
  for (int c = 128; c <= 153; c++) all.push_back(static_cast<char>(c));
  all += "plain\xff";
  EXPECT_EQ(conv_to_glyphs(conv_to_utf8(all)), all);
}

TEST(CtextSearch, LineAndBookmark) {
  ctext *f = vorn_create_ctext(nullptr, 200);
  // Offsets used below: the functions start at 2 and 17, the line "b" at 15, and the text is 30
  // bytes long.
  ctext_insert_text(f, "a\nfunction x()\nb\nfunction y()\n", 0);
  f->cursor = 0;
  ctext_search_for_bookmark(f, 1);  // the one at 2 is not more than 2 bytes after 0
  EXPECT_EQ(f->cursor, 17);
  ctext_search_for_bookmark(f, 1);  // none further: stays
  EXPECT_EQ(f->cursor, 17);
  ctext_search_for_bookmark(f, -1);
  EXPECT_EQ(f->cursor, 2);
  // The typed number counts from 1, unlike ctext_get_pos_for_line_number, so "3" is the line at
  // offset 15. A number past the last line goes to the end of the text.
  strcpy(f->search_text, "3");
  ctext_search_for_line(f, 1);
  EXPECT_EQ(f->cursor, 15);
  strcpy(f->search_text, "99");
  ctext_search_for_line(f, 1);
  EXPECT_EQ(f->cursor, static_cast<int>(strlen(f->text)));
  strcpy(f->search_text, "zz");
  f->cursor = 1;
  ctext_search_for_line(f, 1);  // no number: unchanged
  EXPECT_EQ(f->cursor, 1);
  vorn_destroy_ctext(f);
}

}  // namespace

#include "engine/gui.h"

namespace {

TEST(CtextEditor, TypingThroughTheHandlerAndScrolling) {
  vorn_gui_init();
  ctext *f = vorn_create_ctext(nullptr, 1000);
  f->char_width = 4;
  f->line_height = 6;
  vorn_gui_add_ctext_field(0, 0, 40, 24, f);
  ASSERT_TRUE(f->element);
  EXPECT_EQ(vorn_gui_get_keyboard_focus(), f->element);
  // Byte 8 is backspace and removes the 'b'. The literal is split so that 'c' is not read as part
  // of the hex escape.
  for (const char *p =
           "ab\x08"
           "c";
       *p; p++)
    vhand_ctextfield(f->element, *p, 0, 0, VORN_GUI_KEY);
  EXPECT_STREQ(f->text, "ac");
  for (int i = 0; i < 10; i++) vhand_ctextfield(f->element, 13, 0, 0, VORN_GUI_KEY);
  // cursor on line 10 (y 60): the view follows so that the line stays inside 24 pixels
  EXPECT_EQ(f->scroll_y, 60 + 6 - 24);
  // With 52 the view starts 52 pixels above the cursor's line: 60 - 52 = 8. The typing above left
  // it 18 pixels above, at 42.
  ctext_bound_scrolling_to_cursor(f, 52);
  EXPECT_EQ(f->scroll_y, 8);
  f->cursor = 0;
  ctext_bound_scrolling_to_cursor(f, 0);
  EXPECT_EQ(f->scroll_y, 0);
  // The elements go first, so that none is left pointing at a destroyed field.
  vorn_gui_clear();
  vorn_destroy_ctext(f);
  vorn_gui_exit();
}

}  // namespace
