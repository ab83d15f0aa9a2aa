// The engine main loop, start-up and shut-down around the application's four hooks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/config.h"
#include "engine/gui.h"
#include "engine/keys0.h"
#include "engine/math.h"
#include "engine/mouse0.h"
#include "engine/p_common.h"
#include "engine/sdl2.h"
#include "engine/text.h"
#include "engine/video.h"
#include "engine/vorn.h"

extern int (*vorn_shutdown_func)();

namespace {

// The log is written as it goes, in place, but never through a link (a link there is
// replaced by the log) or into a FIFO.
FILE* open_log(const char* path) {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path, flags, 0666);
  if (fd < 0 && errno == ELOOP && unlink(path) == 0) fd = open(path, flags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

}  // namespace

static const vorn_app_hooks* app_hooks = nullptr;

static void app_init(int argc, char** argv) {
  if (app_hooks && app_hooks->init) app_hooks->init(argc, argv);
}

void vorn_set_app_hooks(const vorn_app_hooks* app) { app_hooks = app; }

int vorn_main(int argc, char** argv) {
  const vorn_app_hooks* app = app_hooks;
  vorn_set_argv0(argc > 0 && argv && argv[0] ? argv[0] : "");
  vorn_argc = argc;
  vorn_argv = argv;
  app_init(argc, argv);
  vorn_quit = 0;
  do {
    if (app && app->update) app->update();
    if (app && app->draw) app->draw();
    vorn_blit_back_page();
    vorn_handle_messages();
  } while (!vorn_quit);
  if (vorn_inited) vorn_exit();
  return 0;
}

int vorn_init() {
  if (vorn_inited) return 0;
  vorn_items_created = 0;
  memset(&vorn_state, 0, sizeof vorn_state);
  strcpy(vorn_state.application_title, app_title_pending);
  strcpy(vorn_state.window_title, app_title_pending);
  vorn_state.window_title_ptr = vorn_state.window_title;
  vorn_debug_indentation = 0;
  vorn_shutdown_func = vorn_exit;

  vorn_config_default();
  if (vorn_argc > 0 && vorn_argv) vorn_process_arguments(vorn_argc, vorn_argv);

  char path[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("log.txt", path);
  vorn_state.log = open_log(path);

  vorn_debug(">vorn_init\n");
  vorn_debugf("platform: %s\n", "Linux");
  // The snapshot saved at exit holds the defaults and the file only: the first pass of
  // options was needed to find the file (-home), and a command-line value lasts one run.
  {
    vorn_config with_options = cconfig;
    vorn_config_default();
    memcpy(cconfig.home_path, with_options.home_path, sizeof cconfig.home_path);
    vorn_config_load();
    vorn_config_snapshot();
  }
  if (vorn_argc > 0 && vorn_argv) vorn_process_arguments(vorn_argc, vorn_argv);

  vorn_catch_signals();  // before the platform starts, which would take SIGINT and SIGTERM
  if (!vorn_console) {
    vorn_debug("vorn_system_init\n");
    vorn_system_init();
    vorn_debug("vorn_reset_timer\n");
    vorn_start_time = vorn_get_time();
    vorn_debug("vorn_gui_init\n");
    vorn_gui_init();
    vorn_debug("vorn_keys_init\n");
    vorn_keys_init();
    vorn_debug("vorn_text_init\n");
    vorn_text_init();
    vorn_debug("vorn_video_init\n");
    vorn_video_init();
    vorn_debug("vorn_mouse_init\n");
    vorn_mouse_init();
    vorn_debug("vorn_joystick_init\n");
    vorn_joystick_init();
  }
  vorn_srand(0);
  cconfig.sessions++;
  vorn_debug("<ok\n");
  vorn_inited = 1;
  return 0;
}

int vorn_exit() {
  if (!vorn_inited) return 0;
  vorn_inited = 0;
  vorn_debug(">vorn_exit\n");
  const vorn_audio_hooks* audio = vorn_get_audio_hooks();
  vorn_debug("cmusic_stop\n");
  if (audio && audio->music_stop) audio->music_stop(nullptr, 0);
  vorn_debug("vorn_main_exit\n");
  if (app_hooks && app_hooks->exit) app_hooks->exit();
  vorn_debug("vorn_config_save\n");
  // the window's present mode; a run without a window keeps the loaded value
  if (vorn_has_window()) cconfig.windowed = vorn_get_windowed();
  vorn_config_save();
  vorn_debug("vorn_sound_exit\n");
  if (audio && audio->sound_exit)
    audio->sound_exit();
  else
    vorn_sound_exit_plat();
  vorn_debug("vorn_video_exit\n");
  vorn_video_exit();
  vorn_debug("vorn_joystick_exit\n");
  vorn_joystick_exit();
  vorn_debug("vorn_system_exit\n");
  if (!vorn_console) {
    vorn_text_exit();
    vorn_keys_exit();
    vorn_gui_exit();
    vorn_system_exit();
  }
  vorn_debugf("vorn_items_created: %d\n", vorn_items_created.load());
  vorn_debug("<ok\n");
  if (vorn_state.log) fclose(vorn_state.log);
  vorn_state.log = nullptr;
  vorn_inited = 0;
  return 0;
}

int vorn_restart() {
  if (vorn_inited) vorn_exit();
  app_init(vorn_argc, vorn_argv);
  return 0;
}
