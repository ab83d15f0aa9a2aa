// The embedding interface's preconditions: a checked build (VEXA_VM_CHECKS) stops at a broken one
// and names it; the console's own uses keep to them.
#include <gtest/gtest.h>

#include <functional>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

// Owns a bare state with no libraries opened. Threads made inside it belong to that state, so
// closing it in the destructor frees them too.
struct State {
  lua_State *L = luaL_newstate();
  ~State() { lua_close(L); }
};

// A thread whose run failed: its frame is full up to the error value.
lua_State *failed_thread(lua_State *L) {
  // The new thread stays on L's stack, which keeps it from being collected; a caller must not pop
  // it while still using co.
  lua_State *co = lua_newthread(L);
  EXPECT_EQ(luaL_loadstring(co, "local t = nil; return t.x"), LUA_OK);
  EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
  return co;
}

TEST(VmChecks, FailedThreadTakesAPushAfterCheckstack) {
  State s;
  lua_State *co = failed_thread(s.L);
  // Without this reservation the push below would be the same misuse as the first case in the next
  // test. After it, the error message sits just under the pushed thread, at -2.
  ASSERT_TRUE(lua_checkstack(co, 1));
  int top = lua_gettop(co);
  lua_pushthread(co);
  EXPECT_EQ(lua_gettop(co), top + 1);
  EXPECT_TRUE(lua_isthread(co, -1));
  EXPECT_STREQ(lua_tostring(co, -2), "attempt to index local 't' (a nil value)");
}

struct Misuse {
  const char *name;
  std::function<void(lua_State *)> body;
  const char *message;
};

TEST(VmChecks, MisusesStopTheCheckedBuild) {
#ifndef VEXA_VM_CHECKS
  GTEST_SKIP() << "the VM's checks are compiled out in this build";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Misuse cases[] = {
      {"push onto a failed thread's full frame", [](lua_State *L) { lua_pushthread(failed_thread(L)); },
       "stack overflow"},
      {"call with fewer values than arguments",
       [](lua_State *L) {
         lua_pushcfunction(L, [](lua_State *) { return 0; });
         lua_call(L, 3, 0);
       },
       "not enough elements"},
      {"index past the frame", [](lua_State *L) { lua_type(L, 1000); }, "unacceptable index"},
      {"raw read of a number",
       [](lua_State *L) {
         lua_pushinteger(L, 1);
         lua_pushinteger(L, 2);
         lua_rawget(L, 1);
       },
       "table expected"},
      {"native function claims more results than it pushed",
       [](lua_State *L) {
         lua_pushcfunction(L, [](lua_State *) { return 5; });
         lua_call(L, 0, 0);
       },
       "not enough elements"},
  };
  for (const Misuse &c : cases) {
    SCOPED_TRACE(c.name);
    // The state is built inside the death statement, so the child process that stops is the one
    // that owns it, and the parent has nothing to close.
    EXPECT_DEATH(
        {
          State s;
          c.body(s.L);
        },
        c.message);
  }
}

}  // namespace
