// Picture carts: writer (template, label, title lines, payload in the low bits) and reader.
#include "console/disk_png.h"

#include <lodepng.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/compress.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/mem.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/vorn.h"

// Stores a cart inside a 160 x 205 picture, one payload byte per pixel, spread over the two low
// bits of alpha, red, green and blue. Saving packs the cart, draws template, label and titles, and
// only then sets the payload bits, since later drawing would destroy them. Loading checks the
// picture size, decodes it, gathers the bits, refuses newer versions and unpacks the cart; the
// label is recovered from the visible colours. The cart loaders leave their outcome in
// png_load_error, also when load_vexa_cart_any_format goes on to read a text cart.
int32_t png_load_error = 0;

namespace {

// 32800 pixels. VEXA_PNG_PAYLOAD must not exceed this, because extract_payload reads one pixel for
// each payload byte.
constexpr int kPixels = VEXA_PNG_W * VEXA_PNG_H;
// Top left corner of the 128 x 128 label. Writer and reader share it, so moving it would misplace
// the labels of pictures already saved.
constexpr int kLabelX = 16, kLabelY = 24;
constexpr uint32_t kTitleColour = 0xfffff8f0u;  // opaque 255, 248, 240
constexpr uint32_t kGreyColour = 0xffa0a0a0u;   // opaque 160, 160, 160

uint32_t palette_argb(int index) {
  const uint8_t* p = vorn_palette;
  if (!p) {
    // Without a palette the low four bits of the index give a grey: 0 is black, 1 is 17 and 15 is
    // 255.
    int v = (index & 15) * 17;
    return 0xff000000u | (uint32_t)v << 16 | (uint32_t)v << 8 | (uint32_t)v;
  }
  p += 3 * (index & 255);
  return 0xff000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// A plain cartridge plate, used when data.pod carries no template picture.
void draw_fallback_template(vorn_bitmap* b) {
  vorn_rectfill(b, 0, 0, VEXA_PNG_W - 1, VEXA_PNG_H - 1, 0xff2a2d3au);
  vorn_rectfill(b, 6, 6, VEXA_PNG_W - 7, VEXA_PNG_H - 7, 0xff3c4054u);
  // A frame two pixels wide around the label area, which itself runs from 16, 24 to 143, 151.
  vorn_rectfill(b, kLabelX - 2, kLabelY - 2, kLabelX + 129, kLabelY + 129, 0xff15161cu);
  vorn_rectfill(b, kLabelX, kLabelY, kLabelX + 127, kLabelY + 127, 0xff5e6680u);
  // The plate behind the text lines that save_vexa_cart_png draws at heights 167, 175 and 187.
  vorn_rectfill(b, 14, 163, VEXA_PNG_W - 15, 194, 0xff22242eu);
}

void draw_template(vorn_bitmap* b) {
  vorn_bitmap* t = pstate.ui_pod ? (vorn_bitmap*)cpod_get_item(pstate.ui_pod,
                                                               data_pod_layout::UI_PNG_TEMPLATE, CPOD_BITMAP)
                                 : nullptr;
  // A template of another size or depth is not used, because the copy below reads full rows of 160
  // pixels. The target must be a 32-bit bitmap of the same size.
  if (!t || t->width != VEXA_PNG_W || t->height != VEXA_PNG_H || (t->depth != 8 && t->depth != 32)) {
    draw_fallback_template(b);
    return;
  }
  for (int y = 0; y < VEXA_PNG_H; y++) {
    uint32_t* d = vorn_row32(b, y);
    if (t->depth == 32) {
      memcpy(d, vorn_row32(t, y), sizeof(uint32_t) * VEXA_PNG_W);
    } else {
      const uint8_t* s = vorn_row8(t, y);
      for (int x = 0; x < VEXA_PNG_W; x++) d[x] = palette_argb(s[x]);
    }
  }
}

// Draws text in one colour onto the 32-bit picture, through an 8-bit scratch line.
void draw_text_line(vorn_bitmap* b, const char* text, int x, int y, uint32_t colour) {
  // Without the scratch bitmap the line is simply left out and the picture is still made.
  vorn_bitmap* s = vorn_create_bitmap(VEXA_PNG_W, 8, 8);
  if (!s) return;
  vorn_clear_bitmap(s);
  vorn_draw_text_ex(s, text, vexa_console_font(), 0, 0, VORN_TEXT_COLOUR, 1);
  for (int sy = 0; sy < 8; sy++) {
    int dy = y + sy;
    if (dy < 0 || dy >= b->height) continue;
    const uint8_t* row = vorn_row8(s, sy);
    uint32_t* d = vorn_row32(b, dy);
    for (int sx = 0; sx < VEXA_PNG_W; sx++) {
      int dx = x + sx;
      // Zero pixels of the scratch line leave the picture showing through, and columns past its
      // edge are dropped.
      if (row[sx] && dx >= 0 && dx < b->width) d[dx] = colour;
    }
  }
  vorn_destroy_bitmap(s);
}

}  // namespace

void title_of_line(const char* line, char out[32]) {
  out[0] = 0;
  // The second character is read only when the first is a dash, so an empty line is fine. "-- my
  // game" gives "my game", cut to 31 characters; a line that is no comment gives an empty title.
  if (!line || line[0] != '-' || line[1] != '-') return;
  line += 2;
  if (*line == ' ') line++;
  int n = 0;
  while (n < 31 && line[n] && line[n] != '\n' && line[n] != '\r') n++;
  memcpy(out, line, (size_t)n);
  out[n] = 0;
}

namespace {

// Rebuilds the payload from RGBA bytes of a 160 x 205 picture.
void extract_payload(const uint8_t* rgba, uint8_t* payload) {
  for (int k = 0; k < VEXA_PNG_PAYLOAD; k++) {
    const uint8_t* p = rgba + 4 * k;
    // Alpha supplies the top two bits, then red, green and blue. Low bits of 2, 3, 1 and 0 in that
    // order give 0xb4.
    payload[k] = (uint8_t)((p[3] & 3) << 6 | (p[0] & 3) << 4 | (p[1] & 3) << 2 | (p[2] & 3));
  }
}

// An exact match would fail, since the payload bits shift each channel by up to 3. The smallest
// squared distance wins, and on a tie the lower index stays.
int nearest_console_colour(int r, int g, int b) {
  int best = 0, best_d = 0x7fffffff;
  for (int i = 0; i < 16; i++) {
    uint32_t c = palette_argb(i);
    int dr = r - (int)((c >> 16) & 255), dg = g - (int)((c >> 8) & 255), db = b - (int)(c & 255);
    int d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

vorn_bitmap* label_from_rgba(const uint8_t* rgba) {
  // Only console colours 0 to 15 come back: a label pixel saved with a higher index returns as the
  // nearest of these.
  vorn_bitmap* l = vorn_create_bitmap(128, 128, 8);
  if (!l) return nullptr;
  for (int y = 0; y < 128; y++) {
    uint8_t* d = vorn_row8(l, y);
    for (int x = 0; x < 128; x++) {
      // The first label pixel is number 24 * 160 + 16 = 3856, at byte 15424 of the RGBA data.
      const uint8_t* p = rgba + 4 * ((kLabelY + y) * VEXA_PNG_W + kLabelX + x);
      d[x] = (uint8_t)nearest_console_colour(p[0], p[1], p[2]);
    }
  }
  return l;
}

// Reads the whole file (a picture cart is far below the cap) and decodes it as RGBA, but
// only after its header says 160 x 205, so a small hostile file cannot ask for a huge
// picture. rgba is a malloc block.
int decode_picture(vorn_file* file, uint8_t** rgba, unsigned* w, unsigned* h) {
  constexpr int kCap = 16 << 20;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  int n;
  while ((n = vorn_fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the chunk is added, so the buffer never grows past 16 MiB.
    if ((int)bytes.size() + n > kCap) return VEXA_PNG_UNREADABLE;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned err = lodepng_inspect(w, h, &state, bytes.data(), bytes.size());
  lodepng_state_cleanup(&state);
  if (err) return VEXA_PNG_UNREADABLE;
  if (*w != VEXA_PNG_W || *h != VEXA_PNG_H) return VEXA_PNG_BAD_SIZE;
  unsigned char* out = nullptr;
  err = lodepng_decode32(&out, w, h, bytes.data(), bytes.size());
  // The size is checked again on the decoded result, because the callers index rgba as a full 160
  // x 205 picture. On success the block passes to the caller, who frees it.
  if (err || !out || *w != VEXA_PNG_W || *h != VEXA_PNG_H) {
    free(out);
    return VEXA_PNG_UNREADABLE;
  }
  *rgba = out;
  return VEXA_PNG_OK;
}

// Decodes a picture cart: the cart (or none, png_load_error set) and, when asked, its label.
vexa_cart* decode_png_cart(vorn_file* file, vorn_bitmap** label_out) {
  png_load_error = VEXA_PNG_OK;
  // Cleared at once, so that after a failure the callers can still hand their label pointer to
  // attach_label.
  if (label_out) *label_out = nullptr;
  if (!file) {
    png_load_error = VEXA_PNG_BAD_SIZE;
    return nullptr;
  }
  uint8_t* rgba = nullptr;
  unsigned w = 0, h = 0;
  int got = decode_picture(file, &rgba, &w, &h);
  if (got != VEXA_PNG_OK) {
    png_load_error = got;
    return nullptr;
  }
  std::vector<uint8_t> payload(VEXA_PNG_PAYLOAD);
  extract_payload(rgba, payload.data());
  // The version byte follows the cart image directly. It is checked before unpacking, so the data
  // of a newer format is never interpreted.
  int version = payload[VEXA_CART_IMAGE_SIZE];
  if (version > VEXA_PNG_VERSION) {
    char msg[64];
    snprintf(msg, sizeof msg, "future_version: %d", version);
    vexa_print(msg);
    free(rgba);
    png_load_error = VEXA_PNG_FUTURE;
    return nullptr;
  }
  vexa_cart* cart = vorn_create_vexa_cart();
  if (!cart) {
    free(rgba);
    png_load_error = VEXA_PNG_UNREADABLE;
    return nullptr;
  }
  // A code block that does not decode cleanly is a damaged picture, not a cart.
  if (load_vexa_cart_32k(cart, payload.data()) != 0) {
    vorn_destroy_vexa_cart(cart);
    free(rgba);
    png_load_error = VEXA_PNG_UNREADABLE;
    return nullptr;
  }
  // apply_legacy_changes later chooses its fix-ups by this number.
  cart->version = version;
  // A label that cannot be created is left out; the cart still loads.
  if (label_out) *label_out = label_from_rgba(rgba);
  free(rgba);
  return cart;
}

// Takes over both arguments. Without a cart the label is destroyed, and without a label the cart
// keeps the one it has.
vexa_cart* attach_label(vexa_cart* cart, vorn_bitmap* label) {
  if (!cart) {
    vorn_destroy_bitmap(label);
    return nullptr;
  }
  if (label) {
    vorn_destroy_bitmap(cart->label);
    cart->label = label;
  }
  return cart;
}

// Encodes the 32-bit picture and writes it, checking every step (a full disk shows up
// only when the file is closed).
int write_png_file(const char* path, vorn_bitmap* b) {
  std::vector<uint8_t> rgba((size_t)kPixels * 4);
  for (int k = 0; k < kPixels; k++) {
    // Each pixel is a number with alpha on top, while the encoder wants the bytes red, green,
    // blue, alpha: 0xfffff8f0 becomes 255, 248, 240, 255.
    uint32_t p = vorn_row32(b, k / VEXA_PNG_W)[k % VEXA_PNG_W];
    uint8_t* d = &rgba[4 * (size_t)k];
    d[0] = (uint8_t)(p >> 16);
    d[1] = (uint8_t)(p >> 8);
    d[2] = (uint8_t)p;
    d[3] = (uint8_t)(p >> 24);
  }
  // always 8-bit red, green, blue and alpha: the encoder would otherwise pick a smaller
  // colour type for a picture of few colours
  LodePNGState state;
  lodepng_state_init(&state);
  // Losing the alpha channel would lose the top two bits of every payload byte.
  state.encoder.auto_convert = 0;
  state.info_raw.colortype = LCT_RGBA;
  state.info_raw.bitdepth = 8;
  state.info_png.color.colortype = LCT_RGBA;
  state.info_png.color.bitdepth = 8;
  unsigned char* png = nullptr;
  size_t size = 0;
  unsigned err = lodepng_encode(&png, &size, rgba.data(), VEXA_PNG_W, VEXA_PNG_H, &state);
  lodepng_state_cleanup(&state);
  if (err || !png) {
    free(png);
    return 1;
  }
  int r = size <= (size_t)INT_MAX ? vorn_write_file(path, png, (int)size) : 1;
  free(png);
  return r;
}

}  // namespace

char get_platform_char() { return 'l'; }

void draw_cart_comment(vorn_bitmap* bitmap, const char* text, int x, int y) {
  if (!bitmap || bitmap->depth != 32) return;
  char t[32];
  title_of_line(text, t);
  if (t[0]) draw_text_line(bitmap, t, x, y, kTitleColour);
}

int save_vexa_cart_png(vexa_cart* cart, const char* path) {
  if (!cart || !path) return 1;
  std::vector<uint8_t> payload(VEXA_PNG_PAYLOAD, 0);
  if (save_vexa_cart_32k(cart, payload.data()) != 0) return 1;
  // The reader looks only at the first of these five bytes. The payload must be at least five
  // bytes longer than the cart image.
  payload[VEXA_CART_IMAGE_SIZE] = VEXA_PNG_VERSION;
  payload[VEXA_CART_IMAGE_SIZE + 1] = 0;
  payload[VEXA_CART_IMAGE_SIZE + 2] = 1;
  payload[VEXA_CART_IMAGE_SIZE + 3] = 20;
  payload[VEXA_CART_IMAGE_SIZE + 4] = (uint8_t)get_platform_char();

  vorn_bitmap* b = vorn_create_bitmap(VEXA_PNG_W, VEXA_PNG_H, 32);
  if (!b) return 1;
  draw_template(b);
  // Only an 8-bit label of at least 128 x 128 is drawn, and of a larger one just the top left
  // part. Otherwise the template shows in its place.
  if (cart->label && cart->label->depth == 8 && cart->label->width >= 128 && cart->label->height >= 128)
    for (int y = 0; y < 128; y++) {
      const uint8_t* s = vorn_row8(cart->label, y);
      uint32_t* d = vorn_row32(b, kLabelY + y) + kLabelX;
      for (int x = 0; x < 128; x++) d[x] = palette_argb(s[x]);
    }
  const char* code = cart->code ? cart->code : "";
  char t[32];
  title_of_line(code, t);
  if (t[0]) draw_text_line(b, t, 18, 167, kTitleColour);
  // The second title comes from the second line of the code and is skipped when that line is no
  // comment.
  const char* nl = strchr(code, '\n');
  if (nl) {
    title_of_line(nl + 1, t);
    if (t[0]) draw_text_line(b, t, 18, 175, kTitleColour);
  }
  draw_text_line(b, "vexa cartridge", 18, 187, kGreyColour);

  for (int k = 0; k < kPixels; k++) {
    uint32_t byte = k < VEXA_PNG_PAYLOAD ? payload[(size_t)k] : 0;
    uint32_t* p = vorn_row32(b, k / VEXA_PNG_W) + k % VEXA_PNG_W;
    // Clears the two low bits of each channel, which changes a colour by 3 steps of 255 at most.
    // Pixels beyond the payload get zero bits.
    uint32_t v = *p & 0xfcfcfcfcu;
    // The reverse of extract_payload: byte 0xb4 adds 0x02030100, so 2 to alpha, 3 to red, 1 to
    // green and 0 to blue.
    v |= ((byte >> 6) & 3) << 24 | ((byte >> 4) & 3) << 16 | ((byte >> 2) & 3) << 8 | (byte & 3);
    *p = v;
  }
  int r = write_png_file(path, b);
  vorn_destroy_bitmap(b);
  vorn_debugf("save_vexa_cart_png: %s %s\n", path, r == 0 ? "ok" : "failed");
  return r == 0 ? 0 : 1;
}

vexa_cart* load_vexa_cart_png_from_file(vorn_file* file) { return decode_png_cart(file, nullptr); }

vexa_cart* load_vexa_cart_png(const char* path) {
  if (!path || !*path) {
    png_load_error = VEXA_PNG_BAD_SIZE;
    return nullptr;
  }
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) {
    // A missing path or a file that does not open reports the same code as a picture of the wrong
    // size.
    png_load_error = VEXA_PNG_BAD_SIZE;
    return nullptr;
  }
  vorn_bitmap* label = nullptr;
  vexa_cart* c = decode_png_cart(f, &label);
  vorn_fclose(f);
  vorn_debugf("load_vexa_cart_png: %s %s\n", path, c ? "ok" : "failed");
  return attach_label(c, label);
}

vexa_cart* load_vexa_cart_png_from_memory(const uint8_t* data, int size) {
  if (!data || size <= 0) {
    png_load_error = VEXA_PNG_BAD_SIZE;
    return nullptr;
  }
  vorn_file* f = vorn_fopen_memory(data, size);
  vorn_bitmap* label = nullptr;
  vexa_cart* c = decode_png_cart(f, &label);
  // Decoding is finished before the file is closed, so data is needed only during this call.
  vorn_fclose(f);
  return attach_label(c, label);
}

vorn_bitmap* create_label_from_picture(const char* path) {
  vorn_file* f = path ? vorn_fopen(path, "rb") : nullptr;
  if (!f) return nullptr;
  uint8_t* rgba = nullptr;
  unsigned w = 0, h = 0;
  int got = decode_picture(f, &rgba, &w, &h);
  vorn_fclose(f);
  // Any 160 x 205 picture will do, since the payload is not looked at and png_load_error is not
  // touched. The caller owns the label.
  vorn_bitmap* l = got == VEXA_PNG_OK ? label_from_rgba(rgba) : nullptr;
  free(rgba);
  return l;
}
