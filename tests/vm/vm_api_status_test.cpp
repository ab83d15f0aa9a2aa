// Embedding interface: loading, protected calls, status codes 0..6, coroutines resumed under the
// count hook the way the console runs a cart, and the CPU primitives.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

// Checks how the machine reports success and failure to its host: load and call statuses, error
// texts, memory refusal, coroutines pre-empted by a count hook, and the remaining instruction
// budget. ConsoleState sets up a machine with the console's globals, a raise function that throws
// its argument as it stands, and a Budget through which memory is allocated. Tests lower that
// budget to provoke memory errors and must raise it again before further work. Results collected
// by hooks and the panic function go into globals, which each test resets before use.
constexpr lua_Number k(int n) { return (lua_Number)((uint32_t)n << 16); }

// An allocator with a ceiling, like the console's.
struct Budget {
  size_t used = 0;
  // The default ceiling of 1 GiB is out of the way; tests lower it after setting up.
  size_t limit = (size_t)1 << 30;
};

// For a new block Lua passes a type tag in osize, so the old size counts as 0 when ptr is null.
// Growth is checked on the new total: with 1000 used and a limit of 1040, growing a block from 100
// to 150 would make 1050 and is refused, leaving the old block valid. Shrinking skips the check
// because Lua relies on it to succeed. used changes only once realloc has succeeded.
void *budget_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  Budget *b = (Budget *)ud;
  size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    free(ptr);
    b->used -= old;
    return nullptr;
  }
  if (nsize > old && b->used - old + nsize > b->limit) return nullptr;
  void *p = realloc(ptr, nsize);
  if (p) b->used = b->used - old + nsize;
  return p;
}

// The machine keeps the address of budget, so the object must stay where it was built. lua_close
// runs in the destructor body, before budget is destroyed, because freeing memory still updates
// it.
struct ConsoleState {
  Budget budget;
  lua_State *L;
  ConsoleState() {
    L = lua_newstate(budget_alloc, &budget);
    lua1_register_globals(L);
    // a stand-in for the console's own error-raising functions
    lua_register(L, "raise", [](lua_State *L) -> int {
      // Keeps only the first argument, or nil when there is none, as the error value; lua_error
      // adds no position to it.
      lua_settop(L, 1);
      return lua_error(L);
    });
  }
  ~ConsoleState() { lua_close(L); }
};

// Reads without popping, so the caller clears the stack; a number on top is turned into a string
// in its slot.
std::string top_text(lua_State *L) {
  const char *s = lua_tostring(L, -1);
  return s ? s : "(not a string)";
}

TEST(VmApiStatus, LoadStatuses) {
  ConsoleState c;
  lua_State *L = c.L;
  EXPECT_EQ(luaL_loadstring(L, "return 1 +"), LUA_ERRSYNTAX);
  EXPECT_NE(top_text(L).find("unexpected symbol"), std::string::npos) << top_text(L);
  lua_pop(L, 1);
  // program text is source only: a precompiled chunk is refused
  EXPECT_EQ(luaL_loadstring(L, "\x1bLua\x52"), LUA_ERRSYNTAX);
  EXPECT_NE(top_text(L).find("attempt to load a binary chunk (mode is 't')"), std::string::npos)
      << top_text(L);
  lua_pop(L, 1);
  // The opposite refusal: mode "b" accepts only precompiled chunks, and 8 is the length of "return
  // 1".
  EXPECT_EQ(luaL_loadbufferx(L, "return 1", 8, "=x", "b"), LUA_ERRSYNTAX);
  EXPECT_NE(top_text(L).find("attempt to load a text chunk (mode is 'b')"), std::string::npos) << top_text(L);
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(VmApiStatus, ProtectedCallsAndRuntimeErrors) {
  ConsoleState c;
  lua_State *L = c.L;
  ASSERT_EQ(luaL_loadstring(L, "local t = nil\n\nreturn t.x"), LUA_OK);
  // The last argument 0 means no message handler, so the original error value is left on the
  // stack.
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  // runtime errors of script code carry no position but record their line
  EXPECT_EQ(top_text(L), "attempt to index local 't' (a nil value)");
  EXPECT_EQ(vexa_runtime_line, 3);
  lua_pop(L, 1);

  // a message handler sees the error value and its result becomes the error
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_pushfstring(L, "handled(%s)", lua_tostring(L, 1));
    return 1;
  });
  ASSERT_EQ(luaL_loadstring(L, "raise('e')"), LUA_OK);
  // The last argument is the handler's stack index; it was pushed before the chunk, so it sits at
  // 1. It stays there after the call, beneath the result.
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
  EXPECT_EQ(top_text(L), "handled(e)");
  lua_settop(L, 0);

  // an error inside the handler is status 6
  lua_pushcfunction(L, [](lua_State *L) -> int { return luaL_error(L, "again"); });
  ASSERT_EQ(luaL_loadstring(L, "raise('e')"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
  lua_settop(L, 0);

  // non-string error values come back unchanged
  ASSERT_EQ(luaL_loadstring(L, "raise({code = 5})"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  ASSERT_EQ(lua_type(L, -1), LUA_TTABLE);
  lua_getfield(L, -1, "code");
  EXPECT_EQ(lua_tonumber(L, -1), k(5));
  lua_settop(L, 0);

  // luaL_error from a native function puts the caller's position first and records the line
  lua_register(L, "fail", [](lua_State *L) -> int { return luaL_error(L, "failed %d", 7 << 16); });
  ASSERT_EQ(luaL_loadstring(L, "local a = 1\nfail()"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  // The 7 << 16 passed to %d prints as 7, since the format takes fixed-point values.
  EXPECT_EQ(top_text(L), "[string \"local a = 1...\"]:2: failed 7");
  EXPECT_EQ(vexa_runtime_line, 2);
  lua_settop(L, 0);
}

TEST(VmApiStatus, MemoryErrorWithTheCollectorStopped) {
  ConsoleState c;
  lua_State *L = c.L;
  // With the collector stopped, garbage cannot be reclaimed to make room, so reaching the ceiling
  // ends in a memory error.
  lua_gc(L, LUA_GCSTOP, 0);
  ASSERT_EQ(luaL_loadstring(L, "local t = {} for i = 1, 30000 do t[i] = {i, i, i} end return #t"), LUA_OK);
  // Set after loading, so that compiling is not affected. The 64 KiB of headroom would leave about
  // two bytes for each of the 30000 tables.
  c.budget.limit = c.budget.used + 64 * 1024;
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRMEM);
  EXPECT_EQ(top_text(L), "not enough memory");
  // The ceiling goes up before the collector is restarted, so that the machine can allocate again.
  c.budget.limit = (size_t)1 << 30;
  lua_settop(L, 0);
  lua_gc(L, LUA_GCRESTART, 0);
  lua_gc(L, LUA_GCCOLLECT, 0);
  // LUA_GCCOUNT gives whole KiB and LUA_GCCOUNTB the remaining bytes, together the total in bytes.
  EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), 0);
}

TEST(VmApiStatus, FinaliserErrorIsStatus5) {
  lua_State *L = luaL_newstate();
  luaL_requiref(L, "_G", luaopen_base, 0);
  lua_settop(L, 0);
  // Nothing refers to the table once the chunk ends, so the next full collection runs its
  // finaliser. Level 0 keeps error from putting a position before the text.
  ASSERT_EQ(luaL_loadstring(L, "setmetatable({}, {__gc = function() error('in gc', 0) end})"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    // The collection runs inside a protected native call, so the finaliser's error comes back as
    // that call's status.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  });
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRGCMM);
  EXPECT_EQ(top_text(L), "error in __gc metamethod (in gc)");
  lua_close(L);
}

int hook_yields = 0;
// A count hook may yield only without values, so a resume that it interrupts returns an empty
// stack.
void yield_hook(lua_State *L, lua_Debug *ar) {
  if (ar->event == LUA_HOOKCOUNT) {
    hook_yields++;
    lua_yield(L, 0);
  }
}

TEST(VmApiStatus, CountHookPreemptsAProgramAndItResumesWhereItStood) {
  ConsoleState c;
  lua_State *L = c.L;
  // The new thread stays on L's stack, which keeps it from being collected during the test.
  lua_State *prog = lua_newthread(L);
  ASSERT_EQ(luaL_loadstring(prog, "local s = 0 for i = 1, 3000 do s = s + i % 7 end done = s return 'end'"),
            LUA_OK);
  lua_sethook(prog, yield_hook, LUA_MASKCOUNT, 1024);
  hook_yields = 0;
  int status, resumes = 0;
  // The first resume starts the loaded chunk and each later one continues inside its loop. The cap
  // of 1000 ends the test if the program never finishes.
  while ((status = lua_resume(prog, nullptr, 0)) == LUA_YIELD) {
    EXPECT_EQ(lua_gettop(prog), 0);  // the hook yields no values
    resumes++;
    ASSERT_LT(resumes, 1000);
  }
  EXPECT_EQ(status, LUA_OK);
  // Each pass takes at least a modulo, an add and a loop step, so 3000 passes run 9000
  // instructions or more, over eight hook periods of 1024.
  EXPECT_GT(resumes, 5);
  EXPECT_EQ(resumes, hook_yields);
  EXPECT_EQ(top_text(prog), "end");
  // Threads of one machine share their globals, so L can read what prog stored.
  lua_getglobal(L, "done");
  // the same sum as an uninterrupted run
  int want = 0;
  // The 428 full groups of seven add 21 each, and the last four values add 1 + 2 + 3 + 4, giving
  // 8998.
  for (int i = 1; i <= 3000; i++) want += i % 7;
  EXPECT_EQ(lua_tointeger(L, -1), want);
}

TEST(VmApiStatus, CoroutinesInheritTheHookAndCoresumeSeesTrueAlone) {
  ConsoleState c;
  lua_State *L = c.L;
  lua_State *prog = lua_newthread(L);
  lua_sethook(prog, yield_hook, LUA_MASKCOUNT, 100);
  lua_State *child = lua_newthread(prog);
  // A new thread copies hook, mask and count from the thread that creates it, which is how a
  // cart's own coroutines come to be pre-empted too.
  EXPECT_EQ(lua_gethook(child), (lua_Hook)yield_hook);
  EXPECT_EQ(lua_gethookmask(child), LUA_MASKCOUNT);
  EXPECT_EQ(lua_gethookcount(child), 100);
  lua_pop(prog, 1);

  // The inherited hook interrupts co about every 100 instructions, and coresume then returns true
  // with no further value; bare counts these returns. The loop ends when the coroutine's real
  // result 'fin' arrives, and statuses keeps the state seen after the last interruption.
  ASSERT_EQ(
      luaL_loadstring(
          prog,
          "local co = cocreate(function() local x = 0 for i = 1, 500 do x = x + 1 end return 'fin' end)\n"
          "local bare, statuses = 0, ''\n"
          "while true do\n"
          "  local r = {coresume(co)}\n"
          "  if r[2] == 'fin' then break end\n"
          "  if r[1] == true and #r == 1 then bare = bare + 1 end\n"
          "  statuses = costatus(co)\n"
          "end\n"
          "return bare, statuses"),
      LUA_OK);
  int status;
  // The hook also interrupts prog itself, so the host has to keep resuming it; guard bounds the
  // loop.
  int guard = 0;
  while ((status = lua_resume(prog, nullptr, 0)) == LUA_YIELD) ASSERT_LT(++guard, 10000);
  ASSERT_EQ(status, LUA_OK) << top_text(prog);
  EXPECT_GT(lua_tointeger(prog, -2), 0);
  EXPECT_STREQ(lua_tostring(prog, -1), "suspended");
}

TEST(VmApiStatus, ResumeStatusesAndResetOfAFailedThread) {
  ConsoleState c;
  lua_State *L = c.L;
  lua_State *co = lua_newthread(L);
  ASSERT_EQ(luaL_loadstring(co, "local x = nil return x.y"), LUA_OK);
  EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
  // The error status stays with the thread after the resume has returned, which is why the next
  // resume is refused.
  EXPECT_EQ(lua_status(co), LUA_ERRRUN);
  EXPECT_EQ(top_text(co), "attempt to index local 'x' (a nil value)");
  // a dead thread refuses to resume without being killed further
  EXPECT_EQ(lua_resume(co, L, 0), LUA_ERRRUN);
  EXPECT_EQ(top_text(co), "cannot resume dead coroutine");

  // the runner's reset makes the thread usable for a new program
  lua_reset_call_state_vexa(co);
  EXPECT_EQ(lua_status(co), LUA_OK);
  // Removes the error messages left by the failed resumes before the new program is loaded.
  lua_settop(co, 0);
  ASSERT_EQ(luaL_loadstring(co, "return 5"), LUA_OK);
  EXPECT_EQ(lua_resume(co, L, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(co, -1), k(5));

  // yielding from the main thread fails
  lua_register(L, "y", [](lua_State *L) -> int { return lua_yield(L, 0); });
  ASSERT_EQ(luaL_loadstring(L, "y()"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(top_text(L), "attempt to yield from outside a coroutine");
}

TEST(VmApiStatus, CpuPrimitives) {
  ConsoleState c;
  lua_State *L = c.L;
  lua_sethook(L, yield_hook, LUA_MASKCOUNT, 1024);
  EXPECT_EQ(lua_get_cpu(L), 1024);
  // The call returns the instructions left before the hook: 1024 - 100 = 924.
  EXPECT_EQ(lua_spend_cpu(L, 100), 924);
  EXPECT_EQ(lua_spend_cpu(L, 5000), 1);  // never skips the hook
  lua_sethook(L, yield_hook, LUA_MASKCOUNT, 1024);
  lua_spend_cpu(L, 24);
  lua_vexa_soft_yield(L);
  // Spending 24 left 1000. The soft yield saves that in vexa_soft_yield_count and sets the
  // countdown to 1, so the hook is due at the next instruction.
  EXPECT_EQ(lua_get_cpu(L), 1);
  EXPECT_EQ(vexa_soft_yield_count, 1000);
  // The saved 1000 is put back and cleared before 10 is spent, giving 990.
  EXPECT_EQ(lua_spend_cpu(L, 10), 990);  // restores the saved countdown first
  EXPECT_EQ(vexa_soft_yield_count, 0);
  lua_sethook(L, nullptr, 0, 0);
}

TEST(VmApiStatus, ConsoleStateHasOnlyTheTenGlobals) {
  ConsoleState c;
  lua_State *L = c.L;
  // type of a missing global gives "nil", so the list of results shows which of these names exist:
  // pairs and trace do, the others do not.
  ASSERT_EQ(luaL_loadstring(L,
                            "return type(string), type(math), type(table), type(next), type(pairs), "
                            "type(_G), type(print), type(trace)"),
            LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
  std::vector<std::string> got;
  for (int i = 1; i <= lua_gettop(L); i++) got.push_back(lua_tostring(L, i));
  EXPECT_EQ(got,
            (std::vector<std::string>{"nil", "nil", "nil", "nil", "function", "nil", "nil", "function"}));
  lua_settop(L, 0);
  ASSERT_EQ(luaL_loadstring(L, "return select(2, 1)"), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(top_text(L), "attempt to call global 'select' (a nil value)");
}

std::vector<std::string> assert_messages;

TEST(VmApiStatus, AssertHandsItsMessageToTheHost) {
  ConsoleState c;
  lua_State *L = c.L;
  // The hook is a plain function pointer, so the lambda cannot capture anything and stores the
  // texts in a global.
  lua1_assert_message_hook = [](const char *text) { assert_messages.push_back(text); };
  struct Case {
    const char *code;
    const char *error;
    const char *message;
  } cases[] = {
      {"assert(false)", "assertion failed!", ""},
      {"assert(nil, 'boom')", "boom", "boom"},
      {"assert(false, 42)", "42", "42"},
      {"assert(false, {})", "bad argument #2 to 'assert' (string expected, got table)", ""},
  };
  // Every case must reach the host exactly once, with an empty text when there is no message or it
  // has the wrong type; the number 42 arrives as text.
  for (const Case &cs : cases) {
    assert_messages.clear();
    ASSERT_EQ(luaL_loadstring(L, cs.code), LUA_OK);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    std::string err = top_text(L);
    // A chunk loaded from a string is named after its source, so the expected position is built
    // from the code itself.
    std::string prefix = std::string("[string \"") + cs.code + "\"]:1: ";
    EXPECT_EQ(err, prefix + cs.error) << cs.code;
    ASSERT_EQ(assert_messages.size(), 1u) << cs.code;
    EXPECT_EQ(assert_messages[0], cs.message) << cs.code;
    lua_settop(L, 0);
  }
  // The hook is global, so it is cleared to keep it from acting on later tests.
  lua1_assert_message_hook = nullptr;
  ASSERT_EQ(luaL_loadstring(L, "return assert(1, 2, 3)"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
  // An assert that holds returns all of its arguments.
  EXPECT_EQ(lua_gettop(L), 3);
}

}  // namespace

namespace {

std::vector<std::string> reported;

// Copies the error text from the top of the stack. An error value that is not text gives a null
// pointer, which must not go into a std::string.
int capture_panic(lua_State *L) {
  const char *m = lua_tostring(L, -1);
  reported.push_back(m ? m : "?");
  return 0;
}

TEST(VmApiStatus, ErrorsWithNoProtectedCallerAreReportedNotFatal) {
  ConsoleState c;
  lua_State *L = c.L;
  lua_atpanic(L, capture_panic);
  reported.clear();
  // a cart's globals with an erroring __index, read by the host outside any protected call
  ASSERT_EQ(luaL_loadstring(L,
                            "local mt = {__index = function(t, k) raise('no ' .. k) end, "
                            "__newindex = function(t, k, v) raise('ro ' .. k) end} "
                            "hostile = setmetatable({}, mt)"),
            LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << top_text(L);
  lua_getglobal(L, "hostile");
  int t = lua_gettop(L);
  lua_getfield(L, t, "draw");
  EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
  // The failed read still pushes one value, nil, so the host's stack count holds as it would after
  // a successful read.
  EXPECT_EQ(lua_gettop(L), t + 1);
  lua_pushnumber(L, k(1));
  lua_setfield(L, t, "x");
  // The value to store is consumed even though __newindex raised, leaving the height as before the
  // push.
  EXPECT_EQ(lua_gettop(L), t + 1);
  lua_pushstring(L, "y");
  lua_gettable(L, t);
  // The key is replaced by nil, so only the earlier nil and this one lie above the table.
  EXPECT_EQ(lua_gettop(L), t + 2);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0], "no draw");
  EXPECT_EQ(reported[1], "ro x");
  EXPECT_EQ(reported[2], "no y");
  lua_settop(L, 0);

  // an unprotected call of a failing function gives nil results
  ASSERT_EQ(luaL_loadstring(L, "raise('call failed')"), LUA_OK);
  lua_call(L, 0, 2);
  // The requested number of results, two, is delivered even on failure, here as nils.
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(reported.back(), "call failed");
  lua_settop(L, 0);

  // a finaliser that raises during a collection the host asked for
  ASSERT_EQ(luaL_loadstring(L, "setmetatable({}, {__gc = function() raise('gc failed') end})"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(reported.back(), "error in __gc metamethod (gc failed)");
  EXPECT_EQ(lua_gettop(L), 0);

  // a memory error in a host push, with the collector stopped
  lua_gc(L, LUA_GCSTOP, 0);
  // Only 1024 more bytes are allowed, so the 100000-byte string cannot be created. The source text
  // in big uses the ordinary C++ heap and is not counted.
  c.budget.limit = c.budget.used + 1024;
  std::string big(100000, 'x');
  EXPECT_EQ(lua_pushlstring(L, big.data(), big.size()), nullptr);
  // The null result still comes with a nil on the stack, so a host that pops what it pushed stays
  // balanced.
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TNIL);
  EXPECT_EQ(reported.back(), "not enough memory");
  c.budget.limit = (size_t)1 << 30;
  lua_gc(L, LUA_GCRESTART, 0);
  lua_settop(L, 0);

  // the state still works
  ASSERT_EQ(luaL_loadstring(L, "return 1 + 1"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), k(2));
}

}  // namespace
