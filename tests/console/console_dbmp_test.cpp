// Edit buffers: bitmap undo and redo, sfx undo rows, the note clipboard, and copying and
// pasting sound effects and song patterns with the re-mapping of their sound effects.
#include <gtest/gtest.h>

#include <cstring>

#include "console/cart.h"
#include "console/dbmp.h"
#include "console/vexa.h"
#include "engine/gfx.h"
#include "engine/vorn.h"

namespace {

// Makes all notes equal, with effect 1 and no custom flag. The loop fields keep their earlier
// values.
void fill_sfx(sfx_record& s, int pitch, int wave, int vol) {
  s.speed = 16;
  for (auto& n : s.notes) n = sfx_note{pitch, wave, vol, 1, 0};
}

struct DbmpTest : ::testing::Test {
  vexa_cart* cart = nullptr;
  void SetUp() override {
    cart = vorn_create_vexa_cart();
    // Restoring a bitmap also swaps sprite flags when it is the sheet of the working cart, so the
    // global must point at this cart.
    pstate.working_cart = cart;
  }
  void TearDown() override {
    // The global is cleared before the cart is freed, so it does not point at freed memory in
    // between.
    pstate.working_cart = nullptr;
    vorn_destroy_vexa_cart(cart);
  }
};

}  // namespace

TEST(Dbmp, CreateMakesFourZeroedBitmaps) {
  // Counting from the current value keeps the test independent of items that are already alive.
  int32_t live = vorn_items_created;
  dbmp* d = create_dbmp(8, 32);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(vorn_items_created - live, 4);
  for (vorn_bitmap* b : {d->selection, d->work, d->undo, d->undo_selection}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 8);
    EXPECT_EQ(b->height, 32);
    EXPECT_EQ(b->depth, 8);
    EXPECT_EQ(selection_active(b), 0);
  }
  destroy_dbmp(d);
  destroy_dbmp(nullptr);
  EXPECT_EQ(vorn_items_created, live);
}

TEST_F(DbmpTest, RestoreTwiceRedoesAndSwapsSheetFlags) {
  dbmp* d = create_dbmp(128, 128);
  vorn_bitmap* sheet = cart->sheet;
  sheet->rows[3][4] = 9;
  cart->sprite_flags[5] = 0x11;
  backup_bmp(sheet, d);
  sheet->rows[3][4] = 2;
  cart->sprite_flags[5] = 0x22;
  // Set after the backup, so the saved selection is still empty and the restore has to bring that
  // empty state back.
  d->selection->rows[0][0] = 1;
  // Restoring exchanges the live data with the saved data, so the edited 2 and 0x22 move into the
  // undo buffers and the second call brings them back.
  restore_bmp(sheet, d);
  EXPECT_EQ(sheet->rows[3][4], 9);
  EXPECT_EQ(cart->sprite_flags[5], 0x11u);
  EXPECT_EQ(selection_active(d->selection), 0);
  restore_bmp(sheet, d);
  EXPECT_EQ(sheet->rows[3][4], 2);
  EXPECT_EQ(cart->sprite_flags[5], 0x22u);
  // another bitmap leaves the cart's flags alone
  vorn_bitmap* other = vorn_create_bitmap(128, 128, 8);
  memset(other->data, 0, 128 * 128);
  // The undo side holds 0x11 at this point, so flags swapped by mistake would show up as a change
  // from 0x22.
  restore_bmp(other, d);
  EXPECT_EQ(cart->sprite_flags[5], 0x22u);
  vorn_destroy_bitmap(other);
  destroy_dbmp(d);
}

TEST_F(DbmpTest, SfxUndoRowsAndTheSelectionArea) {
  dbmp* d = create_dbmp(8, 32);
  sfx_record& s = cart->sfx[3];
  fill_sfx(s, 27, 4, 5);
  backup_sfx(&s, d);
  // Each note has its own row, and the pitch is split into two columns: 27 is 2 * 12 + 3.
  EXPECT_EQ(d->undo->rows[7][0], 2);  // octave first
  EXPECT_EQ(d->undo->rows[7][1], 3);  // then semitone
  EXPECT_EQ(d->undo->rows[7][2], 4);
  fill_sfx(s, 10, 1, 1);
  restore_sfx(&s, d);
  EXPECT_EQ(s.notes[7].pitch, 27);
  EXPECT_EQ(s.notes[7].volume, 5);
  // The first restore kept the replaced notes, so this one acts as redo and brings back pitch 10.
  restore_sfx(&s, d);
  EXPECT_EQ(s.notes[7].pitch, 10);

  int r[4];
  EXPECT_EQ(get_selected_area(d, r), 0);
  d->selection->rows[4][1] = 1;
  d->selection->rows[9][3] = 1;
  // The result is the smallest box around the marked cells, as left, top, right, bottom with both
  // ends included. Cells (1, 4) and (3, 9) give 1, 4, 3, 9. With nothing marked the call returns
  // 0.
  EXPECT_EQ(get_selected_area(d, r), 1);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 4);
  EXPECT_EQ(r[2], 3);
  EXPECT_EQ(r[3], 9);
  destroy_dbmp(d);
}

TEST_F(DbmpTest, NotesCopyAndPasteBySelectedField) {
  sfx_record& s = cart->sfx[1];
  for (int i = 0; i < 32; i++) s.notes[i] = sfx_note{i, i % 8, 7 - i % 8, i % 6, (i & 1) ? 0x80 : 0};
  // Selection columns differ from the undo rows: column 0 is the semitone here, while there it is
  // the octave.
  vorn_bitmap* sel = vorn_create_bitmap(6, 32, 8);
  memset(sel->data, 0, 6 * 32);
  sel->rows[5][0] = 1;  // semitone of note 5
  sel->rows[6][2] = 1;  // waveform (and custom flag) of note 6
  sel->rows[6][3] = 1;  // volume of note 6
  do_copy_sfx(&s, sel);
  EXPECT_STREQ(app.message, "copied 2 notes");
  ASSERT_NE(vexa_note_clipboard, nullptr);
  sfx_record& t = cart->sfx[2];
  for (auto& n : t.notes) n = sfx_note{40, 0, 0, 0, 0};
  // The first selected row lands on note 30 and the next on 31, so source notes 5 and 6 fill the
  // last two places.
  do_paste_sfx(&t, 30);
  EXPECT_STREQ(app.message, "pasted 2 notes");
  // Pitch 40 is octave 3 plus semitone 4; with semitone 5 from the source it becomes 41.
  EXPECT_EQ(t.notes[30].pitch, 36 + 5);  // octave kept, semitone replaced
  EXPECT_EQ(t.notes[31].waveform, 6);
  EXPECT_EQ(t.notes[31].volume, 1);
  EXPECT_EQ(t.notes[31].custom, 0);
  EXPECT_EQ(t.notes[31].pitch, 40);
  // Note 31 is the last one, so a paste at 32 changes nothing but still reports its count.
  do_paste_sfx(&t, 32);
  EXPECT_STREQ(app.message, "pasted 0 notes");
  vorn_destroy_bitmap(sel);
}

TEST_F(DbmpTest, PastedPatternsMapTheirSfx) {
  vexa_audio_buffer* b = create_audio_buffer();
  fill_sfx(cart->sfx[10], 20, 1, 5);
  fill_sfx(cart->sfx[11], 21, 2, 5);
  fill_sfx(cart->sfx[12], 22, 3, 5);
  for (int i = 0; i < 13; i++)
    if (i < 10) fill_sfx(cart->sfx[i], 30 + i, 0, 3);
  cart->pattern_channel[4][0] = 10;
  cart->pattern_channel[4][1] = 11;
  cart->pattern_channel[4][2] = 12;
  // Values of 64 and above name no sound effect, so this channel needs no mapping and is pasted
  // unchanged.
  cart->pattern_channel[4][3] = 0x41;
  cart->pattern_flags[4] = 1;
  do_copy_patterns(cart, b, 4, 4);
  EXPECT_STREQ(app.message, "copied 1 patterns");
  EXPECT_EQ(b->pattern_count, 1);

  vexa_cart* target = vorn_create_vexa_cart();
  // Filling all 64 slots with audible notes leaves the paste no free place except the one opened
  // below.
  for (int i = 0; i < 64; i++) fill_sfx(target->sfx[i], 50, 0, 2);  // none silent
  target->sfx[7] = cart->sfx[10];                                   // sfx 10 is present under number 7
  target->sfx[11] = cart->sfx[11];                                  // sfx 11 under its own number
  // A slot counts as free when all its volumes are zero, even though its pitches are still 50.
  for (auto& n : target->sfx[20].notes) n.volume = 0;               // the first silent slot takes sfx 12
  do_paste_song(b, target, 62);
  EXPECT_STREQ(app.message, "pasted 1 patterns, added 1 sfx");
  EXPECT_EQ(target->pattern_channel[62][0], 7);
  EXPECT_EQ(target->pattern_channel[62][1], 11);
  EXPECT_EQ(target->pattern_channel[62][2], 20);
  EXPECT_EQ(target->pattern_channel[62][3], 0x41);
  EXPECT_EQ(target->pattern_flags[62], 1u);
  EXPECT_EQ(0, memcmp(&target->sfx[20], &cart->sfx[12], sizeof(sfx_record)));

  // no silent slot left: the channel is switched off
  fill_sfx(cart->sfx[12], 23, 3, 6);
  do_copy_patterns(cart, b, 4, 4);
  do_paste_song(b, target, 63);
  EXPECT_EQ(target->pattern_channel[63][2], 128);

  do_copy_sfxes(cart, b, 10, 12);
  EXPECT_STREQ(app.message, "copied 3 sfx");
  // The buffer now holds sound effects instead of patterns, so 62 is a sound effect number here.
  // Of the three, two fit in slots 62 and 63, and sfx 12 is dropped.
  do_paste_song(b, target, 62);
  EXPECT_STREQ(app.message, "pasted 2 sfx");
  EXPECT_EQ(0, memcmp(&target->sfx[63], &cart->sfx[11], sizeof(sfx_record)));

  // The backup uses the same buffer as the clipboard and covers both the sound effects and the
  // pattern flags. Sfx 0 had pitch 30 from the loop above.
  backup_audio(cart, b);
  fill_sfx(cart->sfx[0], 1, 1, 1);
  cart->pattern_flags[4] = 4;
  restore_audio(cart, b);
  EXPECT_EQ(cart->sfx[0].notes[0].pitch, 30);
  EXPECT_EQ(cart->pattern_flags[4], 1u);
  vorn_destroy_vexa_cart(target);
  destroy_audio_buffer(b);
}
