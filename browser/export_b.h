// Standalone player exporter: writes the working cart (and up to 15 more) with the player
// runtimes of data.pod into a folder of Windows, Linux and macOS players. Nothing in the
// player calls it (export() reaches an empty entry point); its tests do.
#pragma once

#include <cstdint>

struct cpod;
struct vexa_cart;
struct vorn_bitmap;
struct vorn_file;

constexpr int EXPORT_MAX_NAMES = 31;  // file names kept from the text
constexpr int EXPORT_MAX_CARTS = 16;  // the working cart and 15 more
constexpr int EXPORT_NAME_MAX = 63;   // longest export base name
constexpr int EXPORT_ICON_SIDE = 128;
constexpr int EXPORT_ICNS_SIZE = 65948;
constexpr int EXPORT_RUNTIME_ITEM = 7;  // data.pod item holding the runtime pod

// Runtime pod items.
enum {
  EXPORT_RT_WINDOWS = 0,
  EXPORT_RT_SDL_DLL = 1,
  EXPORT_RT_LINUX = 2,
  EXPORT_RT_MACOS = 3,
  EXPORT_RT_MACOS_SDL = 5,
};

struct export_parameters {
  int32_t option[26];                 // -a .. -z; -1 when not given
  char name[EXPORT_MAX_NAMES][1024];  // file names, in order
  int32_t name_count;                 // every file name seen, kept or not
};

extern export_parameters param_list0;

// Splits text at spaces and commas into options ("-x value", value read with "%d") and
// file names. 0 read; 1 for an option word without a lower-case letter after the '-'
// ("bad argument" printed).
int extract_parameters(const char* text, export_parameters* out);

// The whole export; 0 when every file was written, 1 when it was refused or a file failed.
int export_bin(const char* text);

// The data.pod of an export: system cart, the given UI pod, the font pod, the working cart
// named after its file and the further carts of params. Absent (message printed) when a
// cart cannot be loaded or its code does not fit.
cpod* generate_dat_file(const export_parameters* params, cpod* ui_pod);

// The icon from the label or from sprites of the sheet (-i, -s, -c); 0 drawn, 1 nothing
// to draw from. icon is a 128 x 128 32-bit bitmap.
int draw_export_icon(vorn_bitmap* icon, const export_parameters* params);

// A soft shadow down and to the right of the opaque shapes, in the transparent pixels.
void generate_shadow(vorn_bitmap* icon);

// Writes the 128 x 128 icon over the placeholder icon of a Windows executable held in a
// memory file; 0 written, 1 left unchanged (no marker, or the block would not fit).
int inject_windows_icon(vorn_bitmap* icon, vorn_file* exe);

// The ICNS form of the 128 x 128 icon (EXPORT_ICNS_SIZE bytes) into an owned buffer, or
// absent for an icon of another size or depth.
vorn_file* make_icns(vorn_bitmap* icon);
int save_icns(vorn_bitmap* icon, const char* path);  // 0 written

// Single files; 0 written, else 1 with "could not write <name>" printed.
int save_binary_file(const char* path, vorn_file* memfile);
int create_plist_file(const char* path, const char* name);
// The property list text of a macOS player named name (owned buffer).
vorn_file* make_plist(const char* name);
// The cart's 32 KB image appended to memfile; 1 when its code does not fit.
int save_cart_to_file_as_32k_block(const vexa_cart* cart, vorn_file* memfile);
