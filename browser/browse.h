// The cart browser: its lists of carts and folders, the favourites file, labels and the
// local places of online carts, the online catalogue client with its one download slot,
// and the browser's controls.
#pragma once

#include <cstdint>

struct vorn_bitmap;
struct vorn_file;
struct vorn_stable;

// ---- lists and favourites (browse.cpp) ----------------------------------------------

// icon numbers
enum {
  BROWSE_ICON_ONLINE = 176,
  BROWSE_ICON_TEXT_CART = 177,
  BROWSE_ICON_HEADER = 178,
  BROWSE_ICON_PICTURE_CART = 180,
  BROWSE_ICON_FOLDER = 181,
  BROWSE_ICON_PARENT = 185,
  BROWSE_ICON_LIST0 = 187,
};

// entry types
enum {
  BROWSE_CART = 1,
  BROWSE_FOLDER = 2,
  BROWSE_UPDATE = 3,
  BROWSE_LOAD_MORE = 5,
  BROWSE_SEARCH = 6,
};

constexpr int BROWSE_TEXT = 128;

struct browse_item {
  int32_t icon;
  char title[BROWSE_TEXT];
  char author[BROWSE_TEXT];    // lower case, at most 16 of a..z, 0..9, "_"
  char filename[BROWSE_TEXT];  // relative to the root folder (local entries)
  char lid[BROWSE_TEXT];       // online cart id, empty for local carts
  char mid[BROWSE_TEXT];       // second online id
  int32_t catsub;
  vorn_bitmap* label;  // owned, 128 x 128, 8 bits, or none
  int32_t type;
  int32_t favourite;
};

struct browse_list {
  vorn_file* items;   // growable buffer holding the entries
  browse_item* item;  // items' bytes
  const char* name;
  char query[1024];
  int32_t icon;
  char title[32];
  int32_t count;
  int32_t cursor;
  int32_t header;  // 1 when the list starts with a header entry
  int64_t y;       // scroll position, 16.16
  int32_t text_entry;
  char search[64];  // at most 22 characters used
  int32_t search_cursor;
};

constexpr int browse_lists = 8;
enum { LIST_LOCAL = 0, LIST_FAV = 1, LIST_SEARCH = 7 };

extern struct browse_list browse_list[16];
extern int32_t list_index;
extern browse_item running_item;
extern browse_item dummy_browse_item;

void browse_init();
// Registers the entry points the console calls (console/browse_calls.h): the program
// calls it before the console starts, and browse_init calls it too.
void browse_register();
void browse_enter();
browse_item* add_browse_item(int list, int before_carts);
browse_item* get_browse_item(int list, int i);
void clear_browse_list(int list);
void remove_browse_item(int list, int i);  // destroys its label, later entries move up
int find_item_index(int list, const char* lid, const char* filename);
int is_favourite(const char* lid, const char* filename);
void update_list_favourites(int list);
browse_item* browse_toggle_favourite_0(const char* lid, const char* filename);
void browse_toggle_favourite_ingame(const char* lid, const char* filename);
void browse_toggle_favourite();
int save_browse_favourites();                              // 0 written
int save_browse_list_to_file(int list, const char* path);  // 0 written
void reload_favourites();
void populate_browse_list_from_text_file(int list, const char* path);
void populate_browse_list_from_directory(int list, const char* folder);
int compare_alphabetical(const browse_item* a, const browse_item* b);
void sanitise_browse_item(browse_item* item);
void sanitise_title_string(char* text);
int sanitise_author_string(char* text);  // the length before the cut
void clean_vexa_string(char* text);
void trim_trailing_space(char* text);
int get_icon_for_item(const browse_item* item);
int validate_current_list();
// The root folder joined with a path below it (out holds VORN_PATH_MAX bytes).
void browse_root_file(const char* below, char* out);
void browse_item_title_from_filename(browse_item* item);

// An online id that may take part in a path or a URL: 1 to 64 characters of a..z, 0..9,
// "-" and "_".
int browse_id_is_safe(const char* id);
int browse_id_is_numeric(const char* id);

// ---- labels, local paths, the running entry (browse_label.cpp) ----------------------

vorn_bitmap* create_label_from_file(const char* path);
vorn_bitmap* create_label_from_cart_lid(const char* lid);
void save_bbs_cart_label(const browse_item* item);
const char* get_bbs_cart_filename(const char* lid);
const char* get_bbs_cart_filename_nfo(const char* lid);
const char* get_bbs_cart_filename_ex(const char* lid, int nfo);
const char* get_bbs_cart_filename_legacy(int number, int nfo);
void set_running_item_from_nfo(const vorn_stable* table);
const char* get_output_file_name_base();

// ---- online catalogue client (browse_online.cpp) ------------------------------------

enum { DOWNLOAD_IDLE = 0, DOWNLOAD_RUNNING = 1, DOWNLOAD_DONE = 2, DOWNLOAD_FAILED = 3 };

struct vorn_thread;
struct download_slot {
  vorn_thread* worker;
  int32_t status;  // atomic accesses only
  int32_t start_time;
  char url[1024];
  char destination[1024];
  char final_path[1024];
  uint32_t generation;  // changes with every start, cancel and time-out
  int32_t child;        // the running wget, 0 when none
};
extern download_slot dslot;

constexpr const char* BBS_VERSION_TAG = "000111g";

int download_list(const char* name, const char* query, int start);
int download_bbs_cart(const char* lid);
int download_file(const char* url, const char* dest);
void cancel_download(const char* message);
int download_worker(void* job);  // the worker thread's body; job is its own, freed here
int download_status();
const char* get_bbs_cart_url(const char* lid);
int check_bbs_file_ok(const char* path);
int populate_browse_list_from_png_file(int list, const char* path, int append);
void update_browse_download();
// The console's poll of the slot while it waits for a download (pstate.download_kind).
void update_console_download();
const char* get_string_from_rgb(const uint32_t* pixels);
// "%XX" for every byte but a..z, A..Z, 0..9, "-", "_", "." and "~"; out holds n bytes.
void browse_percent_encode(const char* text, char* out, int n);
// The server's address joined with a path ("" when the address is empty).
void browse_server_url(const char* path, char* out, int n);
void download_wait_idle_worker();  // for tests: waits until no worker is left

// ---- screens and controls (browse_controls.cpp) -------------------------------------

struct cart_menu_entry {
  int32_t action;
  char label[64];
};
// The cart menu and the exit menu.
struct browse_menu_state {
  int32_t cart_menu;  // the open cart menu, 0 none
  cart_menu_entry cart_menu_item[8];
  int32_t cart_menu_items;
  int32_t cart_menu_index;
  int32_t cart_menu_tt, cart_menu_y0, cart_menu_y1;
  int32_t browse_exit_menu;
  int32_t browse_exit_menu_item;
};
extern browse_menu_state browse_menus;
void browse_menus_reset();  // both menus closed, the cart menu empty
extern const char browse_wheel[38];

// browse_keypress codes beyond the typed-key queue's (characters, 13, 8, 27): keys that type
// nothing, as 0x100 plus their scancode
enum {
  BROWSE_KEY_HOME = 0x100 + 74,
  BROWSE_KEY_PAGE_UP = 0x100 + 75,
  BROWSE_KEY_DELETE = 0x100 + 76,
  BROWSE_KEY_END = 0x100 + 77,
  BROWSE_KEY_PAGE_DOWN = 0x100 + 78,
  BROWSE_KEY_RIGHT = 0x100 + 79,
  BROWSE_KEY_LEFT = 0x100 + 80,
};

void browse_controls();
void browse_keypress(int key);
void action_current_browse_item();
void process_cart_menu_action(int action);
void generate_cart_menu(int menu);
void cart_menu_pop();
void draw_cart_menu(vorn_bitmap* page);
void initiate_search();
int browse_entering_text();
void browse_cancel_text_entry();
void move_search_cursor(int step);
void spin_letter_wheel(int step);
void update_list_y(int list);
void print_browse_exit_message();
void reset_browse_animation();
void browse_update();
void browse_draw();
