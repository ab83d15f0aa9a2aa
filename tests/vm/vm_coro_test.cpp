// Coroutines, yields from the count hook, errors across resumes and the console's CPU primitives.
#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include "vm/lua1_object.h"
#include "tests/support/vm_alloc.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// The console's limiter: yield the running program.
void yield_hook(lua_State *L, lua_Debug *) { lua_yield(L, 0); }

int c_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

struct CoroTest : ::testing::Test {
  lua_State *L = nullptr;
  void SetUp() override {
    L = lua_newstate(plain_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    lua1_register_globals(L);
    lua_register(L, "cyield", c_yield);
  }
  void TearDown() override { lua_close(L); }

  // A coroutine running the program text, with the count hook installed on it.
  lua_State *program(const char *text, int count = 1024) {
    lua_State *co = lua_newthread(L);
    lua_setglobal(L, "the_thread");  // keep it alive
    EXPECT_EQ(luaL_loadstring(co, text), LUA_OK) << lua_tostring(co, -1);
    if (count) lua_sethook(co, yield_hook, LUA_MASKCOUNT, count);
    return co;
  }
  lua_Number global_number(const char *name) {
    lua_getglobal(L, name);
    lua_Number n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
  }
  std::string global_text(const char *name) {
    lua_getglobal(L, name);
    const char *s = lua_tostring(L, -1);
    std::string r = s ? s : "(nil)";
    lua_pop(L, 1);
    return r;
  }
};

TEST_F(CoroTest, CountHookYieldsWhereItStands) {
  lua_State *co = program("n = 0 while true do n = n + 1 end");
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
  EXPECT_EQ(lua_gettop(co), 0);  // the resumer gets no values
  EXPECT_EQ(lua_status(co), LUA_YIELD);
  EXPECT_EQ(lua_get_cpu(co), 1);
  lua_Number last = global_number("n");
  EXPECT_GT(last, 0);
  // every later slice runs the same number of instructions
  lua_Number delta = -1;
  for (int slice = 0; slice < 5; slice++) {
    ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
    lua_Number now = global_number("n");
    if (delta < 0) delta = now - last;
    EXPECT_EQ(now - last, delta) << "slice " << slice;
    last = now;
  }
  EXPECT_GT(delta, 0);
}

TEST_F(CoroTest, ProgramFinishesAcrossSlices) {
  lua_State *co = program("local i = 0 while i < 5000 do i = i + 1 end r = i");
  int slices = 0, status;
  while ((status = lua_resume(co, nullptr, 0)) == LUA_YIELD) slices++;
  EXPECT_EQ(status, LUA_OK);
  EXPECT_GT(slices, 3);
  EXPECT_EQ(global_number("r"), 5000 << 16);
}

TEST_F(CoroTest, HookYieldInsideMetamethodResumes) {
  lua_State *co = program(
      "local t = setmetatable({}, {__index = function(t, k)"
      "  local i = 0 while i < 3000 do i = i + 1 end return k .. i end})"
      " r = t.foo .. '!'");
  int status;
  int guard = 0;
  while ((status = lua_resume(co, nullptr, 0)) == LUA_YIELD && guard++ < 1000) {}
  EXPECT_EQ(status, LUA_OK) << lua_tostring(co, -1);
  EXPECT_EQ(global_text("r"), "foo3000!");
}

TEST_F(CoroTest, NativeYieldPassesValues) {
  lua_State *co = program("local a, b = cyield(5, 6) r = a + b", 0);
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
  ASSERT_EQ(lua_gettop(co), 2);
  EXPECT_EQ(lua_tonumber(co, 1), 5 << 16);
  EXPECT_EQ(lua_tonumber(co, 2), 6 << 16);
  lua_settop(co, 0);
  lua_pushnumber(co, 7 << 16);
  lua_pushnumber(co, 8 << 16);
  ASSERT_EQ(lua_resume(co, nullptr, 2), LUA_OK);
  EXPECT_EQ(global_number("r"), 15 << 16);
}

TEST_F(CoroTest, DeadCoroutine) {
  lua_State *co = program("local x = nil\n\nr = 1 + x", 0);
  vexa_runtime_line = 0;
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "attempt to perform arithmetic on local 'x' (a nil value)");
  EXPECT_EQ(vexa_runtime_line, 3);
  EXPECT_EQ(lua_status(co), LUA_ERRRUN);
  EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "cannot resume dead coroutine");
  EXPECT_EQ(lua_status(co), LUA_ERRRUN);  // unchanged
}

TEST_F(CoroTest, ResumeRunningCoroutineFails) {
  lua_State *co = lua_newthread(L);
  lua_pushcfunction(co, [](lua_State *co) -> int {
    int status = lua_resume(co, nullptr, 0);
    lua_pushinteger(co, status << 16);
    lua_setglobal(co, "st");
    lua_setglobal(co, "msg");
    return 0;
  });
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_OK);
  EXPECT_EQ(global_number("st"), LUA_ERRRUN << 16);
  EXPECT_EQ(global_text("msg"), "cannot resume non-suspended coroutine");
}

TEST_F(CoroTest, YieldOutsideCoroutine) {
  lua_pushcfunction(L, c_yield);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to yield from outside a coroutine");
  lua_pop(L, 1);
  // across a native call without continuation inside a coroutine
  lua_State *co = lua_newthread(L);
  lua_pushcfunction(co, [](lua_State *co) -> int {
    lua_pushcfunction(co, c_yield);
    lua_call(co, 0, 0);
    return 0;
  });
  EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "attempt to yield across a C-call boundary");
  lua_pop(L, 1);
}

TEST_F(CoroTest, NativeErrorCarriesLocation) {
  lua_register(L, "fail", [](lua_State *L) -> int { return luaL_error(L, "bad %s", "thing"); });
  lua_State *co = program("local a = 1\nlocal b = 2\n\nfail()", 0);
  vexa_runtime_line = 0;
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "[string \"local a = 1...\"]:4: bad thing");
  EXPECT_EQ(vexa_runtime_line, 4);
}

TEST_F(CoroTest, ThreadsInheritTheHook) {
  lua_sethook(L, yield_hook, LUA_MASKCOUNT, 500);
  lua_spend_cpu(L, 100);
  lua_State *co = lua_newthread(L);
  EXPECT_EQ(lua_gethook(co), (lua_Hook)yield_hook);
  EXPECT_EQ(lua_gethookmask(co), LUA_MASKCOUNT);
  EXPECT_EQ(lua_gethookcount(co), 500);
  EXPECT_EQ(lua_get_cpu(co), 500);  // a full countdown
  lua_pop(L, 1);
  lua_sethook(L, nullptr, 0, 0);
}

TEST_F(CoroTest, SpendCpuAndSoftYield) {
  lua_sethook(L, yield_hook, LUA_MASKCOUNT, 300);
  vexa_soft_yield_count = 0;
  EXPECT_EQ(lua_spend_cpu(L, 5000), 1);
  lua_sethook(L, yield_hook, LUA_MASKCOUNT, 900);
  lua_vexa_soft_yield(L);
  EXPECT_EQ(lua_get_cpu(L), 1);
  EXPECT_EQ(vexa_soft_yield_count, 900);
  EXPECT_EQ(lua_spend_cpu(L, 100), 800);
  EXPECT_EQ(vexa_soft_yield_count, 0);
  EXPECT_EQ(lua_spend_cpu(L, -5), 805);
  lua_sethook(L, nullptr, 0, 0);
}

TEST_F(CoroTest, ResetCallStateAllowsANewRun) {
  lua_State *co = program("while true do end");
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
  lua_reset_call_state_vexa(co);
  EXPECT_EQ(lua_status(co), LUA_OK);
  lua_settop(co, 0);
  ASSERT_EQ(luaL_loadstring(co, "r = 42"), LUA_OK);
  // the countdown left at 1 by the yield may stop the new run once more
  int status = lua_resume(co, nullptr, 0);
  if (status == LUA_YIELD) status = lua_resume(co, nullptr, 0);
  EXPECT_EQ(status, LUA_OK);
  EXPECT_EQ(global_number("r"), 42 << 16);
}

bool hook_fails = false;

void failing_or_yielding_hook(lua_State *L, lua_Debug *) {
  if (hook_fails) {
    luaL_error(L, "interrupted");
    return;
  }
  lua_yield(L, 0);
}

TEST_F(CoroTest, HooksStillRunAfterAnErrorFromAHook) {
  lua_State *co = program("while true do end", 0);
  lua_sethook(co, failing_or_yielding_hook, LUA_MASKCOUNT, 100);
  hook_fails = true;
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_ERRRUN);
  hook_fails = false;
  // the console reuses the thread for its next program
  lua_reset_call_state_vexa(co);
  lua_settop(co, 0);
  ASSERT_EQ(luaL_loadstring(co, "local i = 0 while i < 30000 do i = i + 1 end"), LUA_OK);
  EXPECT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);  // the limiter still stops it
}

TEST_F(CoroTest, ResumeClearsTheErrorLine) {
  lua_State *bad = program("\n\nlocal x = nil + 1", 0);
  ASSERT_EQ(lua_resume(bad, nullptr, 0), LUA_ERRRUN);
  EXPECT_EQ(vexa_runtime_line, 3);
  lua_State *good = program("r = 1", 0);
  ASSERT_EQ(lua_resume(good, nullptr, 0), LUA_OK);
  EXPECT_EQ(vexa_runtime_line, 0);
}

TEST(CoroClose, SuspendedCoroutineWithOpenUpvalues) {
  // the closure's upvalue still points into the suspended coroutine's stack when the state closes;
  // closing must not read the objects freed before the thread (checked by the sanitizer build)
  lua_State *L = lua_newstate(plain_alloc, nullptr);
  lua_register(L, "cyield", c_yield);
  lua_State *co = lua_newthread(L);
  lua_setglobal(L, "co");
  ASSERT_EQ(luaL_loadstring(co, "local big = {1, 2, 3} keep = function() return big end cyield() return big"),
            LUA_OK);
  ASSERT_EQ(lua_resume(co, nullptr, 0), LUA_YIELD);
  lua_newtable(L);  // newer objects than the thread, freed before it
  lua_setglobal(L, "later");
  luaC_runtilstate(L, 1 << GCSatomic);  // marked: the open upvalue is gray now
  lua_close(L);
}

// Compiling and running while the collector steps at almost every allocation and the hook yields
// often: strings held only by the lexer, stacks shrunk under the interpreter, open upvalues.
TEST_F(CoroTest, CompileAndRunWhileTheCollectorSteps) {
  lua_gc(L, LUA_GCRESTART, 0);
  lua_gc(L, LUA_GCSETPAUSE, 0);  // with no pause and a huge step, every check runs a whole cycle
  lua_gc(L, LUA_GCSETSTEPMUL, 1000000);
  std::string text =
      "local function mk(n) local t = {} local i = 1 while i <= n do t[i] = {v = i, s = 'x' .. i} i = i + 1 "
      "end return t end\n"
      "local total = 0\n"
      "local long1 = 'a long string constant that is longer than forty bytes, first'\n"
      "local long2 = 'a long string constant that is longer than forty bytes, first'\n"
      "for round = 1, 60 do\n"
      "  local t = mk(20)\n"
      "  local fs = {}\n"
      "  for i = 1, 10 do local c = i fs[i] = function() c = c + 1 return c + t[i].v end end\n"
      "  for i = 1, 10 do total = total + fs[i]() end\n"
      "  local co = cocreate(function(a) local x = {a, long1 .. long2} return x[1] end)\n"
      "  coresume(co, round)\n"
      "end\n"
      "r = total .. ' ' .. #(long1 .. long2)";
  // a name right after a function's end is held only by the lexer while the function closes
  for (int i = 0; i < 40; i++)
    text += "\nlocal function f" + std::to_string(i) + "() return " + std::to_string(i) + " end g" +
            std::to_string(i) + " = f" + std::to_string(i) + "()";
  for (int hc : {0, 7, 97}) {
    lua_State *co = lua_newthread(L);
    lua_setglobal(L, "the_thread");
    ASSERT_EQ(luaL_loadstring(co, text.c_str()), LUA_OK) << lua_tostring(co, -1);
    if (hc)
      lua_sethook(
          co,
          [](lua_State *L, lua_Debug *) {
            if (L->nny == 0) lua_yield(L, 0);
          },
          LUA_MASKCOUNT, hc);
    int status;
    while ((status = lua_resume(co, L, 0)) == LUA_YIELD) lua_gc(L, LUA_GCSTEP, 0);
    ASSERT_EQ(status, LUA_OK) << lua_tostring(co, -1);
    EXPECT_EQ(global_text("r"), "7200 122") << hc;
  }
}

// The console's limiter over a program that runs coroutines: the budget of a slice is shared by
// all threads; a nested coroutine yielded at its end marks the slice as over, and while marked a
// thread that can yield stops at its next hook. A slice that never ends raises instead of hanging.
lua_State *slice_program = nullptr;
int slice_hooks = 0;
int hooks_after_mark = 0;

void slice_hook(lua_State *L, lua_Debug *) {
  if (++slice_hooks > 20000) luaL_error(L, "the slice never ended");
  hooks_after_mark += vexa_slice_over;
  if (L->nny > 0 || (slice_hooks % 3 != 0 && !vexa_slice_over)) return;
  if (L != slice_program) vexa_slice_over = 1;
  lua_yield(L, 0);
}

struct SliceTest : CoroTest {
  void SetUp() override {
    CoroTest::SetUp();
    lua_register(L, "ccall", [](lua_State *L) -> int {  // a call that forbids yields
      lua_call(L, lua_gettop(L) - 1, 0);
      return 0;
    });
  }
  lua_State *start(const char *text) {
    hooks_after_mark = 0;
    slice_program = program(text, 0);
    lua_sethook(L, slice_hook, LUA_MASKCOUNT, 16);  // coroutines inherit it from the main thread
    lua_sethook(slice_program, slice_hook, LUA_MASKCOUNT, 16);
    return slice_program;
  }
  int marked = 0;  // slices ended by a nested coroutine
  int slice() {
    slice_hooks = 0;
    int status = lua_resume(slice_program, nullptr, 0);
    marked += vexa_slice_over;
    vexa_slice_over = 0;
    if (status != LUA_YIELD) ADD_FAILURE() << status << " " << lua_tostring(slice_program, -1);
    lua_settop(slice_program, 0);
    return status;
  }
};

TEST_F(SliceTest, BudgetSpentInANestedCoroutineEndsTheSlice) {
  // each level forwards what it gets; the values reach the program once and in order, and the
  // resumes stopped by a slice end give true alone
  start(
      "local inner = cocreate(function() local i = 0"
      "  while true do i = i + 1 for k = 1, 40 do end cyield(i) end end)\n"
      "local middle = cocreate(function()"
      "  while true do local ok, v = coresume(inner) assert(ok) if v then cyield(v) end end end)\n"
      "last, empty = 0, 0\n"
      "while true do local ok, v, more = coresume(middle) assert(ok and more == nil)"
      "  if v then assert(v == last + 1, v .. ' after ' .. last) last = v else empty = empty + 1 end end");
  lua_Number before = 0;
  for (int i = 0; i < 200; i++) {
    if (slice() != LUA_YIELD) break;
    if (i % 50 == 49) {
      EXPECT_GT(global_number("last"), before) << "slice " << i;
      before = global_number("last");
    }
  }
  EXPECT_GT(global_number("empty"), 0);
  EXPECT_GT(marked, 100);
  EXPECT_EQ(hooks_after_mark, 0);  // each resume handed the end of the slice straight back
}

TEST_F(SliceTest, ResumeThatCannotYieldReturnsAndTheProgramStopsNext) {
  start(
      "local spinner = cocreate(function() while true do end end)\n"
      "ccall(function() ok, v = coresume(spinner) end)\n"
      "after = true\n"
      "while true do end");
  slice();
  EXPECT_EQ(marked, 1);
  lua_getglobal(L, "ok");
  lua_getglobal(L, "v");
  lua_getglobal(L, "after");
  EXPECT_TRUE(lua_toboolean(L, -3));
  EXPECT_TRUE(lua_isnil(L, -2));
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 3);
  EXPECT_EQ(hooks_after_mark, 1);
}

TEST_F(CoroTest, ManyCoroutinesAreCollected) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  int before = lua_gc(L, LUA_GCCOUNT, 0);
  for (int i = 0; i < 2000; i++) {
    lua_State *co = lua_newthread(L);
    luaL_loadstring(co, "local t = {1, 2, 3} cyield(t)");
    lua_resume(co, nullptr, 0);  // left suspended, then dropped
    lua_pop(L, 1);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_LE(lua_gc(L, LUA_GCCOUNT, 0), before + 4);
}

}  // namespace
