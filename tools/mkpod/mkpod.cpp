// mkpod: writes data.pod from the artwork sources under data/.
//
//   mkpod <data folder> <output pod>
//   mkpod --boot <cart.vx> <data folder> <output pod>
//
// Item 0 the system cart (data/system.vx as text), item 1 the UI pod (palette, logo,
// title, window icon, picture-cart template, icons), item 2 the console font pod,
// items 3 on the carts named in data/carts/carts.txt as 32 KB cart images. With --boot
// the one cart given is the only cart, so a window boots it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/pod.h"

namespace {

// Builds one pod file by parsing text artwork into bitmaps and packing them with the carts. The
// palette is loaded first because icons are converted through it; pictures then gather in a vector
// indexed by slot, which main copies in order into the UI pod, so a position in that pod is the
// slot number. Inner pods become memory files inside the top pod, and adding an item hands it over
// to the pod. Bad artwork ends the run through fail, while a bad cart from the list is only
// skipped. The result goes to a temporary file that is renamed at the end.
constexpr int UI_SLOTS = 246;  // 0..245
constexpr int UI_PALETTE = 1;
constexpr int UI_TITLE = 4;
constexpr int UI_TEMPLATE = 145;
constexpr const char *WINDOW_TITLE = "vexa";

// Ends the process from any depth without freeing anything, so callers carry on after a check as
// if it had passed. Each call comes before the final rename has succeeded, so the output path is
// not replaced by a failed run.
[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "mkpod: %s\n", message.c_str());
  std::exit(1);
}

// Blank and comment lines are kept, so an index plus one is the line number in the file. Binary
// mode with the '\r' removed reads both line ending styles alike.
std::vector<std::string> read_lines(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Glyph rows may themselves begin with '#', so the loaders step over picture and glyph rows by
// index and test only header lines here.
bool is_skippable(const std::string &line) {
  size_t p = line.find_first_not_of(" \t");
  return p == std::string::npos || line[p] == '#';
}

std::string where(const std::string &path, size_t index) { return path + ":" + std::to_string(index + 1); }

// A memory file holding bytes, named for the pod's file item.
vorn_file *file_item(const void *data, size_t n, const char *name) {
  // The extra byte keeps the request above zero for empty data, in which case the write below is
  // skipped too.
  vorn_file *f = vorn_create_buffer(static_cast<int>(n) + 1);
  if (!f) fail("out of memory");
  if (n && vorn_fwrite(data, 1, static_cast<int>(n), f) != static_cast<int>(n))
    fail("cannot fill a memory file");
  // snprintf cuts a name that is too long and still terminates it.
  std::snprintf(f->name, sizeof f->name, "%s", name);
  // Writing moved the position to the end; readers must start from the first byte.
  f->pos = 0;
  return f;
}

// A whole pod written into a memory file (destroys the pod).
vorn_file *pod_as_file(cpod *pod, const char *what) {
  // Takes ownership of the pod: it is serialised first and destroyed only afterwards, so the
  // caller must not use it again.
  vorn_file *f = vorn_create_buffer(4096);
  if (!f) fail("out of memory");
  if (vorn_save_pod_file("", pod, f) != 0) fail(std::string("cannot write the ") + what);
  f->pos = 0;
  f->name[0] = 0;
  vorn_destroy_pod(pod);
  return f;
}

// ---- palette

void load_palette(const std::string &path, uint8_t *pal) {
  auto lines = read_lines(path);
  bool listed[256] = {};
  uint8_t rgb[256][3] = {};
  for (size_t i = 0; i < lines.size(); i++) {
    // Cuts a trailing comment. Without a '#', find returns npos and substr keeps the whole line.
    std::string line = lines[i].substr(0, lines[i].find('#'));
    if (is_skippable(line)) continue;
    std::istringstream s(line);
    int index, r, g, b;
    if (!(s >> index >> r >> g >> b) || index < 0 || index > 255 || r < 0 || r > 255 || g < 0 || g > 255 ||
        b < 0 || b > 255)
      fail(where(path, i) + ": expected \"index red green blue\" with values 0..255");
    listed[index] = true;
    rgb[index][0] = static_cast<uint8_t>(r);
    rgb[index][1] = static_cast<uint8_t>(g);
    rgb[index][2] = static_cast<uint8_t>(b);
  }
  // Entry 0 is the colour given to every unlisted index below, so it cannot itself be left out.
  if (!listed[0]) fail(path + ": entry 0 is missing");
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) pal[i * 3 + c] = listed[i] ? rgb[i][c] : rgb[0][c];
  // Compares bytes 48 to 50 with bytes 0 to 2. If entry 16 is not listed it has just been filled
  // from entry 0 and passes.
  if (std::memcmp(pal, pal + 16 * 3, 3) != 0) fail(path + ": entry 16 must equal entry 0");
}

// ---- pictures

int art_index(char c) {
  if (c == '.') return 0;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'g' && c <= 'v') return 128 + c - 'g';
  return -1;
}

void load_ui_pictures(const std::string &path, const uint8_t *pal, std::vector<vorn_bitmap *> &slots) {
  auto lines = read_lines(path);
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_skippable(lines[i])) continue;
    std::istringstream s(lines[i]);
    std::string kind, name;
    int slot, w, h, scale = 1;
    if (!(s >> kind >> slot >> name >> w >> h) || (kind != "item" && kind != "icon"))
      fail(where(path, i) + ": expected \"item|icon <slot> <name> <width> <height>\"");
    // The scale is read only for icons; an item keeps 1 and its art stays 8-bit.
    if (kind == "icon" && (!(s >> scale) || scale < 1 || scale > 16))
      fail(where(path, i) + ": an icon needs a scale 1..16");
    // The palette, title and template slots are filled by main, so the artwork file may not claim
    // them.
    if (slot < 0 || slot >= UI_SLOTS || slot == UI_PALETTE || slot == UI_TITLE || slot == UI_TEMPLATE)
      fail(where(path, i) + ": slot " + std::to_string(slot) + " is not a picture slot");
    if (slots[slot]) fail(where(path, i) + ": slot " + std::to_string(slot) + " given twice");
    // The size is checked before the next line adds h to an unsigned index, where a negative
    // height would turn into a huge number.
    if (w < 1 || h < 1 || w > 256 || h > 256) fail(where(path, i) + ": bad size");
    // The last row is at index i + h. A header at index 10 with height 8 uses rows 11 to 18, so at
    // least 19 lines are needed.
    if (i + h >= lines.size()) fail(where(path, i) + ": picture " + name + " is cut short");
    vorn_bitmap *art = vorn_create_bitmap(w, h, 8);
    if (!art) fail("out of memory");
    for (int y = 0; y < h; y++) {
      const std::string &row = lines[i + 1 + y];
      // An exact width also keeps row[x] within the string in the loop below.
      if (static_cast<int>(row.size()) != w)
        fail(where(path, i + 1 + y) + ": row of " + name + " is not " + std::to_string(w) + " wide");
      for (int x = 0; x < w; x++) {
        int v = art_index(row[x]);
        if (v < 0) fail(where(path, i + 1 + y) + ": unknown colour '" + row[x] + "'");
        vorn_putpixel(art, x, y, static_cast<uint32_t>(v));
      }
    }
    // Leaves i on the last picture row; the loop's own i++ then moves to the next header.
    i += h;
    if (kind == "item") {
      slots[slot] = art;
      continue;
    }
    // icons: 32-bit through the palette, colour 0 transparent, scaled up
    vorn_bitmap *rgba = vorn_create_bitmap(w, h, 32);
    vorn_bitmap *big = vorn_create_bitmap(w * scale, h * scale, 32);
    if (!rgba || !big) fail("out of memory");
    vorn_convert_bitmap(art, rgba, pal);
    // Enlarges by a whole factor, so an 8 x 8 drawing with scale 4 becomes 32 x 32.
    vorn_stretch_blit(rgba, big, 0, 0, w * scale, h * scale, 0);
    vorn_destroy_bitmap(art);
    vorn_destroy_bitmap(rgba);
    slots[slot] = big;
  }
}

uint32_t parse_colour(const std::string &text, const std::string &at) {
  // strtoul alone would also take spaces, a sign or an 0x prefix, so the text is checked first.
  // Eight digits fit 32 bits exactly.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    fail(at + ": colours are 8 hex digits aarrggbb");
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

// Shapes are painted in file order, so a later one covers an earlier one. The caller owns the
// returned bitmap.
vorn_bitmap *load_template(const std::string &path) {
  auto lines = read_lines(path);
  vorn_bitmap *b = nullptr;
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_skippable(lines[i])) continue;
    std::istringstream s(lines[i]);
    std::string op;
    s >> op;
    if (op == "size") {
      int w, h;
      // A bitmap that already exists means a second size line, which is refused.
      if (b || !(s >> w >> h)) fail(where(path, i) + ": one \"size <width> <height>\" first");
      if (w != 160 || h != 205) fail(where(path, i) + ": the template must be 160 x 205");
      b = vorn_create_bitmap(w, h, 32);
      continue;
    }
    if (!b) fail(where(path, i) + ": \"size\" must come first");
    int x0, y0, x1, y1;
    std::string ca, cb;
    if (op == "fill") {
      if (!(s >> x0 >> y0 >> x1 >> y1 >> ca)) fail(where(path, i) + ": fill x0 y0 x1 y1 colour");
      vorn_rectfill(b, x0, y0, x1, y1, parse_colour(ca, where(path, i)));
    } else if (op == "diagonal") {
      int period;
      // A period of 1 would leave no pixels for the first colour, and 0 would divide by zero.
      if (!(s >> x0 >> y0 >> x1 >> y1 >> ca >> cb >> period) || period < 2)
        fail(where(path, i) + ": diagonal x0 y0 x1 y1 colour colour period");
      uint32_t a = parse_colour(ca, where(path, i)), c = parse_colour(cb, where(path, i));
      // Clips to the bitmap, so the pixel loop writes only inside it. The stripes do not shift,
      // because the phase below uses absolute coordinates and not the corner of the area.
      y0 = std::max(y0, 0), x0 = std::max(x0, 0);
      y1 = std::min(y1, b->height - 1), x1 = std::min(x1, b->width - 1);
      for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
          // % keeps the sign of a negative x - y, so the period is added and the remainder taken
          // again: -3 with period 8 gives 5. That is not below 4, so the pixel gets the second
          // colour.
          int phase = ((x - y) % period + period) % period;
          vorn_putpixel(b, x, y, phase < period / 2 ? a : c);
        }
    } else {
      fail(where(path, i) + ": unknown shape \"" + op + "\"");
    }
  }
  if (!b) fail(path + ": no \"size\" line");
  return b;
}

// ---- font

cpod *load_font(const std::string &path) {
  auto lines = read_lines(path);
  std::vector<vorn_bitmap *> glyphs(256, nullptr);
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_skippable(lines[i])) continue;
    std::istringstream s(lines[i]);
    std::string word;
    int first, width, count;
    if (!(s >> word >> first >> width >> count) || word != "band")
      fail(where(path, i) + ": expected \"band <first code> <glyph width> <count>\"");
    if (first < 0 || count < 1 || first + count > 256 || width < 1 || width > 16)
      fail(where(path, i) + ": band outside codes 0..255 or a bad width");
    if (i + 5 >= lines.size()) fail(where(path, i) + ": band cut short");
    // One separator column stands between glyphs but none after the last: 16 glyphs of width 3
    // need 16 * 4 - 1 = 63 characters.
    size_t want = static_cast<size_t>(count * (width + 1) - 1);
    for (int c = 0; c < count; c++) {
      if (glyphs[first + c]) fail(where(path, i) + ": code " + std::to_string(first + c) + " given twice");
      glyphs[first + c] = vorn_create_bitmap(width, 5, 8);
    }
    for (int r = 0; r < 5; r++) {
      const std::string &row = lines[i + 1 + r];
      if (row.size() != want) fail(where(path, i + 1 + r) + ": row is not " + std::to_string(want) + " wide");
      for (int c = 0; c < count; c++)
        for (int x = 0; x < width; x++) {
          // In a band of width 3, glyph 2 starts at column 8. Separator columns are never read, so
          // they may hold any character.
          char ch = row[c * (width + 1) + x];
          if (ch != '#' && ch != '.') fail(where(path, i + 1 + r) + ": glyph rows hold only # and .");
          if (ch == '#') vorn_putpixel(glyphs[first + c], x, r, 7);
        }
    }
    i += 5;
  }
  cpod *font = vorn_create_pod(256);
  for (int c = 0; c < 256; c++) {
    // Codes that no band covers get a 3 x 5 bitmap, because leaving them out would shift all later
    // codes.
    vorn_bitmap *g = glyphs[c] ? glyphs[c] : vorn_create_bitmap(3, 5, 8);
    cpod_add_item(font, CPOD_BITMAP, g);
  }
  return font;
}

// ---- carts

// Adds the cart at path as a 32 KB image named name; an error text when it cannot.
std::string add_cart(cpod *top, const std::string &path, const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos || name.size() >= 64 || name == "." || name == "..")
    return "a cart is named by a plain file name under 64 characters";
  vexa_cart *cart = vorn_load_vexa_cart(path.c_str());
  if (!cart) return "not a readable .vx cart";
  // The image starts zeroed, so bytes that saving leaves alone have a fixed value.
  std::vector<uint8_t> image(VEXA_CART_IMAGE_SIZE, 0);
  int r = save_vexa_cart_32k(cart, image.data());
  // Released before the result is tested, so the failure return does not leak it.
  vorn_destroy_vexa_cart(cart);
  if (r != 0) return "its code does not fit the 32 KB cart image";
  cpod_add_item(top, CPOD_FILE, file_item(image.data(), image.size(), name.c_str()));
  std::printf("mkpod: cart %s\n", name.c_str());
  return "";
}

void add_listed_carts(cpod *top, const std::string &folder) {
  std::string list = folder + "/carts.txt";
  // read_lines would end the run on a missing file, and a missing list is only worth a warning
  // here.
  std::ifstream probe(list);
  if (!probe) {
    std::fprintf(stderr, "mkpod: no %s: data.pod holds no carts\n", list.c_str());
    return;
  }
  auto lines = read_lines(list);
  for (size_t i = 0; i < lines.size(); i++) {
    if (is_skippable(lines[i])) continue;
    std::string name = lines[i];
    // The skip test above ensures a character that is not blank, so neither search returns npos.
    // Spaces inside the name stay.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    std::string error = add_cart(top, folder + "/" + name, name);
    if (!error.empty())
      std::fprintf(stderr, "mkpod: %s: skipping \"%s\": %s\n", where(list, i).c_str(), name.c_str(),
                   error.c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string boot;
  // The cart path is saved before the shift. Moving argv by two puts the data folder at argv[1]
  // and the output at argv[2], so both forms share the code below.
  if (argc == 5 && std::strcmp(argv[1], "--boot") == 0) {
    boot = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkpod [--boot <cart.vx>] <data folder> <output pod>\n");
    // Status 2 marks wrong usage; fail exits with 1.
    return 2;
  }
  std::string data = argv[1];
  std::string out = argv[2];

  uint8_t pal[768];
  load_palette(data + "/palette.txt", pal);

  // UI pod, slot by slot
  std::vector<vorn_bitmap *> pictures(UI_SLOTS, nullptr);
  load_ui_pictures(data + "/ui.txt", pal, pictures);
  // load_ui_pictures refuses this slot, so no earlier bitmap is overwritten and lost.
  pictures[UI_TEMPLATE] = load_template(data + "/template.txt");
  cpod *ui = vorn_create_pod(UI_SLOTS);
  for (int slot = 0; slot < UI_SLOTS; slot++) {
    if (slot == UI_PALETTE) {
      uint8_t *p = vorn_create_palette();
      // The pod receives its own copy, since pal is a local array.
      std::memcpy(p, pal, 768);
      cpod_add_item(ui, CPOD_PALETTE, p);
    } else if (slot == UI_TITLE) {
      // strlen leaves out the terminating zero, so the item holds just the four characters.
      cpod_add_item(ui, CPOD_FILE, file_item(WINDOW_TITLE, std::strlen(WINDOW_TITLE), ""));
    } else {
      // Unused slots get a 1 x 1 bitmap so that later items keep their slot numbers.
      vorn_bitmap *b = pictures[slot] ? pictures[slot] : vorn_create_bitmap(1, 1, 8);
      cpod_add_item(ui, CPOD_BITMAP, b);
    }
  }

  cpod *top = vorn_create_pod(8);
  std::string system_cart = read_bytes(data + "/system.vx");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  if (system_cart.rfind("vexa cartridge", 0) != 0) fail(data + "/system.vx is not a text cart");
  cpod_add_item(top, CPOD_FILE, file_item(system_cart.data(), system_cart.size(), ""));
  cpod_add_item(top, CPOD_FILE, pod_as_file(ui, "UI pod"));
  cpod_add_item(top, CPOD_FILE, pod_as_file(load_font(data + "/fonts/console.txt"), "font pod"));
  if (boot.empty()) {
    add_listed_carts(top, data + "/carts");
  } else {
    // Without a slash rfind returns npos, and adding one wraps to 0, so the whole path is the
    // name. "demo/a.vx" gives "a.vx".
    std::string name = boot.substr(boot.rfind('/') + 1);
    std::string error = add_cart(top, boot, name);
    // The boot cart is the only one in the pod, so its failure ends the run where a listed cart
    // would be skipped.
    if (!error.empty()) fail(boot + ": " + error);
  }

  // Placed beside the output, so the rename stays within one folder.
  std::string tmp = out + ".tmp";
  vorn_save_pod(tmp.c_str(), top);
  vorn_destroy_pod(top);
  FILE *check = std::fopen(tmp.c_str(), "rb");
  if (!check) fail("cannot write " + tmp);
  std::fclose(check);
  if (std::rename(tmp.c_str(), out.c_str()) != 0)
    fail("cannot rename " + tmp + " to " + out + ": " + std::strerror(errno));
  return 0;
}
