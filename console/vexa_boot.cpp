// Boot sequence, splash picture and the carts embedded in data.pod.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/cart.h"
#include "console/compress.h"
#include "console/disk.h"
#include "console/math.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/math.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"

// Plays the start-up animation and brings the carts of data.pod into use. boot_init() sets the
// boot mode and restarts frame_counter, after which move_boot(), called once per console frame,
// acts on particular counter values. At frame 90 it hands over to boot_embedded_cart(), which
// makes the head cart the working cart, mounts the pod's carts on the virtual disk and requests a
// run. vexa_embedded records the name and hash of the mounted carts and is rebuilt from empty on
// each mounting pass.
vexa_embedded_list vexa_embedded;

vorn_file* vexa_data_pod_item(int i);

// ---- splash -------------------------------------------------------------------------

int load_splash_bmp() {
  char path[VORN_PATH_MAX];
  vorn_prefix_with_program_path("splash.png", path);
  vorn_bitmap* png = vorn_load_png(path);
  if (!png) return 0;
  vorn_bitmap* b = vorn_create_bitmap(png->width, png->height, 8);
  if (!b) {
    vorn_destroy_bitmap(png);
    return 0;
  }
  // A 32-bit picture is matched against vorn_palette as it stands now, so the palette has to be
  // set before this call. Otherwise the pixel bytes are copied as palette indexes.
  if (png->depth == 32) {
    vorn_convert_bitmap(png, b, vorn_palette);
  } else {
    for (int y = 0; y < png->height; y++) memcpy(b->rows[y], png->rows[y], png->width);
  }
  vorn_destroy_bitmap(png);
  // Ownership of the new bitmap passes to app.splash; the loaded PNG has already been freed.
  app.splash = b;
  return 1;
}

// ---- boot sequence ------------------------------------------------------------------

void boot_init() {
  pstate.console_mode = VEXA_MODE_BOOT;
  // Starting below zero leaves the screen blank at first: frame 11, the first with an effect,
  // comes 26 steps after -15, and frame 90 comes 105 steps after it, 3.5 seconds at 30 fps.
  pstate.frame_counter = -15;
  reset_lua_machine();
  reset_runtime_state();
  vexa_print("");
  pstate.pen_colour = 7;
  if (pstate.console_screen) vorn_clear_bitmap(pstate.console_screen);
  if (pstate.display_picture) vorn_clear_bitmap(pstate.display_picture);
  if (pstate.working_cart && pstate.working_cart->sheet) {
    vorn_line(pstate.working_cart->sheet, 2, 2, 5, 5, 7);
    vorn_line(pstate.working_cart->sheet, 5, 2, 2, 5, 7);
  }
  // The millisecond clock is added so that two boots within the same second can still get
  // different seeds.
  vexa_srand((uint32_t)time(nullptr) + (uint32_t)vorn_get_time());
  vexa_stop_all_audio();
  // Drops keys typed so far, such as the one that ended the splash.
  vorn_keys.vornkey_buffer_pos = 0;
}

// Copies at most 40x10 pixels of the logo to (1, 1). Only an 8-bit logo is accepted, matching the
// depth of the console screen.
static void copy_logo() {
  if (!pstate.ui_pod || !pstate.console_screen) return;
  vorn_bitmap* logo = (vorn_bitmap*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_LOGO, CPOD_BITMAP);
  if (!logo || logo->depth != 8) return;
  int w = logo->width < 40 ? logo->width : 40;
  int h = logo->height < 10 ? logo->height : 10;
  vorn_blit(logo, pstate.console_screen, 0, 0, 1, 1, w, h);
}

void move_boot() {
  int f = pstate.frame_counter;
  vorn_bitmap* s = pstate.console_screen;
  if (!s) return;
  // The cases match exact values, which works because the counter rises by one per step. Once a
  // case changes console_mode, the later ones are no longer reached.
  switch (f) {
    case 11:
      for (int y = 0; y < 128; y++)
        for (int x = 2; x <= 122; x += 8) s->rows[y][x] = (uint8_t)(vorn_random(4) + y / 32);
      break;
    case 14:
      // Colours run from 6 to 13 in diagonal bands: x = 8, y = 24 gives 6 + (32 / 8) % 8 = 10.
      for (int y = 0; y < 128; y += 2)
        for (int x = 0; x <= 124; x += 4) s->rows[y][x] = (uint8_t)(6 + ((x + y) / 8) % 8);
      break;
    case 17:
      for (int y = 0; y <= 126; y += 3)
        for (int x = 2; x <= 126; x += 4) s->rows[y][x] = (uint8_t)(10 + vorn_random(4));
      break;
    case 19:
      // The last column written is 125, so x + 1 stays inside the row.
      for (int y = 0; y < 128; y++)
        for (int x = 1; x <= 125; x += 2) s->rows[y][x] = s->rows[y][x + 1];
      break;
    case 22:
      for (int y = 1; y < 128; y++)
        if (y % 4) memset(s->rows[y], 0, 128);
      break;
    case 25: vorn_clear_bitmap(s); break;
    case 40:
      vorn_clear_bitmap(s);
      vexa_play_system_sfx(0);
      vexa_print("");
      vexa_print("");
      copy_logo();
      pstate.pen_colour = 6;
      break;
    case 45:
      vexa_print("vexa 0.1.11g");
      copy_logo();
      break;
    case 50:
      pstate.pen_colour = 13;
      vexa_print("(c) the vexa team");
      pstate.pen_colour = 6;
      vexa_print("");
      vexa_print("booting cartridge..");
      vexa_print("");
      break;
    case 70:
      if (app.cart_loaded && !app.run_flag) pstate.console_mode = VEXA_MODE_PROMPT;
      break;
    case 80:
      if (app.browser_only) {
        pstate.console_mode = VEXA_MODE_PROMPT;
        pstate.pen_colour = 6;
        pstate.console_overlay = VEXA_OVERLAY_BROWSER;
      }
      break;
    case 90: boot_embedded_cart(); break;
    case 100:
      if (app.cart_loaded && app.run_flag) pstate.pending_command = VEXA_CMD_RUN;
      break;
    default: break;
  }
}

// ---- embedded carts -----------------------------------------------------------------

void clear_embedded_carts() { vexa_embedded.embedded_carts = 0; }

// A data.pod item name as a plain base name (no folders, no "..").
static bool plain_name(const char* n) {
  // Only the whole names "." and ".." are refused, so "a..b" passes.
  if (!n || !*n) return false;
  if (strchr(n, '/') || strchr(n, '\\')) return false;
  if (!strcmp(n, ".") || !strcmp(n, "..")) return false;
  return true;
}

// The image starts out zeroed, so a short item is padded with zeros and a long one is cut to the
// image size. The caller owns the returned cart.
static vexa_cart* cart_from_item(vorn_file* f) {
  if (!f || !f->data) return nullptr;
  uint8_t* image = new uint8_t[VEXA_CART_IMAGE_SIZE]();
  int n = f->size < VEXA_CART_IMAGE_SIZE ? f->size : VEXA_CART_IMAGE_SIZE;
  memcpy(image, f->data, (size_t)n);
  vexa_cart* c = vorn_create_vexa_cart();
  if (c) load_vexa_cart_32k(c, image);
  delete[] image;
  return c;
}

// The cart is only read and stays the caller's. Its list entry is taken before the file is opened,
// so it remains even if the open fails.
void mount_embedded_cart(vexa_cart* cart, const char* name) {
  if (!cart || vexa_embedded.embedded_carts >= VEXA_MAX_EMBEDDED || !plain_name(name)) return;
  vexa_embedded_cart* e = &vexa_embedded.hash_to_filename[vexa_embedded.embedded_carts++];
  snprintf(e->filename, sizeof e->filename, "%s", name);
  hash_cart(cart, e->hash);
  vorn_debugf("@ mount_embedded_cart: %s %s\n", e->filename, e->hash);
  vorn_file* f = vorn_fopen_vdisk(e->filename, "w");
  if (!f) return;
  vorn_save_vexa_cart_to_file(cart, f);
  vorn_fclose(f);
}

void mount_embedded_carts() {
  clear_embedded_carts();
  cpod* pod = pstate.data_pod;
  // Items before HEAD_CART are not carts to mount; the head cart itself is mounted with the rest.
  for (int i = data_pod_layout::HEAD_CART; pod && i < pod->count; i++) {
    vorn_file* f = vexa_data_pod_item(i);
    if (!f) continue;
    vexa_cart* m = cart_from_item(f);
    mount_embedded_cart(m, f->name);
    vorn_destroy_vexa_cart(m);
  }
}

void boot_embedded_cart() {
  clear_embedded_carts();
  vorn_file* head = vexa_data_pod_item(data_pod_layout::HEAD_CART);
  if (!head) {
    vexa_print("head cart not found\n");
    return;
  }
  vexa_cart* c = cart_from_item(head);
  if (!c) {
    vexa_print("head cart not found\n");
    return;
  }
  c->version = 16;
  const char* head_name = plain_name(head->name) ? head->name : "";
  // The old working cart is destroyed only after the new one has loaded, so either failure above
  // leaves it in place.
  vorn_destroy_vexa_cart(pstate.working_cart);
  pstate.working_cart = c;
  apply_legacy_changes(c);
  prepare_loaded_cart(c, head_name);
  mount_embedded_carts();
  pstate.console_mode = VEXA_MODE_PROMPT;
  pstate.pending_command = VEXA_CMD_RUN;
}

// The text sits in a static buffer that the next call overwrites, so callers must not free it. It
// is copied by size, cut at 255 bytes and terminated here.
const char* get_embedded_cart_title() {
  static char title[256];
  title[0] = 0;
  if (!pstate.ui_pod) return title;
  vorn_file* f = (vorn_file*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_TITLE, CPOD_FILE);
  if (f && f->data) {
    int n = f->size < 255 ? f->size : 255;
    memcpy(title, f->data, (size_t)n);
    title[n] = 0;
  }
  return title;
}
