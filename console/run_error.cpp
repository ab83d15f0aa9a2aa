// Error reports: syntax and runtime errors with their tab lines, tracebacks, assert text.
#include "console/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/run_shared.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/p_common.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_parse.h"

// Prints the error message on top of vexa_runner.L0's stack and points the editor at the source
// line. Syntax errors are placed with find_tab_line, which measures the tabs as they are now;
// runtime errors and tracebacks use running_tab_line, which goes by the tabs recorded for the
// running program. Assert text is stored ahead by vexa_assert_message. Both reports must run while
// L0 still holds the message, or they print without it.
static char syntax_error_buffer[1024];

void vexa_assert_message(const char* text) {
  if (!text) {
    pstate.assert_text[0] = 0;
    return;
  }
  // The size counts the terminator, so at most 254 characters are kept.
  snprintf(pstate.assert_text, 255, "%s", text);
}

// ---- error reports ------------------------------------------------------------------

static void move_editor_cursor(int line, int tab) {
  if (tab < 0 || tab >= VEXA_CODE_TABS) return;
  ctext* t = pstate.code_tab[tab];
  set_code_tab(tab);
  if (!t || !t->text || line < 1) return;
  t->cursor = ctext_get_pos_for_line_number(t->text, line - 1);
  t->sel_start = t->sel_end = t->cursor;
  ctext_bound_scrolling_to_cursor(t, 52);
}

void report_syntax_error(const char* text, int command) {
  const char* source_line = nullptr;
  if (!command) {
    int tab = 0;
    int l = find_tab_line(vexa_last_line_number, &tab);
    bool reached = vexa_last_line_number - 2 >= 1 && l > 0;
    if (!reached) {
      vexa_print_col("syntax error", 14);
    } else {
      move_editor_cursor(l, tab);
      vexa_print_2_col("syntax error line %d (tab %d)", l, tab, 14);
      // get_nth_line frees this buffer on its next call, and source_line is read again below, so
      // no other call may come between.
      source_line = get_nth_line(text, vexa_last_line_number - 2);
      vexa_print_col(source_line, 7);
    }
  } else {
    vexa_print_col("syntax error", 14);
  }
  const char* msg = vexa_runner.L0 ? lua_tostring(vexa_runner.L0, -1) : nullptr;
  if (!msg) msg = "";
  if (strstr(msg, "_end_of_program")) return;
  const char* close = strstr(msg, "to close '");
  if (close) {
    int line = 0, tab = 0;
    const char* at = strstr(msg, "at line ");
    if (at) sscanf(at + 8, "%d (tab %d)", &line, &tab);
    char token[64];
    const char* t0 = close + 10;
    const char* t1 = strchr(t0, '\'');
    size_t tl = t1 ? (size_t)(t1 - t0) : strlen(t0);
    if (tl > sizeof token - 1) tl = sizeof token - 1;
    memcpy(token, t0, tl);
    token[tl] = 0;
    char out[256];
    if (!command)
      snprintf(out, sizeof out, "unclosed %s at line %d (tab %d)\n", token, line, tab);
    else
      snprintf(out, sizeof out, "unclosed %s", token);
    vexa_print_col(out, 6);
    if (line > 0) move_editor_cursor(line, tab);
    return;
  }
  const char* colon = strrchr(msg, ':');
  const char* cut = msg;
  // Drops everything up to the last colon and the character after it; a colon with fewer than two
  // characters behind it leaves an empty text.
  if (colon) cut = strlen(colon) >= 3 ? colon + 2 : "";
  snprintf(syntax_error_buffer, sizeof syntax_error_buffer, "%s", cut);
  // When the shown line has no end in it, the one the parser met came from elsewhere, so the
  // message says that the line broke off.
  if (!strcmp(syntax_error_buffer, "unexpected symbol near 'end'") &&
      !(source_line && strstr(source_line, "end")))
    vexa_print_col("unexpected end of line", 6);
  else
    vexa_print_col(syntax_error_buffer, 6);
}

static void print_traceback() {
  if (!vexa_runner.L0 || !vexa_runner.host) return;
  // the traceback of the program's thread, built on the host thread
  lua_settop(vexa_runner.host, 0);
  lua_pushcclosure(vexa_runner.host, db_traceback, 0);
  // a failed resume leaves the thread's frame full
  if (!lua_checkstack(vexa_runner.L0, 1)) {
    lua_settop(vexa_runner.host, 0);
    return;
  }
  lua_pushthread(vexa_runner.L0);
  // Moving the thread value off again leaves the top of L0's own stack, the error message, as it
  // was.
  lua_xmove(vexa_runner.L0, vexa_runner.host, 1);
  if (lua_pcall(vexa_runner.host, 1, 1, 0) != LUA_OK) {
    lua_settop(vexa_runner.host, 0);
    return;
  }
  const char* tb = lua_tostring(vexa_runner.host, -1);
  if (!tb) {
    lua_settop(vexa_runner.host, 0);
    return;
  }
  // The string may be collected once the host's stack is cleared, so the lines are cut from a
  // copy.
  char* copy = strdup(tb);
  lua_settop(vexa_runner.host, 0);
  char* p = copy;
  for (int n = 0; n < 10 && p && *p; n++) {
    char* e = strchr(p, '\n');
    if (e) *e = 0;
    char line[512];
    snprintf(line, sizeof line, "%s", p);
    // Moves on before any continue below, so a skipped line is not read again; it still counts
    // towards the ten.
    p = e ? e + 1 : nullptr;
    if (strstr(line, "stack traceback") || strstr(line, "'_mainloop")) continue;
    const char* c = strchr(line, ':');
    if (!c) continue;
    // From "cart:5: in function 'f'" atoi reads 5; a "[C]: in ?" line gives 0 and is skipped.
    int at = atoi(c + 1);
    if (at <= 0) continue;
    // lines past the program are the main-loop wrapper's
    if (at > 2 + vexa_runner.running_lines) continue;
    int tab = 0;
    int l = running_tab_line(at, &tab);
    const char* fn = strstr(line, "in function '");
    char out[600];
    if (fn) {
      fn += 13;
      const char* q = strchr(fn, '\'');
      int fl = q ? (int)(q - fn) : (int)strlen(fn);
      snprintf(out, sizeof out, "in %.*s line %d (tab %d)", fl, fn, l, tab);
      vexa_print_col(out, 13);
    } else if (strstr(line, "in main chunk")) {
      snprintf(out, sizeof out, "at line %d (tab %d)", l, tab);
      vexa_print_col(out, 13);
    }
  }
  free(copy);
}

void report_runtime_error() {
  if (!pstate.running_cart) {
    vexa_print_col("runtime error", 14);
  } else if (vexa_runtime_line > 2) {
    const char* src =
        get_nth_line(vexa_runner.running_text ? vexa_runner.running_text : "", vexa_runtime_line - 2);
    int tab = 0;
    int l = running_tab_line(vexa_runtime_line, &tab);
    vexa_print_2_col("runtime error line %d tab %d", l, tab, 14);
    if (src) vexa_print_col(src, 7);
    if (l > 0) move_editor_cursor(l, tab);
  }
  const char* m = vexa_runner.L0 ? lua_tostring(vexa_runner.L0, -1) : nullptr;
  static char work[4192];
  snprintf(work, sizeof work, "%s", m ? m : "");
  if (strstr(work, "-- vexa header")) {
    if (strstr(work, "assertion failed")) {
      vexa_print_col("assertion failed", 6);
      if (pstate.assert_text[0]) vexa_print_col(pstate.assert_text, 7);
    }
  } else if (strcmp(work, "not enough memory") != 0) {
    vexa_print_col(work, 6);
  }
  if (pstate.assert_text[0]) vexa_print_col(pstate.assert_text, 6);
  // Building a traceback allocates, so after a failed allocation it is left out and the flag is
  // cleared for the next report.
  if (pstate.alloc_failed) {
    pstate.alloc_failed = 0;
  } else if (pstate.running_cart) {
    print_traceback();
  }
}
