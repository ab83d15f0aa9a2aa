// Program text: code tabs joined and split, tab lines, the running program's own text.
#include "console/run.h"

#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/run_shared.h"
#include "console/vexa.h"
#include "engine/ctext.h"

// Joins the code tabs into the working cart's one code string, with a separator line between tabs,
// and splits it back. Compiled line numbers run through the joined text, so the span functions
// turn such a line into a tab and a line within it. keep_running_program records the text and
// spans of the program being run, so later changes to the tabs do not move its error lines.
static char* nth_line_buffer = nullptr;

// ---- tabs ---------------------------------------------------------------------------

static int last_kept_tab() {
  int n = 0;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    bool nonempty = t && t->text && t->text[0];
    // The current tab is kept even when empty, so the separators before it are still written by a
    // merge.
    if (nonempty || i == pstate.current_tab_index) n = i + 1;
  }
  return n;
}

void merge_code_from_tabs() {
  vexa_cart* cart = pstate.working_cart;
  if (!cart || !cart->code) return;
  int n = last_kept_tab();
  size_t pos = 0;
  const size_t cap = VEXA_CODE_SIZE - 1;
  cart->code[0] = 0;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    const char* s = (t && t->text) ? t->text : "";
    size_t l = strlen(s);
    if (pos + l > cap) l = cap - pos;
    memcpy(cart->code + pos, s, l);
    pos += l;
    if (i < n - 1) {
      const char* sep = "\n-->8\n";
      size_t sl = strlen(sep);
      if (pos + sl > cap) sl = cap - pos;
      memcpy(cart->code + pos, sep, sl);
      pos += sl;
    }
  }
  cart->code[pos] = 0;
}

void split_code_to_tabs() {
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = pstate.code_tab[i];
    if (t && t->text) {
      t->text[0] = 0;
      t->cursor = t->sel_start = t->sel_end = 0;
      t->scroll_x = t->scroll_y = 0;
    }
  }
  vexa_cart* cart = pstate.working_cart;
  if (!cart || !cart->code) return;
  const char* p = cart->code;
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    // the last tab keeps the whole rest, separators and all, so no code is lost
    const char* sep = i < VEXA_CODE_TABS - 1 ? strstr(p, "\n-->8\n") : nullptr;
    size_t l = sep ? (size_t)(sep - p) : strlen(p);
    ctext* t = pstate.code_tab[i];
    if (t && t->text) {
      if ((int)l > t->capacity) l = (size_t)t->capacity;
      memcpy(t->text, p, l);
      t->text[l] = 0;
    }
    if (!sep) break;
    // Steps over the 6 bytes of the separator even if this tab has no buffer, so later parts keep
    // their tab number.
    p = sep + 6;
  }
}

static int count_lines(const char* s) {
  int n = 1;
  for (; *s; s++)
    if (*s == '\n') n++;
  return n;
}

// Lines of each code tab plus its separator line.
static void tab_spans(int* span) {
  for (int t = 0; t < VEXA_CODE_TABS; t++) {
    ctext* f = pstate.code_tab[t];
    span[t] = count_lines((f && f->text) ? f->text : "") + 1;
  }
}

static int line_in_spans(const int* span, int line, int* tab_out) {
  int l = line - 2;
  for (int t = 0; t < VEXA_CODE_TABS; t++) {
    if (l <= span[t]) {
      if (tab_out) *tab_out = t;
      return l;
    }
    l -= span[t];
  }
  if (tab_out) *tab_out = 0;
  return 0;
}

int find_tab_line(int line, int* tab_out) {
  int span[VEXA_CODE_TABS];
  tab_spans(span);
  return line_in_spans(span, line, tab_out);
}

// The running program as it was compiled: load() may replace the working cart and its
// tabs while the program goes on, and its errors still name its own lines.
static int running_span[VEXA_CODE_TABS];

void keep_running_program(const char* text) {
  // The old copy is freed first, so text must not point into it.
  free(vexa_runner.running_text);
  vexa_runner.running_text = strdup(text);
  vexa_runner.running_lines = count_lines(text);
  // Measures the tabs as they are now, so this has to run while they still match the compiled
  // text.
  tab_spans(running_span);
}

int running_tab_line(int line, int* tab_out) { return line_in_spans(running_span, line, tab_out); }

// Lines count from 1: for "a\nb", 2 gives "b" and 3 gives "<eof>". The result lasts until the next
// call and must not be freed by the caller.
const char* get_nth_line(const char* text, int n) {
  free(nth_line_buffer);
  nth_line_buffer = nullptr;
  if (!text) {
    nth_line_buffer = strdup("");
    return nth_line_buffer;
  }
  const char* p = text;
  if (!*p || n < 1) {
    nth_line_buffer = strdup("<eof>");
    return nth_line_buffer;
  }
  for (int i = 1; i < n; i++) {
    p = strchr(p, '\n');
    if (!p) {
      nth_line_buffer = strdup("<eof>");
      return nth_line_buffer;
    }
    p++;
  }
  const char* e = strchr(p, '\n');
  size_t l = e ? (size_t)(e - p) : strlen(p);
  nth_line_buffer = (char*)malloc(l + 1);
  memcpy(nth_line_buffer, p, l);
  nth_line_buffer[l] = 0;
  return nth_line_buffer;
}
