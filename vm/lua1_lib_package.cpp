// Package library (opened by no cart): require, loadlib, searchpath and the four searchers
// (preload, script files, native libraries, native all-in-one). Native libraries cannot be loaded:
// loadlib and the native searchers refuse every file they are given.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

const char no_native[] = "dynamic libraries not enabled; check your Lua installation";
const char default_path[] =
    "/usr/local/share/lua/5.2/?.lua;/usr/local/share/lua/5.2/?/init.lua;"
    "/usr/local/lib/lua/5.2/?.lua;/usr/local/lib/lua/5.2/?/init.lua;./?.lua";
const char default_cpath[] = "/usr/local/lib/lua/5.2/?.so;/usr/local/lib/lua/5.2/loadall.so;./?.so";
// directory separator, template separator, name mark, executable folder mark, ignore mark
const char config[] = "/\n;\n?\n!\n-\n";

// Appends the string on top to the message at index msg and pops it.
void append_message(lua_State *L, int msg) {
  lua_pushvalue(L, msg);
  lua_insert(L, -2);
  lua_concat(L, 2);
  lua_replace(L, msg);
}

bool readable(const char *filename) {
  FILE *f = fopen(filename, "r");
  if (f == NULL) return false;
  fclose(f);
  return true;
}

// Pushes the next template of path and answers where the rest begins, or null at the end.
const char *next_template(lua_State *L, const char *path) {
  while (*path == ';') path++;
  if (*path == '\0') return NULL;
  const char *end = strchr(path, ';');
  if (end == NULL) end = path + strlen(path);
  lua_pushlstring(L, path, (size_t)(end - path));
  return end;
}

// Tries each template of path with name (its sep replaced by dirsep) in place of '?'. Leaves one
// value: the first readable file name (also answered), or the list of files tried (answers null).
const char *search_path(lua_State *L, const char *name, const char *path, const char *sep,
                        const char *dirsep) {
  lua_pushliteral(L, "");
  int msg = lua_gettop(L);
  if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
  while ((path = next_template(L, path)) != NULL) {
    const char *filename = luaL_gsub(L, lua_tostring(L, -1), "?", name);
    lua_remove(L, -2);
    if (readable(filename)) {
      lua_replace(L, msg);
      lua_settop(L, msg);
      return filename;
    }
    lua_pushfstring(L, "\n\tno file '%s'", filename);
    lua_remove(L, -2);
    append_message(L, msg);
  }
  lua_settop(L, msg);
  return NULL;
}

// search_path over package[pname] (the package table is the caller's first upvalue).
const char *find_file(lua_State *L, const char *name, const char *pname) {
  lua_getfield(L, lua_upvalueindex(1), pname);
  const char *path = lua_tostring(L, -1);
  if (path == NULL) luaL_error(L, "'package.%s' must be a string", pname);
  return search_path(L, name, path, ".", "/");
}

// With the loader (or the error message) on top: answers the loader and the file name.
int check_load(lua_State *L, bool ok, const char *filename) {
  if (!ok)
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                      lua_tostring(L, -1));
  lua_pushstring(L, filename);
  return 2;
}

int searcher_preload(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_getfield(L, -1, name);
  if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
  return 1;
}

int searcher_script(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *filename = find_file(L, name, "path");
  if (filename == NULL) return 1;
  return check_load(L, luaL_loadfile(L, filename) == LUA_OK, filename);
}

int searcher_native(lua_State *L) {
  const char *filename = find_file(L, luaL_checkstring(L, 1), "cpath");
  if (filename == NULL) return 1;
  lua_pushstring(L, no_native);
  return check_load(L, false, filename);
}

// a.b.c is looked for in the library of a
int searcher_native_root(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *dot = strchr(name, '.');
  if (dot == NULL) return 0;
  lua_pushlstring(L, name, (size_t)(dot - name));
  const char *filename = find_file(L, lua_tostring(L, -1), "cpath");
  if (filename == NULL) return 1;
  lua_pushstring(L, no_native);
  return check_load(L, false, filename);
}

int ll_loadlib(lua_State *L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  lua_pushnil(L);
  lua_pushstring(L, no_native);
  lua_pushliteral(L, "open");
  return 3;
}

int ll_searchpath(lua_State *L) {
  const char *found = search_path(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2),
                                  luaL_optstring(L, 3, "."), luaL_optstring(L, 4, "/"));
  if (found != NULL) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

// Asks each of package.searchers in turn; leaves the loader and its extra value on top.
void find_loader(lua_State *L, const char *name) {
  lua_getfield(L, lua_upvalueindex(1), "searchers");
  int searchers = lua_gettop(L);
  if (!lua_istable(L, searchers)) luaL_error(L, "'package.searchers' must be a table");
  lua_pushliteral(L, "");
  int msg = lua_gettop(L);
  for (int i = 1;; i++) {
    lua_pushnumber(L, whole(i));
    lua_rawget(L, searchers);
    if (lua_isnil(L, -1)) luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, msg));
    lua_pushstring(L, name);
    lua_call(L, 1, 2);
    if (lua_isfunction(L, -2)) return;
    if (lua_isstring(L, -2)) {
      lua_pop(L, 1);
      append_message(L, msg);
    } else {
      lua_pop(L, 2);
    }
  }
}

int ll_require(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_getfield(L, 2, name);
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  find_loader(L, name);
  lua_pushstring(L, name);
  lua_insert(L, -2);  // loader(name, extra)
  lua_call(L, 2, 1);
  if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
  lua_getfield(L, 2, name);
  if (lua_isnil(L, -1)) {  // a module that returns nothing counts as loaded
    lua_pushboolean(L, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
  }
  return 1;
}

bool no_env(lua_State *L) {
  lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  bool set = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return set;
}

// package[field] from the first environment variable set (";;" in it stands for def), or def.
void set_path(lua_State *L, const char *field, const char *env, const char *fallback_env, const char *def) {
  const char *path = getenv(env);
  if (path == NULL) path = getenv(fallback_env);
  if (path == NULL || no_env(L)) {
    lua_pushstring(L, def);
  } else {
    path = luaL_gsub(L, path, ";;", ";\1;");
    luaL_gsub(L, path, "\1", def);
    lua_remove(L, -2);
  }
  lua_setfield(L, -2, field);
}

const luaL_Reg package_funcs[] = {
    {"loadlib", ll_loadlib},
    {"searchpath", ll_searchpath},
    {NULL, NULL},
};

const luaL_Reg global_funcs[] = {
    {"require", ll_require},
    {NULL, NULL},
};

const lua_CFunction searchers[] = {searcher_preload, searcher_script, searcher_native, searcher_native_root};

}  // namespace

int luaopen_package(lua_State *L) {
  luaL_newlib(L, package_funcs);
  int n = (int)(sizeof searchers / sizeof searchers[0]);
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    lua_pushnumber(L, whole(i + 1));
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, searchers[i], 1);
    lua_rawset(L, -3);
  }
  lua_setfield(L, -2, "searchers");
  set_path(L, "path", "LUA_PATH_5_2", "LUA_PATH", default_path);
  set_path(L, "cpath", "LUA_CPATH_5_2", "LUA_CPATH", default_cpath);
  lua_pushstring(L, config);
  lua_setfield(L, -2, "config");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_setfield(L, -2, "loaded");
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_setfield(L, -2, "preload");
  lua_pushglobaltable(L);
  lua_pushvalue(L, -2);
  luaL_setfuncs(L, global_funcs, 1);
  lua_pop(L, 1);
  return 1;
}
