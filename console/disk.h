// The working cart: loading by name in every known format, legacy fix-ups, preparation
// (tabs, hash, cart-store overlay), saving with backups, quick save/load, external
// changes, and the file side of reload() and cstore().
#pragma once

struct vexa_cart;

int load_working_cart(const char* name);           // 0 loaded, 1 nothing loads
int load_working_cart_embedded(const char* name);  // the same, from the virtual disk only
vexa_cart* load_vexa_cart_any_format(const char* path);
void prepare_loaded_cart(vexa_cart* cart, const char* filename);
void apply_legacy_changes(vexa_cart* cart);
int save_working_cart(const char* filename);  // 0 saved, else 1 or the writer's result
int save_backup(const char* path, int copy);
void inject_vx_extention(const char* src, char* dst);  // dst holds 1024 bytes
void do_quick_save();
void do_quick_load();
int detect_external_changes();
int detect_unsaved_changes();
int reload_cart_partial(const char* filename, int dest, int src, int len);
int cstore_cart_partial(const char* filename, int dest, int src, int len, int also_working);
const char* get_sandboxed_cstore_filename(const char* name);
void vexa_prefix_with_cstore_path(const char* name, const char* prefix, char* dst);
const char* get_embedded_cart_hash_for_filename(const char* name, int variants);
const char* get_embedded_cart_filename_for_hash(const char* hash);
vexa_cart* load_vexa_cart_bin(const char* path);
vexa_cart* load_vexa_cart_hex(const char* path);
void vexa_clear_cstore_names();

// Picture carts (.vx.png) come with the PNG cart format; until then this hook is absent
// and only text carts load. It reads a picture cart with its label, or gives none.
extern vexa_cart* (*vexa_load_png_cart_hook)(const char* path);
extern int (*vexa_save_png_cart_hook)(vexa_cart* cart, const char* path);
