// Console printing: text lines on the console screen, or on stdout when headless.
#include "console/run.h"

#include <cstdio>
#include <cstring>

#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/text.h"

// Draws console text, allowing one row for every 32 characters, or writes it to stdout when
// headless at the prompt. Every print call here ends in vexa_print_col; those with numbers format
// into the shared global_str first.
char global_str[4096];

void vexa_print_col(const char* text, int colour) {
  if (!text) text = "";
  if (pstate.headless && pstate.console_mode == VEXA_MODE_PROMPT) {
    printf("** %s\n", text);
    fflush(stdout);
    return;
  }
  vorn_bitmap* screen = pstate.console_screen;
  if (!screen) return;
  int len = (int)strlen(text);
  // 70 characters give (70 + 31) / 32 - 1 = 2 extra rows: the cursor advances for them, steps back
  // 12 pixels, and 18 pixel rows are cleared for the text.
  int extra = len > 32 ? (len + 31) / 32 - 1 : 0;
  for (int i = 0; i < extra; i++) cursor_cr();
  pstate.cursor_y -= 6 * extra;
  int lines = extra + 1;
  vorn_rectfill(screen, 0, pstate.cursor_y, 127, pstate.cursor_y + 6 * lines - 1, 0);
  cpod* font = vexa_console_font();
  vorn_draw_text_ex(screen, text, font, pstate.cursor_x, pstate.cursor_y, VORN_TEXT_COLOUR | VORN_TEXT_WRAP,
                    (uint32_t)colour);
  pstate.cursor_y += 6 * extra;
  cursor_cr();
}

void vexa_print(const char* text) { vexa_print_col(text, 6); }

void vexa_print_2_col(const char* format, int a, int b, int colour) {
  snprintf(global_str, sizeof global_str, format, a, b);
  vexa_print_col(global_str, colour);
}

void vexa_print_2(const char* format, int a, int b) { vexa_print_2_col(format, a, b, 6); }
