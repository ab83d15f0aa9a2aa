// Editable text record (the console's code tabs), its undo and redo stacks, line and
// position helpers, and the conversion between glyph bytes 128..153 and UTF-8.
#pragma once

#include <cstdint>

struct vorn_file;
struct cpod;
struct vorn_bitmap;
struct vorn_guie;

struct ctext {
  char *text;             // zero-terminated; the caller's buffer or own_buffer->data
  vorn_file *own_buffer;  // owned memory file of capacity + 1 bytes, or absent
  int32_t capacity;       // largest text length in bytes
  int32_t search_open;    // search line open
  int32_t search_goto;    // the search line asks for a line number
  char search_text[256];
  int32_t search_cursor;
  vorn_guie *element;  // absent until attached
  cpod *font;          // absent: the second built-in font
  int32_t char_width;
  int32_t line_height;
  int32_t scroll_x;
  int32_t scroll_y;
  int32_t cursor_colour;
  int32_t cursor;
  int32_t sel_start;
  int32_t sel_end;
  vorn_file *redo;
  vorn_file *undo;
  int32_t typing_counter;  // 0..7
};

// Glyph code 128 + i as UTF-8, zero-padded.
extern const uint8_t unicode_glyph[26][7];

// Typing state shared by all fields: the line of the last typed character.
struct ctext_typing_state {
  int32_t last_typed_line;
};
extern ctext_typing_state ctext_typing;
void ctext_typing_reset();  // line 0

ctext *vorn_create_ctext(char *text, int capacity);
void vorn_destroy_ctext(ctext *field);

int ctext_get_line_number_for_pos(const char *text, int pos);
int ctext_get_pos_for_line_number(const char *text, int line);
void ctext_bound_scrolling_to_cursor(ctext *field, int offset);

// Undo and redo.
void vorn_backup_ctext(ctext *field);
void ctext_push_undo_record(vorn_file *stack, const ctext *field);
int ctext_pop_undo_record(vorn_file *stack, ctext *field);  // 1 popped, 0 empty
void ctext_undo(ctext *field);
void ctext_redo(ctext *field);

// Glyph conversions. out absent: a new vorn_malloc block (7 * length + 1, or
// length + 1 bytes) that the caller frees with vorn_free.
char *convert_glyphs_to_escaped(const char *text, char *out);
char *convert_escaped_to_glyphs(const char *text, char *out);

// Editing.
void ctext_insert_text(ctext *field, const char *text, int pos);
void ctext_insert_character(ctext *field, int character);
void ctext_remove_text(ctext *field, int pos, int n);
void ctextfield_delete_selected(ctext *field);
void ctextfield_copy(ctext *field);
void ctextfield_paste(ctext *field);
void ctext_duplicate_line(ctext *field);
void ctext_search_for_string(ctext *field, int direction);
void ctext_search_for_bookmark(ctext *field, int direction);
void ctext_search_for_line(ctext *field, int direction);
int get_cpos_x(const ctext *field);
int get_char_cat(int c);
int calculate_skip_steps(const ctext *field, int direction, int ctrl_held);
void ctext_select_from_double_click(ctext *field, int pos);
int vorn_get_ctextfield_cursor_pos(const ctext *field, int x, int y);
void vorn_get_ctextfield_pos_for_cursor(const ctext *field, int pos, int *x, int *y);

// The editor (a GUI element handler) and its drawing; nothing in the player attaches it.
void draw_ctext(vorn_bitmap *target, int x, int y, int width, int height, ctext *field);
int vhand_ctextfield(vorn_guie *element, int x, int y, int buttons, int message);
void vorn_gui_add_ctext_field(int x, int y, int w, int h, ctext *field);
