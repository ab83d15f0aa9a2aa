// The console application: machine state, application record, modes and the four
// hooks the engine main loop calls.
#pragma once

#include <cstdint>

#include "console/cdata.h"
#include "console/mem.h"

struct vorn_bitmap;
struct dbmp;
struct cpod;
struct ctext;
struct vexa_cart;
struct lua_State;
struct vorn_file;

// console_mode
enum {
  VEXA_MODE_PROMPT = 0,
  VEXA_MODE_RUNNING = 1,
  VEXA_MODE_BOOT = 2,
  VEXA_MODE_SPLASH = 3,
};

// pending_command
enum {
  VEXA_CMD_NONE = 0,
  VEXA_CMD_RUN = 1,
  VEXA_CMD_STOP = 2,
  VEXA_CMD_REBOOT = 3,
  VEXA_CMD_STOP_RESET_ERROR = 4,
  VEXA_CMD_REBOOT2 = 5,
  VEXA_CMD_RESET_VM = 6,
};

// console_overlay
enum { VEXA_OVERLAY_NONE = 0, VEXA_OVERLAY_KEYCONFIG = 1, VEXA_OVERLAY_BROWSER = 2 };

// main-loop kind
enum { VEXA_MAINLOOP_NONE = 0, VEXA_MAINLOOP_OWN = 1, VEXA_MAINLOOP_WRAPPED = 2 };

// download_kind: the download the console waits for
enum { VEXA_DOWNLOAD_NONE = 0, VEXA_DOWNLOAD_COMMAND = 1, VEXA_DOWNLOAD_RUN_CHAIN = 2 };

constexpr int VEXA_PATH_LEN = 1024;
constexpr int VEXA_PARAM_LEN = 1025;
constexpr int VEXA_CODE_TABS = 8;
constexpr int VEXA_HASH_LEN = 41;
constexpr int VEXA_MEMORY_SIZE = 0x8000;
constexpr int VEXA_KEY_QUEUE = 256;

// Console machine state: one static record, cleared at start-up.
struct vexa_pstate {
  // frames
  int32_t frame_counter;          // console frames stepped (boot sequence runs on it)
  int32_t program_frame_counter;  // cart frames (time(), stat)
  int32_t frame_in_progress;      // holdframe() .. flip()
  int32_t glitch_state;           // reset glitch step, 0 none
  int32_t headless;               // -x: no window

  // screens
  vorn_bitmap* console_screen;   // 128x128 8-bit: what carts and the prompt draw into
  vorn_bitmap* display_picture;  // console screen after the screen palette and mode
  vorn_bitmap* scratch1;         // 1x1
  vorn_bitmap* scratch8;         // 8x8
  dbmp* sfx_edit_big[2];         // edit buffers, 128x128
  dbmp* sfx_edit_small[64];      // edit buffers, 8x32

  // data.pod
  cpod* data_pod;
  vexa_cart* system_cart;
  cpod* ui_pod;
  cpod* font_pod;

  // code tabs of the working cart
  ctext* code_tab[VEXA_CODE_TABS];
  ctext* current_tab;
  int32_t current_tab_index;

  // folders and the working cart's file
  char root_path[VEXA_PATH_LEN];
  char current_folder[VEXA_PATH_LEN];
  char cdata_path[VEXA_PATH_LEN];
  char cart_filename[VEXA_PATH_LEN];
  char cart_hash[VEXA_HASH_LEN];
  char last_stored_filename[VEXA_PATH_LEN];

  // modes and requests
  int32_t console_mode;
  int32_t editor_view;  // always 0 in the player
  int32_t pending_command;
  int32_t running_cart;  // 1 while a cart's program runs (not a command)
  int32_t freeze_countdown;
  int32_t console_overlay;
  int32_t busy_icon_counter;
  int32_t download_kind;    // non-zero while a download is in progress
  int32_t download_cancel;  // a run-chain download is asked to stop

  // prompt print state
  int32_t pen_colour;
  int32_t cursor_x, cursor_y;
  int32_t listing_state, listing_lines_left;

  // screen palette and mode (registers 0x5f10..0x5f1f, 0x5f2c)
  int32_t screen_pal[16];
  int32_t screen_mode;
  int32_t extended_palette;
  draw_state_registers draw;      // the other draw-state registers (console/mem.h)
  int32_t audio_effect_masks[4];  // 0x5f40..0x5f43, read by the mixer
  int32_t cdata_values[64];       // persistent cart data (0x5e00..0x5eff)

  int32_t forced_button_mask[8];
  int32_t mainloop_kind;

  // run parameter (stat(6)) and the next run's
  char param[VEXA_PARAM_LEN];
  char next_param[VEXA_PARAM_LEN];
  char lid[VEXA_PATH_LEN];  // online cart id
  char cart_path_below_root[VEXA_PATH_LEN];

  // carts: the working cart (cart item table item 0) and the one behind memory 0x0000..0x42ff
  vexa_cart* working_cart;
  vexa_cart* ram_cart;

  // runner and memory charges
  int32_t compiling;
  int32_t code_charge;
  int32_t charged_bytes;
  int32_t memory_pressure;
  int32_t alloc_failed;
  char assert_text[256];
  char cdata_id[VEXA_CDATA_ID_MAX + 1];  // empty until cartdata()
  int32_t cdata_dirty;
  int32_t last_cdata_save;
  char runtime_error[512];  // kept for pending_command 4

  // CPU budget and frame rate
  int32_t fps_now;  // current frame rate (30, 60, 15 when halved)
  int32_t fps_target;
  int32_t cycles_since_yield;
  int32_t frame_cycles;
  int32_t carried_cycles;
  int32_t fps_history[30];
  int32_t fps_penalty;
  int32_t fps_penalty_time;
  int32_t capacity_prev, capacity_last;
  int32_t mark_cycles[3];
  int32_t mark_time[3];

  // script API state
  int32_t program_paused;
  char menu_label[6][64];
  uint8_t menu_selected[6];
  uint8_t key_queue[VEXA_KEY_QUEUE];
  int32_t key_queue_count;
  int32_t wheel_x, wheel_y;
  int32_t devkit_notice_shown;

  // the 32 KB byte image behind the parts of memory no other record backs
  uint8_t ram[VEXA_MEMORY_SIZE];
};

// Application record: one static record, cleared at start-up.
struct vexa_app {
  char* auto_load_fn;  // command-line cart name (owned)
  int32_t cart_loaded;
  int32_t run_flag;
  int32_t browser_only;  // never set in the player
  int32_t pause_menu_open;
  vorn_bitmap* splash;
  vorn_bitmap* capture;  // picture recorded into clips
  int32_t frame_acc;     // 16.16 frames
  int32_t frame_overrun;
  int32_t draw_time;
  int32_t glitch_test_counter;
  int32_t glitch_test_cycles;
  char message[256];
  int32_t message_start, message_end, message_colour;
  int32_t api_frame_cycles;  // cycles charged by API functions since flip()
  char* clipboard_text;      // ctrl+V text (owned)
  char* cstore_names;        // "|path" per cstore() file (owned)

  // settings (options and config.txt)
  int32_t joystick_index;
  int32_t button_keys[13];
  int32_t live_notes;
  int32_t cursor_snap;
  int32_t gif_len;
  int32_t gui_theme;
  int32_t screenshot_scale;
  int32_t gif_scale;
  int32_t gpio_base;
  int32_t shift_glyphs;
  int32_t content_filter;
  int32_t show_backup_messages;
  int32_t host_framerate_control;
  char bbs_server[256];  // the online catalogue server's address
};

extern vexa_pstate pstate;
extern vexa_app app;
void vexa_pstate_reset();  // every field 0
void vexa_app_reset();     // every field 0

// The engine main loop's hooks.
int vorn_main_init(int argc, char** argv);
int vorn_main_update();
int vorn_main_draw();
int vorn_main_exit();

// Keeps message (at most 511 characters) and asks for pending_command 4; ignored during a
// reset glitch.
void vexa_runtime_error(const char* message);

// Options and config.txt keys (vexa_options.cpp).
void process_arguments(int argc, char** argv);
void vexa_load_config(const char* line);
void vexa_save_config(vorn_file* f);
void set_console_defaults();

// Boot sequence, splash and embedded carts (vexa_boot.cpp).
struct data_pod_layout {
  enum { SYSTEM_CART = 0, UI_POD = 1, FONT_POD = 2, HEAD_CART = 3 };
  enum {
    UI_PALETTE = 1,
    UI_LOGO = 2,
    UI_TITLE = 4,
    UI_ICON = 6,
    UI_PNG_TEMPLATE = 145,
    UI_HEART = 188,
    UI_BUSY0 = 212,
    UI_MOUSE = 226,
    UI_KEYBOARD = 227,
    UI_DOWNLOAD0 = 229,
    UI_MENU_POINTER = 245
  };
};
constexpr int VEXA_MAX_EMBEDDED = 64;
struct vexa_embedded_cart {
  char hash[VEXA_HASH_LEN];
  char filename[256];
};
// The carts of data.pod mounted on the virtual disk, by hash and file name.
struct vexa_embedded_list {
  vexa_embedded_cart hash_to_filename[VEXA_MAX_EMBEDDED];
  int embedded_carts;
};
extern vexa_embedded_list vexa_embedded;

int load_splash_bmp();
void boot_init();
void move_boot();
void boot_embedded_cart();
void mount_embedded_carts();  // every cart of data.pod onto the virtual disk
void mount_embedded_cart(vexa_cart* cart, const char* name);
void clear_embedded_carts();  // empties vexa_embedded
const char* get_embedded_cart_title();

// What the frame calls of the pause menu, message bar, glitch, buttons and clips.
void show_message(const char* text, int ms);
void cursor_cr();
void reboot_machine();
void update_paused_menu();
void process_running_keypresses();
void process_paused_keypresses();
void draw_paused_menu(vorn_bitmap* target);
void update_reset_glitch();
void draw_command_string(int with_cursor, int with_text);
void vexa_list_files();
void toggle_mute();
void process_capture_hotkeys();
void record_clip_frame();
void init_editor_state();
