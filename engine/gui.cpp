// The engine GUI: element table and the per-frame pass. The player never adds an element,
// so the pass returns at once there.
#include "engine/gui.h"

#include <cstring>

#include "engine/mem.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/vorn.h"

namespace {

// Keeps GUI elements in one fixed-size pod and turns the mouse state into handler messages once
// per pass. Callers hold slot numbers, while the walks count through the pod's live order, so the
// two kinds of index must not be mixed. The pass picks one element under the cursor, sends it the
// hover, press and wheel messages and takes the hover state away from the others. Hover, press and
// focus live in each element's flags, the last press and release in file variables. Without a
// table, adding an element returns -1 and the pass returns at once.
cpod* table = nullptr;  // fixed-size pod of VORN_GUI_SLOTS elements
int previous_buttons = 0;
// Far enough back that a first press or release at time 0 is not taken for the second of a pair: 0
// + 100000 is well over the limit of 400.
int32_t press_time = -100000, release_time = -100000;
int press_x = 0, press_y = 0, release_x = 0, release_y = 0;

// The i-th live element in insertion order (the pod's live order).
vorn_guie* element_at(int i) { return (vorn_guie*)table->items[table->order[i]]; }

int send(vorn_guie* e, int x, int y, int buttons, int message) {
  return e->handler ? e->handler(e, x, y, buttons, message) : 0;
}

// Returns the squared distance, so the limit of 400 in the pass means closer than 20 units. The
// coordinates are widened before the subtraction to keep it from overflowing.
int64_t dist2(int x0, int y0, int x1, int y1) {
  int64_t dx = (int64_t)x1 - x0, dy = (int64_t)y1 - y0;
  return dx * dx + dy * dy;
}

bool live(int slot) { return table && slot >= 0 && slot < table->capacity && table->types[slot] != 0; }

}  // namespace

int vorn_gui_init() {
  // A repeated call reports success and keeps the existing elements.
  if (table) return 0;
  table = vorn_create_pea_pod(VORN_GUI_SLOTS, (int)sizeof(vorn_guie));
  previous_buttons = 0;  // a fresh table starts a fresh pass state
  press_time = release_time = -100000;
  press_x = press_y = release_x = release_y = 0;
  return table ? 0 : 1;
}

int vorn_gui_exit() {
  vorn_destroy_pod(table);
  table = nullptr;
  return 0;
}

int vorn_add_guie(void* owner, int x, int y, int width, int height, int kind, vorn_gui_handler handler) {
  if (!table) return -1;
  int slot = cpod_get_free_item(table);
  if (slot < 0) return -1;
  auto* e = (vorn_guie*)table->items[slot];
  memset(e, 0, sizeof *e);
  e->owner = owner;
  e->x = x;
  e->y = y;
  e->width = width;
  e->height = height;
  e->kind = kind;
  e->handler = handler;
  return slot;
}

void vorn_delete_guie(int slot) {
  if (live(slot)) cpod_delete_item(table, slot);
}

// Checks the range but not whether the slot is live, so a caller that means to use the handler
// must test that first, as vorn_gui_message_ex does.
vorn_guie* vorn_get_gui_element(int slot) {
  if (!table || slot < 0 || slot >= table->capacity) return nullptr;
  return (vorn_guie*)table->items[slot];
}

int vorn_gui_num_elements() { return table ? table->count : 0; }

// Only a live element is called: a deleted one's handler and owner may be gone.
int vorn_gui_message_ex(int slot, int message, int x, int y, int buttons) {
  return live(slot) ? send(vorn_get_gui_element(slot), x, y, buttons, message) : 0;
}

int vorn_gui_message(int slot, int message) {
  int x, y, b;
  vorn_get_mouse(&x, &y, &b);
  return vorn_gui_message_ex(slot, message, x, y, b);
}

// Handlers may add or delete elements: every walk re-reads the live count.
void vorn_gui_broadcast(int message, int kind) {
  if (!table || table->count == 0) return;
  int x, y, b;
  vorn_get_mouse(&x, &y, &b);
  for (int i = 0; i < table->count; i++) {
    vorn_guie* e = element_at(i);
    if (kind == 0 || e->kind == kind) send(e, x, y, b, message);
  }
}

// The character travels in the handler's x argument, with y and buttons at 0.
void vorn_gui_key_event(int character) {
  if (!table) return;
  for (int i = 0; i < table->count; i++) {
    vorn_guie* e = element_at(i);
    if ((e->kind == 4 && (e->flags & VORN_GUIE_FOCUS)) || e->kind == 7)
      send(e, character, 0, 0, VORN_GUI_KEY);
  }
}

void vorn_gui_set_keyboard_focus(vorn_guie* element) {
  if (!table) return;
  // Clearing every live element first leaves at most one with the focus; passing null just removes
  // it.
  for (int i = 0; i < table->count; i++) element_at(i)->flags &= ~VORN_GUIE_FOCUS;
  if (element) element->flags |= VORN_GUIE_FOCUS;
}

vorn_guie* vorn_gui_get_keyboard_focus() {
  if (!table) return nullptr;
  for (int i = 0; i < table->count; i++)
    if (element_at(i)->flags & VORN_GUIE_FOCUS) return element_at(i);
  return nullptr;
}

void vorn_gui_elevate_element(vorn_guie* element) {
  if (element) element->flags |= VORN_GUIE_ELEVATED;
}

// The highest live slot whose element is hovered.
int vorn_gui_cursor_element() {
  if (!table) return -1;
  int best = -1;
  for (int i = 0; i < table->count; i++) {
    int slot = table->order[i];
    if (slot > best && (element_at(i)->flags & VORN_GUIE_HOVERED)) best = slot;
  }
  return best;
}

void vorn_gui_clear() {
  cpod_clear(table);
  // A non-zero value keeps a button that is still held from counting as a new press on elements
  // added after the clear. An empty table returns from the pass early, so the value lasts until a
  // pass with elements.
  previous_buttons = 7;
}

void vorn_process_gui() {
  if (!table || table->count == 0) return;
  int x = 0, y = 0, buttons = 0;
  vorn_get_mouse(&x, &y, &buttons);
  int32_t now = vorn_get_time();
  // Measured before a press below moves press_x and press_y: for a new press it is the distance
  // from the previous press, for a later release the distance from the press.
  int64_t d2 = dist2(press_x, press_y, x, y);

  vorn_guie* hot = nullptr;
  for (int i = 0; i < table->count; i++) {
    vorn_guie* e = element_at(i);
    bool inside = x >= e->x && x < (int64_t)e->x + e->width && y >= e->y && y < (int64_t)e->y + e->height;
    // Where elements overlap, the later one in live order wins, unless the one found so far is
    // elevated.
    if (inside && !(hot && (hot->flags & VORN_GUIE_ELEVATED))) hot = e;
  }
  for (int i = table->count - 1; i >= 0; i--) {
    if (i >= table->count) continue;  // a handler deleted elements
    vorn_guie* e = element_at(i);
    if (e != hot) {
      if (e->flags & VORN_GUIE_HOVERED) {
        e->flags &= ~VORN_GUIE_HOVERED;
        send(e, x, y, buttons, VORN_GUI_LEAVE);
      }
      e->flags &= ~VORN_GUIE_ELEVATED;
    } else {
      bool pressed = e->flags & VORN_GUIE_PRESSED;
      if (!buttons && !pressed) {
        send(e, x, y, 0, VORN_GUI_HOVER);
      } else if (buttons && !pressed && !previous_buttons) {
        e->flags |= VORN_GUIE_PRESSED;
        send(e, x, y, buttons, VORN_GUI_PRESS);
        // press_time must still hold the previous press here; updated first, every press close to
        // the last one would count as double.
        if (now - press_time < 400 && d2 < 400) send(e, x, y, buttons, VORN_GUI_DOUBLE_PRESS);
        press_time = now;
        press_x = x;
        press_y = y;
      }
      if (!(e->flags & VORN_GUIE_HOVERED)) {
        e->flags |= VORN_GUIE_HOVERED;
        send(e, x, y, buttons, VORN_GUI_ENTER);
      }
      if (vorn_state.wheel_x || vorn_state.wheel_y) {
        send(e, vorn_state.wheel_x, vorn_state.wheel_y, buttons, VORN_GUI_WHEEL);
        vorn_state.wheel_x = vorn_state.wheel_y = 0;
      }
    }
    // Runs for every element, hot or not, so one that was pressed and then left still gets its
    // hold and release. In the pass of the press itself, the hold follows at once.
    if (e->flags & VORN_GUIE_PRESSED) {
      if (buttons) {
        send(e, x, y, buttons, VORN_GUI_HOLD);
      } else {
        e->flags &= ~VORN_GUIE_PRESSED;
        send(e, x, y, 0, VORN_GUI_RELEASE);
        // Timed from the last press, not the last release, so one quick click sends it: press at
        // 1000, release at 1200. The old buttons are passed because the current ones are already
        // 0.
        if (now - press_time < 400 && d2 < 400) send(e, x, y, previous_buttons, VORN_GUI_DOUBLE_RELEASE);
        if (now - release_time < 400 && dist2(release_x, release_y, x, y) < 400)
          send(e, x, y, previous_buttons, VORN_GUI_RELEASE_AGAIN);
        release_time = now;
        release_x = x;
        release_y = y;
      }
    }
  }
  previous_buttons = buttons;
}
