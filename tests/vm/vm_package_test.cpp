// The package library takes its module paths from the environment unless the host set the
// registry field LUA_NOENV.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

const char default_path[] =
    "/usr/local/share/lua/5.2/?.lua;/usr/local/share/lua/5.2/?/init.lua;"
    "/usr/local/lib/lua/5.2/?.lua;/usr/local/lib/lua/5.2/?/init.lua;./?.lua";

// package.path of a fresh state, opened with LUA_NOENV set to noenv (nil when absent)
std::string path_with(bool set_noenv, bool noenv) {
  lua_State *L = luaL_newstate();
  if (set_noenv) {
    lua_pushboolean(L, noenv);
    lua_setfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
  }
  luaL_requiref(L, LUA_LOADLIBNAME, luaopen_package, 1);
  lua_getfield(L, -1, "path");
  std::string path = lua_tostring(L, -1);
  lua_close(L);
  return path;
}

TEST(VmPackage, NoEnvFieldKeepsTheDefaultPath) {
  setenv("LUA_PATH_5_2", "/from/env/?.lua;;", 1);
  struct Case {
    bool set, noenv;
    std::string want;
  } cases[] = {
      {false, false, std::string("/from/env/?.lua;") + default_path + ";"},
      {true, false, std::string("/from/env/?.lua;") + default_path + ";"},
      {true, true, default_path},
  };
  for (const Case &c : cases) EXPECT_EQ(path_with(c.set, c.noenv), c.want) << c.set << c.noenv;
  unsetenv("LUA_PATH_5_2");
}

}  // namespace
