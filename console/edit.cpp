// Editor entry points: the player has no code, sprite, map or sound editors.
#include "console/run.h"
#include "console/vexa.h"

void init_editor_state() { pstate.current_tab_index = 0; }

void set_view(int view) {}

void set_code_tab(int tab) {
  if (tab < 0 || tab >= VEXA_CODE_TABS) return;
  pstate.current_tab_index = tab;
  pstate.current_tab = pstate.code_tab[tab];
}

void move_keyboard_cursor() {}
void draw_code_tab_preview() {}
void invalidate_capacity_cache() {}
