// The records a console frame works on (code tabs, working and running carts, the console
// screen, the display and capture pictures), made and freed as the player's start-up does.
#pragma once

#include "console/cart.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/gfx.h"

inline void console_records_create() {
  for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, 65538);
  pstate.current_tab = pstate.code_tab[0];
  pstate.working_cart = vorn_create_vexa_cart();
  pstate.ram_cart = vorn_create_vexa_cart();
  pstate.console_screen = vorn_create_bitmap(128, 128, 8);
  pstate.display_picture = vorn_create_bitmap(128, 128, 8);
  app.capture = vorn_create_bitmap(128, 128, 8);
}

inline void console_records_destroy() {
  for (auto& t : pstate.code_tab) vorn_destroy_ctext(t);
  vorn_destroy_vexa_cart(pstate.working_cart);
  vorn_destroy_vexa_cart(pstate.ram_cart);
  vorn_destroy_bitmap(pstate.console_screen);
  vorn_destroy_bitmap(pstate.display_picture);
  vorn_destroy_bitmap(app.capture);
}
