// The interactive editor of a text field as a GUI element handler, and its drawing.
// Nothing in the player attaches a field to an element.
#include <cstring>

#include "engine/ctext.h"
#include "engine/gfx.h"
#include "engine/gui.h"
#include "engine/keys0.h"
#include "engine/mem.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/video.h"

namespace {

// Platform scancodes of the keys the editor reads.
enum {
  KEY_A = 4,
  KEY_C = 6,
  KEY_D = 7,
  KEY_F = 9,
  KEY_I = 12,
  KEY_L = 15,
  KEY_V = 25,
  KEY_X = 27,
  KEY_Y = 28,
  KEY_Z = 29,
  KEY_RETURN = 40,
  KEY_ESCAPE = 41,
  KEY_BACKSPACE = 42,
  KEY_TAB = 43,
  KEY_HOME = 74,
  KEY_PAGEUP = 75,
  KEY_DELETE = 76,
  KEY_END = 77,
  KEY_PAGEDOWN = 78,
  KEY_RIGHT = 79,
  KEY_LEFT = 80,
  KEY_DOWN = 81,
  KEY_UP = 82,
};

// The answer must equal 3 exactly, while the two modifier tests below accept any non-zero state.
bool pressed(int code) { return vorn_get_key_state(code) == 3; }
bool ctrl_held() { return vorn_get_key_state(VORN_KEY_CTRL) != 0; }
bool shift_held() { return vorn_get_key_state(VORN_KEY_SHIFT) != 0; }

int text_len(const ctext *f) { return static_cast<int>(strlen(f->text)); }

// Clamps the target to 0..length, so callers may pass a position before the start or past the end.
void move_cursor(ctext *f, int to, bool extend) {
  int len = text_len(f);
  to = to < 0 ? 0 : (to > len ? len : to);
  if (extend) {
    // An empty selection is anchored at the old cursor, which is why f->cursor changes last. From
    // cursor 5, two extending steps right give 5..6, then 5..7. Moving left instead leaves sel_end
    // below sel_start.
    if (f->sel_start == f->sel_end) f->sel_start = f->cursor;
    f->sel_end = to;
  } else {
    f->sel_start = f->sel_end = to;
  }
  f->cursor = to;
  ctext_bound_scrolling_to_cursor(f, 0);
}

int line_start(const ctext *f, int pos) {
  while (pos > 0 && f->text[pos - 1] != '\n') pos--;
  return pos;
}

// Stops on the newline or the terminator without stepping over it, so a caller can look at
// text[result] to see whether another line follows.
int line_end(const ctext *f, int pos) {
  while (f->text[pos] && f->text[pos] != '\n') pos++;
  return pos;
}

// Cursor moved by lines, keeping the column where the line allows.
int pos_lines_away(const ctext *f, int lines) {
  int col = get_cpos_x(f);
  int line = ctext_get_line_number_for_pos(f->text, f->cursor) + lines;
  if (line < 0) return 0;
  int start = ctext_get_pos_for_line_number(f->text, line);
  int end = line_end(f, start);
  // A short line pulls the cursor in: column 10 on a line spanning 20..24 gives 30, which is past
  // the end, so 24 is returned.
  return start + col < end ? start + col : end;
}

void sorted_selection(const ctext *f, int *a, int *b) {
  *a = f->sel_start < f->sel_end ? f->sel_start : f->sel_end;
  *b = f->sel_start < f->sel_end ? f->sel_end : f->sel_start;
}

// Tab with a selection: one space into, or with shift one blank out of, each line.
void indent_selection(ctext *f, bool out) {
  // Taken once, ahead of the first change, so the whole block of lines shares one backup.
  vorn_backup_ctext(f);
  int a, b;
  sorted_selection(f, &a, &b);
  int pos = line_start(f, a);
  // b is moved along with each inserted or removed byte, so the last selected line stays in range.
  // For "ab" and "cd" on two lines with selection 0..4, b becomes 5, then 6, and both lines are
  // indented.
  while (pos <= b && pos <= text_len(f)) {
    if (out) {
      if (f->text[pos] == ' ' || f->text[pos] == '\t') {
        ctext_remove_text(f, pos, 1);
        b--;
      }
    } else if (text_len(f) < f->capacity) {
      // The count includes the terminator. The length check above keeps the longer text within
      // capacity, and lines met once the text is full stay as they are.
      memmove(f->text + pos + 1, f->text + pos, text_len(f) - pos + 1);
      f->text[pos] = ' ';
      b++;
    }
    int e = line_end(f, pos);
    // The last line ends at the terminator, and stepping on from there would leave the text.
    if (!f->text[e]) break;
    pos = e + 1;
  }
  f->cursor = f->sel_end = b < text_len(f) ? b : text_len(f);
  f->sel_start = line_start(f, a);
}

void search_key(ctext *f, int c) {
  int n = static_cast<int>(strlen(f->search_text));
  if (c == 8) {
    if (n > 0) f->search_text[n - 1] = 0;
  } else if (c == 13) {
    if (f->search_goto)
      ctext_search_for_line(f, 1);
    else
      ctext_search_for_string(f, 1);
    f->search_open = 0;
  } else if (c == 27) {
    f->search_open = 0;
  } else if (c >= 32 && n < 255) {
    // n is at most 254 here, so the character and its terminator both fit the 256 bytes.
    f->search_text[n] = static_cast<char>(c);
    f->search_text[n + 1] = 0;
  }
  f->search_cursor = static_cast<int>(strlen(f->search_text));
}

// An open search line takes every key first, then come the ctrl commands, then plain typing. The
// first two return early, so a ctrl combination never inserts its character.
void handle_key(ctext *f, int c) {
  bool ctrl = ctrl_held(), shift = shift_held();
  if (f->search_open) {
    if (ctrl && pressed(KEY_V)) {
      char *clip = vorn_get_clipboard_text();
      if (clip) {
        // The limit is what is left of 255 bytes, since strncat adds a terminator after them.
        strncat(f->search_text, clip, 255 - strlen(f->search_text));
        vorn_free(clip);
      }
      return;
    }
    search_key(f, c);
    return;
  }
  if (ctrl) {
    if (pressed(KEY_A)) {
      f->sel_start = 0;
      f->sel_end = f->cursor = text_len(f);
    } else if (pressed(KEY_C)) {
      ctextfield_copy(f);
    } else if (pressed(KEY_X)) {
      // The copy reads the selection, so it must come before the delete.
      ctextfield_copy(f);
      ctextfield_delete_selected(f);
    } else if (pressed(KEY_V)) {
      ctextfield_delete_selected(f);
      ctextfield_paste(f);
    } else if (pressed(KEY_D)) {
      ctext_duplicate_line(f);
    } else if (pressed(KEY_Z) && !shift) {
      ctext_undo(f);
    } else if (pressed(KEY_Y) || (pressed(KEY_Z) && shift)) {
      ctext_redo(f);
    } else if (pressed(KEY_F) || pressed(KEY_I) || pressed(KEY_L)) {
      f->search_goto = !pressed(KEY_F);
      f->search_open = !f->search_open;
    }
    return;
  }
  if (c == 8) {  // backspace
    if (f->sel_start != f->sel_end) {
      ctextfield_delete_selected(f);
    } else if (f->cursor > 0) {
      // The backup has to hold the text as it was before the removal.
      vorn_backup_ctext(f);
      ctext_remove_text(f, f->cursor - 1, 1);
      move_cursor(f, f->cursor - 1, false);
    }
  } else if (c == 13) {
    ctextfield_delete_selected(f);
    ctext_insert_character(f, '\n');
  } else if (c == 9) {
    if (f->sel_start != f->sel_end)
      indent_selection(f, shift);
    else
      ctext_insert_character(f, '\t');
  } else if (c >= 32 && c != 127) {
    // Typing replaces the selection. Code 127 is kept out because the delete key is handled by
    // scancode in handle_movement.
    ctextfield_delete_selected(f);
    ctext_insert_character(f, c);
  }
  ctext_bound_scrolling_to_cursor(f, 0);
}

// Keys without a character: cursor movement and delete.
void handle_movement(ctext *f) {
  bool ctrl = ctrl_held(), shift = shift_held();
  if (pressed(KEY_LEFT)) move_cursor(f, f->cursor - calculate_skip_steps(f, -1, ctrl), shift);
  if (pressed(KEY_RIGHT)) move_cursor(f, f->cursor + calculate_skip_steps(f, 1, ctrl), shift);
  if (pressed(KEY_UP)) move_cursor(f, pos_lines_away(f, -1), shift);
  if (pressed(KEY_DOWN)) move_cursor(f, pos_lines_away(f, 1), shift);
  // A page is the number of rows that fit the element. The fallback of 16 also avoids a division
  // by a zero line height.
  int page = f->element && f->line_height > 0 ? f->element->height / f->line_height : 16;
  if (pressed(KEY_PAGEUP)) move_cursor(f, pos_lines_away(f, -page), shift);
  if (pressed(KEY_PAGEDOWN)) move_cursor(f, pos_lines_away(f, page), shift);
  if (pressed(KEY_HOME)) move_cursor(f, ctrl ? 0 : line_start(f, f->cursor), shift);
  if (pressed(KEY_END)) move_cursor(f, ctrl ? text_len(f) : line_end(f, f->cursor), shift);
  if (pressed(KEY_DELETE)) {
    if (f->sel_start != f->sel_end) {
      ctextfield_delete_selected(f);
    } else if (f->cursor < text_len(f)) {
      vorn_backup_ctext(f);
      ctext_remove_text(f, f->cursor, 1);
    }
  }
  if (pressed(KEY_ESCAPE)) f->search_open = 0;
}

// Shared by all fields, and started far outside so that the first release is not taken for a
// repeat at the same spot.
int last_release_x = -1000, last_release_y = -1000;

}  // namespace

void draw_ctext(vorn_bitmap *target, int x, int y, int width, int height, ctext *field) {
  if (!target || !field) return;
  vorn_rectfill(target, x, y, x + width - 1, y + height - 1, 0x404040);
  cpod *font = field->font ? field->font : vorn_font2;
  int cx = x - field->scroll_x, cy = y - field->scroll_y;
  int row_h = field->line_height > 4 ? field->line_height : 4;
  for (int i = 0; field->text[i]; i++) {
    uint8_t c = static_cast<uint8_t>(field->text[i]);
    if (c == '\n') {
      cx = x - field->scroll_x;
      cy += row_h;
      continue;
    }
    // Bytes from 128 up and characters without a glyph draw nothing and take no width.
    if (c >= 128) continue;
    vorn_bitmap *glyph = font ? static_cast<vorn_bitmap *>(cpod_get_item(font, c, 4)) : nullptr;
    if (!glyph) continue;
    vorn_draw_sprite(glyph, target, 0, 0, cx, cy, glyph->width, glyph->height);
    cx += field->char_width;
  }
  // Bit 256 of the time is set for 256 units out of every 512, which makes the cursor blink.
  if (field->element && (field->element->flags & VORN_GUIE_FOCUS) && (vorn_get_time() & 256)) {
    int px, py;
    vorn_get_ctextfield_pos_for_cursor(field, field->cursor, &px, &py);
    px += x - field->scroll_x;
    py += y - field->scroll_y;
    vorn_rectfill(target, px, py + 1, px + field->char_width - 1, py + row_h - 1,
                  static_cast<uint32_t>(field->cursor_colour));
  }
}

// The arguments change meaning with the message: for a key, x is the character code, and for the
// wheel, buttons is the signed number of steps.
int vhand_ctextfield(vorn_guie *element, int x, int y, int buttons, int message) {
  ctext *f = element ? element->field : nullptr;
  if (!f) return 0;
  // Adding the scroll offset reverses the shift made in draw_ctext and gives coordinates within
  // the text.
  int lx = x - element->x + f->scroll_x, ly = y - element->y + f->scroll_y;
  switch (message) {
    case VORN_GUI_PRESS:
      vorn_gui_set_keyboard_focus(element);
      move_cursor(f, vorn_get_ctextfield_cursor_pos(f, lx, ly), false);
      break;
    case VORN_GUI_HOLD: {
      int pos = vorn_get_ctextfield_cursor_pos(f, lx, ly);
      // The press left an empty selection, so the first drag step anchors it at the pressed
      // position before the cursor moves.
      if (f->sel_start == f->sel_end) f->sel_start = f->cursor;
      f->sel_end = f->cursor = pos;
      break;
    }
    case VORN_GUI_RELEASE:
    case VORN_GUI_RELEASE_AGAIN: {
      int dx = x - last_release_x, dy = y - last_release_y;
      // The second release must be less than 3 pixels away: offsets 2 and 2 give 8 and pass, 3 and
      // 0 give 9 and do not.
      if (message == VORN_GUI_RELEASE_AGAIN && dx * dx + dy * dy < 9)
        ctext_select_from_double_click(f, vorn_get_ctextfield_cursor_pos(f, lx, ly));
      last_release_x = x;
      last_release_y = y;
      break;
    }
    case VORN_GUI_WHEEL:
      f->scroll_y -= buttons * f->line_height * 3;
      if (f->scroll_y < 0) f->scroll_y = 0;
      break;
    case VORN_GUI_DRAW:
      draw_ctext(vorn_back_page, element->x, element->y, element->width, element->height, f);
      break;
    case VORN_GUI_KEY:
      // A key without a character arrives with x at 0 or below, and then only the scancode checks
      // below apply.
      if (x > 0) handle_key(f, x);
      handle_movement(f);
      break;
    default: break;
  }
  return 0;
}

void vorn_gui_add_ctext_field(int x, int y, int w, int h, ctext *field) {
  int slot = vorn_add_guie(field, x, y, w, h, 4, vhand_ctextfield);
  vorn_guie *e = vorn_get_gui_element(slot);
  if (!e) return;
  // The links go both ways: the handler finds the text through the element, while drawing and
  // paging find focus and height through the field. Both are plain pointers, so each record must
  // outlive its use by the other.
  e->field = field;
  field->element = e;
  vorn_gui_set_keyboard_focus(e);
}
