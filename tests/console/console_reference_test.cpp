// The cart author's reference (docs/CARTS.md) against the script state a cart runs in:
// every global function of a fresh state with the program header run has an entry, and
// every entry names such a function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "console/api.h"
#include "console/run.h"
#include "console/vexa.h"
#include "vm/lua1.h"
#include "vm/lua1_aux.h"

namespace {

// Names of the global functions a cart's program sees before its first line runs.
std::set<std::string> cart_globals() {
  std::set<std::string> names;
  lua_State* L = luaL_newstate();
  if (!L) return names;
  add_c_functions(L);
  if (luaL_loadstring(L, program_header) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
    ADD_FAILURE() << "program header: " << lua_tostring(L, -1);
    lua_close(L);
    return names;
  }
  lua_pushglobaltable(L);
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    int kt = lua_type(L, -2), vt = lua_type(L, -1);
    if (kt == LUA_TSTRING && vt == LUA_TFUNCTION) names.insert(lua_tostring(L, -2));
    lua_pop(L, 1);
  }
  lua_close(L);
  return names;
}

std::string reference_text() {
  const char* src = getenv("VEXA_SOURCE");
  std::string path = std::string(src ? src : ".") + "/docs/CARTS.md";
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Names of the entries: lines "- `name(...)...".
std::set<std::string> entries(const std::string& text) {
  std::set<std::string> names;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("- `", 0) != 0) continue;
    size_t open = line.find('(', 3), tick = line.find('`', 3);
    if (open == std::string::npos || open > tick) continue;
    names.insert(line.substr(3, open - 3));
  }
  return names;
}

TEST(CartReference, EveryGlobalFunctionHasAnEntry) {
  std::set<std::string> globals = cart_globals();
  ASSERT_GT(globals.size(), 0u);
  // a few that must be there whatever else changes: the table's first, the header's own
  for (const char* n : {"flip", "print", "menuitem", "foreach", "_set_paused"})
    EXPECT_TRUE(globals.count(n)) << n;
  std::string text = reference_text();
  ASSERT_FALSE(text.empty()) << "docs/CARTS.md not found (VEXA_SOURCE)";
  std::set<std::string> listed = entries(text);
  for (const std::string& n : globals)
    EXPECT_TRUE(listed.count(n)) << "no entry \"- `" << n << "(...)\" in docs/CARTS.md";
}

TEST(CartReference, EveryEntryIsAGlobalFunction) {
  std::set<std::string> globals = cart_globals();
  for (const std::string& n : entries(reference_text()))
    EXPECT_TRUE(globals.count(n)) << "docs/CARTS.md lists " << n << ", which a cart does not have";
}

}  // namespace
