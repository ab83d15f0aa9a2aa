// Installing the demo carts and the preloaded online carts that travel inside data.pod.
#pragma once

constexpr int INSTALL_DEMO_COUNT = 12;
constexpr int INSTALL_PRELOADED_COUNT = 6;
extern const char* const install_demo_name[INSTALL_DEMO_COUNT];
extern const char* const install_preloaded_id[INSTALL_PRELOADED_COUNT];

// data.pod items read here
enum { INSTALL_DEMO_POD_ITEM = 3, INSTALL_PRELOADED_POD_ITEM = 6 };

void install_demo_carts(int flag);
void install_preloaded_bbs_carts();
void install_games();  // favourites saved, preloaded carts written, favourites read again
