// The table of calls into the cart browser and its stand-ins for a player without one.
#include "console/browse_calls.h"

#include <cstdio>

#include "console/run.h"
#include "console/vexa.h"

namespace {

void no_call() {}

void no_download() {
  // Dropping the pending run chain step together with the download kind ends the console's wait at
  // its first poll.
  run_chain_cancel_pending();
  pstate.download_kind = VEXA_DOWNLOAD_NONE;
  pstate.download_cancel = 0;
}

int no_favourite(const char*, const char*) { return 0; }
void no_toggle(const char*, const char*) {}
void no_install(int) {}

const char* output_name_base() {
  static char name[1024];
  const char* t = get_embedded_cart_title();
  // The buffer is static, so the returned name stays readable but the next call rewrites it.
  // Titles are cut at 1023 characters.
  snprintf(name, sizeof name, "%s", (t && t[0]) ? t : "VEXA");
  return name;
}

// The entries are matched by position, so their order must follow the struct's fields.
const vexa_browser_calls stand_ins = {no_call,   no_call, no_call,    no_download, no_favourite,
                                      no_toggle, no_call, no_install, no_call,     output_name_base};

const vexa_browser_calls* registered = nullptr;

}  // namespace

void vexa_register_browser(const vexa_browser_calls* calls) { registered = calls; }

const vexa_browser_calls* browse_calls() { return registered ? registered : &stand_ins; }
