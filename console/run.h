// Program runner: joins the code tabs, compiles the cart between the header and the
// main-loop wrapper, runs it one slice per console frame, reports errors, prints on the
// console; and the CPU budget with the adaptive frame rate.
#pragma once

#include <cstdint>

#include "vm/lua1.h"

// The runner's state.
struct vexa_runner_state {
  lua_State* L0;  // the console's script state (absent before the first run)
  // A second thread of L0 for the console's own calls (collections, tracebacks).
  lua_State* host;
  // The cart's own program is being resumed; other script code is a finaliser.
  bool cart_resuming;
  bool finaliser_overrun;
  int32_t finaliser_cycles;
  // The running program as compiled (owned), and its line count.
  char* running_text;
  int running_lines;
};
extern vexa_runner_state vexa_runner;
// Closes L0 (its finalisers held to one frame's budget), frees the kept program text and
// zeroes the rest.
void vexa_runner_reset();

extern const char* const program_header;    // two lines, the first "-- vexa header"
extern const char* const mainloop_wrapper;  // appended to every cart program
extern const char* const command_tail;      // appended to a command

constexpr int VEXA_CHAR_LIMIT = 65536;
constexpr int VEXA_TOKEN_LIMIT = 8192;
constexpr int VEXA_CODE_BUFFER = 81920;

// vexa_last_line_number (parser) and vexa_runtime_line (runtime errors) come from the VM.

void run_cart();
int run_program(const char* text, int command);
void run_slice();
void suspend_program();
void reset_lua_machine();
void start_lua_machine();
void reset_runtime_state();
void merge_code_from_tabs();
void split_code_to_tabs();
const char* get_lid_from_filename(const char* path);
int find_tab_line(int line, int* tab_out);
const char* get_nth_line(const char* text, int n);
void vexa_assert_message(const char* text);

// Console printing: headless with console_mode 0 prints "** %s\n" on stdout.
void vexa_print_col(const char* text, int colour);
void vexa_print(const char* text);
void vexa_print_2(const char* format, int a, int b);
void vexa_print_2_col(const char* format, int a, int b, int colour);
extern char global_str[4096];

// Run chain (breadcrumbs).
void add_run_chain_item(const char* file, const char* label, int pending);
void reset_run_chain();
void pop_run_chain();
const char* get_run_chain_label();
const char* get_run_chain_filename();
const char* get_run_chain_param_str();
void run_chain_cancel_pending();
void run_chain_confirm_pending();
void follow_current_breadcrumb();

// Editor entry points: empty in the player (edit.cpp).
void set_view(int view);
void set_code_tab(int tab);
void move_keyboard_cursor();
void draw_code_tab_preview();
void invalidate_capacity_cache();

// CPU budget: 4194304 cycles a second, frame budget 4194304 / rate.
struct cpu_budget {
  static constexpr int32_t cycles_per_second = 4194304;
  static constexpr int hook_count = 1024;
};
void instruction_limiter(lua_State* L, lua_Debug* ar);
int32_t spend_cpu(int32_t n);
void refund_cpu(int32_t n);
void spend_cpu_0(int32_t n, int flag);
int32_t cycles_2_frame_capacity(int32_t cycles);
void update_frame_rate();
