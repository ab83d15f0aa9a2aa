// The console's calls into the cart browser, through a table the program registers at
// start-up (the browser sits above the console and fills every entry). Until one is
// registered the console does what the player does without a browser, as noted per entry.
#pragma once

struct vexa_browser_calls {
  void (*browse_init)();    // lists made at start-up; none: nothing
  void (*browse_update)();  // one frame of the browser screen; none: nothing
  void (*browse_draw)();    // its picture on the console screen; none: nothing
  // the console's poll while it waits for a download (pstate.download_kind); none: no
  // download can be running, so the wait ends as for a slot never started
  void (*update_console_download)();
  int (*is_favourite)(const char* lid, const char* filename);  // none: 0
  // the pause menu's favourite item; none: nothing
  void (*browse_toggle_favourite_ingame)(const char* lid, const char* filename);
  void (*print_browse_exit_message)();   // none: nothing
  void (*install_demo_carts)(int flag);  // none: nothing is written
  void (*install_games)();               // none: nothing is written
  // base name of screenshots and clips; none: the data.pod cart's title, or "VEXA"
  const char* (*get_output_file_name_base)();
};

// Keeps calls, which must outlive their use (null: back to no browser).
void vexa_register_browser(const vexa_browser_calls* calls);
// The registered calls, or the stand-ins.
const vexa_browser_calls* browse_calls();
