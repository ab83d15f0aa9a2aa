// install_demos() and install_games(): carts carried by pods inside data.pod written out
// to the root folder's "demos/" and to the local places of online carts.
#include "browser/install.h"

#include <cstdio>
#include <cstring>

#include "browser/browse.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/p_common.h"
#include "engine/pod.h"

// Declared here by hand; item_pod turns the item it returns into a pod.
vorn_file* vexa_data_pod_item(int i);

const char* const install_demo_name[INSTALL_DEMO_COUNT] = {
    "starfield.vx", "orbits.vx",  "tiles.vx", "rain.vx",   "spiral.vx", "maze.vx",
    "snake.vx",     "sprites.vx", "tunes.vx", "scroll.vx", "plasma.vx", "clock.vx"};

// entry 0: favourites lines; then five online carts
const char* const install_preloaded_id[INSTALL_PRELOADED_COUNT] = {"",      "21001", "21002",
                                                                   "21003", "21004", "21005"};

namespace {

// The pod stored as a data.pod item, or none.
cpod* item_pod(int item) {
  vorn_file* f = vexa_data_pod_item(item);
  if (!f) return nullptr;
  // The pod is parsed from its first byte, whatever position an earlier read of the item left
  // behind.
  f->pos = 0;
  return vorn_load_pod_file("data.pod", f);
}

// A missing pod, an index past its end and an item whose mode is not 1 all come back as null, so
// the install loops can skip one entry and carry on with the next.
vorn_file* pod_bytes(cpod* pod, int i) {
  if (!pod || i < 0 || i >= pod->count) return nullptr;
  vorn_file* f = (vorn_file*)cpod_get_item(pod, i, CPOD_FILE);
  return f && f->mode == 1 ? f : nullptr;
}

// 0 when every byte was written.
int write_bytes(const char* path, const char* mode, vorn_file* item) {
  vorn_file* out = vorn_fopen(path, mode);
  if (!out) return 1;
  // An empty item counts as written without a call. The close is checked as well, because buffered
  // bytes can still fail to reach the disk at that point.
  int ok = item->size <= 0 || vorn_fwrite(item->data, 1, item->size, out) == item->size;
  if (vorn_fclose(out) != 0) ok = 0;
  return ok ? 0 : 1;
}

}  // namespace

// The argument has no effect. Demo names and pod items are paired by index, so the name list must
// stay in the pod's order.
void install_demo_carts(int flag) {
  (void)flag;
  cpod* pod = item_pod(INSTALL_DEMO_POD_ITEM);
  vexa_print_col("installing demo carts to /demos/", 14);
  for (int i = 0; i < INSTALL_DEMO_COUNT; i++) {
    vorn_file* item = pod_bytes(pod, i);
    if (!item) continue;
    char folder[VORN_PATH_MAX], name[64], path[VORN_PATH_MAX];
    browse_root_file("demos/", folder);
    vorn_mkdir(folder);
    snprintf(name, sizeof name, "demos/%s", install_demo_name[i]);
    browse_root_file(name, path);
    if (write_bytes(path, "w", item) == 0) vexa_print(install_demo_name[i]);
  }
  vorn_destroy_pod(pod);
}

void install_preloaded_bbs_carts() {
  cpod* pod = item_pod(INSTALL_PRELOADED_POD_ITEM);
  for (int i = 0; i < INSTALL_PRELOADED_COUNT; i++) {
    vorn_file* item = pod_bytes(pod, i);
    if (!item) continue;
    char path[VORN_PATH_MAX];
    // Entry 0 is appended to the favourites file, which keeps the lines already there. The other
    // entries are whole carts and replace the file at their path.
    if (i == 0)
      vorn_prefix_with_appdata_path("favourites.txt", path);
    else
      snprintf(path, sizeof path, "%s", get_bbs_cart_filename(install_preloaded_id[i]));
    // An empty path skips the entry. The write result is not used, so one failed cart does not
    // stop the others.
    if (path[0]) write_bytes(path, i == 0 ? "a" : "wb", item);
  }
  vorn_destroy_pod(pod);
}

// The order matters: favourites held in memory go to disk first, the preloaded lines are then
// appended to that file, and the reload brings both back into memory.
void install_games() {
  save_browse_favourites();
  install_preloaded_bbs_carts();
  reload_favourites();
  vexa_print("installed sample games");
  vexa_print("to browse favourites");
}
