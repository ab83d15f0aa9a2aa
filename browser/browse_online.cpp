// The online catalogue client: cart and list-page requests, the one download slot with
// its worker thread over wget, list pages read from their pictures, and the browser's and
// the console's polls.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "browser/browse.h"
#include "console/cart.h"
#include "console/disk.h"
#include "console/disk_png.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/config.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/stable.h"
#include "engine/vorn.h"

// One slot holds one transfer at a time: start_download fills it and starts a worker, the worker
// fetches into a part file, renames it and publishes done or failed, and a poll on the main thread
// takes that result and loads the file. Status is read without the lock, while generation and
// child change only under it. Starting and abandoning both raise the generation, which is how a
// worker learns that the slot no longer belongs to it. The browser's poll and the console's poll
// both consume results, so taking one returns the slot to idle before anything else is fetched.
download_slot dslot;

namespace {

// Guards the slot's generation and child between the worker and the main thread.
std::mutex slot_lock;
// Counts abandoned workers as well as the current one, so it can exceed one although there is a
// single slot.
std::atomic<int> workers_alive{0};

// Result buffer of get_bbs_cart_url; each call overwrites it.
char bbr_filename[1024];

// What one worker fetches: its own copies, so a later download cannot change them.
struct download_job {
  char url[1024];
  char destination[1024];
  uint32_t generation;
};

// A page is 8 by 4 cells: 1024 / 128 = 8 across and 544 / 136 = 4 down. The upper 128 pixel rows
// of a cell are its picture; text is read from the first five of the 8 rows below.
constexpr int kPageW = 1024, kPageH = 544, kCellW = 128, kCellH = 136;

void set_status(int32_t s) { vorn_atomic_store(dslot.status, s); }

// Takes the lock so that one side always deals with the child: either abandon_download finds the
// pid in the slot and kills it, or this call finds the generation changed and kills it here.
void job_started(int pid, void* user) {
  auto* job = static_cast<download_job*>(user);
  std::lock_guard<std::mutex> g(slot_lock);
  if (job->generation == dslot.generation)
    dslot.child = pid;
  else
    kill(pid_t(pid), SIGKILL);  // abandoned before it began
}

// Clears the pid only if it is still this worker's, because a newer download may have stored its
// own. A pid left behind could be signalled after the process had ended.
void job_ended(int pid, void* user) {
  std::lock_guard<std::mutex> g(slot_lock);
  if (dslot.child == pid) dslot.child = 0;
}

// Runs on the worker too: only the disk is looked at, never the virtual disk.
bool file_is_ok(const char* path, bool as_png) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!as_png) return true;
  // Decoding the whole picture is the test, so an error page saved under a .png name is refused;
  // the bitmap itself is not needed.
  vorn_bitmap* b = vorn_load_png(path);
  if (!b) return false;
  vorn_destroy_bitmap(b);
  return true;
}

}  // namespace

// The worker owns its job and frees it. It touches the slot only under the lock and only after
// comparing generations.
int download_worker(void* data) {
  auto* job = static_cast<download_job*>(data);
  char temp[1100];
  // The generation in the name keeps two workers with the same destination apart: generation 7 of
  // "a.png" writes "a.png.7.part". An abandoned worker may still be finishing while its successor
  // writes.
  snprintf(temp, sizeof temp, "%s.%u.part", job->destination, job->generation);
  remove(temp);
  int rc = vorn_wget_ex(job->url, temp, job_started, job_ended, job);
  bool ok = rc == 0 && file_is_ok(temp, strstr(job->destination, ".png") != nullptr);
  {
    std::lock_guard<std::mutex> g(slot_lock);
    // The lock is held from this test through the rename, so an abandoned worker cannot replace
    // the destination after abandon_download has taken the lock.
    bool current = job->generation == dslot.generation && vorn_atomic_load(dslot.status) == DOWNLOAD_RUNNING;
    if (!current || !ok) remove(temp);
    // a network failure leaves the slot running until the time-out
    if (current && rc != 4) {
      // The rename puts the complete file in place in one step, so the destination is not seen
      // half written.
      if (ok && rename(temp, job->destination) != 0) {
        remove(temp);
        ok = false;
      }
      set_status(ok ? DOWNLOAD_DONE : DOWNLOAD_FAILED);
    }
  }
  free(job);
  // Lowered last, when the worker is done with the slot and the job, because
  // download_wait_idle_worker takes zero to mean exactly that.
  workers_alive--;
  return 0;
}

namespace {

// Answers 0 once a worker is running and 1 otherwise. An empty url is refused here, which is how a
// missing server setting stops a download.
int start_download(const char* url, const char* dest, const char* final_path) {
  if (vorn_atomic_load(dslot.status) != DOWNLOAD_IDLE) return 1;
  if (!url || !url[0] || !dest || !dest[0]) return 1;
  auto* job = static_cast<download_job*>(calloc(1, sizeof(download_job)));
  if (!job) return 1;
  {
    std::lock_guard<std::mutex> g(slot_lock);
    snprintf(dslot.url, sizeof dslot.url, "%s", url);
    snprintf(dslot.destination, sizeof dslot.destination, "%s", dest);
    snprintf(dslot.final_path, sizeof dslot.final_path, "%s", final_path ? final_path : "");
    // The number is raised before the job copies it, so this job matches the slot and those of
    // earlier workers do not.
    dslot.generation++;
    dslot.child = 0;
    snprintf(job->url, sizeof job->url, "%s", url);
    snprintf(job->destination, sizeof job->destination, "%s", dest);
    job->generation = dslot.generation;
    set_status(DOWNLOAD_RUNNING);
  }
  dslot.start_time = vorn_get_time();
  // Counted before the thread exists; a quick worker could otherwise lower the count first.
  workers_alive++;
  dslot.worker = vorn_create_thread_data(download_worker, job);
  if (!dslot.worker || !dslot.worker->thread) {
    vorn_destroy_thread(dslot.worker);
    dslot.worker = nullptr;
    workers_alive--;
    free(job);
    // No worker took the job, so it was freed here. Raising the generation again retires its
    // number before the slot is offered as idle.
    std::lock_guard<std::mutex> g(slot_lock);
    dslot.generation++;
    set_status(DOWNLOAD_IDLE);
    return 1;
  }
  return 0;
}

// Ends the slot's download: no later result of its worker reaches the slot.
void abandon_download() {
  {
    std::lock_guard<std::mutex> g(slot_lock);
    dslot.generation++;
    set_status(DOWNLOAD_IDLE);
    // The kill happens under the lock, so job_ended cannot clear the pid between the test and the
    // signal.
    if (dslot.child > 0) kill(pid_t(dslot.child), SIGKILL);
    dslot.child = 0;
  }
  // Done after the lock is released, since the worker still needs that lock to finish.
  vorn_destroy_thread(dslot.worker);
  dslot.worker = nullptr;
}

// Frees the slot but leaves its destination and final path readable; the polls use them
// afterwards. Idle must come first, because handling a result may start the next download.
void take_result() {
  set_status(DOWNLOAD_IDLE);
  vorn_destroy_thread(dslot.worker);
  dslot.worker = nullptr;
}

// Why a downloaded picture cart did not load (png_load_error).
const char* picture_error_message() {
  static const char* const why[] = {"could not connect to bbs", "could not connect to bbs", "could not load",
                                    "future version. please update!"};
  // Codes outside 1 to 3 fall back to entry 1, so 7 reads as "could not connect to bbs" and 3 as
  // the version message.
  return why[png_load_error >= 1 && png_load_error <= 3 ? png_load_error : 1];
}

// Cuts the folder off, so a list name that occurs in a folder's name cannot be mistaken for the
// page's own.
const char* own_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void add_header(int list) {
  browse_item* h = add_browse_item(list, 0);
  if (!h) return;
  bool search = !strcmp(browse_list[list].name, "search");
  h->icon = BROWSE_ICON_HEADER;
  h->type = search ? BROWSE_SEARCH : BROWSE_UPDATE;
  snprintf(h->title, sizeof h->title, "%s", search ? "[search]" : "[update]");
  browse_list[list].header = 1;
}

// Each of 128 pixels carries one character in its green byte: 0xff004100 gives 0x41, 'A'. The byte
// is moved to the low end, where get_string_from_rgb looks, and the result is copied out of that
// function's shared buffer at once.
void row_text(const vorn_bitmap* page, int x, int y, char* out) {
  const uint32_t* row = vorn_row32(page, y) + x;
  uint32_t px[128];
  for (int i = 0; i < 128; i++) px[i] = (row[i] >> 8) & 0xff;  // the green channel
  snprintf(out, BROWSE_TEXT, "%.127s", get_string_from_rgb(px));
}

// The numbers of a cell's first text row, read as "%d %d %d" reads them (at most 3, into
// v); answers how many, or -1 when one does not fit an int: wrapped, it would be another
// cart's id.
int scan_cell_numbers(const char* text, int* v) {
  // "12 34" answers 2 and leaves v[2] as the caller set it; text without a leading number answers
  // 0.
  int got = 0;
  for (const char* p = text; got < 3; got++) {
    char* end;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long n = strtol(p, &end, 10);
    if (end == p) break;
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return -1;
    v[got] = (int)n;
    p = end;
  }
  return got;
}

}  // namespace

// ---- requests ------------------------------------------------------------------------

void browse_percent_encode(const char* text, char* out, int n) {
  static const char hex[] = "0123456789ABCDEF";
  int o = 0;
  if (n <= 0) return;
  // Bytes are taken as unsigned so that one above 127 indexes the hex table correctly: 0xC3
  // becomes "%C3".
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; p++) {
    unsigned char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    int need = plain ? 1 : 3;
    // An escape is written whole or not at all, with room kept for the terminator. With n = 4, "a
    // b" gives "a", as the three characters of "%20" no longer fit.
    if (o + need > n - 1) break;
    if (plain) {
      out[o++] = (char)c;
    } else {
      out[o++] = '%';
      out[o++] = hex[c >> 4];
      out[o++] = hex[c & 15];
    }
  }
  out[o] = 0;
}

void browse_server_url(const char* path, char* out, int n) {
  const char* host = app.bbs_server;
  if (!host[0]) {
    out[0] = 0;
    return;
  }
  size_t h = strlen(host);
  // Paths begin with '/', so one trailing slash of the host is dropped to avoid a double one.
  bool slash = h > 0 && host[h - 1] == '/';
  snprintf(out, (size_t)n, "%.*s%s", (int)(slash ? h - 1 : h), host, path);
}

// Answers an empty string for an id it refuses. Callers must test for that and copy the result
// before the next call.
const char* get_bbs_cart_url(const char* lid) {
  bbr_filename[0] = 0;
  if (!browse_id_is_safe(lid) || strlen(lid) < 2) return bbr_filename;
  char path[256];
  if (browse_id_is_numeric(lid)) {
    int n = 0;
    // Nine digits fit an int, while ten might not. Id 123456 then lies in folder 123456 / 10000 =
    // 12.
    if (strlen(lid) > 9 || sscanf(lid, "%d", &n) != 1) return bbr_filename;
    snprintf(path, sizeof path, "/bbs/cposts/%d/%d.vx.png", n / 10000, n);
  } else {
    // The first two characters name the folder, which is why shorter ids were refused above.
    snprintf(path, sizeof path, "/bbs/cposts/%.2s/%s.vx.png", lid, lid);
  }
  browse_server_url(path, bbr_filename, sizeof bbr_filename);
  return bbr_filename;
}

int download_file(const char* url, const char* dest) {
  if (vorn_atomic_load(dslot.status) != DOWNLOAD_IDLE) return vorn_atomic_load(dslot.status);
  return start_download(url, dest, nullptr);
}

int download_status() { return vorn_atomic_load(dslot.status); }

// The first page (start 0) gets a temporary file and a final path for a kept copy. A further page
// gets "__" in its name instead, and update_browse_download reads that mark to append rather than
// replace.
int download_list(const char* name, const char* query, int start) {
  if (vorn_atomic_load(dslot.status) != DOWNLOAD_IDLE || !name) return 1;
  char path[1200], url[1024], temp[256], dest[VORN_PATH_MAX], final_name[256], final_path[VORN_PATH_MAX];
  // The 32 requested entries match the 32 cells of a page. The query is inserted as given, so its
  // values must already be percent-encoded.
  snprintf(path, sizeof path, "/bbs/cpost_lister3.php?max=32&start_index=%d&%s&version=%s%c&cfil=%d", start,
           query ? query : "", BBS_VERSION_TAG, get_platform_char(), app.content_filter);
  browse_server_url(path, url, sizeof url);
  snprintf(temp, sizeof temp, start == 0 ? "bbs/temp_%s.pip.png" : "bbs/temp_%s__.pip.png", name);
  vorn_prefix_with_appdata_path(temp, dest);
  final_path[0] = 0;
  if (start == 0) {
    snprintf(final_name, sizeof final_name, "bbs/%s.pip.png", name);
    vorn_prefix_with_appdata_path(final_name, final_path);
  }
  return start_download(url, dest, final_path);
}

int download_bbs_cart(const char* lid) {
  if (!lid || strlen(lid) < 2) {
    cancel_download("download failed");
    return 1;
  }
  if (vorn_atomic_load(dslot.status) != DOWNLOAD_IDLE) return 1;
  char url[1024];
  snprintf(url, sizeof url, "%s", get_bbs_cart_url(lid));
  const char* dest = get_bbs_cart_filename(lid);
  if (!url[0] || !dest[0]) {
    show_message("download failed", 1500);
    return 1;
  }
  return start_download(url, dest, nullptr);
}

// Works whatever state the slot is in. A null message keeps it silent, for callers that report the
// end themselves.
void cancel_download(const char* message) {
  abandon_download();
  if (message) show_message(message, 1500);
  pstate.freeze_countdown = 0;
}

// Abandoned workers are waited for too. A running download is not cancelled here but waited out.
void download_wait_idle_worker() {
  while (workers_alive.load() > 0) vorn_delay(5);
}

// ---- list pages ----------------------------------------------------------------------

const char* get_string_from_rgb(const uint32_t* pixels) {
  // Holds 128 characters and the terminator. Reading stops at the first zero byte, and null pixels
  // give an empty string.
  static char text[129];
  int i = 0;
  for (; i < 128 && pixels; i++) {
    text[i] = (char)(pixels[i] & 0xff);
    if (!text[i]) break;
  }
  text[i] = 0;
  return text;
}

int check_bbs_file_ok(const char* path) {
  return path && file_is_ok(path, strstr(path, ".png") != nullptr) ? 1 : 0;
}

// Answers 0 when the page was read, 1 when there is no list or picture, and 2 when the picture has
// the wrong shape. Without append the old rows are replaced, except in "fav", whose rows stay.
int populate_browse_list_from_png_file(int list, const char* path, int append) {
  if (list < 0 || list >= browse_lists || !browse_list[list].items) return 1;
  struct browse_list& l = browse_list[list];
  vorn_bitmap* page = path ? vorn_load_png(path) : nullptr;
  l.header = 0;
  bool fav = !strcmp(l.name, "fav");
  if (append) {
    if (!page) return 1;
    if (l.count > 0 && l.item[l.count - 1].type == BROWSE_LOAD_MORE) remove_browse_item(list, l.count - 1);
  } else if (!page) {
    // An empty list still gets its header row when no page loads, so there is something to select
    // for another try.
    if (l.count == 0 && !fav) add_header(list);
    return 1;
  } else if (!fav) {
    clear_browse_list(list);
    add_header(list);
  }
  // Cell positions come from the constants, so any other size or depth would make the reads below
  // go outside the pixels or misread them.
  if (page->width != kPageW || page->height != kPageH || page->depth != 32) {
    vorn_destroy_bitmap(page);
    return 2;
  }
  bool empty_cell = false;
  for (int c = 0; c < 32; c++) {
    // Cell 10 lies at x = 2 * 128 = 256 and y = 1 * 136 = 136, and its text rows start at y = 264.
    int x = (c % 8) * kCellW, y = (c / 8) * kCellH;
    char rows[5][BROWSE_TEXT];
    for (int r = 0; r < 5; r++) row_text(page, x, y + 128 + r, rows[r]);
    int v[3] = {0, 0, 0};
    int got = scan_cell_numbers(rows[0], v);
    if (got < 0) continue;  // refused, but no end of the list
    int id = v[0], id2 = v[1], catsub = v[2];
    // A cell without a number, or with id 0, marks the page as not full, but the cells after it
    // are still read.
    if (got < 1 || id == 0) {
      empty_cell = true;
      continue;
    }
    browse_item* e = add_browse_item(list, 0);
    if (!e) break;
    e->type = BROWSE_CART;
    e->icon = BROWSE_ICON_ONLINE;
    e->catsub = got >= 3 ? catsub : 0;
    snprintf(e->title, sizeof e->title, "%s", rows[1]);
    snprintf(e->author, sizeof e->author, "%s", rows[2]);
    snprintf(e->lid, sizeof e->lid, "%s", rows[3]);
    snprintf(e->mid, sizeof e->mid, "%s", rows[4]);
    // Missing text ids are made from the numbers of the first row, so an entry has an id to fetch
    // by.
    if (!e->lid[0]) snprintf(e->lid, sizeof e->lid, "%d", id);
    if (!e->mid[0]) snprintf(e->mid, sizeof e->mid, "%d", got >= 2 ? id2 : 0);
    sanitise_title_string(e->title);
    sanitise_author_string(e->author);
    vorn_bitmap* cell = vorn_create_bitmap(128, 128, 32);
    e->label = vorn_create_bitmap(128, 128, 8);
    if (cell && e->label) {
      // The cell is cut out in 32 bits first and then reduced to palette indices for the label
      // that the row keeps.
      vorn_blit(page, cell, x, y, 0, 0, 128, 128);
      vorn_convert_bitmap(cell, e->label, vorn_palette);
    }
    vorn_destroy_bitmap(cell);
  }
  vorn_destroy_bitmap(page);
  // A page without an empty cell suggests that more entries follow; 31 carts and one empty cell
  // get no such row. The count test keeps it from following a lone header.
  if (!empty_cell && l.count >= 2) {
    browse_item* more = add_browse_item(list, 0);
    if (more) {
      more->icon = BROWSE_ICON_HEADER;
      more->type = BROWSE_LOAD_MORE;
      snprintf(more->title, sizeof more->title, "%s", "[load more]");
      more->label = vorn_create_bitmap(128, 128, 8);
    }
  }
  update_list_favourites(list);
  return 0;
}

// ---- the browser's poll --------------------------------------------------------------

void update_browse_download() {
  int32_t status = vorn_atomic_load(dslot.status);
  int32_t ran = vorn_get_time() - dslot.start_time;
  if (status == DOWNLOAD_RUNNING) {
    // The time-out is in seconds and the clock in milliseconds. This also ends downloads whose
    // worker met a network failure and left the status running.
    if (ran > cconfig.download_timeout * 1000) {
      abandon_download();
      show_message("timeout", 1500);
      pstate.freeze_countdown = 0;
    }
    return;
  }
  // A result that arrives sooner stays in the slot until a poll at least 500 ms after the start.
  if (ran < 500) return;
  if (status == DOWNLOAD_FAILED) {
    take_result();
    show_message("could not connect to bbs.", 1500);
    return;
  }
  if (status != DOWNLOAD_DONE) return;
  take_result();
  const char* dest = dslot.destination;
  // List pages are pictures too, so ".pip" is ruled out before the file is taken for a cart.
  if (!strstr(dest, ".pip") && strstr(dest, ".vx.png")) {
    vexa_cart* cart = load_vexa_cart_png(dest);
    if (cart)
      prepare_loaded_cart(cart, dest);
    else
      show_message(picture_error_message(), 1500);
    return;
  }
  if (!strstr(dest, ".pip")) return;
  const char* name = own_name(dest);
  int target = -1;
  // The search starts at list 1, and when several names occur in the file name the last one wins.
  for (int i = 1; i < browse_lists; i++)
    if (strstr(name, browse_list[i].name)) target = i;
  if (target < 0) return;
  bool further = strstr(name, "__") != nullptr;
  int got = populate_browse_list_from_png_file(target, dest, further ? 1 : 0);
  if (got != 0) {
    show_message("could not connect to bbs", 1500);
  } else if (dslot.final_path[0]) {
    // Copied only after the page was read, so a bad download does not replace the kept copy.
    vorn_copy_file(dest, dslot.final_path);
  }
  struct browse_list& cur = browse_list[list_index];
  // A fresh list puts the cursor on the row below the header; after a further page it stays where
  // it was.
  if (got == 0 && !further && cur.count > 1) cur.cursor = 1;
  validate_current_list();
}

// ---- the console's poll --------------------------------------------------------------

namespace {

// The console stops waiting; a run-chain entry that waited for the cart goes with it.
void end_console_download(bool loaded) {
  if (!loaded) run_chain_cancel_pending();
  pstate.download_kind = VEXA_DOWNLOAD_NONE;
  // Cleared so that an old request to cancel does not end the next download.
  pstate.download_cancel = 0;
}

// A failure: printed for a command-line load, in the message bar for a run-chain load.
void report_console_download(const char* text, const char* chain_text) {
  if (pstate.download_kind == VEXA_DOWNLOAD_RUN_CHAIN)
    show_message(chain_text, 1500);
  else
    vexa_print(text);
}

// An information file names the cart to fetch next; false when none can be fetched.
bool fetch_cart_of_nfo(const char* path) {
  vorn_stable* table = vorn_load_stable_config(path);
  if (!table) return false;
  set_running_item_from_nfo(table);
  vorn_destroy_stable(table);
  // download_bbs_cart needs an idle slot, so the information file's own result must have been
  // taken before this call.
  return running_item.lid[0] && download_bbs_cart(running_item.lid) == 0;
}

void install_console_download(const char* dest) {
  vexa_cart* cart = load_vexa_cart_png(dest);
  if (!cart) {
    show_message(picture_error_message(), 1500);
    end_console_download(false);
    return;
  }
  // The cart is read again below, so prepare_loaded_cart has to leave it alive.
  prepare_loaded_cart(cart, dest);
  if (pstate.download_kind == VEXA_DOWNLOAD_RUN_CHAIN) {
    run_chain_confirm_pending();
    pstate.pending_command = VEXA_CMD_RUN;
    pstate.freeze_countdown = 20;
  } else {
    char title[32], line[1100];
    title_of_line(cart->code, title);
    sanitise_title_string(title);
    vexa_print("downloading.. ok");
    vexa_print_col(title, 14);
    snprintf(line, sizeof line, "loaded #%s (%d chars)", get_lid_from_filename(dest),
             (int)strlen(cart->code));
    vexa_print(line);
  }
  end_console_download(true);
}

}  // namespace

// The order of tests matters: idle, time-out and cancel each end the wait before a result is
// looked at, so a cancel wins even over a finished download.
void update_console_download() {
  if (!pstate.download_kind) return;
  bool chain = pstate.download_kind == VEXA_DOWNLOAD_RUN_CHAIN;
  int32_t status = vorn_atomic_load(dslot.status);
  // a slot cancelled or never started elsewhere has nothing left to wait for
  if (status == DOWNLOAD_IDLE) {
    end_console_download(false);
    return;
  }
  if (status == DOWNLOAD_RUNNING && vorn_get_time() - dslot.start_time > cconfig.download_timeout * 1000) {
    cancel_download(nullptr);
    if (!chain) vexa_print("download timed out");
    end_console_download(false);
    return;
  }
  if (vorn_get_key_state(41) || (chain && pstate.download_cancel)) {
    cancel_download("downloading.. cancelled");
    end_console_download(false);
    return;
  }
  if (status == DOWNLOAD_RUNNING) return;
  take_result();
  if (status == DOWNLOAD_FAILED) {
    report_console_download("download failed", "download failed");
    end_console_download(false);
    return;
  }
  // A cart may take two downloads, the information file and then the cart it names. When the
  // second one starts, download_kind stays set and later polls wait for it.
  if (strstr(dslot.destination, ".nfo")) {
    if (!fetch_cart_of_nfo(dslot.destination)) {
      report_console_download("could not fetch cart", "could not find cart");
      end_console_download(false);
    }
    return;
  }
  install_console_download(dslot.destination);
}
