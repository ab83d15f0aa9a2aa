// Cart and file commands of the script API. Every file name a cart gives is resolved
// inside its folder (carts root, cart store) and never reaches a file that is not a cart.
#include "console/api_cart.h"

#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/api.h"
#include "console/api_draw.h"
#include "console/browse_calls.h"
#include "console/cart.h"
#include "console/cdata.h"
#include "console/compress.h"
#include "console/disk.h"
#include "console/disk_png.h"
#include "console/mem.h"
#include "console/misc.h"
#include "console/run.h"
#include "console/token.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/ctext.h"
#include "engine/disk.h"
#include "engine/p_common.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"

namespace {

// Counted in bytes without the terminator: a name of 511 bytes passes and one of 512 is refused.
constexpr int kNameMax = 511;
char list_filter[1024] = "";

// Numbers count as text because lua_tostring converts them. Testing the type first keeps nil,
// booleans and tables away from lua_tostring, which returns null for them.
bool is_text(lua_State* L, int i) {
  int t = lua_type(L, i);
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// The capacity includes the terminator and must be at least 1. Null is copied as an empty string
// and longer text is cut without notice, so callers that must refuse long names check the length
// themselves.
void copy_cut(char* dst, const char* src, size_t cap) {
  if (!src) src = "";
  size_t n = strnlen(src, cap - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// At most 1024 characters are kept, plus the terminator. A missing or unusable argument clears the
// parameter, so a value from an earlier run or load does not linger.
void set_next_param(lua_State* L, int i) {
  if (is_text(L, i))
    copy_cut(pstate.next_param, lua_tostring(L, i), 1025);
  else
    pstate.next_param[0] = 0;
}

bool is_clip_name(const char* n) {
  return !strcmp(n, "@clip") || !strcmp(n, "@clip.vx") || !strcmp(n, "@clip.png") ||
         !strcmp(n, "@clip.vx.png");
}

void cstore_folder(char* out) { vorn_prefix_with_appdata_path("cstore/", out); }

// The root folder with a '/' at its end (the boundary of every prefix test).
std::string root_with_slash() {
  // With the slash added, root "/home/a" becomes "/home/a/" and no longer matches "/home/ab/x".
  // Callers also append the current folder directly to the result.
  std::string r = pstate.root_path;
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

// A link counts as present even when its target is gone, because lstat looks at the link itself.
bool file_exists_on_disk(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

// A cart file of the data.pod carts, read from the virtual disk only.
vexa_cart* load_embedded_cart(const char* name) {
  char n2[VEXA_PATH_LEN], n3[VEXA_PATH_LEN + 8], n4[VEXA_PATH_LEN + 8];
  inject_vx_extention(name, n2);
  snprintf(n3, sizeof n3, "%s.png", n2);
  snprintf(n4, sizeof n4, "%s.png", name);
  // Candidates are tried in this order: the name as given, the name with its extension applied,
  // that form with ".png", then the plain name with ".png". One that opens but does not parse as a
  // cart moves on to the next. The caller owns the returned cart and must destroy it.
  for (const char* n : {name, (const char*)n2, (const char*)n3, (const char*)n4}) {
    vorn_file* f = vorn_fopen_vdisk(n, "r");
    if (!f) continue;
    vexa_cart* c = vorn_load_vexa_cart_from_file(f);
    vorn_fclose(f);
    if (c) return c;
  }
  return nullptr;
}

// The data.pod cart's own store file for an embedded cart name, or none.
const char* embedded_store_file(const char* name) {
  // The store path is built from the cart's hash, not from the script's name, so no part of that
  // name reaches the path. Null means that the name is not a data.pod cart.
  const char* hash = get_embedded_cart_hash_for_filename(name, 1);
  return hash ? get_sandboxed_cstore_filename(hash) : nullptr;
}

// Path in the cart store for a name a cart gave; false when the name may not be used.
bool cstore_path_for(const char* name, char* out, size_t cap) {
  // One leading slash is dropped, so "/foo" and "foo" name the same file. A second one is refused
  // by the name check that follows.
  if (*name == '/') name++;
  if (!vexa_cart_name_is_safe(name)) return false;
  char folder[VORN_PATH_MAX];
  cstore_folder(folder);
  snprintf(out, cap, "%s%s", folder, name);
  // The name check alone is not enough, since a link inside the store could lead out of it; this
  // test resolves links. It also fails when the store folder does not exist.
  return vexa_path_inside_folder(out, folder);
}

int reload_from_embedded(const char* name, int dest, int src, int len) {
  // The freeze starts only when the file differs from the last one used, so repeated reloads from
  // the same cart set it once.
  if (strcmp(name, pstate.last_stored_filename) != 0) {
    copy_cut(pstate.last_stored_filename, name, sizeof pstate.last_stored_filename);
    pstate.freeze_countdown = 30;
  }
  vexa_cart* c = load_embedded_cart(name);
  if (!c) return 1;
  // Bytes go one at a time from the embedded cart into the running cart's memory. A length of zero
  // or less copies nothing and still reports success.
  for (int k = 0; k < len; k++) vexa_poke(&pstate, pstate.ram_cart, dest + k, vexa_peek(nullptr, c, src + k));
  vorn_destroy_vexa_cart(c);
  return 0;
}

void save_to_clipboard() {
  vexa_cart* w = pstate.working_cart;
  if (!w) return;
  // A missing label only warns; the save goes on.
  if (!w->label) {
    vexa_print_col("warning: label is blank", 9);
    vexa_print_col("run cart and use f7 to capture", 10);
  }
  char png[VORN_PATH_MAX], hex[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("_clip.vx.png", png);
  vorn_prefix_with_appdata_path("_clip.vx.png.hex", hex);
  // Edits live in the tabs until they are merged, so the merge must come before the cart is
  // written.
  merge_code_from_tabs();
  // Each step feeds the next: the cart becomes a PNG file, the PNG a hex text file, and that text
  // the clipboard. The first failure skips the rest.
  bool ok = save_vexa_cart_png(w, png) == 0 && convert_binary_file_to_hex(png, hex) == 0 &&
            vorn_load_clipboard_from_file(hex) == 0;
  vexa_print(ok ? "saved to clipboard" : "failed to save to clipboard");
}

// The format must take exactly two strings, the base name and the extension. The folder is
// dropped, so messages do not show the full path.
void print_split_name(const char* format, const char* path) {
  char folder[1024], base[1024], ext[1024], out[2200];
  vorn_split_filename(path, folder, base, ext);
  snprintf(out, sizeof out, format, base, ext);
  vexa_print(out);
}

}  // namespace

// ---- file-name rules ------------------------------------------------------------------

bool vexa_cart_name_is_safe(const char* name) {
  if (!name || !*name) return false;
  // Counting stops at 512, enough to tell that a name is too long without scanning all of it.
  size_t n = strnlen(name, kNameMax + 1);
  if (n > kNameMax) return false;
  // Two dots are refused wherever they stand, so "a..b" fails along with "../a". Slashes inside
  // the name are allowed, so "sub/foo" passes.
  if (name[0] == '/' || strstr(name, "..") || strchr(name, '~') || strchr(name, '\\')) return false;
  // The unsigned comparison lets bytes from 128 up pass; as signed characters they would be
  // negative and look like control codes.
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)name[i] < 32 || name[i] == 127) return false;
  return true;
}

bool vexa_path_inside_folder(const char* path, const char* folder) {
  if (!path || !folder || !*path || !*folder) return false;
  char real_folder[PATH_MAX];
  // The folder must exist. Both sides are compared in resolved form, so a root that is itself
  // reached through a link still matches.
  if (!realpath(folder, real_folder)) return false;
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::string tail;
  // The walk uses lstat, so a dangling link counts as existing and stops it there. realpath then
  // refuses the link instead of letting it pass as a new name.
  struct stat st;
  // find the deepest part of the path that exists; what follows must be plain names
  while (lstat(p.c_str(), &st) != 0) {
    size_t slash = p.find_last_of('/');
    // A relative path with no existing part is refused, and so is one where nothing below the file
    // system root exists.
    if (slash == std::string::npos || slash == 0) return false;
    // For "/r/new/foo.vx" with only "/r" present, the first pass leaves "/r/new" with tail
    // "/foo.vx" and the second leaves "/r" with tail "/new/foo.vx". The tail is put back after
    // "/r" has been resolved.
    tail = p.substr(slash) + tail;
    p.resize(slash);
  }
  // realpath does not see the missing part, so a step upward there would survive into the prefix
  // test. Names that merely begin with two dots are refused too.
  if (tail.find("/..") != std::string::npos) return false;
  char real[PATH_MAX];
  if (!realpath(p.c_str(), real)) return false;  // a dangling link
  if (stat(real, &st) != 0) return false;
  // Missing names can only be created below a directory, not below a file.
  if (!tail.empty() && !S_ISDIR(st.st_mode)) return false;
  // An existing target must be a directory or a regular file; devices, pipes and sockets are
  // refused.
  if (tail.empty() && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  std::string full = std::string(real) + tail;
  std::string base = real_folder;
  // The folder counts as inside itself, which lets cd return to the root.
  if (full == base) return true;
  // Without the boundary slash, folder "/r" would also accept "/r2/x".
  if (base.back() != '/') base += '/';
  return full.compare(0, base.size(), base) == 0;
}

bool vexa_may_overwrite(const char* path) {
  struct stat st;
  // A path with nothing there may be written. A link is refused even when it leads to a cart,
  // because lstat reports the link and not its target.
  if (lstat(path, &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) return false;
  // The cart is loaded only to prove that the file is one, then destroyed. A regular file that
  // does not parse as a cart is left alone.
  vexa_cart* c = load_vexa_cart_any_format(path);
  if (!c) return false;
  vorn_destroy_vexa_cart(c);
  return true;
}

// ---- loading and running ----------------------------------------------------------------

int vx_load_0(const char* name, const char* breadcrumb) {
  if (!name) return 1;
  char previous[VEXA_PATH_LEN];
  // Kept before loading because the load changes the current file name. The old name is needed
  // afterwards for the run chain and for telling whether the cart changed.
  copy_cut(previous, pstate.cart_filename, sizeof previous);
  if (*name == '/') name++;
  // Names starting with two underscores skip the load and go straight to the failure handling
  // below.
  bool fail = !strncmp(name, "__", 2);
  if (!fail) {
    if (*name == '#') return 1;
    if (is_clip_name(name)) return 0;
    if (!get_embedded_cart_hash_for_filename(name, 1)) return 0;
    // a cart loads only the carts of data.pod (from the virtual disk)
    if (load_working_cart_embedded(name) == 0) {
      if (!pstate.running_cart) {
        char folder[1024], base[1024], ext[1024], out[2200];
        vorn_split_filename(pstate.cart_filename, folder, base, ext);
        snprintf(out, sizeof out, "loaded %s%s (%d chars)", base, ext,
                 (int)strlen(pstate.working_cart->code));
        vexa_print(out);
      }
      // A breadcrumb of one character or less adds nothing to the chain.
      if (breadcrumb && strlen(breadcrumb) > 1) add_run_chain_item(previous, breadcrumb, 0);
      reset_runtime_state();
      if (pstate.current_tab) {
        // Positions from the old code could lie past the end of the new text.
        pstate.current_tab->cursor = pstate.current_tab->sel_start = pstate.current_tab->sel_end = 0;
        pstate.current_tab->scroll_x = pstate.current_tab->scroll_y = 0;
      }
      // Copies the cart's first 0x4300 bytes (17152) to address 0, so that memory matches the cart
      // just loaded.
      vexa_reload(&pstate, pstate.ram_cart, 0, 0, 0x4300);
      // A load costs a full second of CPU budget.
      spend_cpu(cpu_budget::cycles_per_second);
      if (pstate.running_cart && !pstate.headless) {
        // A load made by a running cart only queues the run of the new one; it does not start
        // inside this call. Headless mode leaves starting to its caller.
        pstate.pending_command = VEXA_CMD_RUN;
        // A cart that loads itself again restarts without the freeze.
        if (strcmp(previous, pstate.cart_filename)) pstate.freeze_countdown = 30;
      }
      return 0;
    }
  }
  // A running cart learns of the failure from the result alone, and nothing is printed over its
  // screen.
  if (pstate.running_cart) return 1;
  if (future_version_flag == 1) {
    vexa_print("could not load: future version");
    // Cleared once reported, so that the next failed load is not blamed on a future version too.
    future_version_flag = 0;
  } else {
    vexa_print("could not load");
  }
  return 1;
}

int vx_load(lua_State* L) {
  if (pstate.glitch_state > 0) return 0;
  const char* breadcrumb = nullptr;
  char crumb[VEXA_PATH_LEN] = "";
  if (lua_gettop(L) < 2) {
    // A load typed with no cart running and no breadcrumb starts a fresh chain.
    if (!pstate.running_cart) reset_run_chain();
  } else {
    // An argument that cannot become text is copied as an empty breadcrumb, which adds no chain
    // item.
    copy_cut(crumb, lua_tostring(L, 2), sizeof crumb);
    breadcrumb = crumb;
  }
  // The parameter is set before the name is checked, so even a load that fails replaces the
  // previous one.
  if (lua_gettop(L) >= 3)
    set_next_param(L, 3);
  else
    pstate.next_param[0] = 0;
  if (!is_text(L, 1)) return 0;
  char name[VEXA_PATH_LEN];
  copy_cut(name, lua_tostring(L, 1), sizeof name);
  // Success pushes true; failure returns no value at all, which a script reads as nil.
  if (vx_load_0(name, breadcrumb) == 0) {
    lua_pushboolean(L, 1);
    return 1;
  }
  return 0;
}

int vx_run(lua_State* L) {
  if (pstate.glitch_state > 0) return 0;
  set_next_param(L, 1);
  // The run is only queued, and the calling code continues after this function returns.
  pstate.pending_command = VEXA_CMD_RUN;
  return 0;
}

int vx_stop(lua_State* L) {
  if (pstate.glitch_state > 0) return 0;
  pstate.pending_command = VEXA_CMD_STOP;
  // The camera is reset before printing so that the cart's own offset does not shift the message.
  vexa_set_camera(0, 0);
  if (lua_gettop(L) > 0) vx_print(L);
  // Yielding gives up control at once, so the script runs no further before the queued stop is
  // seen.
  return lua_yield(L, 0);
}

int vx_reboot(lua_State* L) {
  // Ignored while a cart runs, so a cart cannot reboot the console.
  if (pstate.running_cart) return 0;
  pstate.pending_command = VEXA_CMD_REBOOT;
  return lua_yield(L, 0);
}

int vx_shutdown(lua_State* L) {
  // Only the prompt may quit the program; a running cart's call has no effect.
  if (pstate.running_cart) return 0;
  vorn_quit = 1;
  return lua_yield(L, 0);
}

// ---- cart data ----------------------------------------------------------------------

int vx_cartdata(lua_State* L) {
  if (!is_text(L, 1)) return 0;
  char id[VEXA_PATH_LEN];
  copy_cut(id, lua_tostring(L, 1), sizeof id);
  int r = load_cdata(id);
  if (r == 2) return lua_yield(L, 0);  // the runtime error stops the program
  lua_pushboolean(L, r == 0);
  return 1;
}

static bool cdata_guard(lua_State* L, const char* message) {
  // Either identifier is enough to open the data. On false the error has already been raised, and
  // the caller must yield without touching the values.
  if (pstate.lid[0] || pstate.cdata_id[0]) return true;
  vexa_runtime_error(message);
  return false;
}

int vx_dget(lua_State* L) {
  if (!cdata_guard(L, "** dget called before cartdata()")) return lua_yield(L, 0);
  int i = vx_int_arg(L, 1);
  // An index outside the range reads as 0. The raw push keeps the stored fraction: 0x18000 comes
  // back as 1.5.
  vx_push_raw(L, i >= 0 && i < VEXA_CDATA_VALUES ? pstate.cdata_values[i] : 0);
  return 1;
}

int vx_dset(lua_State* L) {
  if (!cdata_guard(L, "** dset called before cartdata()")) return lua_yield(L, 0);
  int i = vx_int_arg(L, 1);
  // An index outside the range is ignored without an error.
  if (i < 0 || i >= VEXA_CDATA_VALUES || pstate.glitch_state > 0) return 0;
  pstate.cdata_values[i] = vx_raw_arg(L, 2);
  // Only marks the data as changed; nothing is written to disk in this call.
  pstate.cdata_dirty = 1;
  return 0;
}

// ---- reload and cstore ----------------------------------------------------------------

// reload/cstore's (dest, src, len) arguments, the whole cart when they are absent; charges the
// copy's CPU cost: per_byte for each of the first 4096 bytes, or whole_cart.
static void read_copy_range(lua_State* L, int n, int* dest, int* src, int* len, int per_byte,
                            int whole_cart) {
  // With fewer than three arguments the outputs are left alone, so the caller must have filled in
  // the whole-cart defaults.
  if (n >= 3) {
    *dest = vx_int_arg(L, 1);
    *src = vx_int_arg(L, 2);
    *len = vx_int_arg(L, 3);
    // The cost stops growing at 4096 bytes, where it equals the whole-cart price: 4096 * 8 is
    // 32768 for reload and 4096 * 64 is 262144 for cstore.
    spend_cpu((*len < 4096 ? *len : 4096) * per_byte);
  } else {
    spend_cpu(whole_cart);
  }
}

int vx_reload(lua_State* L) {
  int n = lua_gettop(L);
  int dest = 0, src = 0, len = 0x4300;
  read_copy_range(L, n, &dest, &src, &len, 8, 32768);
  // Exactly four arguments select a file. Any other count copies from the cart already loaded.
  if (n != 4) {
    vexa_reload(&pstate, pstate.ram_cart, dest, src, len);
    vx_push_int(L, len);
    return 1;
  }
  if (!is_text(L, 4)) {
    vx_push_int(L, 0);
    return 1;
  }
  const char* f = lua_tostring(L, 4);
  if (*f == '/') f++;
  int r = 1;
  // The result stays 1 for refused names, so the script receives 0 instead of an error.
  if (strncmp(f, "__", 2) != 0 && strlen(f) < VEXA_PATH_LEN) {
    const char* store = embedded_store_file(f);
    char path[VORN_PATH_MAX];
    if (store) {
      copy_cut(path, store, sizeof path);
      vorn_debugf("  reload()ing %d bytes from: %s\n", len, path);
      // The store file is tried first, so a cart sees what it stored earlier under this name.
      // Until one exists, the data comes from the embedded cart itself.
      if (file_exists_on_disk(path)) {
        r = reload_cart_partial(path, dest, src, len);
      } else {
        vorn_debugf("sandboxed_cstore file not found: %s\n", path);
        vorn_debugf("  --> using internal file: %s\n", f);
        r = reload_from_embedded(f, dest, src, len);
      }
    } else if (cstore_path_for(f, path, sizeof path)) {
      vorn_debugf("  reload()ing %d bytes from: %s\n", len, path);
      // only files that are there: the reader would fall back to the virtual disk
      r = file_exists_on_disk(path) ? reload_cart_partial(path, dest, src, len) : 1;
    }
  }
  // The script gets the number of bytes asked for on success and 0 on failure.
  vx_push_int(L, r == 0 ? len : 0);
  return 1;
}

int vx_cstore(lua_State* L) {
  int n = lua_gettop(L);
  int dest = 0, src = 0, len = 0x4300;
  read_copy_range(L, n, &dest, &src, &len, 64, 262144);
  char path[VORN_PATH_MAX];
  int also_working = 0;
  if (n >= 4) {
    if (!is_text(L, 4)) {
      vx_push_int(L, 0);
      return 1;
    }
    const char* f = lua_tostring(L, 4);
    if (strlen(f) > kNameMax || !strncmp(f, "__", 2)) {
      vx_push_int(L, 0);
      return 1;
    }
    // An embedded cart's name leads to its hash-based store file, so storing does not change
    // data.pod. Other names go to the cart store under their own name.
    const char* store = embedded_store_file(*f == '/' ? f + 1 : f);
    if (store) {
      copy_cut(path, store, sizeof path);
    } else if (!cstore_path_for(f, path, sizeof path)) {
      vx_push_int(L, 0);
      return 1;
    }
  } else {
    // Without a name, the target is the store file of the current cart's hash, and the flag passed
    // on asks for the working cart to be updated as well.
    copy_cut(path, get_sandboxed_cstore_filename(pstate.cart_hash), sizeof path);
    also_working = 1;
  }
  char folder[VORN_PATH_MAX];
  cstore_folder(folder);
  // Every route to a path passes here, including those built from a hash. An existing target must
  // already be a cart.
  if (!vexa_path_inside_folder(path, folder) || !vexa_may_overwrite(path)) {
    vx_push_int(L, 0);
    return 1;
  }
  vorn_debugf("vx_cstore: storing %d bytes as: %s\n", len, path);
  int r = cstore_cart_partial(path, dest, src, len, also_working);
  vx_push_int(L, r == 0 ? len : 0);
  return 1;
}

// ---- saving -----------------------------------------------------------------------------

int vx_save(lua_State* L) {
  // A running cart may save only in headless mode.
  if (pstate.running_cart && !pstate.headless) return 0;
  if (!is_text(L, 1) || !*lua_tostring(L, 1)) {
    vexa_print("please specify filename");
    return 0;
  }
  const char* name = lua_tostring(L, 1);
  if (strlen(name) > kNameMax) {
    vexa_print("filename too long");
    return 0;
  }
  // Clipboard names are handled before the path checks because they name no file in the root
  // folder.
  if (is_clip_name(name)) {
    save_to_clipboard();
    return 0;
  }
  if (!pstate.working_cart) return 0;
  std::string root = root_with_slash();
  char target[VEXA_PATH_LEN * 2 + 8], path[VEXA_PATH_LEN];
  snprintf(target, sizeof target, "%s%s%s", root.c_str(), pstate.current_folder, name);
  inject_vx_extention(target, path);
  // The checks look at the path with its extension applied, so the overwrite test sees the file
  // that "foo" stands for. The target's length is tested because the text was formatted into a
  // fixed buffer.
  if (strlen(target) >= VEXA_PATH_LEN || !vexa_cart_name_is_safe(name) ||
      !vexa_path_inside_folder(path, root.c_str()) || !vexa_may_overwrite(path)) {
    vexa_print("save: not allowed here");
    return 0;
  }
  if (save_working_cart(target) == 0) print_split_name("saved %s%s", pstate.cart_filename);
  return 0;
}

// ---- folders ------------------------------------------------------------------------------

int vx_ls(lua_State* L) {
  pstate.listing_lines_left = 17;
  list_filter[0] = 0;
  if (!pstate.running_cart) {
    if (is_text(L, 1)) copy_cut(list_filter, lua_tostring(L, 1), sizeof list_filter);
    vexa_list_files();
    return 0;
  }
  // A running cart gets a listing of the cart store only, and only when it passes no argument.
  if (lua_gettop(L) > 0) return 0;
  lua_createtable(L, 0, 100);
  char folder[VORN_PATH_MAX];
  cstore_folder(folder);
  vorn_find f{};
  int n = 0;
  if (vorn_find_first(folder, "*", &f, VORN_FIND_ANY) == 0) {
    do {
      // The extension may stand anywhere in the name, so "a.vx.png" is listed too.
      if (strstr(f.name, ".vx") && !strchr(f.name, '~')) {
        lua_pushstring(L, f.name);
        n++;
        // Keys are 16.16 numbers, so entry 1 is stored under 1 << 16. The name is on top of the
        // stack and the table just below it; the store pops the name.
        lua_rawseti(L, -2, n << 16);
      }
    } while (vorn_find_next(&f) == 0);
  }
  vorn_find_close(&f);
  return 1;
}

int vx_cd(lua_State* L) {
  // Anything but a string, a number included, prints the current folder instead of changing it.
  if (lua_type(L, 1) != LUA_TSTRING) {
    char out[VEXA_PATH_LEN + 16];
    snprintf(out, sizeof out, "directory: /%s", pstate.current_folder);
    vexa_print_col(out, 12);
    return 0;
  }
  const char* text = lua_tostring(L, 1);
  if (strlen(text) > kNameMax) return 0;
  std::string root = root_with_slash();
  // With root "/r/" and current folder "a/", the text ".." gives "/r/a/../", which resolves to
  // "/r/", while "/b" starts again from the root and gives "/r/b/".
  std::string target = text[0] == '/' ? root + (text + 1) : root + pstate.current_folder + text;
  target += '/';
  char resolved[1024] = "";
  // A target too long for the buffer leaves the result empty, which ends in "cd: failed".
  if (target.size() < sizeof resolved) vorn_resolve_filename(target.c_str(), resolved);
  std::string r = resolved;
  if (!r.empty() && r.back() != '/') r += '/';
  // a folder of the root: a path prefix at a folder boundary, links resolved
  bool inside = !r.empty() && r.compare(0, root.size(), root) == 0 && !strchr(text, '~');
  if (inside) {
    vorn_find f{};
    bool found = vorn_find_first(r.c_str(), "*", &f, VORN_FIND_ANY) == 0;
    vorn_find_close(&f);
    if (!found) {
      vexa_print_col("directory not found", 7);
      return 0;
    }
    // The text comparison above is followed by a test on the real file system, which also settles
    // where links lead.
    inside = vexa_path_inside_folder(r.c_str(), root.c_str());
  }
  if (!inside) {
    vexa_print_col("cd: failed", 7);
    return 0;
  }
  // The folder is kept relative to the root, with a slash at its end, and is empty at the root
  // itself. Other commands append names to it directly, so that form must hold.
  copy_cut(pstate.current_folder, r.c_str() + root.size(), sizeof pstate.current_folder);
  char out[VEXA_PATH_LEN + 8];
  snprintf(out, sizeof out, "/%s", pstate.current_folder);
  vexa_print_col(out, 12);
  return 0;
}

int vx_mkdir(lua_State* L) {
  if (lua_gettop(L) == 0) {
    vexa_print("mkdir [name]");
    return 0;
  }
  if (!is_text(L, 1)) {
    vx_push_int(L, 0);
    return 1;
  }
  const char* name = lua_tostring(L, 1);
  if (strlen(name) > kNameMax) {
    vx_push_int(L, 0);
    return 1;
  }
  std::string root = root_with_slash();
  std::string path = root + pstate.current_folder + name + "/";
  // A refused name returns no value, whereas a missing text or an overlong name above returns 0.
  if (!vexa_cart_name_is_safe(name) || path.size() >= VEXA_PATH_LEN ||
      !vexa_path_inside_folder(path.c_str(), root.c_str()))
    return 0;
  vorn_mkdir(path.c_str());
  return 0;
}

// Opens the current folder with the desktop's opener, at most once a second: a cart calling
// it in a loop must not start an opener for every call.
int vx_folder(lua_State* L) {
  // The flag is separate because a last time of 0 cannot mean "not yet opened": a first call at
  // 500 ms would otherwise be dropped.
  static bool opened = false;
  static int32_t last_open = 0;
  // The cost is charged before the time check, so ignored calls are not free.
  spend_cpu(4096);
  int32_t now = vorn_get_time();
  if (opened && now - last_open < 1000) return 0;
  opened = true;
  last_open = now;
  std::string path = root_with_slash() + pstate.current_folder;
  vorn_launch_html(path.c_str());
  return 0;
}

int get_vxl_log_file_name(const char* name, char* out, int size) {
  // Every failure returns 1 and leaves the output buffer untouched.
  if (!name || !out || size <= 0 || size > 1023 || strstr(name, "..")) return 1;
  for (const char* p = name; *p; p++) {
    char c = *p;
    // Only lower-case letters, digits, spaces, dots, slashes and underscores pass; an upper-case
    // letter is refused.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' || c == '_'))
      return 1;
  }
  std::string n = name;
  // Dropping an extension already given keeps it from being doubled: "log" and "log.vxl" both end
  // as "log.vxl".
  if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".vxl") == 0) n.resize(n.size() - 4);
  std::string full = root_with_slash() + pstate.current_folder + n + ".vxl";
  // The size counts the terminator, so a path of exactly that many characters does not fit.
  if ((int)full.size() >= size) return 1;
  memcpy(out, full.c_str(), full.size() + 1);
  return 0;
}

// ---- information ----------------------------------------------------------------------------

int vx_info(lua_State* L) {
  if (!pstate.working_cart) return 0;
  if (pstate.cart_filename[0]) {
    char folder[1024], base[1024], ext[1024], out[2200];
    vorn_split_filename(pstate.cart_filename, folder, base, ext);
    snprintf(out, sizeof out, "file: %s%s", base, ext[0] ? ext : ".vx");
    vexa_print_col(out, 14);
  }
  // Merged first, so the counts include edits still held in the tabs.
  merge_code_from_tabs();
  const char* code = pstate.working_cart->code ? pstate.working_cart->code : "";
  int chars = (int)strlen(code);
  int tokens = count_tokens(code);
  // Allocated on first use and kept for later calls. If the allocation fails, the compressed size
  // shows as 0 and the next call tries again.
  static uint8_t* buffer = nullptr;
  if (!buffer) buffer = (uint8_t*)malloc(VEXA_COMPRESS_OUT);
  int compressed = buffer ? compress_mini(code, buffer, chars) : 0;
  // Colour 9 marks a value over its limit, and a value exactly at the limit keeps colour 6. For
  // characters, 65535 is still normal and 65536 is marked.
  vexa_print_2_col("tokens:     %5d /  %d", tokens, VEXA_TOKEN_LIMIT, tokens > VEXA_TOKEN_LIMIT ? 9 : 6);
  vexa_print_2_col("chars:      %5d / %d", chars, 65535, chars >= 65536 ? 9 : 6);
  vexa_print_2_col("compressed: %5d / %d", compressed, VEXA_CODE_AREA_SIZE,
                   compressed > VEXA_CODE_AREA_SIZE ? 9 : 6);
  if (detect_unsaved_changes()) vexa_print("unsaved changes");
  if (detect_external_changes()) vexa_print("external changes");
  return 0;
}

int vx_help(lua_State* L) {
  if (pstate.running_cart) return 0;
  struct line {
    const char* text;
    int colour;
  };
  static const line lines[] = {
      {"", 6},
      {"commands", 12},
      {"", 6},
      {"load <filename>  save <filename>", 6},
      {"run              resume", 6},
      {"shutdown         reboot", 6},
      {"install_demos    ls", 6},
      {"cd <dirname>     mkdir <dirname>", 6},
      {"cd ..      to go up a directory", 6},
      {"keyconfig  to choose buttons", 6},
      {"browse     to explore cartridges", 14},
      {"", 6},
      {"press esc to toggle editor view", 6},
      {"alt+enter to toggle fullscreen", 6},
      {"alt+f4 or ctrl-q to fastquit", 6},
      {"", 6},
      {"see vexa.txt for more info", 12},
      {"or visit kelvane.example/vexa", 12},
      {"", 6},
  };
  for (const line& l : lines) vexa_print_col(l.text, l.colour);
  return 0;
}

// ---- inert commands -------------------------------------------------------------------------

int vx_import(lua_State* L) {
  // Without a usable name, the path is just the current folder.
  std::string path = root_with_slash() + pstate.current_folder + (is_text(L, 1) ? lua_tostring(L, 1) : "");
  do_import(path.c_str());
  spend_cpu(4096);
  return 0;
}

int vx_export(lua_State* L) {
  // Only a real string is accepted here; a number is refused, although is_text would take it.
  if (lua_type(L, 1) != LUA_TSTRING || !*lua_tostring(L, 1)) {
    vexa_print("please specify a file");
    return 0;
  }
  do_export(lua_tostring(L, 1));
  spend_cpu(4096);
  return 0;
}

int vx_install_demos(lua_State* L) {
  // The call goes through the browser's table, so the console needs no direct link to the layer
  // above it.
  browse_calls()->install_demo_carts(1);
  return 0;
}

int vx_install_games(lua_State* L) {
  browse_calls()->install_games();
  return 0;
}

int vx_browse(lua_State* L) {
  vexa_print("sorry, browse is not available");
  return 0;
}

int vx_login(lua_State* L) {
  vexa_print("login unavailable.");
  vexa_print("please update vexa!");
  lua_pushnil(L);
  return 1;
}

int vx_nothing(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

int vx_nil_and_zero(lua_State* L) {
  // Two results are pushed, nil and then 0, for callers that read a second value.
  lua_pushnil(L);
  vx_push_int(L, 0);
  return 2;
}
