// The working cart: load, fix up, prepare, save, back up, quick keys, cart store.
#include "console/disk.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/compress.h"
#include "console/disk_png.h"
#include "console/map.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"

// Moves carts between files, the virtual disk and the working cart held in pstate. A load tries
// the spellings of a name in turn, applies the fix-ups for the cart's version, then prepares the
// cart and overlays data kept in the cart store. A save merges the editor tabs, checks the code
// size, backs up a different existing file and writes the cart. Loads and successful saves refresh
// cart_filename and cart_hash, which quick save, quick load and the check for external changes
// rely on. The script-facing calls copy byte ranges between a file and the running cart's memory
// through peek and poke.
vexa_cart* (*vexa_load_png_cart_hook)(const char* path) = load_vexa_cart_png;
int (*vexa_save_png_cart_hook)(vexa_cart* cart, const char* path) = save_vexa_cart_png;

static const size_t kPath = VEXA_PATH_LEN;
// Holds the result of get_sandboxed_cstore_filename. The next call overwrites it, so a caller that
// keeps the name must copy it.
static char gscf_buffer[VEXA_PATH_LEN];
// Number of names in app.cstore_names. It must change together with that list, because
// cstore_cart_partial enforces its limit with it.
static int cstore_entries = 0;

// Bounded copies into the 1024-byte path fields (longer texts are cut).
static void copy_path(char* dst, const char* src) {
  if (!src) src = "";
  size_t n = strnlen(src, kPath - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

static void join_path(char* dst, const char* a, const char* b, const char* c, const char* d) {
  // used never passes kPath - 1, so the room left for a part shrinks to 0 at worst and the
  // terminator always fits. Parts that no longer fit are cut or dropped.
  size_t used = 0;
  for (const char* part : {a, b, c, d}) {
    size_t n = strnlen(part, kPath - 1 - used);
    memcpy(dst + used, part, n);
    used += n;
  }
  dst[used] = 0;
}

void vexa_clear_cstore_names() {
  free(app.cstore_names);
  app.cstore_names = nullptr;
  cstore_entries = 0;
}

void inject_vx_extention(const char* src, char* dst) {
  if (!src) src = "";
  // A ".vx" anywhere in the text, even in a folder name, counts as present. Otherwise "demo"
  // becomes "demo.vx" and "demo.png" becomes "demo.vx.png".
  if (strstr(src, ".vx")) {
    copy_path(dst, src);
    return;
  }
  char folder[1024], name[1024], ext[1024];
  vorn_split_filename(src, folder, name, ext);
  if (strstr(ext, ".png"))
    join_path(dst, folder, name, ".vx", ext);
  else
    join_path(dst, folder, name, ext, ".vx");
}

vexa_cart* load_vexa_cart_any_format(const char* path) {
  if (!path || !*path) return nullptr;
  // The contents decide the format, not the extension: the text reader gets its turn whenever the
  // picture reader gives none.
  if (vexa_load_png_cart_hook) {
    vexa_cart* c = vexa_load_png_cart_hook(path);
    if (c) return c;
  }
  return vorn_load_vexa_cart(path);
}

// ---- legacy fix-ups ----------------------------------------------------------------

static const char* const kLegacyMarker = "print(\"kelvane tunnel\",98,34,7)";

// Lua source put in front of old carts. Its table functions keep their own counts in the table:
// _num entries, _max the highest index, _min where the search for a free slot starts. del leaves a
// nil hole instead of moving later entries down, and add fills it again. The closing newlines keep
// the cart's own first line separate.
static const char* const kLegacyBlock =
    "--------------------------------\n"
    "-- legacy 0.1.1 api injected\n"
    "--------------------------------\n"
    "\tfunction _validate(c) if c._num==nil then local n=0 while c[n+1]~=nil do n=n+1 end "
    "c._num=n c._max=n c._min=n+1 c._ci=n end end "
    "function foreach(c,f) if c==nil then return end _validate(c) if c._max==nil then return end "
    "for i=1,c._max do if c[i]~=nil then c._ci=i f(c[i]) end end end "
    "function all(c) if c==nil then return function() end end _validate(c) local i=0 "
    "return function() i=i+1 while c[i]==nil and i<c._max do i=i+1 end "
    "if c[i]~=nil then c._ci=i end return c[i] end end "
    "function add(c,v) if c==nil then return end _validate(c) local s=c._min "
    "while c[s]~=nil and s<=c._max do s=s+1 end c[s]=v if s>c._max then c._max=s end "
    "c._min=s+1 c._num=c._num+1 return v end "
    "function count(c) if c==nil then return 0 end _validate(c) return c._num end "
    "function del(c,v) if c==nil or v==nil then return end _validate(c) "
    "if c._ci~=nil and c[c._ci]==v then c[c._ci]=nil if c._ci<c._min then c._min=c._ci end "
    "c._num=c._num-1 return end "
    "for i=1,c._max do if c[i]==v then c[i]=nil if i<c._min then c._min=i end "
    "c._num=c._num-1 return end end "
    "while c._max>1 and c[c._max]==nil do c._max=c._max-1 end end"
    "                                          nd=0\n"
    "--------------------------------\n"
    "\n";

// Moves a longest non-looping sound effect to channel 0 in patterns whose first non-looping
// channel is shorter than the longest one. With non-looping speeds 8 and 16 on channels 0 and 1
// the lengths are 256 and 512, so the two are exchanged.
static void legacy_channel_order(vexa_cart* cart) {
  for (int p = 0; p < VEXA_PATTERN_COUNT; p++) {
    int len[4] = {0, 0, 0, 0};
    bool active[4], loops[4];
    int longest = 0, first = -1;
    for (int c = 0; c < 4; c++) {
      int id = cart->pattern_channel[p][c];
      // An id outside 0 to 63 marks a channel without a sound effect, and it must not reach the
      // sfx index below.
      active[c] = id >= 0 && id < 64;
      loops[c] = false;
      if (!active[c]) continue;
      const sfx_record& s = cart->sfx[id];
      // A speed below 1 counts as 1, so an active channel never has length 0.
      int speed = s.speed < 1 ? 1 : s.speed;
      len[c] = 32 * speed;
      loops[c] = s.loop_start < s.loop_end;
      if (len[c] > longest) longest = len[c];
    }
    for (int c = 0; c < 4; c++)
      if (active[c] && !loops[c]) {
        first = c;
        break;
      }
    // longest also counts looping channels. When only a looping one is that long, the search below
    // finds no partner and the pattern stays as it is.
    if (first < 0 || len[first] == longest) continue;
    for (int c = 1; c < 4; c++) {
      if (active[c] && !loops[c] && len[c] == longest) {
        // The exchange is with channel 0, not with channel first, so an inactive or looping
        // channel 0 moves to c as well.
        int t = cart->pattern_channel[p][0];
        cart->pattern_channel[p][0] = cart->pattern_channel[p][c];
        cart->pattern_channel[p][c] = t;
        char out[128];
        snprintf(out, sizeof out, "legacy: pat %d swap chan: %d %d", p, 0, c);
        vexa_print(out);
        break;
      }
    }
  }
}

void apply_legacy_changes(vexa_cart* cart) {
  if (!cart) return;
  if (cart->version < 5) {
    legacy_channel_order(cart);
    // Only waveform 6 at volume 6 or 7 is lowered to 5. Other notes keep their volume.
    for (auto& s : cart->sfx)
      for (auto& n : s.notes)
        if (n.waveform == 6 && (n.volume == 6 || n.volume == 7)) n.volume = 5;
    if (cart->code && strstr(cart->code, kLegacyMarker)) {
      size_t bl = strlen(kLegacyBlock), cl = strlen(cart->code);
      // The block goes in whole or not at all. The code buffer must have room for VEXA_CODE_MAX
      // characters and the terminator.
      if (bl + cl <= (size_t)VEXA_CODE_MAX) {
        // Source and destination overlap, hence memmove. The extra byte carries the terminator
        // along.
        memmove(cart->code + bl, cart->code, cl + 1);
        memcpy(cart->code, kLegacyBlock, bl);
        vexa_print("legacy: 0.1.1 api injected");
      }
    }
  }
  if (cart->version <= 10) {
    // Counts signs of newer features: a mode of 2 or more, a loop bound of 64 or more, a custom
    // note. A single one leaves the whole cart's notes alone; with none, effect 1 is removed from
    // notes of volume 0.
    int newer = 0;
    for (auto& s : cart->sfx) {
      if (s.mode >= 2) newer++;
      if (s.loop_start >= 64) newer++;
      if (s.loop_end >= 64) newer++;
      for (auto& n : s.notes)
        if (n.custom) newer++;
    }
    if (newer == 0)
      for (auto& s : cart->sfx)
        for (auto& n : s.notes)
          if (n.effect == 1 && n.volume == 0) n.effect = 0;
  }
  // Set last, because both tests above need the version the cart was loaded with.
  cart->version = VEXA_CART_VERSION;
}

// ---- preparation --------------------------------------------------------------------

void prepare_loaded_cart(vexa_cart* cart, const char* filename) {
  if (!cart) return;
  // The cart passes into pstate's ownership here. install_working_cart has already put it in
  // place, and without this test that same cart would be destroyed and then used.
  if (pstate.working_cart != cart) {
    vorn_destroy_vexa_cart(pstate.working_cart);
    pstate.working_cart = cart;
  }
  // One nonzero tile in map rows 32 to 63 makes the map the source for the data it shares with the
  // sprites. With none, the sprites are the source.
  bool map_used = false;
  if (cart->map)
    for (int y = 32; y < 64 && !map_used; y++)
      for (int x = 0; x < 128; x++)
        if (vorn_row8(cart->map, y)[x]) {
          map_used = true;
          break;
        }
  if (map_used)
    sync_shared_map_to_gfx(cart);
  else
    sync_shared_gfx_to_map(cart);
  // The round trip through the tabs brings the code into the form a save would merge, and the hash
  // below is taken of that form.
  split_code_to_tabs();
  merge_code_from_tabs();
  // The hash names the store file, so it must be known before the overlay. It is not taken again
  // afterwards: cart_hash describes the cart as loaded, without its stored data.
  hash_cart(cart, pstate.cart_hash);
  char store[VORN_PATH_MAX];
  char name[128];
  snprintf(name, sizeof name, "cstore/__%s.vx", pstate.cart_hash);
  vorn_prefix_with_appdata_path(name, store);
  // A cart without a file name gets its store path as cart_filename, which is then where a quick
  // save goes.
  copy_path(pstate.cart_filename, (filename && *filename) ? filename : store);
  vexa_cart* overlay = vorn_load_vexa_cart(store);
  if (overlay) {
    // Stored data replaces the full cart memory, not only the bytes a script once wrote. Without a
    // store file the cart keeps its own.
    for (int a = 0; a < VEXA_CART_MEMORY; a++) vexa_poke(nullptr, cart, a, vexa_peek(nullptr, overlay, a));
    vorn_destroy_vexa_cart(overlay);
  }
  init_editor_state();
  set_code_tab(0);
}

// The names a cart is looked for under: as given, with ".vx", and either with ".png".
struct cart_name_forms {
  // Three spellings derived from one name. The two longer fields leave room for ".png" after a vx
  // text of full length.
  char vx[VEXA_PATH_LEN];
  char vx_png[VEXA_PATH_LEN + 8];
  char png[VEXA_PATH_LEN + 8];
};

static void fill_cart_name_forms(const char* name, cart_name_forms* forms) {
  // "demo" gives "demo.vx", "demo.vx.png" and "demo.png". For "demo.vx" the last two are both
  // "demo.vx.png".
  inject_vx_extention(name, forms->vx);
  snprintf(forms->vx_png, sizeof forms->vx_png, "%s.png", forms->vx);
  snprintf(forms->png, sizeof forms->png, "%s.png", name);
}

// Makes a freshly loaded cart the working cart, found under the name n.
static void install_working_cart(vexa_cart* c, const char* n) {
  char keep[VEXA_PATH_LEN];
  // Copied first, since n may point at pstate.cart_filename, which prepare_loaded_cart writes to.
  copy_path(keep, n);
  vorn_destroy_vexa_cart(pstate.working_cart);
  pstate.working_cart = c;
  // The fix-ups come before preparation so that the tabs and the hash see the changed code.
  // read_cart_file_again applies them too, which keeps the hashes comparable.
  apply_legacy_changes(c);
  prepare_loaded_cart(c, keep);
}

// The old working cart is given up only after a name has loaded, so a result of 1 leaves it in
// place.
int load_working_cart(const char* name) {
  if (!name || !*name) return 1;
  cart_name_forms forms;
  fill_cart_name_forms(name, &forms);
  const char* names[4] = {name, forms.vx, forms.vx_png, forms.png};
  for (int i = 0; i < 4; i++) {
    const char* n = names[i];
    bool tried = false;  // already tried (the ".vx" form is the name itself when it has one)
    // For "demo.vx" this leaves two attempts, "demo.vx" and "demo.vx.png".
    for (int j = 0; j < i; j++) tried = tried || !strcmp(names[j], n);
    if (tried) continue;
    vexa_cart* c = load_vexa_cart_any_format(n);
    if (!c) continue;
    install_working_cart(c, n);
    return 0;
  }
  return 1;
}

// Carts a script loads by name come only from the virtual disk (the carts of data.pod),
// never from a real path the cart chose.
int load_working_cart_embedded(const char* name) {
  if (!name || !*name) return 1;
  cart_name_forms forms;
  fill_cart_name_forms(name, &forms);
  const char* names[4] = {name, forms.vx, forms.vx_png, forms.png};
  for (const char* n : names) {
    // A name that opens but holds no readable cart does not end the search; the next spelling is
    // tried.
    vorn_file* f = vorn_fopen_vdisk(n, "r");
    if (!f) continue;
    vexa_cart* c = vorn_load_vexa_cart_from_file(f);
    vorn_fclose(f);
    if (!c) continue;
    install_working_cart(c, n);
    return 0;
  }
  return 1;
}

// ---- saving -------------------------------------------------------------------------

static int encoded_code_size(const char* code) {
  // The output buffer is allocated once and kept for later calls. Only the size is used; the
  // compressed bytes are dropped.
  static uint8_t* out = nullptr;
  if (!out) out = (uint8_t*)malloc(VEXA_COMPRESS_OUT);
  if (!out) return 0;
  return compress_mini(code, out, (int)strlen(code));
}

static int write_cart(vexa_cart* cart, const char* path) {
  // ".png" anywhere in the path selects the picture writer. Without that writer the save fails
  // rather than putting text into a .png file.
  if (strstr(path, ".png")) {
    if (!vexa_save_png_cart_hook) return 1;
    return vexa_save_png_cart_hook(cart, path);
  }
  return vorn_save_vexa_cart(cart, path);
}

// With copy set, the file at path is copied; otherwise the working cart is written. The result is
// 0 in either case, so a caller cannot tell from it whether a backup was made.
int save_backup(const char* path, int copy) {
  char folder[1024], name[1024], ext[1024];
  if (!path || !*path) {
    snprintf(name, sizeof name, "untitled");
    snprintf(ext, sizeof ext, ".vx");
  } else {
    vorn_split_filename(path, folder, name, ext);
  }
  char rel[2100], target[VORN_PATH_MAX];
  // Only the name and extension are used, so files of the same name from different folders share
  // one backup and the latest replaces the earlier.
  snprintf(rel, sizeof rel, "backup/%s%s", name, ext);
  vorn_prefix_with_appdata_path(rel, target);
  if (copy) {
    // up to 1 MiB of the file, written whole: a backup that cannot be written leaves
    // the previous backup as it was
    vorn_file* in = vorn_fopen(path, "rb");
    if (!in) return 0;
    const int cap = 1048576;
    uint8_t* buf = (uint8_t*)malloc(cap);
    int n = buf ? vorn_fread(buf, 1, cap, in) : -1;
    // A short count can mean end of file or a read error, and ferror tells them apart. A failed
    // allocation gives -1 and is handled like a failed read.
    bool read_failed = n < 0 || (in->stream && ferror(in->stream));
    vorn_fclose(in);
    if (!read_failed && vorn_write_file(target, buf, n) != 0) vorn_debugf("save_backup: %s failed\n", target);
    free(buf);
    return 0;
  }
  // Edits live in the tabs until merged, and would otherwise be absent from the backup.
  merge_code_from_tabs();
  write_cart(pstate.working_cart, target);
  return 0;
}

// Expects merged code within VEXA_CODE_MAX; both callers see to that first. Returns 0 only when
// the file has been written.
static int save_steps(const char* filename) {
  const char* code = pstate.working_cart->code;
  int size = encoded_code_size(code);
  if (strstr(filename, ".png")) {
    // A picture has a fixed area for compressed code, so too large a size stops the save here. A
    // text cart only gets a warning.
    if (size > VEXA_CODE_AREA_SIZE) {
      vexa_print_col("compressed code size too large\n", 8);
      vexa_print_2("%d / %d bytes", size, VEXA_CODE_AREA_SIZE);
      return 1;
    }
    vorn_bitmap* l = pstate.working_cart->label;
    // A missing label, or one whose pixels all equal the first, counts as blank. That is only a
    // warning and the save goes on.
    bool blank = true;
    if (l) {
      uint8_t p0 = l->rows[0][0];
      for (int y = 0; y < l->height && blank; y++)
        for (int x = 0; x < l->width; x++)
          if (l->rows[y][x] != p0) {
            blank = false;
            break;
          }
    }
    if (blank) {
      vexa_print_col("warning: label is blank", 9);
      vexa_print_col("run cart and use f7 to capture", 10);
    }
  } else if (size > VEXA_CODE_AREA_SIZE) {
    vexa_print_col("warning: compressed code too big", 9);
    vexa_print_col("to be exported or saved as png", 9);
    vexa_print_2("%d / %d bytes", size, VEXA_CODE_AREA_SIZE);
    vexa_print("(saving .vx anyway)\n");
  }
  char path[VEXA_PATH_LEN];
  inject_vx_extention(filename, path);
  // Saving over the cart's own file makes no backup. Another name that already exists as a regular
  // file is copied to the backup folder before it is replaced.
  if (strcmp(path, pstate.cart_filename) != 0) {
    struct stat st;
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
      save_backup(path, 1);
      show_message("** overwriting; saved backup **", 2500);
    }
  }
  int r = write_cart(pstate.working_cart, path);
  if (r == 0) {
    // Name and hash change only after a successful write. The new hash keeps this save from being
    // taken for an external change later.
    copy_path(pstate.cart_filename, path);
    hash_cart(pstate.working_cart, pstate.cart_hash);
    return 0;
  }
  show_message("** failed to save **", 1500);
  return r ? r : 1;
}

int save_working_cart(const char* filename) {
  if (!filename || !pstate.working_cart) return 1;
  // Must come before the length test, which would otherwise measure the code without the latest
  // edits.
  merge_code_from_tabs();
  if ((int)strlen(pstate.working_cart->code) > VEXA_CODE_MAX) {
    vexa_print("program over size limit\n");
    return 1;
  }
  return save_steps(filename);
}

// A cart booted from data.pod has no label (its 32 KB image holds none): saving it over
// its own file keeps the label that file has.
static void keep_label_of_file(const char* path) {
  if (pstate.working_cart->label) return;
  vexa_cart* file = load_vexa_cart_any_format(path);
  if (!file) return;
  pstate.working_cart->label = file->label;
  // The label now belongs to the working cart. Clearing the pointer keeps the destroy below from
  // freeing it.
  file->label = nullptr;
  vorn_destroy_vexa_cart(file);
}

void do_quick_save() {
  if (!pstate.cart_filename[0]) {
    show_message("*** no filename. not saved! ***", 1500);
    return;
  }
  char bbs[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("bbs", bbs);
  // A substring test: any path that contains the bbs folder of the application data is refused.
  if (strstr(pstate.cart_filename, bbs)) {
    show_message("* can not overwrite bbs cart! *", 1500);
    return;
  }
  merge_code_from_tabs();
  if ((int)strlen(pstate.working_cart->code) > VEXA_CODE_MAX) {
    vexa_print("program over size limit\n");
    show_message("** save failed **", 1500);
    return;
  }
  char name[VEXA_PATH_LEN];
  copy_path(name, pstate.cart_filename);
  // Must run before the write, which replaces the file the label is taken from.
  keep_label_of_file(name);
  if (save_steps(name) == 0) {
    char folder[1024], base[1024], ext[1024], msg[2100];
    // cart_filename is read after the save, so the message shows the name actually written,
    // including an added ".vx".
    vorn_split_filename(pstate.cart_filename, folder, base, ext);
    snprintf(msg, sizeof msg, "saved %s%s\n", base, ext);
    show_message(msg, 1000);
  } else {
    show_message("** save failed **", 1500);
  }
}

// The cart file read again with its fix-ups, or none.
static vexa_cart* read_cart_file_again() {
  if (!pstate.cart_filename[0]) return nullptr;
  vexa_cart* c = load_vexa_cart_any_format(pstate.cart_filename);
  // Without the same fix-ups as at loading, an unchanged old cart could hash differently from the
  // working one. The caller owns the result.
  if (c) apply_legacy_changes(c);
  return c;
}

// True only when the file matches neither the working cart nor the hash of the last load or save.
// If the hash was A and the user edited the cart to B, a file still at A is no external change,
// but a file at C is. hash_out receives the file's hash.
static bool differs(vexa_cart* c, char* hash_out) {
  char current[VEXA_HASH_LEN];
  hash_cart(c, hash_out);
  hash_cart(pstate.working_cart, current);
  return strcmp(hash_out, current) != 0 && strcmp(hash_out, pstate.cart_hash) != 0;
}

void do_quick_load() {
  vexa_cart* c = read_cart_file_again();
  if (!c) return;
  char h[VEXA_HASH_LEN];
  if (differs(c, h)) {
    show_message("loaded external changes", 1000);
    char name[VEXA_PATH_LEN];
    copy_path(name, pstate.cart_filename);
    // Hands c over and destroys the old working cart, with any edits not yet saved. The other
    // branch must free c itself.
    prepare_loaded_cart(c, name);
  } else {
    vorn_destroy_vexa_cart(c);
  }
}

int detect_external_changes() {
  vexa_cart* c = read_cart_file_again();
  if (!c) return 0;
  char h[VEXA_HASH_LEN];
  int r = differs(c, h) ? 1 : 0;
  vorn_destroy_vexa_cart(c);
  return r;
}

int detect_unsaved_changes() { return 0; }

// ---- reload() and cstore() ----------------------------------------------------------

vexa_cart* load_vexa_cart_bin(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  // The buffer starts zeroed, so a file shorter than the cart memory is filled up with zeros.
  // Bytes beyond that size are not read.
  uint8_t* buf = (uint8_t*)calloc(1, VEXA_CART_MEMORY);
  size_t n = buf ? fread(buf, 1, VEXA_CART_MEMORY, f) : 0;
  fclose(f);
  (void)n;
  vexa_cart* c = buf ? vorn_create_vexa_cart() : nullptr;
  if (c)
    for (int a = 0; a < VEXA_CART_MEMORY; a++) vexa_poke(nullptr, c, a, buf[a]);
  free(buf);
  return c;
}

vexa_cart* load_vexa_cart_hex(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  char* text = (char*)calloc(1, VEXA_CART_MEMORY * 2 + 1);
  if (!text) {
    fclose(f);
    return nullptr;
  }
  fread(text, 1, VEXA_CART_MEMORY * 2, f);
  fclose(f);
  vexa_cart* c = vorn_create_vexa_cart();
  if (c)
    for (int a = 0; a < VEXA_CART_MEMORY; a++) {
      unsigned v = 0;
      // The byte at address a comes from characters 2a and 2a + 1, so the digits must run without
      // separators: "1f" at the start stores 31 at address 0. A pair that is not hex, or lies past
      // the end of the text, stores nothing.
      char pair[3] = {text[2 * a], text[2 * a + 1], 0};
      if (sscanf(pair, "%2x", &v) == 1) vexa_poke(nullptr, c, a, (int)v);
    }
  free(text);
  return c;
}

int reload_cart_partial(const char* filename, int dest, int src, int len) {
  if (!filename) return 1;
  // Only a change of name starts the countdown, so repeated reloads from one file do not start it
  // again. cstore_cart_partial starts it on every write.
  if (strcmp(filename, pstate.last_stored_filename) != 0) {
    copy_path(pstate.last_stored_filename, filename);
    pstate.freeze_countdown = 30;
  }
  vexa_cart* c = load_vexa_cart_any_format(filename);
  // Raw memory images are tried last, and only for names containing ".bin".
  if (!c && strstr(filename, ".bin")) c = load_vexa_cart_bin(filename);
  if (!c) return 1;
  // The bytes go to the running cart's memory, not to the working cart, so the edited cart keeps
  // its data.
  for (int k = 0; k < len; k++) vexa_poke(&pstate, pstate.ram_cart, dest + k, vexa_peek(nullptr, c, src + k));
  vorn_destroy_vexa_cart(c);
  return 0;
}

int cstore_cart_partial(const char* filename, int dest, int src, int len, int also_working) {
  if (!filename) return 2;
  size_t fl = strlen(filename);
  char* entry = (char*)malloc(fl + 2);
  if (!entry) return 2;
  // The leading bar ties a match to the start of a name: "b.vx" is not found inside "|ab.vx".
  entry[0] = '|';
  memcpy(entry + 1, filename, fl + 1);
  bool listed = app.cstore_names && strstr(app.cstore_names, entry);
  if (!listed) {
    size_t have = app.cstore_names ? strlen(app.cstore_names) : 0;
    // At most 256 names and 262144 characters are accepted. Beyond that a new name gives 3 and
    // nothing is written, while names already listed still pass.
    if (cstore_entries >= 256 || have + fl + 1 > 262144) {
      free(entry);
      return 3;
    }
    // Room for the old text, the bar, the name and the terminator: 5 characters and a name of 4
    // need 11 bytes. On failure the old list stays valid.
    char* grown = (char*)realloc(app.cstore_names, have + fl + 2);
    if (!grown) {
      free(entry);
      return 2;
    }
    memcpy(grown + have, entry, fl + 2);
    app.cstore_names = grown;
    cstore_entries++;
  }
  free(entry);
  copy_path(pstate.last_stored_filename, filename);
  pstate.freeze_countdown = 30;
  vexa_cart* target = nullptr;
  // The existing file is read first so that bytes outside the copied range survive the rewrite. If
  // it does not load, the data goes into a new cart.
  if (strstr(filename, ".png"))
    target = vexa_load_png_cart_hook ? vexa_load_png_cart_hook(filename) : nullptr;
  else
    target = vorn_load_vexa_cart(filename);
  if (!target) target = vorn_create_vexa_cart();
  if (!target) return 2;
  for (int k = 0; k < len; k++) {
    int v = vexa_peek(&pstate, pstate.ram_cart, src + k);
    // Destinations outside the cart memory are skipped one by one; the rest of the range is still
    // copied.
    if (dest + k < VEXA_CART_MEMORY && dest + k >= 0) {
      vexa_poke(nullptr, target, dest + k, v);
      if (also_working) vexa_poke(nullptr, pstate.working_cart, dest + k, v);
    }
  }
  int r = write_cart(target, filename);
  vorn_destroy_vexa_cart(target);
  return r == 0 ? 0 : 2;
}

const char* get_sandboxed_cstore_filename(const char* name) {
  vexa_prefix_with_cstore_path(name, "__", gscf_buffer);
  size_t l = strlen(gscf_buffer);
  // Appended only when ".vx" and the terminator fit, which is up to a path of 1020 characters. A
  // longer one is returned without it.
  if (l + 3 < sizeof gscf_buffer) strcat(gscf_buffer, ".vx");
  return gscf_buffer;
}

void vexa_prefix_with_cstore_path(const char* name, const char* prefix, char* dst) {
  char rel[1100], full[VORN_PATH_MAX];
  snprintf(rel, sizeof rel, "cstore/%s%s", prefix ? prefix : "", name ? name : "");
  vorn_prefix_with_appdata_path(rel, full);
  copy_path(dst, full);
}

// ---- embedded carts ------------------------------------------------------------------

const char* get_embedded_cart_hash_for_filename(const char* name, int variants) {
  if (!name) return nullptr;
  char vx[VEXA_PATH_LEN], vxpng[VEXA_PATH_LEN + 8], png[VEXA_PATH_LEN + 8];
  if (strstr(name, ".vx")) {
    copy_path(vx, name);
  } else if (strstr(name, ".png")) {
    // ".vx" before the ".png"
    const char* p = strstr(name, ".png");
    // The precision copies just the part before ".png": "demo.png" becomes "demo.vx.png".
    snprintf(vx, sizeof vx, "%.*s.vx%s", (int)(p - name), name, p);
  } else {
    snprintf(vx, sizeof vx, "%s.vx", name);
  }
  snprintf(vxpng, sizeof vxpng, "%s.png", vx);
  snprintf(png, sizeof png, "%s.png", name);
  // The first entry that fits wins, so with variants set an earlier variant match comes before a
  // later exact one. The returned text belongs to the table and must not be freed.
  for (int i = 0; i < vexa_embedded.embedded_carts; i++) {
    const char* f = vexa_embedded.hash_to_filename[i].filename;
    if (!strcmp(f, name)) return vexa_embedded.hash_to_filename[i].hash;
    if (variants && (!strcmp(f, vx) || !strcmp(f, vxpng) || !strcmp(f, png)))
      return vexa_embedded.hash_to_filename[i].hash;
  }
  return nullptr;
}

const char* get_embedded_cart_filename_for_hash(const char* hash) {
  if (!hash) return nullptr;
  for (int i = 0; i < vexa_embedded.embedded_carts; i++) {
    const vexa_embedded_cart& e = vexa_embedded.hash_to_filename[i];
    if (!strcmp(e.hash, hash)) return e.filename;
  }
  return nullptr;
}
