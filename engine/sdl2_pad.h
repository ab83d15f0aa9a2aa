// Game controllers: up to 8 devices read as a left stick and a mask of 15 buttons
// (A B X Y back guide start lstick rstick lshoulder rshoulder up down left right).
// The entry points vorn_joystick_init/exit, vorn_get_joystick... are declared in
// engine/sdl2.h.
#pragma once

#include <cstdint>

constexpr int VORN_MAX_CONTROLLERS = 8;

// Built-in mapping rows in the platform's controller database format, ended by null.
extern const char* const controller_db_mapping[];

// Reads "sdl_controllers.txt" from the program folder, then from the data folder
// (created there with a comment line when absent). Returns the number of rows added.
int add_sdl_controllers();
// Adds one mapping line as the reader does (trimmed; empty and "/" lines and rows of
// another platform skipped).
// Returns 1 added, 0 updated, -1 refused, -2 skipped.
int vorn_add_controller_mapping_line(const char* line);
// Reads one mapping file (the reader behind add_sdl_controllers); the rows added.
int vorn_read_controller_mappings(const char* path);
