// Puts the console's state records back to all zeroes (the quick-load timer to long ago),
// as a test or a fuzz input starts or ends. Whatever the records own must be freed first.
#pragma once

#include "console/vexa.h"
#include "console/vexa_pause.h"

inline void reset_pstate() { vexa_pstate_reset(); }
inline void reset_app() { vexa_app_reset(); }

inline void reset_console_state() {
  vexa_pstate_reset();
  vexa_app_reset();
  quick_load_timer_reset();
}
