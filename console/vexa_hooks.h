// The console core's seams to its other parts (audio, buttons, cart data, GPIO, drawing
// state): thin adapters in vexa_hooks.cpp, so the frame code needs none of their headers.
#pragma once

#include <cstdint>

struct cpod;

cpod* vexa_console_font();     // the console's text font (data.pod's font pod)
void vexa_reset_draw_state();  // draw palettes, camera, clip, fill pattern to defaults
void vexa_get_camera(int32_t* x, int32_t* y);
void vexa_set_camera(int32_t x, int32_t y);

// audio engine
void vexa_sound_init();
void vexa_stop_all_audio();        // every sound effect and the music
void vexa_play_system_sfx(int n);  // sound effect n of the system cart

// buttons
void vexa_update_buttons();  // sample and step the player buttons
void vexa_read_buttons();
void vexa_block_buttons();           // held buttons read as up until released
int vexa_any_player0_button_down();  // buttons 0..6 of player 0
int vexa_btn(int i, int p);
int vexa_btnp(int i, int p);
int vexa_btn_bits();
int vexa_btnp_bits();

// cart data and GPIO
void vexa_save_cdata();
void vexa_clear_cdata_id();
void vexa_gpio_open();
void vexa_gpio_close();

// clips and screenshots
void vexa_record_clip_frame();
void vexa_save_screenshot();

// browser
void vexa_browse_init();

// exit status of a headless run (main returns it)
extern int vexa_exit_status;
