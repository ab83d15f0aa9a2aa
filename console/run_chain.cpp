// Run chain: the breadcrumbs of carts that loaded other carts.
#include "console/run.h"

#include <cstdio>
#include <cstdlib>

#include "console/cart.h"
#include "console/disk.h"
#include "console/run_shared.h"
#include "console/vexa.h"
#include "engine/p_common.h"

struct run_chain_entry {
  char file[256];
  char label[32];
  char param[VEXA_PARAM_LEN];
  int32_t pending;
};
static run_chain_entry* run_chain_item = nullptr;  // 2048 entries, made on first use
static int run_chain_items = 0;

void add_run_chain_item(const char* file, const char* label, int pending) {
  printf("run chain items: %d\n", run_chain_items);
  fflush(stdout);
  if (run_chain_items >= 2047) return;
  if (!run_chain_item) run_chain_item = (run_chain_entry*)calloc(2048, sizeof(run_chain_entry));
  if (!run_chain_item) return;
  printf("^add_run_chain_item %s %s %d\n", file ? file : "", label ? label : "", pending);
  fflush(stdout);
  run_chain_entry* e = &run_chain_item[run_chain_items++];
  copy_cut(e->file, file, sizeof e->file);
  copy_cut(e->label, label, sizeof e->label);
  copy_cut(e->param, pstate.param, sizeof e->param);
  e->pending = pending;
}

void reset_run_chain() { run_chain_items = 0; }
void pop_run_chain() {
  if (run_chain_items > 0) run_chain_items--;
}
static run_chain_entry* run_chain_top() {
  return run_chain_items > 0 ? &run_chain_item[run_chain_items - 1] : nullptr;
}
const char* get_run_chain_label() { return run_chain_top() ? run_chain_top()->label : nullptr; }
const char* get_run_chain_filename() { return run_chain_top() ? run_chain_top()->file : nullptr; }
const char* get_run_chain_param_str() { return run_chain_top() ? run_chain_top()->param : nullptr; }
void run_chain_cancel_pending() {
  if (run_chain_top() && run_chain_top()->pending) pop_run_chain();
}
void run_chain_confirm_pending() {
  if (run_chain_top()) run_chain_top()->pending = 0;
}

void follow_current_breadcrumb() {
  run_chain_entry* e = run_chain_top();
  printf("follow_current_breadcrumb: %s\n", e ? e->file : "");
  fflush(stdout);
  if (!e) return;
  load_working_cart(e->file);
  pstate.pending_command = VEXA_CMD_RUN;
  copy_cut(pstate.next_param, e->param, sizeof pstate.next_param);
  pop_run_chain();
  pstate.freeze_countdown = 20;
  app.pause_menu_open = 0;
}
