// Edit buffers of the sprite, map, sound and music editors: undo copies of bitmaps, of
// sound effects and of the whole audio part of a cart, the note clipboard and the copy
// and paste of notes, sound effects and song patterns.
#pragma once

#include <cstdint>

struct vorn_bitmap;
struct vexa_cart;
struct sfx_record;

// One bitmap-shaped thing's buffer: four 8-bit bitmaps of its size and a copy of the
// sprite flags (for the sprite sheet's buffer).
struct dbmp {
  vorn_bitmap* selection;  // a pixel that is not 0 is selected
  vorn_bitmap* work;
  vorn_bitmap* undo;
  vorn_bitmap* undo_selection;
  uint32_t sprite_flags[256];
};

dbmp* create_dbmp(int w, int h);  // none when a bitmap cannot be created
void destroy_dbmp(dbmp* buffer);  // accepts none

// Sound effects and patterns copied out of a cart, with how many of each it holds.
struct vexa_audio_buffer {
  vexa_cart* cart;
  int32_t sfx_count;
  int32_t pattern_count;
};

vexa_audio_buffer* create_audio_buffer();
void destroy_audio_buffer(vexa_audio_buffer* buffer);  // accepts none

// The note clipboard: 6 x 32, one note a row (semitone, octave, waveform, volume, effect,
// custom flag), 255 for a field not copied. None until the first copy.
extern vorn_bitmap* vexa_note_clipboard;
constexpr int VEXA_NOTE_FIELDS = 6;

void backup_bmp(vorn_bitmap* bitmap, dbmp* buffer);
void restore_bmp(vorn_bitmap* bitmap, dbmp* buffer);  // exchanges: a second restore redoes
void backup_audio(vexa_cart* cart, vexa_audio_buffer* buffer);
void restore_audio(vexa_cart* cart, vexa_audio_buffer* buffer);
void backup_sfx(sfx_record* sfx, dbmp* buffer);
void restore_sfx(sfx_record* sfx, dbmp* buffer);
void do_copy_sfx(sfx_record* sfx, vorn_bitmap* selection);
void do_paste_sfx(sfx_record* sfx, int first_note);
void do_copy_sfxes(vexa_cart* cart, vexa_audio_buffer* buffer, int first, int last);
void do_copy_patterns(vexa_cart* cart, vexa_audio_buffer* buffer, int first, int last);
void do_paste_song(vexa_audio_buffer* buffer, vexa_cart* cart, int position);
// 1 and the bounding box (x0, y0, x1, y1 inclusive) of the selection; 0 and the whole
// buffer without one.
int get_selected_area(dbmp* buffer, int* rectangle);
int selection_active(vorn_bitmap* bitmap);
