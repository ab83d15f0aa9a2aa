// vxlua: runs a script file on the lua1 VM (16.16 numbers) with the base, coroutine, string, table,
// math, bit32, os and package libraries opened (require finds modules on LUA_PATH), plus the
// console's ten library globals under their own names (sub, cocreate, coresume, costatus, trace,
// ...). Errors go to standard error; exit status 1.
//
//   vxlua [-y count] script.lua [args...]
//   vxlua -h
//
// With -y the script runs as a coroutine that a count hook yields every `count` instructions, the
// way the console runs carts; the host resumes it until it ends. Coroutines the script makes inherit
// the hook, so their resumers see extra empty yields, as carts do.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_object.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void usage(FILE *to) {
  fprintf(to,
          "usage: vxlua [-y count] script.lua [args...]\n"
          "  -y count  run the script as a coroutine yielded every count instructions\n"
          "  -h        show this help\n");
}

int message_handler(lua_State *L) {
  const char *msg = lua_tostring(L, 1);
  if (msg == NULL) {
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// Yields only where a yield is allowed (not inside a native call that forbids it, such as a sort
// comparator), so a pre-empted script behaves exactly like an uninterrupted one.
void yield_hook(lua_State *L, lua_Debug *ar) {
  if (ar->event == LUA_HOOKCOUNT && L->nny == 0) lua_yield(L, 0);
}

void open_libs(lua_State *L) {
  static const luaL_Reg libs[] = {
      {"_G", luaopen_base},
      {LUA_COLIBNAME, luaopen_coroutine},
      {LUA_STRLIBNAME, luaopen_string},
      {LUA_TABLIBNAME, luaopen_table},
      {LUA_MATHLIBNAME, luaopen_math},
      {LUA_BITLIBNAME, luaopen_bit32},
      {LUA_OSLIBNAME, luaopen_os},
      {LUA_LOADLIBNAME, luaopen_package},
      {NULL, NULL},
  };
  for (const luaL_Reg *lib = libs; lib->func; lib++) {
    luaL_requiref(L, lib->name, lib->func, 1);
    lua_pop(L, 1);
  }
  lua1_register_globals(L);
}

// Loads the script under the chunk name "@" + its base name, so messages do not depend on where
// the file lies. A first line starting with '#' is skipped (its newline kept).
int load_script(lua_State *L, const char *path) {
  FILE *f = fopen(path, "rb");
  if (f == NULL) {
    lua_pushfstring(L, "cannot open %s", path);
    return LUA_ERRSYNTAX + 4;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) luaL_addlstring(&b, chunk, got);
  fclose(f);
  luaL_pushresult(&b);
  size_t len;
  const char *text = lua_tolstring(L, -1, &len);
  size_t start = 0;
  if (len > 0 && text[0] == '#')
    while (start < len && text[start] != '\n') start++;
  const char *base = strrchr(path, '/');
  base = base ? base + 1 : path;
  lua_pushfstring(L, "@%s", base);
  int status = luaL_loadbufferx(L, text + start, len - start, lua_tostring(L, -1), NULL);
  lua_remove(L, -2);  // the name
  lua_remove(L, -2);  // the text
  return status;
}

int report(lua_State *L, int status) {
  if (status != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    fprintf(stderr, "vxlua: %s\n", msg ? msg : "(error object is not a string)");
    fflush(stderr);
    lua_pop(L, 1);
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  int yield_count = 0;
  int argi = 1;
  if (argi < argc && strcmp(argv[argi], "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (argi < argc && strcmp(argv[argi], "-y") == 0) {
    yield_count = argi + 1 < argc ? atoi(argv[argi + 1]) : 0;
    argi += 2;
    if (yield_count <= 0) {
      usage(stderr);
      return 2;
    }
  }
  if (argi < argc && argv[argi][0] == '-' && argv[argi][1] != '\0') {
    fprintf(stderr, "vxlua: unknown option '%s'\n", argv[argi]);
    usage(stderr);
    return 2;
  }
  if (argi >= argc) {
    usage(stderr);
    return 2;
  }
  const char *script = argv[argi];
  lua_State *L = luaL_newstate();
  if (L == NULL) {
    fprintf(stderr, "vxlua: cannot create state: not enough memory\n");
    return 1;
  }
  open_libs(L);
  // arg table: arg[0] is the script, arg[1..] its arguments
  lua_createtable(L, argc - argi, 1);
  for (int i = argi; i < argc; i++) {
    lua_pushnumber(L, lua_fixed_from_int(i - argi));
    lua_pushstring(L, argv[i]);
    lua_rawset(L, -3);
  }
  lua_setglobal(L, "arg");

  int status;
  if (yield_count == 0) {
    lua_pushcfunction(L, message_handler);
    status = load_script(L, script);
    if (status == LUA_OK) {
      int nargs = argc - argi - 1;
      for (int i = argi + 1; i < argc; i++) lua_pushstring(L, argv[i]);
      status = lua_pcall(L, nargs, 0, 1);
    }
    report(L, status);
  } else {
    lua_State *co = lua_newthread(L);
    status = load_script(co, script);
    if (status == LUA_OK) {
      lua_sethook(co, yield_hook, LUA_MASKCOUNT, yield_count);
      long resumes = 0;
      do {
        status = lua_resume(co, L, 0);
        resumes++;
      } while (status == LUA_YIELD);
      if (status != LUA_OK) {
        luaL_traceback(L, co, lua_tostring(co, -1), 0);
        lua_xmove(L, co, 1);
      }
      if (getenv("VXLUA_REPORT_RESUMES")) fprintf(stderr, "vxlua: %ld resumes\n", resumes);
    }
    report(co, status);
  }
  lua_close(L);
  return status == LUA_OK ? 0 : 1;
}
