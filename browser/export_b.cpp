// Standalone player exporter: parameters, the exported data.pod, the icon with its shadow,
// the ICNS and property-list files, the icon inside the Windows runtime, and the folder of
// the three players. Every name a cart gives stays a plain name inside the export folder.
#include "browser/export_b.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/api_cart.h"
#include "console/cart.h"
#include "console/compress.h"
#include "console/disk.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/disk_image.h"
#include "engine/vorn.h"

// Turns the working cart and any further carts into a folder with players for three systems.
// export_bin drives it: the parameters are parsed and the names checked, the icon is drawn and
// given its shadow, and the carts are packed into one data.pod that goes beside each player.
// Nothing is written until names, icon and player runtimes are known to be there. After that a
// file that fails is reported and counted in the export_job, and the remaining files are still
// tried. The helpers take the carts, root path and current folder from pstate.
vorn_file* vexa_data_pod_item(int i);  // console/vexa.cpp: a rewound data.pod item

export_parameters param_list0;

namespace {

// The format must hold exactly one %s; longer results are cut at 1199 characters.
void printf_1s(const char* format, const char* text) {
  char out[1200];
  snprintf(out, sizeof out, format, text);
  vexa_print(out);
}

std::string file_part(const char* path) {
  char folder[1024], base[1024], ext[1024];
  vorn_split_filename(path, folder, base, ext);
  return std::string(base) + ext;
}

void print_could_not_write(const char* path) {
  printf_1s("could not write %s", file_part(path ? path : "").c_str());
}

// The result ends in '/', so names can be appended directly; an empty root becomes "/".
std::string root_with_slash() {
  std::string r = pstate.root_path;
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

// Takes a letter from 'a' to 'z' only, and answers -1 for an option that was not given.
int option(const export_parameters* p, char letter) { return p->option[letter - 'a']; }

// The palette holds three bytes per colour, red first. Alpha is full even for black, because
// generate_shadow tells drawn pixels from clear ones by alpha alone. Without a palette everything
// becomes opaque black.
uint32_t opaque_colour(const uint8_t* palette, int index) {
  if (!palette) return 0xff000000u;
  const uint8_t* e = palette + (index & 255) * 3;
  return 0xff000000u | (uint32_t)e[0] << 16 | (uint32_t)e[1] << 8 | e[2];
}

// Prefers the current palette and falls back to the one in the UI pod; the answer can be null,
// which opaque_colour accepts.
const uint8_t* icon_palette() {
  if (vorn_palette) return vorn_palette;
  return pstate.ui_pod
             ? (const uint8_t*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_PALETTE, CPOD_PALETTE)
             : nullptr;
}

int icon_size(const export_parameters* p) {
  int s = option(p, 's');
  return s == -1 ? 1 : s;
}

// The label is the icon when no sprite is named, and also when a size below 1 is asked for: "-i 5
// -s 0" still uses the label.
bool uses_label(const export_parameters* p) { return option(p, 'i') == -1 || icon_size(p) < 1; }

// Writes the high byte first whatever the machine's own order: 0x12345678 becomes 12 34 56 78.
void put_be32(vorn_file* f, uint32_t v) {
  uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  cbuffer_add_data(f, b, 4);
}

bool is_icon(const vorn_bitmap* b) {
  return b && b->depth == 32 && b->width == EXPORT_ICON_SIDE && b->height == EXPORT_ICON_SIDE;
}

void add_text(vorn_file* f, const std::string& s) { cbuffer_add_data(f, s.data(), (int)s.size()); }

// Covers the characters that matter in element text. Quotes stay as they are, so the result is not
// meant for attribute values.
std::string xml_escaped(const char* text) {
  std::string s;
  for (const char* c = text; *c; c++) {
    if (*c == '&')
      s += "&amp;";
    else if (*c == '<')
      s += "&lt;";
    else if (*c == '>')
      s += "&gt;";
    else
      s += *c;
  }
  return s;
}

// A pod copied through its file form, so that the export can change it freely.
cpod* copy_pod(cpod* pod) {
  if (!pod) return nullptr;
  vorn_file* b = vorn_create_buffer(0);
  vorn_save_pod_file("", pod, b);
  // Saving leaves the position behind the data, so it is rewound before the load.
  b->pos = 0;
  cpod* copy = vorn_load_pod_file("", b);
  vorn_destroy_buffer(b);
  return copy;
}

// The item joins the pod empty and the caller fills it through the returned pointer. The order of
// calls therefore fixes the order of the items, and the pod owns the buffer.
vorn_file* new_item(cpod* pod, const char* name) {
  vorn_file* f = vorn_create_buffer(0);
  if (!f) return nullptr;
  snprintf(f->name, sizeof f->name, "%s", name);
  cpod_add_item(pod, CPOD_FILE, f);
  return f;
}

// One export: the folder it writes and a count of the files that failed.
struct export_job {
  std::string folder;  // the export folder, ending in '/'
  // Failures add up instead of stopping the export; any count above zero makes export_bin answer
  // 1.
  int failed;
};

bool inside(export_job* job, const std::string& path) {
  return vexa_path_inside_folder(path.c_str(), job->folder.c_str());
}

// Makes one level, so parents have to be made before their children. The path is tested before the
// disk is touched.
void make_folder(export_job* job, const std::string& rel, bool announce) {
  std::string path = job->folder + rel;
  if (!inside(job, path) || vorn_mkdir(path.c_str()) != 0) {
    print_could_not_write(path.c_str());
    job->failed++;
    return;
  }
  if (announce) vexa_print_col(rel.c_str(), 14);
}

void write_item(export_job* job, const std::string& rel, vorn_file* data, bool program) {
  std::string path = job->folder + rel;
  // A runtime missing from the pod arrives here as null and is reported like any other failed
  // file.
  if (!data || !inside(job, path)) {
    print_could_not_write(path.c_str());
    job->failed++;
    return;
  }
  if (save_binary_file(path.c_str(), data) != 0) {
    // Only counted here, since save_binary_file has already printed the message.
    job->failed++;
    return;
  }
  // A newly created file has no execute permission, so the players need it set.
  if (program && chmod(path.c_str(), 0775) != 0) {
    print_could_not_write(path.c_str());
    job->failed++;
  }
}

// The item stays owned by the runtime pod, so it is usable only until that pod is destroyed. A
// missing item gives null.
vorn_file* runtime(cpod* rt, int item) {
  vorn_file* f = (vorn_file*)cpod_get_item(rt, item, CPOD_FILE);
  if (f) f->pos = 0;
  return f;
}

// The names of the export checked before anything is written.
bool names_allowed(const export_parameters* p, const char* base) {
  if (!base[0] || strlen(base) > EXPORT_NAME_MAX || !vexa_cart_name_is_safe(base)) return false;
  std::string root = root_with_slash();
  // name_count also counts names that were not stored, so it must be limited before it indexes the
  // array.
  int kept = p->name_count < EXPORT_MAX_NAMES ? p->name_count : EXPORT_MAX_NAMES;
  // Name 0 is the output and was checked through base. The others are carts to read, and their
  // paths are built just as generate_dat_file builds them.
  for (int k = 1; k < kept; k++) {
    std::string path = root + pstate.current_folder + p->name[k];
    if (!vexa_cart_name_is_safe(p->name[k]) || !vexa_path_inside_folder(path.c_str(), root.c_str()))
      return false;
  }
  return true;
}

// The UI pod of the exported player: the player's own with the export's title and icon.
cpod* export_ui_pod(const char* title, vorn_bitmap* icon) {
  // A copy is changed, so the running player keeps its own title and icon. The caller destroys the
  // result.
  cpod* ui = copy_pod(pstate.ui_pod);
  if (!ui) return nullptr;
  vorn_file* t = (vorn_file*)cpod_get_item(ui, data_pod_layout::UI_TITLE, CPOD_FILE);
  if (t && t->capacity > 0) {
    // Emptied first, so that a title shorter than the old one leaves no tail behind it.
    t->size = 0;
    t->pos = 0;
    cbuffer_add_data(t, title, (int)strlen(title));
    t->pos = 0;
  }
  vorn_bitmap* w = (vorn_bitmap*)cpod_get_item(ui, data_pod_layout::UI_ICON, CPOD_BITMAP);
  if (w && w->depth == 32) {
    vorn_clear_bitmap(w);
    vorn_stretch_blit(icon, w, 0, 0, w->width, w->height, 0);
  }
  return ui;
}

}  // namespace

// ---- parameters ---------------------------------------------------------------------------

int extract_parameters(const char* text, export_parameters* out) {
  // Everything is cleared, so nothing of an earlier export carries over. "out -i 5 -s 2 b.vx"
  // gives the names "out" and "b.vx", with i = 5 and s = 2.
  memset(out, 0, sizeof *out);
  for (int& v : out->option) v = -1;
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text ? text : "";; c++) {
    if (*c == 0 || *c == ' ' || *c == ',') {
      // Runs of separators make no empty words, and the end of the text closes the last word
      // before the loop stops.
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == 0) break;
    } else if (word.size() < 1023) {
      word += *c;
    }
  }
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w[0] == '-') {
      // Only the letter after the dash counts, so "-size 2" sets option s.
      if (w.size() < 2 || w[1] < 'a' || w[1] > 'z') {
        vexa_print("bad argument");
        return 1;
      }
      if (i + 1 < words.size()) {
        int v;
        // The word after an option is consumed even when it is not a number; the option then keeps
        // its earlier value.
        if (sscanf(words[i + 1].c_str(), "%d", &v) == 1) out->option[w[1] - 'a'] = v;
        i++;
      }
      continue;
    }
    if (out->name_count < EXPORT_MAX_NAMES)
      snprintf(out->name[out->name_count], sizeof out->name[0], "%s", w.c_str());
    // Counted even when there is no room to store it, so that export_bin can refuse too many carts
    // instead of dropping some quietly.
    out->name_count++;
  }
  return 0;
}

// ---- icon -----------------------------------------------------------------------------------

int draw_export_icon(vorn_bitmap* icon, const export_parameters* p) {
  // Answers 1 when the icon has the wrong shape or its source, label or sheet, is missing. Pixels
  // not drawn stay clear.
  if (!is_icon(icon)) return 1;
  vorn_clear_bitmap(icon);
  const uint8_t* palette = icon_palette();
  vexa_cart* cart = pstate.working_cart;
  int c = option(p, 'c');
  if (uses_label(p)) {
    vorn_bitmap* label = cart ? cart->label : nullptr;
    if (!label || label->depth != 8) return 1;
    // The label is copied pixel for pixel and cropped at the icon's side. Without -c the value is
    // -1, which no palette index equals, so no colour is left out.
    for (int y = 0; y < EXPORT_ICON_SIDE && y < label->height; y++) {
      const uint8_t* s = vorn_row8(label, y);
      uint32_t* d = vorn_row32(icon, y);
      for (int x = 0; x < EXPORT_ICON_SIDE && x < label->width; x++)
        d[x] = s[x] == c ? 0 : opaque_colour(palette, s[x]);
    }
    return 0;
  }
  if (!cart || !cart->sheet) return 1;
  int i = option(p, 'i'), size = icon_size(p);
  // a square of 16 sprites already covers the whole sheet
  int side = (size < 16 ? size : 16) * 8;
  // These spans scale small squares by whole factors: 8 * 14 and 16 * 7 give 112, 24 * 5 and 40 *
  // 3 give 120, and 32 * 4 gives 128. The offset centres the square: (128 - 112) / 2 = 8.
  int at = 8, span = 112;
  if (size == 3 || size == 5) at = 4, span = 120;
  if (size == 4) at = 0, span = 128;
  // Sprites leave out colour 0 by default, whereas a label leaves out none.
  if (c == -1) c = 0;
  vorn_bitmap* square = vorn_create_bitmap(side, side, 8);
  vorn_bitmap* scaled = vorn_create_bitmap(EXPORT_ICON_SIDE, EXPORT_ICON_SIDE, 8);
  if (square && scaled) {
    // Sprite 17 starts at x = 1 * 8 and y = 1 * 8. Cutting and scaling are done on palette
    // indices, so the left-out colour can still be matched exactly afterwards.
    vorn_blit(cart->sheet, square, (i % 16) * 8, (i / 16) * 8, 0, 0, side, side);
    vorn_stretch_blit(square, scaled, at, at, span, span, 0);
    for (int y = at; y < at + span; y++) {
      const uint8_t* s = vorn_row8(scaled, y);
      uint32_t* d = vorn_row32(icon, y);
      for (int x = at; x < at + span; x++) d[x] = s[x] == c ? 0 : opaque_colour(palette, s[x]);
    }
  }
  vorn_destroy_bitmap(square);
  vorn_destroy_bitmap(scaled);
  return 0;
}

// Must run after the icon is drawn. It changes only pixels with zero alpha, giving each an alpha
// from the drawn pixels around a point up and to the left of it.
void generate_shadow(vorn_bitmap* icon) {
  if (!icon || icon->depth != 32) return;
  int weight[11][11], total = 0;
  for (int dy = -5; dy <= 5; dy++)
    for (int dx = -5; dx <= 5; dx++) {
      int d = dx * dx + dy * dy;
      // Weight falls with the squared distance: an offset of 3 and 4 gives 2048 / 25 = 81. The
      // centre has distance 0 and is treated as 1 to avoid dividing by zero.
      weight[dy + 5][dx + 5] = 2048 / (d > 1 ? d : 1);
      total += weight[dy + 5][dx + 5];
    }
  // neighbours are judged on the icon as it was, not on shadow already cast
  int w = icon->width, h = icon->height;
  std::vector<uint8_t> solid((size_t)w * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) solid[(size_t)y * w + x] = (vorn_row32(icon, y)[x] >> 24) != 0;
  for (int y = 0; y < h; y++) {
    uint32_t* row = vorn_row32(icon, y);
    for (int x = 0; x < w; x++) {
      if (solid[(size_t)y * w + x]) continue;
      int lit = 0;
      for (int dy = -5; dy <= 5; dy++) {
        // Looking two pixels up and to the left makes the shadow fall down and to the right.
        int ny = y - 2 + dy;
        if (ny < 0 || ny >= h) continue;
        for (int dx = -5; dx <= 5; dx++) {
          int nx = x - 2 + dx;
          if (nx >= 0 && nx < w && solid[(size_t)ny * w + nx]) lit += weight[dy + 5][dx + 5];
        }
      }
      // Alpha reaches 80 when the whole neighbourhood is drawn and 40 when half its weight is.
      // Places beyond the edge stay in the total but add nothing, so shadows thin out there.
      uint32_t alpha = (uint32_t)(80 * lit / total);
      row[x] = alpha << 24 | (row[x] & 0x100820u);
    }
  }
}

// ---- platform files -------------------------------------------------------------------------

int inject_windows_icon(vorn_bitmap* icon, vorn_file* exe) {
  // The block to replace is found by searching for these bytes, since its position in the program
  // is not fixed here.
  static const uint8_t marker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                                     0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};
  constexpr int64_t kBefore = 14632, kBlock = EXPORT_ICON_SIDE * EXPORT_ICON_SIDE * 4;
  if (!is_icon(icon) || !exe || exe->mode != 1 || !exe->data || exe->size < 16) return 1;
  const uint8_t* at = (const uint8_t*)memmem(exe->data, (size_t)exe->size, marker, sizeof marker);
  if (!at) {
    vorn_debugf("export: couldn't find icon in exe\n");
    return 1;
  }
  // The marker lies kBefore bytes into the icon block, so the block starts that far ahead of the
  // match.
  int64_t start = (at - exe->data) - kBefore;
  // A match too near the start or end would put the write outside the buffer. All refusals come
  // before the first write, so the program is then unchanged.
  if (start < 0 || start + kBlock > exe->size) {
    vorn_debugf("export: icon block does not fit in exe\n");
    return 1;
  }
  uint8_t* d = exe->data + start;
  for (int r = 0; r < EXPORT_ICON_SIDE; r++) {
    // Windows icon bitmaps store the bottom row first, so r = 0 takes row 127. The bytes go out as
    // blue, green, red, alpha.
    const uint32_t* s = vorn_row32(icon, EXPORT_ICON_SIDE - 1 - r);
    for (int x = 0; x < EXPORT_ICON_SIDE; x++, d += 4) {
      uint32_t p = s[x];
      d[0] = (uint8_t)p;
      d[1] = (uint8_t)(p >> 8);
      d[2] = (uint8_t)(p >> 16);
      d[3] = (uint8_t)(p >> 24);
    }
  }
  return 0;
}

// The caller owns the buffer returned; it is null for an icon of the wrong shape.
vorn_file* make_icns(vorn_bitmap* icon) {
  if (!is_icon(icon)) return nullptr;
  constexpr int kRow = 1 + EXPORT_ICON_SIDE;
  // Each length includes its own 8-byte header: 12 + 3 * 128 * 129 = 49548 for the colours and 8 +
  // 16384 = 16392 for the mask. With the file header the total is 65948.
  constexpr int kPlanes = 8 + 4 + 3 * EXPORT_ICON_SIDE * kRow;
  constexpr int kMask = 8 + EXPORT_ICON_SIDE * EXPORT_ICON_SIDE;
  vorn_file* f = vorn_create_buffer(EXPORT_ICNS_SIZE);
  if (!f) return nullptr;
  add_text(f, "icns");
  put_be32(f, EXPORT_ICNS_SIZE);
  add_text(f, "it32");
  put_be32(f, kPlanes);
  // The it32 data begins with four zero bytes ahead of the colour planes.
  put_be32(f, 0);
  uint8_t row[kRow];
  row[0] = 127;  // one literal run of 128 bytes
  // Red, green and blue follow as whole planes, and each row is a run of its own behind the length
  // byte.
  for (int shift : {16, 8, 0})
    for (int y = 0; y < EXPORT_ICON_SIDE; y++) {
      const uint32_t* s = vorn_row32(icon, y);
      for (int x = 0; x < EXPORT_ICON_SIDE; x++) row[1 + x] = (uint8_t)(s[x] >> shift);
      cbuffer_add_data(f, row, kRow);
    }
  add_text(f, "t8mk");
  put_be32(f, kMask);
  for (int y = 0; y < EXPORT_ICON_SIDE; y++) {
    const uint32_t* s = vorn_row32(icon, y);
    // The mask is plain bytes without runs, so the row buffer is filled from index 0 and its
    // length byte is given up. Any alpha above zero counts as covered.
    for (int x = 0; x < EXPORT_ICON_SIDE; x++) row[x] = (s[x] >> 24) ? 255 : 0;
    cbuffer_add_data(f, row, EXPORT_ICON_SIDE);
  }
  // The total was written into the header before the contents, so a size that differs, as after a
  // failed append, would make the file contradict itself.
  if (f->size != EXPORT_ICNS_SIZE) {
    vorn_destroy_buffer(f);
    return nullptr;
  }
  return f;
}

int save_icns(vorn_bitmap* icon, const char* path) {
  vorn_file* f = make_icns(icon);
  if (!f) {
    print_could_not_write(path);
    return 1;
  }
  int r = save_binary_file(path, f);
  vorn_destroy_buffer(f);
  return r;
}

// The name is escaped once and used throughout. It has to be the name export_bin gives the program
// and the .icns file, as the bundle finds both through these keys.
vorn_file* make_plist(const char* name) {
  std::string n = xml_escaped(name ? name : "");
  const std::pair<const char*, std::string> keys[] = {
      {"CFBundleExecutable", n},
      {"CFBundleGetInfoString", n},
      {"CFBundleIconFile", n + ".icns"},
      {"CFBundleIdentifier", "com.vexa_author." + n},
      {"CFBundleInfoDictionaryVersion", "6.0"},
      {"CFBundleName", n},
      {"CFBundlePackageType", "APPL"},
      {"CFBundleShortVersionString", n},
      {"CFBundleSignature", "????"},
      {"CFBundleVersion", n},
      {"LSMinimumSystemVersion", "10.5"},
  };
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n";
  for (const auto& k : keys)
    s += "\t<key>" + std::string(k.first) + "</key>\n\t<string>" + k.second + "</string>\n";
  s += "</dict>\n</plist>\n";
  vorn_file* f = vorn_create_buffer((int)s.size());
  if (f) add_text(f, s);
  return f;
}

int create_plist_file(const char* path, const char* name) {
  vorn_file* f = make_plist(name);
  int r = f ? save_binary_file(path, f) : 1;
  // Only the missing buffer is reported here; save_binary_file prints its own failures.
  if (!f) print_could_not_write(path);
  vorn_destroy_buffer(f);
  return r;
}

// Writes the buffer from its start whatever its position, so the same data can be saved several
// times without rewinding. Only memory files are accepted, and an empty one makes an empty file.
int save_binary_file(const char* path, vorn_file* memfile) {
  bool ok = false;
  if (path && memfile && memfile->mode == 1 && memfile->size >= 0 && (memfile->data || memfile->size == 0)) {
    vorn_file* f = vorn_fopen(path, "wb");
    if (f) {
      int n = memfile->size;
      ok = n == 0 || vorn_fwrite(memfile->data, 1, n, f) == n;
      // Buffered data may reach the disk only at the close, so a failed close counts as a failed
      // write.
      if (vorn_fclose(f) != 0) ok = false;
    }
  }
  if (!ok) print_could_not_write(path);
  return ok ? 0 : 1;
}

int save_cart_to_file_as_32k_block(const vexa_cart* cart, vorn_file* memfile) {
  if (!cart || !memfile) return 1;
  // The image is built aside first, so a cart that does not fit leaves the file untouched.
  std::vector<uint8_t> image(VEXA_CART_IMAGE_SIZE);
  if (save_vexa_cart_32k(cart, image.data()) != 0) return 1;
  return vorn_fwrite(image.data(), 1, VEXA_CART_IMAGE_SIZE, memfile) == VEXA_CART_IMAGE_SIZE ? 0 : 1;
}

// ---- data.pod -------------------------------------------------------------------------------

cpod* generate_dat_file(const export_parameters* params, cpod* ui_pod) {
  // Three fixed items come first (system cart, UI pod, font pod), then the working cart and the
  // named ones. EXPORT_MAX_CARTS includes the working cart.
  cpod* pod = vorn_create_pod(EXPORT_MAX_CARTS + 3);
  // Added even when there is no system cart, so the items after it keep their positions.
  vorn_file* sys = new_item(pod, "");
  if (pstate.system_cart) vorn_save_vexa_cart_to_file(pstate.system_cart, sys);
  vorn_save_pod_file("", ui_pod, new_item(pod, ""));
  vorn_save_pod_file("", pstate.font_pod, new_item(pod, ""));

  // the working cart under its file's name, a picture cart without its ".png"
  char folder[1024], base[1024], ext[1024];
  vorn_split_filename(pstate.cart_filename, folder, base, ext);
  std::string head = std::string(base) + (strcmp(ext, ".png") == 0 ? "" : ext);
  if (save_cart_to_file_as_32k_block(pstate.working_cart, new_item(pod, head.c_str())) != 0) {
    vexa_print("failed: code block too large");
    vorn_destroy_pod(pod);
    return nullptr;
  }

  std::string root = root_with_slash();
  int kept = params->name_count < EXPORT_MAX_NAMES ? params->name_count : EXPORT_MAX_NAMES;
  // Starts at 1 because name 0 is the output; the working cart was added above in its place.
  for (int k = 1; k < kept; k++) {
    const char* name = params->name[k];
    std::string path = root + pstate.current_folder + name;
    vexa_cart* c = load_vexa_cart_any_format(path.c_str());
    if (!c) {
      printf_1s("** %s not found", name);
      vorn_destroy_pod(pod);
      return nullptr;
    }
    int r = save_cart_to_file_as_32k_block(c, new_item(pod, file_part(name).c_str()));
    // Freed before the result is examined, so both outcomes release it.
    vorn_destroy_vexa_cart(c);
    if (r != 0) {
      vexa_print("failed: code block too large");
      vexa_print_2("  (cart #%d)\n", k, 0);
      vorn_destroy_pod(pod);
      return nullptr;
    }
  }
  return pod;
}

// ---- the export -----------------------------------------------------------------------------

int export_bin(const char* text) {
  // The parameters are checked from cheap to costly, and every early return below releases what
  // has been created so far.
  export_parameters* p = &param_list0;
  if (extract_parameters(text, p) != 0) return 1;
  if (p->name_count == 0) {
    vexa_print("no output file");
    return 1;
  }
  vexa_cart* cart = pstate.working_cart;
  if (uses_label(p) && !(cart && cart->label)) {
    vexa_print("no icon found");
    vexa_print("please capture a label or use -i");
    return 1;
  }
  // Tests the full count, including names extract_parameters had no room for.
  if (p->name_count > EXPORT_MAX_CARTS) {
    vexa_print("too many carts! max: 16");
    return 1;
  }
  if (p->name_count > 1) vexa_print_2("exporting %d carts\n", p->name_count, 0);

  char folder[1024], base[1024], ext[1024];
  // Only the base of the first name is used, so a folder or extension typed with it has no effect
  // on where the export goes.
  vorn_split_filename(p->name[0], folder, base, ext);
  if (!names_allowed(p, base)) {
    vexa_print("export: not allowed here");
    return 1;
  }

  vorn_bitmap* icon = vorn_create_bitmap(EXPORT_ICON_SIDE, EXPORT_ICON_SIDE, 32);
  if (!icon || draw_export_icon(icon, p) != 0) {
    vorn_destroy_bitmap(icon);
    vexa_print("no icon found");
    return 1;
  }
  // Comes before the UI pod is built, so the window icon and the files of all three systems carry
  // the same shadow.
  generate_shadow(icon);

  vorn_file* rt_item = vexa_data_pod_item(EXPORT_RUNTIME_ITEM);
  cpod* rt = rt_item ? vorn_load_pod_file("", rt_item) : nullptr;
  if (!rt) {
    vexa_print("export: no player runtimes in data.pod");
    vorn_destroy_bitmap(icon);
    return 1;
  }

  std::string name = base;
  std::string root = root_with_slash();
  std::string out = root + pstate.current_folder + name + ".bin";
  export_job job{out + "/", 0};
  // The folder is checked before it is made and again, with its slash, once it exists.
  if (!vexa_path_inside_folder(out.c_str(), root.c_str()) || vorn_mkdir(out.c_str()) != 0 ||
      !vexa_path_inside_folder(job.folder.c_str(), root.c_str())) {
    print_could_not_write(out.c_str());
    vorn_destroy_pod(rt);
    vorn_destroy_bitmap(icon);
    return 1;
  }
  vexa_print_col((name + ".bin").c_str(), 12);
  pstate.pen_colour = 12;

  cpod* ui = export_ui_pod(name.c_str(), icon);
  cpod* dat = generate_dat_file(p, ui);
  // The UI pod was saved into the data.pod, so it can go whether or not that succeeded.
  vorn_destroy_pod(ui);
  if (!dat) {
    vorn_destroy_pod(rt);
    vorn_destroy_bitmap(icon);
    return 1;
  }
  // Serialised once and written three times, so the three players get identical data.
  vorn_file* dat_bytes = vorn_create_buffer(0);
  vorn_save_pod_file("", dat, dat_bytes);
  vorn_destroy_pod(dat);

  make_folder(&job, "windows", true);
  write_item(&job, "windows/data.pod", dat_bytes, false);
  vorn_file* exe = runtime(rt, EXPORT_RT_WINDOWS);
  // Changes the copy in memory before it is written. A failure here is not counted, and the
  // program is then written with the icon it had.
  if (exe) inject_windows_icon(icon, exe);
  write_item(&job, "windows/" + name + ".exe", exe, true);
  write_item(&job, "windows/SDL2.dll", runtime(rt, EXPORT_RT_SDL_DLL), false);

  make_folder(&job, "linux", true);
  write_item(&job, "linux/data.pod", dat_bytes, false);
  write_item(&job, "linux/" + name, runtime(rt, EXPORT_RT_LINUX), true);
  std::string png = job.folder + "linux/" + name + ".png";
  if (!inside(&job, png) || vorn_save_png(png.c_str(), icon) != 0) {
    print_could_not_write(png.c_str());
    job.failed++;
  }

  std::string app = name + ".app";
  make_folder(&job, app, true);
  // Listed parents first, as each call makes a single level.
  for (const char* sub :
       {"/Contents", "/Contents/MacOS", "/Contents/Resources", "/Contents/Frameworks",
        "/Contents/Frameworks/SDL2.framework", "/Contents/Frameworks/SDL2.framework/Versions",
        "/Contents/Frameworks/SDL2.framework/Versions/A"})
    make_folder(&job, app + sub, false);
  write_item(&job, app + "/Contents/MacOS/data.pod", dat_bytes, false);
  write_item(&job, app + "/Contents/MacOS/" + name, runtime(rt, EXPORT_RT_MACOS), true);
  std::string icns = job.folder + app + "/Contents/Resources/" + name + ".icns";
  if (!inside(&job, icns)) {
    print_could_not_write(icns.c_str());
    job.failed++;
  } else if (save_icns(icon, icns.c_str()) != 0) {
    job.failed++;
  }
  write_item(&job, app + "/Contents/Frameworks/SDL2.framework/Versions/A/SDL2",
             runtime(rt, EXPORT_RT_MACOS_SDL), false);
  std::string plist = job.folder + app + "/Contents/Info.plist";
  if (!inside(&job, plist)) {
    print_could_not_write(plist.c_str());
    job.failed++;
  } else if (create_plist_file(plist.c_str(), name.c_str()) != 0) {
    job.failed++;
  }

  // The runtimes written above belong to the pod, so it is destroyed only after the last of them
  // is on disk.
  vorn_destroy_buffer(dat_bytes);
  vorn_destroy_pod(rt);
  vorn_destroy_bitmap(icon);
  return job.failed ? 1 : 0;
}
