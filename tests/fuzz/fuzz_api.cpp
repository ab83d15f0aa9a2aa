// libFuzzer: any program run against the console's script API (drawing, memory, map,
// sprites, sound, buttons, numbers, strings) in a fresh console state, bounded by a count
// hook and a memory cap: an error is fine, a crash, a hang or a write outside the
// console's buffers is not. Functions that reach files, the frame loop or the host are
// removed first. Sounds it starts are mixed a little.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "console/api.h"
#include "console/cart.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/config.h"
#include "engine/gfx.h"
#include "engine/text.h"
#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "tests/support/state_reset.h"

namespace {

size_t api_used = 0;
constexpr size_t kApiCap = 32u << 20;
int api_hooks = 0;

void *api_alloc(void *, void *ptr, size_t osize, size_t nsize) {
  if (ptr == nullptr) osize = 0;
  if (nsize == 0) {
    api_used -= osize;
    free(ptr);
    return nullptr;
  }
  if (nsize > osize && api_used + (nsize - osize) > kApiCap) return nullptr;
  void *p = realloc(ptr, nsize);
  if (p) api_used = api_used - osize + nsize;
  return p;
}

void api_limit(lua_State *L, lua_Debug *) {
  if (++api_hooks > 200) luaL_error(L, "instruction limit");
}

const char *const kRemoved[] = {"folder",
                                "ls",
                                "dir",
                                "cd",
                                "mkdir",
                                "install_demos",
                                "install_games",
                                "keyconfig",
                                "browse",
                                "reload",
                                "cstore",
                                "load",
                                "save",
                                "run",
                                "stop",
                                "reboot",
                                "shutdown",
                                "exit",
                                "info",
                                "export",
                                "import",
                                "help",
                                "login",
                                "logout",
                                "bbsreq",
                                "scoresub",
                                "extcmd",
                                "radio",
                                "_menuitem",
                                "cartdata",
                                "dget",
                                "dset",
                                "flip",
                                "holdframe",
                                "_startframe",
                                "_set_mainloop_exists",
                                "_set_fps",
                                "_mark_cpu",
                                "_set_paused",
                                "_update_buttons",
                                "_update_framerate",
                                "_get_menu_item_selected"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384) return 0;
  reset_console_state();
  vorn_config_default();
  cconfig.console = 1;
  vorn_mixer.effect_masks = pstate.audio_effect_masks;
  pstate.console_screen = vorn_create_bitmap(128, 128, 8);
  pstate.ram_cart = vorn_create_vexa_cart();
  vexa_reset_draw_state();
  for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
  pstate.pen_colour = 6;
  pstate.fps_target = pstate.fps_now = 30;
  vorn_text_init();
  api_used = 0;
  api_hooks = 0;
  lua_State *L = lua_newstate(api_alloc, nullptr);
  if (L) {
    luaL_openlibs(L);
    add_c_functions(L);
    for (const char *name : kRemoved) {
      lua_pushnil(L);
      lua_setglobal(L, name);
    }
    vexa_runner.L0 = L;
    lua_sethook(L, api_limit, LUA_MASKCOUNT, 1000);
    if (luaL_loadbufferx(L, reinterpret_cast<const char *>(data), size, "=fuzz", "t") == LUA_OK)
      lua_pcall(L, 0, 0, 0);
    vexa_runner.L0 = nullptr;
    lua_close(L);
  }
  // what the program started is mixed (no device: the callback is called directly), then
  // stopped before the cart that holds the sounds goes
  static uint8_t stream[8192];
  vorn_mixer_callback(nullptr, stream, sizeof stream);
  vexa_stop_all_audio();
  vorn_destroy_vexa_cart(pstate.ram_cart);
  vorn_destroy_bitmap(pstate.console_screen);
  vorn_text_exit();
  reset_pstate();
  return 0;
}
