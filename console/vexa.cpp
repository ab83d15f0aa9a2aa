// The console application: start-up, one update, the frame's picture, shut-down.
#include "console/vexa.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "console/api.h"
#include "console/browse_calls.h"
#include "console/button.h"
#include "console/cart.h"
#include "console/compress.h"
#include "console/dbmp.h"
#include "console/disk.h"
#include "console/keyconfig.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa_hooks.h"
#include "console/vexa_pause.h"
#include "console/misc.h"
#include "engine/config.h"
#include "engine/ctext.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/video.h"
#include "engine/vorn.h"

// Drives the console through four hooks called by the engine's main loop: init builds the state,
// update advances time, draw makes the picture and exit saves and closes. Stopping, running and
// rebooting are requested through pstate.pending_command, which update serves before it steps
// anything; draw returns early while a request waits. Each update turns elapsed time into at most
// one frame step, and console_mode decides whether that step runs the cart, the boot sequence or
// the prompt. Pixels go from console_screen through display_picture to vorn_back_page. pstate and
// app hold nearly all shared state, so init clears both before filling them.
vexa_pstate pstate;
vexa_app app;

// The memset frees nothing: bitmaps, carts and pods held by the record are simply forgotten, so
// this belongs before they are created, as in vorn_main_init().
void vexa_pstate_reset() { memset(&pstate, 0, sizeof pstate); }
void vexa_app_reset() { memset(&app, 0, sizeof app); }

static int32_t previous_update_time = 0;
static int frame_parity = 0;

// Fixed pattern at 0x5f60..0x5f63 that turns on the extended palette.
static const uint8_t kHiddenModePattern[4] = {0x76, 0x78, 0x61, 0x21};

// Nothing is stopped here; the text is only parked until serve_pending_command() suspends the
// program and prints it. A second error before then replaces the first, as there is a single
// buffer and a single pending command.
void vexa_runtime_error(const char* message) {
  if (pstate.glitch_state > 0) return;
  snprintf(pstate.runtime_error, sizeof pstate.runtime_error, "%s", message ? message : "");
  pstate.pending_command = VEXA_CMD_STOP_RESET_ERROR;
}

// ---- start-up -----------------------------------------------------------------------

static void create_code_tabs(int capacity) {
  // The old pointers are overwritten without being freed, so existing tabs have to go through
  // destroy_code_tabs() first, as reboot_machine() does. A tab that could not be created stays
  // null in its slot.
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    ctext* t = vorn_create_ctext(nullptr, capacity);
    if (t) {
      t->char_width = 4;
      t->line_height = 6;
    }
    pstate.code_tab[i] = t;
  }
  pstate.current_tab = pstate.code_tab[0];
  pstate.current_tab_index = 0;
}

static void destroy_code_tabs() {
  for (int i = 0; i < VEXA_CODE_TABS; i++) {
    vorn_destroy_ctext(pstate.code_tab[i]);
    pstate.code_tab[i] = nullptr;
  }
  pstate.current_tab = nullptr;
}

// Keeps a folder that was already configured if a search in it succeeds; otherwise path becomes
// the named folder under the application data path. The buffer must hold VEXA_PATH_LEN bytes,
// because the fallback is written with that limit and cut to 1023 characters.
static void default_folder(char* path, const char* name) {
  bool ok = path[0] != 0;
  if (ok) {
    vorn_find f{};
    ok = vorn_find_first(path, "*", &f, VORN_FIND_ANY) == 0;
    vorn_find_close(&f);
  }
  if (!ok) {
    char full[VORN_PATH_MAX];
    vorn_prefix_with_appdata_path(name, full);
    snprintf(path, VEXA_PATH_LEN, "%.1023s", full);
  }
}

// The same file object is handed out on each call, so its position is put back to 0; without that,
// a second reader would start where the first one stopped. An index outside the pod, or a missing
// pod, gives null.
static vorn_file* pod_file_item(cpod* pod, int i) {
  if (!pod || i < 0 || i >= pod->count) return nullptr;
  vorn_file* f = (vorn_file*)cpod_get_item(pod, i, CPOD_FILE);
  if (f) f->pos = 0;
  return f;
}

vorn_file* vexa_data_pod_item(int i) { return pod_file_item(pstate.data_pod, i); }

// Installed as vexa_cart_destroy_hook. It clears ram_cart when that is the cart being destroyed,
// but leaves working_cart alone, so code that destroys the working cart has to replace that
// pointer itself.
static void cart_destroyed(vexa_cart* cart) {
  // the mixer reads the cart's sfx and patterns: take it off every channel before it goes
  vorn_stop_vexa_song(cart);
  for (auto& s : cart->sfx) vorn_stop_sfx(&s);
  if (pstate.ram_cart == cart) pstate.ram_cart = nullptr;
}

int vorn_main_init(int argc, char** argv) {
  vexa_app_reset();
  set_console_defaults();
  vorn_set_application_title("vexa");
  vorn_set_load_config_func(vexa_load_config);
  vorn_set_save_config_func(vexa_save_config);
  vexa_pstate_reset();
  // The hook is set before the first cart is created further down, so no cart can be destroyed
  // without it.
  vexa_cart_destroy_hook = cart_destroyed;
  vorn_init();
  process_arguments(argc, argv);

  static const char* const folders[] = {"carts/",  "backup/", "cdata/",     "cstore/",
                                        "plates/", "bbs/",    "bbs/carts/", "bbs/labels/"};
  // The folders are created before default_folder() runs, since its fallbacks "carts/" and
  // "cdata/" are among them.
  for (const char* f : folders) {
    char full[VORN_PATH_MAX];
    vorn_prefix_with_appdata_path(f, full);
    vorn_mkdir(full);
  }
  vorn_set_window_size(cconfig.window_w, cconfig.window_h);
  default_folder(pstate.root_path, "carts/");
  default_folder(pstate.cdata_path, "cdata/");
  init_editor_state();
  pstate.ram_cart = vorn_create_vexa_cart();

  char pod_path[VORN_PATH_MAX];
  vorn_prefix_with_program_path("data.pod", pod_path);
  pstate.data_pod = vorn_load_pod(pod_path);
  // data.pod is the one resource that start-up insists on. The items inside it may be missing:
  // their pointers stay null, and users such as draw_busy_icon() test for that.
  if (!pstate.data_pod) {
    printf("couldn't load %s\n", pod_path);
    fflush(stdout);
    exit(1);
  }
  vorn_file* sys = pod_file_item(pstate.data_pod, data_pod_layout::SYSTEM_CART);
  pstate.system_cart = sys ? vorn_load_vexa_cart_from_file(sys) : nullptr;
  vorn_file* ui = pod_file_item(pstate.data_pod, data_pod_layout::UI_POD);
  pstate.ui_pod = ui ? vorn_load_pod_file("", ui) : nullptr;
  vorn_file* font = pod_file_item(pstate.data_pod, data_pod_layout::FONT_POD);
  pstate.font_pod = font ? vorn_load_pod_file("", font) : nullptr;

  vorn_set_window_title("VEXA");
  vorn_set_window_title(get_embedded_cart_title());
  vorn_set_screen(128, 128, 8, 256);
  // Without a window nothing can take the keyboard focus away: pace as the foreground.
  if (pstate.headless) vorn_state.system_active = 1;
  if (pstate.ui_pod) {
    vorn_bitmap* icon = (vorn_bitmap*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_ICON, CPOD_BITMAP);
    if (icon && icon->depth == 32) vorn_set_window_icon(icon);
    uint8_t* pal = (uint8_t*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_PALETTE, CPOD_PALETTE);
    if (pal) vorn_set_palette(pal);
  }
  pstate.console_screen = vorn_create_bitmap(128, 128, 8);
  pstate.display_picture = vorn_create_bitmap(128, 128, 8);
  app.capture = vorn_create_bitmap(128, 128, 8);
  for (auto& b : pstate.sfx_edit_big) b = create_dbmp(128, 128);
  for (auto& b : pstate.sfx_edit_small) b = create_dbmp(8, 32);
  pstate.scratch1 = vorn_create_bitmap(1, 1, 8);
  pstate.scratch8 = vorn_create_bitmap(8, 8, 8);
  pstate.working_cart = vorn_create_vexa_cart();

  // This comes after the bitmaps, the palette and the working cart are set up: the splash is
  // converted with the current palette, and boot_init() clears both screens and draws into the
  // cart's sheet.
  if (load_splash_bmp())
    pstate.console_mode = VEXA_MODE_SPLASH;
  else
    boot_init();
  create_code_tabs(VEXA_CODE_SIZE);
  pstate.cart_filename[0] = 0;
  if (pstate.working_cart) hash_cart(pstate.working_cart, pstate.cart_hash);
  vexa_sound_init();
  vexa_browse_init();

  if (pstate.headless) {
    // A headless run skips the boot sequence; the carts of data.pod still load by name.
    mount_embedded_carts();
    pstate.console_mode = VEXA_MODE_PROMPT;  // loader messages (future version) reach stdout
    char resolved[1024] = "";
    const char* name = app.auto_load_fn ? app.auto_load_fn : "";
    if (*name) vorn_resolve_filename(name, resolved);
    // The resolved path is tried first, then the name as given, unless both are the same text. If
    // "demo" resolves to nothing, resolved stays "", the first test is skipped and "demo" itself
    // is loaded, which is how a mounted cart is reached by name.
    bool loaded = *name && ((resolved[0] && load_working_cart(resolved) == 0) ||
                            (strcmp(resolved, name) != 0 && load_working_cart(name) == 0));
    if (!loaded) {
      printf("could not load %s\n", name);
      fflush(stdout);
      vorn_exit();
      exit(1);
    }
    app.cart_loaded = 1;
    pstate.console_mode = VEXA_MODE_PROMPT;
    // The cart does not start here; the first vorn_main_update() serves this request.
    pstate.pending_command = VEXA_CMD_RUN;
  }
  return 0;
}

// ---- update -------------------------------------------------------------------------

static void serve_pending_command() {
  // The tests below read pending_command afresh each time, so an error that vexa_runtime_error()
  // raises while run_cart() is working is still served in this pass. Clearing glitch_state first
  // matters for that, because errors are ignored during a glitch.
  if (!pstate.pending_command) return;
  pstate.glitch_state = 0;
  if (pstate.pending_command == VEXA_CMD_RUN) {
    if (pstate.cdata_dirty) vexa_save_cdata();
    run_cart();
  }
  if (pstate.pending_command == VEXA_CMD_STOP) suspend_program();
  if (pstate.pending_command == VEXA_CMD_REBOOT) reboot_machine();
  if (pstate.pending_command == VEXA_CMD_STOP_RESET_ERROR) {
    suspend_program();
    reset_lua_machine();
    vexa_print("");
    vexa_print(pstate.runtime_error);
    // There is no prompt to return to without a window, so an error ends the process with status
    // 1.
    if (pstate.headless) {
      vexa_exit_status = 1;
      vorn_quit = 1;
    }
  }
  if (pstate.pending_command == VEXA_CMD_REBOOT2) reboot_machine();
  if (pstate.pending_command == VEXA_CMD_RESET_VM) reset_lua_machine();
  pstate.pending_command = VEXA_CMD_NONE;
}

// Runs one frame of the cart unless something holds it: a download comes first, then the freeze
// countdown, and either one returns before run_slice().
static void step_running_cart() {
  if (pstate.download_kind) {
    vexa_update_buttons();
    vexa_read_buttons();
    browse_calls()->update_console_download();
    // The countdown stops at 10 while the download lasts, for example 12, 11, 10, 10, so the cart
    // stays frozen for up to ten more frames after the download ends.
    if (pstate.freeze_countdown > 10) pstate.freeze_countdown--;
    return;
  }
  if (pstate.freeze_countdown > 0) {
    pstate.freeze_countdown--;
    return;
  }
  process_running_keypresses();
  // With a wrapped main loop the buttons, the cart's frame counter and the pause menu are not
  // advanced here.
  if (pstate.mainloop_kind != VEXA_MAINLOOP_WRAPPED) {
    vexa_update_buttons();
    vexa_read_buttons();
    pstate.program_frame_counter++;
    update_paused_menu();
  }
  if (pstate.glitch_state <= 2) run_slice();
  // The slice ended before the cart finished its frame. A wrapped loop that has used more than
  // 1048576 cycles on one frame gets its buttons read here, so the pause menu can still open while
  // the cart is busy.
  if (pstate.frame_in_progress) {
    app.frame_overrun = 1;
    if (pstate.mainloop_kind == VEXA_MAINLOOP_WRAPPED && pstate.frame_cycles > 1048576) {
      vexa_read_buttons();
      update_paused_menu();
    }
  }
}

// One unpaused frame. The accumulator gives up exactly one frame (65536) and keeps the remainder,
// so leftover time counts towards the next step.
static void step_console_frame() {
  if (pstate.console_mode == VEXA_MODE_RUNNING) {
    step_running_cart();
  } else {
    vexa_update_buttons();
    vexa_read_buttons();
    pstate.freeze_countdown = 0;
    if (pstate.console_mode == VEXA_MODE_PROMPT && pstate.console_overlay == VEXA_OVERLAY_KEYCONFIG)
      keyconfig_update();
    if (pstate.console_overlay == VEXA_OVERLAY_BROWSER) browse_calls()->browse_update();
  }
  // move_boot() has to see each frame_counter value once, so it runs before the counter is raised
  // below.
  if (pstate.console_mode == VEXA_MODE_BOOT) {
    move_boot();
  } else if (pstate.console_mode == VEXA_MODE_SPLASH) {
    if (vorn_get_any_key_down() || vexa_any_player0_button_down()) boot_init();
  }
  update_reset_glitch();
  app.frame_acc -= 65536;
  pstate.frame_counter++;
  pstate.busy_icon_counter++;
  frame_parity ^= 1;
  bool paused = vorn_atomic_load(vorn_state.engine_paused) || app.pause_menu_open;
  // At 60 steps per second only every second step is recorded, which gives 30 clip frames; at 30
  // each step is recorded.
  if (paused || pstate.fps_now == 30 || frame_parity == 0) vexa_record_clip_frame();
}

int vorn_main_update() {
  // While the glitch test is on, the counter rises once per update of a running cart, starts a
  // glitch at 12 and goes back to 1 when the next run is requested. After 48 such rounds the
  // process exits.
  if (app.glitch_test_counter && pstate.console_mode == VEXA_MODE_RUNNING) {
    app.glitch_test_counter++;
    if (app.glitch_test_counter == 12) pstate.glitch_state = 1;
    if (pstate.pending_command == VEXA_CMD_RUN) {
      vexa_save_screenshot();
      app.glitch_test_counter = 1;
      if (++app.glitch_test_cycles >= 48) exit(0);
    }
  }
  if (vorn_get_key_state(VORN_KEY_CTRL) && vorn_get_key_state(16) == 3 && vorn_keys.last_vornkey[16] == 0)
    toggle_mute();
  // -1 has all bits set. The masks are restored on each update, so a forced mask lasts no longer
  // than the next one.
  for (auto& m : pstate.forced_button_mask) m = -1;
  serve_pending_command();

  if (pstate.console_mode != VEXA_MODE_RUNNING) {
    vorn_atomic_store(vorn_state.engine_paused, 0);
    app.pause_menu_open = 0;
    pstate.fps_now = 30;
  }

  // Time is counted in 16.16 frames. At 60 fps a gap of 17 ms adds 60 * 1114 = 66840, enough for
  // one step with 1304 left over, while 16 ms adds 60 * 1048 = 62880 and has to wait.
  int32_t t = vorn_get_time();
  bool paused = vorn_atomic_load(vorn_state.engine_paused) || app.pause_menu_open;
  int rate = paused ? 30 : pstate.fps_now;
  // wide: a gap of half a minute (a stopped process, a suspended machine) overflows 32 bits
  int64_t acc = app.frame_acc + rate * ((((int64_t)t - previous_update_time) * 65536) / 1000);
  previous_update_time = t;

  bool step = false;
  if (app.glitch_test_counter) {
    // The glitch test ignores the clock and takes exactly one step per update.
    acc = 65536;
  } else if (acc < 0) {
    acc = 0;
  } else if (acc > 262144) {
    // At most four frames of backlog are kept, and later updates work them off one at a time. This
    // also bounds the first update, whose gap is measured from 0.
    acc = 262144;
  }
  app.frame_acc = (int32_t)acc;
  step = app.frame_acc > 65535;

  // While paused, input is still read and clips are still recorded, but neither the cart nor
  // frame_counter moves.
  if (paused && step) {
    vexa_update_buttons();
    vexa_read_buttons();
    process_running_keypresses();
    process_paused_keypresses();
    app.frame_acc -= 65536;
    vexa_record_clip_frame();
  } else if (step) {
    step_console_frame();
  }

  if (pstate.console_mode == VEXA_MODE_PROMPT && pstate.editor_view == 0 && pstate.listing_state &&
      pstate.listing_lines_left > 0) {
    vexa_list_files();
    vexa_list_files();
  }
  if (pstate.console_mode == VEXA_MODE_RUNNING && pstate.editor_view == 0 && app.pause_menu_open &&
      vorn_get_key_state(41) == 3) {
    app.pause_menu_open = 0;
    vorn_keys.block_vornkey[41] = 1;
  }
  process_capture_hotkeys();
  // With nothing to wait for the counter stays at 0, so the next busy animation starts from its
  // first picture.
  if (pstate.freeze_countdown == 0 && !pstate.download_kind) pstate.busy_icon_counter = 0;

  // audio_hold is worked out in a local copy and stored once. While held it is 1; after release it
  // climbs 2, 3, 4, 5 on successive updates and then falls to 0.
  int32_t hold = vorn_atomic_load(vorn_state.audio_hold);
  if (pstate.console_mode == VEXA_MODE_RUNNING) {
    int b = vexa_peek(&pstate, pstate.ram_cart, 0x5f2f);
    // A value of 1 at 0x5f2f holds the audio even without the pause menu, and 2 lets it play on
    // while the menu is open.
    if (b == 1 || (app.pause_menu_open && b != 2))
      hold = 1;
    else if (hold >= 1 && hold <= 4)
      hold++;
    else
      hold = 0;
  } else if (hold >= 1 && hold <= 4) {
    hold++;
  } else {
    hold = 0;
  }
  vorn_atomic_store(vorn_state.audio_hold, hold);
  return 0;
}

// ---- draw ---------------------------------------------------------------------------

static void apply_screen_mode(vorn_bitmap* b, int mode) {
  // Modes 1 and 3 stretch the left half over the row. Working from right to left keeps sources
  // intact: x = 127 reads 63 and x = 2 reads 1, before either source is overwritten.
  if (mode == 1 || mode == 3)
    for (int y = 0; y < 128; y++) {
      uint8_t* r = b->rows[y];
      for (int x = 127; x >= 0; x--) r[x] = r[x / 2];
    }
  if (mode == 2 || mode == 3)
    for (int y = 127; y >= 0; y--) memcpy(b->rows[y], b->rows[y / 2], 128);
  // Modes 5 and 7 mirror the left half: column 0 goes to 127 and column 63 to 64. Modes 6 and 7 do
  // the same with the top rows below.
  if (mode == 5 || mode == 7)
    for (int y = 0; y < 128; y++) {
      uint8_t* r = b->rows[y];
      for (int x = 0; x < 64; x++) r[127 - x] = r[x];
    }
  if (mode == 6 || mode == 7)
    for (int y = 127; y >= 64; y--) memcpy(b->rows[y], b->rows[127 - y], 128);
}

// Palette and screen mode are applied to a copy, so console_screen keeps the colours and layout
// the cart drew.
static void convert_console_screen() {
  vorn_bitmap* d = pstate.display_picture;
  vorn_bitmap* s = pstate.console_screen;
  for (int y = 0; y < 128; y++) memcpy(d->rows[y], s->rows[y], 128);
  pstate.extended_palette = memcmp(pstate.ram + 0x5f60, kHiddenModePattern, 4) == 0;
  // The mask is applied to the stored entries themselves: 0x85 stays 0x85 with the extended
  // palette but becomes 5 for good without it.
  int mask = pstate.extended_palette ? 0x8f : 0x0f;
  for (auto& e : pstate.screen_pal) e &= mask;
  for (int y = 0; y < 128; y++) {
    uint8_t* r = d->rows[y];
    for (int x = 0; x < 128; x++) r[x] = (uint8_t)pstate.screen_pal[r[x] & 15];
  }
  if (pstate.console_mode == VEXA_MODE_RUNNING && pstate.running_cart)
    apply_screen_mode(d, vexa_peek(&pstate, pstate.ram_cart, 0x5f2c));
}

// The page may be replaced by a new bitmap, as when the splash gives way to the 128x128 screen, so
// pointers to the old page must not be kept. The result is null if creation fails.
static vorn_bitmap* ensure_back_page(int w, int h) {
  vorn_bitmap* b = vorn_back_page;
  if (!b || b->width != w || b->height != h) {
    vorn_destroy_bitmap(b);
    vorn_back_page = vorn_create_bitmap(w, h, 8);
  }
  return vorn_back_page;
}

static void draw_busy_icon(vorn_bitmap* page) {
  if (!pstate.ui_pod) return;
  // Each picture lasts two counts: a counter of 5 gives 212 + 2 = item 214, and at 24 the cycle is
  // back at 212.
  int item = data_pod_layout::UI_BUSY0 + (pstate.busy_icon_counter / 2) % 12;
  if (pstate.download_kind || !strcmp(app.message, "download failed"))
    item = data_pod_layout::UI_DOWNLOAD0 + (pstate.busy_icon_counter / 2) % 16;
  vorn_bitmap* icon = (vorn_bitmap*)cpod_get_item(pstate.ui_pod, item, CPOD_BITMAP);
  if (icon && icon->depth == 8) vorn_draw_sprite(icon, page, 0, 0, 3, 3, 12, 12);
}

int vorn_main_draw() {
  int32_t start = vorn_get_time();
  if (pstate.pending_command) return 0;
  if (pstate.console_mode == VEXA_MODE_SPLASH) {
    vorn_bitmap* s = app.splash;
    vorn_bitmap* page = s ? ensure_back_page(s->width, s->height) : vorn_back_page;
    if (page) vorn_clear_bitmap(page);
    if (s && page) vorn_blit(s, page, 0, 0, 0, 0, s->width, s->height);
    return 0;
  }
  vorn_bitmap* page = ensure_back_page(128, 128);
  if (!page || !pstate.console_screen || !pstate.display_picture) return 0;
  vorn_clear_bitmap(page);
  if (pstate.console_mode == VEXA_MODE_PROMPT && pstate.console_overlay == VEXA_OVERLAY_NONE &&
      !pstate.listing_state)
    draw_command_string(1, 1);
  if (pstate.console_mode == VEXA_MODE_PROMPT && pstate.console_overlay == VEXA_OVERLAY_KEYCONFIG)
    keyconfig_draw();
  if (pstate.console_mode == VEXA_MODE_PROMPT && pstate.console_overlay == VEXA_OVERLAY_BROWSER)
    browse_calls()->browse_draw();
  // In the other cases display_picture is left as it is, so a frozen or half-drawn frame shows the
  // last finished picture.
  if (pstate.download_kind && pstate.console_mode == VEXA_MODE_RUNNING && !pstate.running_cart)
    vorn_blit(pstate.console_screen, pstate.display_picture, 0, 0, 0, 0, 128, 128);
  else if (pstate.freeze_countdown == 0 && (!pstate.frame_in_progress || app.pause_menu_open))
    convert_console_screen();
  vorn_blit(pstate.display_picture, page, 0, 0, 0, 0, 128, 128);
  if (app.pause_menu_open) draw_paused_menu(page);
  if (pstate.freeze_countdown > 0 && pstate.console_mode == VEXA_MODE_RUNNING && pstate.running_cart)
    draw_busy_icon(page);
  // The capture is taken after the pause menu and busy icon but before the message bar, which
  // therefore does not appear in it.
  if (app.capture) vorn_blit(page, app.capture, 0, 0, 0, 0, 128, 128);
  draw_message_bar(page);
  app.draw_time = vorn_get_time() - start;
  return 0;
}

// ---- exit ---------------------------------------------------------------------------

int vorn_main_exit() {
  if (pstate.cdata_dirty) vexa_save_cdata();
  free_video_clip();
  pstate.listing_state = 0;
  vexa_gpio_close();
  vorn_exit();
  return 0;
}

// ---- pieces of the console shell whose full forms come later ------------------------

void cursor_cr() {
  vorn_bitmap* s = pstate.console_screen;
  // Once the next line would pass row 122, the picture moves up six rows and the cursor stays.
  // From 0 the cursor climbs to 120, where 126 > 122 starts the scrolling. A scroll also costs CPU
  // budget.
  if (pstate.cursor_y + 6 > 122 && s) {
    for (int y = 0; y < 122; y++) memcpy(s->rows[y], s->rows[y + 6 < 128 ? y + 6 : 127], 128);
    for (int y = 122; y < 128; y++) memset(s->rows[y], 0, 128);
    spend_cpu(65536);
  } else {
    pstate.cursor_y += 6;
  }
}

// Returns the machine to its start-up state but keeps the pods, bitmaps and the root and cart data
// folders. Cart data is saved first, because its values and id are wiped below.
void reboot_machine() {
  if (pstate.cdata_dirty) vexa_save_cdata();
  vorn_destroy_vexa_cart(pstate.ram_cart);
  vorn_destroy_vexa_cart(pstate.working_cart);
  pstate.ram_cart = pstate.working_cart = nullptr;
  destroy_code_tabs();
  pstate.cart_filename[0] = 0;
  pstate.cart_hash[0] = 0;
  pstate.last_stored_filename[0] = 0;
  memset(pstate.cdata_values, 0, sizeof pstate.cdata_values);
  pstate.cdata_dirty = 0;
  vexa_clear_cdata_id();
  pstate.console_mode = VEXA_MODE_PROMPT;
  pstate.pending_command = VEXA_CMD_NONE;
  pstate.running_cart = 0;
  pstate.freeze_countdown = 0;
  memset(pstate.screen_pal, 0, sizeof pstate.screen_pal);
  pstate.screen_mode = 0;
  pstate.extended_palette = 0;
  pstate.draw = {};
  for (auto& m : pstate.audio_effect_masks) vexa_store32(m, 0);  // the mixer reads them
  clear_buttons();
  for (auto& m : pstate.forced_button_mask) m = -1;
  pstate.mainloop_kind = VEXA_MAINLOOP_NONE;
  pstate.param[0] = pstate.next_param[0] = 0;
  pstate.lid[0] = pstate.cart_path_below_root[0] = 0;
  for (auto& l : pstate.menu_label) l[0] = 0;
  memset(pstate.menu_selected, 0, sizeof pstate.menu_selected);
  memset(pstate.ram, 0, sizeof pstate.ram);
  memset(pstate.fps_history, 0, sizeof pstate.fps_history);
  pstate.charged_bytes = pstate.code_charge = 0;
  pstate.fps_penalty = pstate.fps_penalty_time = 0;
  pstate.capacity_prev = pstate.capacity_last = 0;
  init_editor_state();
  pstate.current_folder[0] = 0;
  pstate.ram_cart = vorn_create_vexa_cart();
  pstate.working_cart = vorn_create_vexa_cart();
  // the start-up capacity, so a program that loaded before the reboot still fits
  create_code_tabs(VEXA_CODE_SIZE);
  // Runs once the new carts exist, since it draws into the working cart's sheet. It also replaces
  // the prompt mode set above with the boot mode.
  boot_init();
  pstate.cart_filename[0] = 0;
  if (pstate.working_cart) hash_cart(pstate.working_cart, pstate.cart_hash);
}

// The pause menu, message bar, hot keys, mute and reset glitch live in vexa_pause.cpp.
void vexa_list_files() { pstate.listing_state = 0; }
