// Cart and file commands of the script API: load, run, stop, reboot, shutdown, cart data,
// reload, cstore, save, ls, cd, mkdir, folder, info, help and the inert online ones.
#pragma once

#include "vm/lua1.h"

int vx_load(lua_State* L);
int vx_run(lua_State* L);
int vx_stop(lua_State* L);
int vx_reboot(lua_State* L);
int vx_shutdown(lua_State* L);
int vx_cartdata(lua_State* L);
int vx_dget(lua_State* L);
int vx_dset(lua_State* L);
int vx_reload(lua_State* L);
int vx_cstore(lua_State* L);
int vx_save(lua_State* L);
int vx_ls(lua_State* L);
int vx_cd(lua_State* L);
int vx_mkdir(lua_State* L);
int vx_folder(lua_State* L);
int vx_info(lua_State* L);
int vx_help(lua_State* L);
int vx_import(lua_State* L);
int vx_export(lua_State* L);
int vx_install_demos(lua_State* L);
int vx_install_games(lua_State* L);
int vx_browse(lua_State* L);
int vx_login(lua_State* L);
int vx_nothing(lua_State* L);       // logout, bbsreq
int vx_nil_and_zero(lua_State* L);  // scoresub, radio

int vx_load_0(const char* name, const char* breadcrumb);
int get_vxl_log_file_name(const char* name, char* out, int size);

// Names a cart gives for files: 1..511 characters, relative (no leading '/'), no "..",
// no '~', no backslash, no control characters.
bool vexa_cart_name_is_safe(const char* name);
// path (existing or not) lies inside folder once links are resolved; an existing path
// that is a link, or is not a regular file or folder, is refused.
bool vexa_path_inside_folder(const char* path, const char* folder);
// A file a cart may write: none there yet, or one that reads as a cart.
bool vexa_may_overwrite(const char* path);
