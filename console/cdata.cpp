// Cart data files: 8 lines of 8 "%08x" groups, one group per raw value.
#include "console/cdata.h"

#include <cstdio>
#include <cstring>

#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/vorn.h"

// Keeps the 64 stored values of the running cart, with the id, the values and the dirty mark held
// in pstate between calls. load_cdata accepts an id once, reads the file named after it and leaves
// the id set; save_cdata writes to the file of that same id and does nothing while it is empty.
// clear_cdata_id has to run before another id can be loaded.
int is_legal_cart_label_char(int c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

static void cdata_file_path(char* out, size_t cap) {
  snprintf(out, cap, "%s%s.vxd.txt", pstate.cdata_path, pstate.cdata_id);
}

static bool cart_is_running() { return pstate.console_mode == VEXA_MODE_RUNNING && pstate.running_cart; }

static int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int load_cdata(const char* id) {
  if (!id) return 3;
  if (!cart_is_running()) return 1;
  if (pstate.cdata_id[0]) {
    vexa_runtime_error("cartdata() can only be called once");
    return 2;
  }
  size_t n = strlen(id);
  if (n == 0 || n > VEXA_CDATA_ID_MAX) {
    vexa_runtime_error("cart data id too long");
    return 2;
  }
  for (size_t i = 0; i < n; i++)
    if (!is_legal_cart_label_char((unsigned char)id[i])) {
      vexa_runtime_error("cart data id: bad char");
      return 2;
    }
  // The id stays set even when no file is found below, so a later save_cdata can create the file.
  // The n + 1 takes the terminator along.
  memcpy(pstate.cdata_id, id, n + 1);
  memset(pstate.cdata_values, 0, sizeof pstate.cdata_values);

  char path[VEXA_PATH_LEN + 80];
  cdata_file_path(path, sizeof path);
  // a link planted in place of the file is not read, as the save replaces it
  vorn_file* f = vorn_fopen_no_link(path, "rb");
  if (!f) return 1;
  char raw[1024];
  int got = vorn_fread(raw, 1, sizeof raw, f);
  vorn_fclose(f);
  uint32_t values[VEXA_CDATA_VALUES] = {};
  int digits = 0;
  for (int i = 0; i < got && digits < VEXA_CDATA_VALUES * 8; i++) {
    int v = hex_value((unsigned char)raw[i]);
    if (v < 0) continue;
    // Digits shift in from the right and other characters are skipped, so eight digits make one
    // value: 00018000 gives 0x18000, which is 1.5 in 16.16.
    values[digits / 8] = values[digits / 8] << 4 | (uint32_t)v;
    digits++;
  }
  // a short last group reads as the number its digits give
  int groups = (digits + 7) / 8;
  for (int i = 0; i < groups; i++) pstate.cdata_values[i] = (int32_t)values[i];
  return 0;
}

int save_cdata() {
  pstate.cdata_dirty = 0;
  size_t n = strlen(pstate.cdata_id);
  if (!cart_is_running() || n == 0 || n > VEXA_CDATA_ID_MAX) return 0;
  char path[VEXA_PATH_LEN + 80];
  cdata_file_path(path, sizeof path);
  char text[VEXA_CDATA_VALUES * 9 + 1];
  char* p = text;
  for (int i = 0; i < VEXA_CDATA_VALUES; i++) {
    // The size 9 leaves room for the terminator, which the next group or the line end overwrites.
    // 64 groups and 8 line ends make 520 bytes.
    snprintf(p, 9, "%08x", (uint32_t)pstate.cdata_values[i]);
    p += 8;
    if (i % 8 == 7) *p++ = '\n';
  }
  // written whole: on a full disk the earlier file stays
  if (vorn_write_file(path, text, (int)(p - text)) != 0) {
    vorn_debugf("save_cdata: %s failed\n", path);
    return 1;
  }
  return 0;
}

void clear_cdata_id() { pstate.cdata_id[0] = 0; }

void do_export(const char* name) { (void)name; }
void do_import(const char* name) { (void)name; }
