// Labels made from cart files, the local places of online carts, the running cart's entry
// and the base name of screenshots and clips.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "browser/browse.h"
#include "console/disk_png.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/stable.h"
#include "engine/text.h"

namespace {

// Finds where an online cart lives on disk, makes 128 x 128 labels from cart files or saved
// pictures, and fills the entry for the running cart. Path lookups go through
// get_bbs_cart_filename_ex, which refuses unsafe ids and sends numeric ones to the legacy layout;
// label loading builds on them. The lookups share this one buffer, so a returned path lasts until
// the next lookup: copy it if it is needed longer.
char bbl_filename[1024];
char gofnb_buf[1024];

// A text cart's label: colour 5 with the comment lines that open its code.
vorn_bitmap* label_from_text_cart(const char* path) {
  vorn_file* f = vorn_fopen(path, "r");
  if (!f) return nullptr;
  char line[64];
  // The reads run in order inside the condition: the first line must be the cart heading, the
  // second is read and ignored, and the third must open the code section. Otherwise there is no
  // label.
  bool ok = vorn_fgets_sensitive(line, sizeof line, f) && !strncmp(line, "vexa cartridge", 14) &&
            vorn_fgets_sensitive(line, sizeof line, f) && vorn_fgets_sensitive(line, sizeof line, f) &&
            !strncmp(line, "__lua__", 7);
  vorn_bitmap* label = ok ? vorn_create_bitmap(128, 128, 8) : nullptr;
  if (label) {
    vorn_rectfill(label, 0, 0, 127, 127, 5);
    for (int k = 0; k < 5; k++) {
      // Takes at most five lines, at heights 22 to 46, and stops at the first that is not a
      // comment.
      if (!vorn_fgets_sensitive(line, sizeof line, f) || strncmp(line, "--", 2)) break;
      vorn_draw_text_ex(label, line, vexa_console_font(), 0, 22 + 6 * k, VORN_TEXT_COLOUR, 6);
    }
  }
  vorn_fclose(f);
  return label;
}

}  // namespace

vorn_bitmap* create_label_from_file(const char* path) {
  if (!path || !path[0]) return nullptr;
  if (strstr(path, ".png")) return create_label_from_picture(path);
  return label_from_text_cart(path);
}

vorn_bitmap* create_label_from_cart_lid(const char* lid) {
  const char* cart = get_bbs_cart_filename(lid);
  if (!cart[0]) return nullptr;
  vorn_bitmap* label = create_label_from_file(cart);
  if (label) return label;
  char name[256], path[VORN_PATH_MAX];
  // The id is fit for a path here, since an unsafe one gave an empty cart path above and returned.
  snprintf(name, sizeof name, "bbs/labels/%s.png", lid);
  vorn_prefix_with_appdata_path(name, path);
  vorn_bitmap* picture = vorn_load_png(path);
  if (!picture) return nullptr;
  label = vorn_create_bitmap(128, 128, 8);
  if (label && picture->width == 128 && picture->height == 128) {
    // Saved labels are written in 32 bits by save_bbs_cart_label and are matched back to the
    // palette; other depths are copied as they are.
    if (picture->depth == 32)
      vorn_convert_bitmap(picture, label, vorn_palette);
    else
      vorn_blit(picture, label, 0, 0, 0, 0, 128, 128);
  }
  vorn_destroy_bitmap(picture);
  return label;
}

void save_bbs_cart_label(const browse_item* item) {
  if (!item || !item->label || !browse_id_is_safe(item->lid)) return;
  char name[256], path[VORN_PATH_MAX];
  snprintf(name, sizeof name, "bbs/labels/%s.png", item->lid);
  vorn_prefix_with_appdata_path(name, path);
  // A picture already saved for this id is kept, not refreshed.
  if (vorn_file_exists(path)) return;
  vorn_bitmap* rgb = vorn_create_bitmap(128, 128, 32);
  if (!rgb) return;
  vorn_convert_bitmap(item->label, rgb, vorn_palette);
  vorn_save_png(path, rgb);
  vorn_destroy_bitmap(rgb);
}

const char* get_bbs_cart_filename_legacy(int number, int nfo) {
  char name[256];
  vorn_prefix_with_appdata_path("bbs", bbl_filename);
  vorn_mkdir(bbl_filename);
  // Numbers are grouped by ten thousand: 123456 becomes bbs/12/123456.vx.png, or
  // bbs/12/temp-123456.nfo with nfo set. Asking for the path also creates the folders, the outer
  // one first.
  snprintf(name, sizeof name, "bbs/%d/", number / 10000);
  vorn_prefix_with_appdata_path(name, bbl_filename);
  vorn_mkdir(bbl_filename);
  size_t n = strlen(bbl_filename);
  snprintf(bbl_filename + n, sizeof bbl_filename - n, nfo ? "temp-%d.nfo" : "%d.vx.png", number);
  return bbl_filename;
}

const char* get_bbs_cart_filename_ex(const char* lid, int nfo) {
  bbl_filename[0] = 0;
  // An id that is not a plain name could lead anywhere: it has no local place.
  if (!browse_id_is_safe(lid)) return bbl_filename;
  if (browse_id_is_numeric(lid)) {
    int number = 0;
    // Nine digits at most keep the number within an int. A longer id returns the empty path, which
    // callers take as no local place.
    if (strlen(lid) > 9 || sscanf(lid, "%d", &number) != 1) return bbl_filename;
    return get_bbs_cart_filename_legacy(number, nfo);
  }
  char name[256];
  vorn_prefix_with_appdata_path("bbs", bbl_filename);
  vorn_mkdir(bbl_filename);
  vorn_prefix_with_appdata_path("bbs/carts", bbl_filename);
  vorn_mkdir(bbl_filename);
  snprintf(name, sizeof name, nfo ? "bbs/carts/temp-%s.nfo" : "bbs/carts/%s.vx.png", lid);
  vorn_prefix_with_appdata_path(name, bbl_filename);
  return bbl_filename;
}

const char* get_bbs_cart_filename(const char* lid) { return get_bbs_cart_filename_ex(lid, 0); }
const char* get_bbs_cart_filename_nfo(const char* lid) { return get_bbs_cart_filename_ex(lid, 1); }

void set_running_item_from_nfo(const vorn_stable* table) {
  memset(&running_item, 0, sizeof running_item);
  snprintf(running_item.title, sizeof running_item.title, "%.127s", vorn_sts(table, "title", 0));
  snprintf(running_item.author, sizeof running_item.author, "%.127s", vorn_sts(table, "author", 0));
  snprintf(running_item.lid, sizeof running_item.lid, "%.127s", vorn_sts(table, "lid", 0));
  snprintf(running_item.mid, sizeof running_item.mid, "%.127s", vorn_sts(table, "mid", 0));
  // A missing or unreadable number counts as 0.
  if (sscanf(vorn_sts(table, "catsub", 0), "%d", &running_item.catsub) != 1) running_item.catsub = 0;
  running_item.type = BROWSE_CART;
  // Must follow the copies above, since it works on the texts they filled in.
  sanitise_browse_item(&running_item);
}

// Falls back to "VEXA" without a title. The result sits in a static buffer that the next call
// overwrites.
const char* get_output_file_name_base() {
  const char* t = get_embedded_cart_title();
  snprintf(gofnb_buf, sizeof gofnb_buf, "%s", (t && t[0]) ? t : "VEXA");
  return gofnb_buf;
}
