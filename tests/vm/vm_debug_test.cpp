// Debug introspection: stack levels, lua_getinfo, locals, upvalues and their identities.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"

namespace {

// These tests run small scripts whose functions call a native probe, and compare what the debug
// interface says about the caller. The probe appends its findings as text to one shared log, which
// is emptied whenever a new State is built, so a test holds one State and reads the log after the
// script has run. Other tests skip the log and query functions or closures left on the Lua stack.
// Numbers are 16.16 fixed point, so a script's 1 reads back as 0x10000.
std::string g_log;

// probe(): records what the debug interface says about its caller (level 1).
int probe(lua_State *L) {
  // Level 0 would be probe itself, so level 1 is the script function that called it.
  lua_Debug ar;
  if (!lua_getstack(L, 1, &ar)) return 0;
  lua_getinfo(L, "Slnutf", &ar);
  lua_pop(L, 1);  // the function pushed by "f"
  g_log += std::string(ar.what) + " " + ar.short_src + " line=" + std::to_string(ar.currentline) +
           " def=" + std::to_string(ar.linedefined) + "-" + std::to_string(ar.lastlinedefined) +
           " name=" + (ar.name ? ar.name : "-") + " namewhat=" + ar.namewhat +
           " nups=" + std::to_string(ar.nups) + " nparams=" + std::to_string(ar.nparams) +
           " vararg=" + std::to_string(ar.isvararg) + " tail=" + std::to_string(ar.istailcall) + "\n";
  // Positive indices walk the caller's parameters and then its active locals. A successful
  // lua_getlocal pushes the value, hence the pop in each round; a null name ends the walk with
  // nothing pushed.
  for (int n = 1;; n++) {
    const char *name = lua_getlocal(L, &ar, n);
    if (!name) break;
    // lua_tostring gives null for values such as tables or functions, so the type name is logged
    // for those.
    g_log += std::string("  local ") + name + "=" +
             (lua_tostring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1)) + "\n";
    lua_pop(L, 1);
  }
  // Negative indices reach the extra arguments of a vararg function, -1 being the first.
  for (int n = -1;; n--) {
    const char *name = lua_getlocal(L, &ar, n);
    if (!name) break;
    g_log += std::string("  ") + name + "=" + lua_tostring(L, -1) + "\n";
    lua_pop(L, 1);
  }
  return 0;
}

struct State {
  lua_State *L = luaL_newstate();
  State() {
    lua_register(L, "probe", probe);
    g_log.clear();
  }
  ~State() { lua_close(L); }
  // The "=d" chunk name makes short_src plain "d" in the log. Results stay on the stack, which
  // later queries rely on. A failed ASSERT leaves only this helper, not the calling test.
  void run(const char *text) {
    ASSERT_EQ(luaL_loadbuffer(L, text, std::strlen(text), "=d"), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L, -1);
  }
};

}  // namespace

TEST(VmDebug, InfoAndLocalsOfACaller) {
  State s;
  s.run(
      "local up = 'u'\n"
      "function g(a, b, ...)\n"
      "  local c = a .. up\n"
      "  probe()\n"
      "  return c\n"
      "end\n"
      "g('x', 'y', 'v1', 'v2')\n"
      "probe()\n");
  // g has two upvalues because it uses the local up and also the global probe, which it reaches
  // through _ENV. The main chunk has only _ENV, so nups is 1.
  EXPECT_EQ(g_log,
            "Lua d line=4 def=2-6 name=g namewhat=global nups=2 nparams=2 vararg=1 tail=0\n"
            "  local a=x\n  local b=y\n  local c=xu\n"
            "  (*vararg)=v1\n  (*vararg)=v2\n"
            "main d line=8 def=0-0 name=- namewhat= nups=1 nparams=0 vararg=1 tail=0\n"
            "  local up=u\n");
}

TEST(VmDebug, NamesFromTheCallingInstruction) {
  State s;
  s.run(
      "local t = {m = function(self) probe() end, f = function() probe() end}\n"
      "t:m() t.f()\n"
      "local loc = function() probe() end loc()\n"
      "for _ in function() probe() end do end\n"
      "local mt = setmetatable and nil\n");
  std::string names;
  size_t pos = 0;
  // The leading space and the equals sign keep this search from matching "namewhat=". Each slice
  // stops before " nups", so it holds both the name and its kind.
  while ((pos = g_log.find(" name=", pos)) != std::string::npos) {
    size_t end = g_log.find(" nups", pos);
    names += g_log.substr(pos + 1, end - pos - 1) + ";";
    pos = end;
  }
  EXPECT_EQ(names,
            "name=m namewhat=method;name=f namewhat=field;name=loc namewhat=local;"
            "name=for iterator namewhat=for iterator;");
}

TEST(VmDebug, NativeLevelsAndValidLines) {
  State s;
  lua_State *L = s.L;
  lua_Debug ar;
  EXPECT_EQ(lua_getstack(L, 0, &ar), 0);  // nothing running
  EXPECT_EQ(lua_getstack(L, -1, &ar), 0);
  lua_pushcfunction(L, probe);
  // With ">" the function is taken from the stack instead of from a call level, so no running code
  // is needed.
  EXPECT_EQ(lua_getinfo(L, ">SLu", &ar), 1);
  EXPECT_STREQ(ar.what, "C");
  EXPECT_STREQ(ar.source, "=[C]");
  EXPECT_EQ(ar.linedefined, -1);
  EXPECT_EQ(ar.isvararg, 1);
  EXPECT_TRUE(lua_isnil(L, -1));  // "L" of a native function
  lua_pop(L, 1);
  ASSERT_EQ(luaL_loadstring(L, "local a = 1\n\nlocal b = 2\nreturn a + b"), LUA_OK);
  // The query consumes one copy; the other stays below the line table, and both go in the pop of
  // two.
  lua_pushvalue(L, -1);
  EXPECT_EQ(lua_getinfo(L, ">L", &ar), 1);
  ASSERT_TRUE(lua_istable(L, -1));
  // the lines are stored through luaH_setint, whose new keys carry the line's raw bits
  std::set<lua_Number> keys;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    EXPECT_TRUE(lua_toboolean(L, -1));
    keys.insert(lua_tonumber(L, -2));
    lua_pop(L, 1);
  }
  EXPECT_EQ(keys, (std::set<lua_Number>{1, 3, 4}));
  lua_pop(L, 2);
  ASSERT_EQ(lua_gettop(L), 0);
  lua_pushcfunction(L, probe);
  EXPECT_EQ(lua_getinfo(L, ">X", &ar), 0);  // unknown option
  // parameter names of the function on the top
  ASSERT_EQ(luaL_loadstring(L, "return 1"), LUA_OK);
  EXPECT_EQ(lua_getlocal(L, nullptr, 1), nullptr);  // a main chunk has no parameters
  lua_pop(L, 1);
  s.run("return function(a, b) local c end");
  EXPECT_STREQ(lua_getlocal(L, nullptr, 2), "b");
  // The function is still on top here because a query with a null ar gives only the name and
  // pushes no value.
  EXPECT_EQ(lua_getlocal(L, nullptr, 3), nullptr);  // c is not a parameter
}

TEST(VmDebug, UpvaluesByIndex) {
  State s;
  lua_State *L = s.L;
  s.run("local x, y = 1, 2\nreturn function() return x + y end, function() return y end");
  // stack: f1 f2
  EXPECT_STREQ(lua_getupvalue(L, 1, 1), "x");
  EXPECT_EQ(lua_tonumber(L, -1), 0x10000);
  lua_pop(L, 1);
  EXPECT_STREQ(lua_getupvalue(L, 1, 2), "y");
  lua_pop(L, 1);
  EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
  EXPECT_EQ(lua_getupvalue(L, 1, 0), nullptr);
  // y is shared by both closures; x is not
  EXPECT_EQ(lua_upvalueid(L, 1, 2), lua_upvalueid(L, 2, 1));
  EXPECT_NE(lua_upvalueid(L, 1, 1), lua_upvalueid(L, 2, 1));
  // Setting y to 5 through the second closure must show in the first: x + y becomes 1 + 5, or
  // 0x60000.
  lua_pushnumber(L, 0x50000);
  EXPECT_STREQ(lua_setupvalue(L, 2, 1), "y");
  lua_pushvalue(L, 1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), 0x60000);
  lua_pop(L, 1);
  // f1's x now refers to f2's y
  lua_upvaluejoin(L, 1, 1, 2, 1);
  lua_pushvalue(L, 1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  // Both operands of f1 now read y, so the sum is 5 + 5.
  EXPECT_EQ(lua_tonumber(L, -1), 0xA0000);
  lua_pop(L, 1);
  // a native closure's upvalues have empty names
  lua_pushnumber(L, 7);
  lua_pushcclosure(L, probe, 1);
  EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
}
