// Hands the browser's entry points to the console, which calls the browser only through them.
#include "browser/browse.h"
#include "browser/install.h"
#include "console/browse_calls.h"

void browse_register() {
  static const vexa_browser_calls calls = {
      browse_init,
      browse_update,
      browse_draw,
      update_console_download,
      is_favourite,
      browse_toggle_favourite_ingame,
      print_browse_exit_message,
      install_demo_carts,
      install_games,
      get_output_file_name_base,
  };
  vexa_register_browser(&calls);
}
