// Runs script programs through the VM: a table of script files with expected output, the count
// hook that pre-empts a running coroutine, runtime error texts and tracebacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

std::string g_out;

// print: arguments separated by tabs, numbers in their 16.16 text form.
int t_print(lua_State *L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; i++) {
    if (i > 1) g_out += '\t';
    switch (lua_type(L, i)) {
      case LUA_TNIL: g_out += "nil"; break;
      case LUA_TBOOLEAN: g_out += lua_toboolean(L, i) ? "true" : "false"; break;
      case LUA_TNUMBER:
      case LUA_TSTRING: {
        lua_pushvalue(L, i);
        g_out += lua_tostring(L, -1);
        lua_pop(L, 1);
        break;
      }
      default: g_out += lua_typename(L, lua_type(L, i)); break;
    }
  }
  g_out += '\n';
  return 0;
}

struct State {
  lua_State *L;
  State() {
    L = luaL_newstate();
    const luaL_Reg libs[] = {{"_G", luaopen_base},       {"coroutine", luaopen_coroutine},
                             {"string", luaopen_string}, {"table", luaopen_table},
                             {"math", luaopen_math},     {"bit32", luaopen_bit32}};
    for (auto &lib : libs) {
      luaL_requiref(L, lib.name, lib.func, 1);
      lua_pop(L, 1);
    }
    lua_register(L, "print", t_print);
    g_out.clear();
  }
  ~State() { lua_close(L); }
};

std::string read_file(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::filesystem::path scripts_dir() {
  const char *env = std::getenv("VEXA_TESTS");
  if (env && *env) return std::filesystem::path(env) / "vm" / "scripts";
  return std::filesystem::path(__FILE__).parent_path() / "scripts";
}

// Loads and runs text; returns the output, with "error: <message>" appended on failure.
std::string run(lua_State *L, const std::string &text, const char *name = "=test") {
  g_out.clear();
  int st = luaL_loadbuffer(L, text.data(), text.size(), name);
  if (st == LUA_OK) st = lua_pcall(L, 0, 0, 0);
  if (st != LUA_OK) {
    const char *m = lua_tostring(L, -1);
    g_out += "error: ";
    g_out += m ? m : "?";
    g_out += '\n';
    lua_pop(L, 1);
  }
  return g_out;
}

}  // namespace

// Every tests/vm/scripts/<name>.lua runs with print captured; the output (and a final
// "error: ..." line when it fails) must equal <name>.expected.
TEST(VmScripts, EachScriptGivesItsExpectedOutput) {
  std::vector<std::filesystem::path> files;
  for (auto &e : std::filesystem::directory_iterator(scripts_dir()))
    if (e.path().extension() == ".lua") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << scripts_dir();
  for (auto &f : files) {
    SCOPED_TRACE(f.filename().string());
    auto expected_path = f;
    expected_path.replace_extension(".expected");
    if (!std::getenv("VM_SCRIPTS_WRITE")) {
      ASSERT_TRUE(std::filesystem::exists(expected_path)) << expected_path;
    }
    State s;
    std::string got = run(s.L, read_file(f), ("=" + f.stem().string()).c_str());
    if (std::getenv("VM_SCRIPTS_WRITE")) {  // regenerate the expectations (review them!)
      std::ofstream(expected_path, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, read_file(expected_path));
  }
}

namespace {

int yield_hook_calls = 0;
void yield_hook(lua_State *L, lua_Debug *ar) {
  yield_hook_calls++;
  lua_yield(L, 0);
}

}  // namespace

// The count hook yields a running coroutine where it stands; each resume continues it and the
// next yield comes a full count of instructions later.
TEST(VmHook, CountHookPreemptsTightLoopEvery1024Instructions) {
  State s;
  lua_State *L = s.L;
  lua_State *co = lua_newthread(L);
  const char *prog = "n = 0 while true do n = n + 1 end";
  ASSERT_EQ(luaL_loadstring(co, prog), LUA_OK);
  lua_sethook(co, yield_hook, LUA_MASKCOUNT, 1024);
  yield_hook_calls = 0;
  std::vector<int> counts;
  for (int r = 0; r < 6; r++) {
    int st = lua_resume(co, nullptr, 0);
    ASSERT_EQ(st, LUA_YIELD) << lua_tostring(co, -1);
    EXPECT_EQ(lua_gettop(co), 0) << "a hook yield passes no values";
    lua_getglobal(L, "n");
    counts.push_back(lua_fixed_to_int(lua_tonumber(L, -1)));
    lua_pop(L, 1);
  }
  EXPECT_EQ(yield_hook_calls, 6);
  // the loop body is 4 instructions (GETTABUP ADD SETTABUP JMP): 256 passes per 1024
  for (size_t i = 2; i < counts.size(); i++) EXPECT_EQ(counts[i] - counts[i - 1], 256) << i;
}

// A coroutine pre-empted inside a call chain with locals, upvalues and a pending for loop
// finishes with the same result as an uninterrupted run.
TEST(VmHook, PreemptedProgramGivesSameResultAsUninterrupted) {
  const char *prog =
      "local function f(n) local s = 0 for i = 1, n do s = s + i * 2 end return s end\n"
      "local acc = {}\n"
      "local function g(k) return function(x) return x + k end end\n"
      "local total = 0\n"
      "for j = 1, 200 do total = total + g(j)(f(j % 17)) end\n"
      "local t = {} for i = 1, 300 do t[i] = tostring(i) .. 'x' end\n"
      "result = total .. ':' .. #t .. ':' .. t[300]\n";
  std::string plain;
  {
    State s;
    ASSERT_EQ(run(s.L, prog), "");
    lua_getglobal(s.L, "result");
    plain = lua_tostring(s.L, -1);
  }
  for (int count : {1, 3, 17, 1024}) {
    SCOPED_TRACE(count);
    State s;
    lua_State *co = lua_newthread(s.L);
    ASSERT_EQ(luaL_loadstring(co, prog), LUA_OK);
    lua_sethook(co, yield_hook, LUA_MASKCOUNT, count);
    int st, resumes = 0;
    while ((st = lua_resume(co, nullptr, 0)) == LUA_YIELD) resumes++;
    ASSERT_EQ(st, LUA_OK) << lua_tostring(co, -1);
    EXPECT_GT(resumes, 0);
    lua_getglobal(s.L, "result");
    EXPECT_EQ(plain, lua_tostring(s.L, -1));
  }
}

// Pre-empting inside every kind of metamethod (script metamethods run in nested calls that
// may yield) completes each interrupted instruction on resume.
TEST(VmHook, PreemptedInsideMetamethods) {
  const char *prog =
      "local mt = {}\n"
      "mt.__index = function(t, k) return k * 2 end\n"
      "mt.__newindex = function(t, k, v) rawset(t, k, v + 1) end\n"
      "mt.__add = function(a, b) return 100 end\n"
      "mt.__concat = function(a, b) return 'cc' end\n"
      "mt.__lt = function(a, b) return true end\n"
      "mt.__le = function(a, b) return false end\n"
      "mt.__eq = function(a, b) return true end\n"
      "mt.__len = function(a) return 7 end\n"
      "mt.__unm = function(a) return -5 end\n"
      "mt.__call = function(self, x) return x + 1 end\n"
      "local o, p = setmetatable({}, mt), setmetatable({}, mt)\n"
      "local lt_only = setmetatable({}, {__lt = function() return false end})\n"
      "local acc = {}\n"
      "for i = 1, 20 do\n"
      "  o[i + 100] = i\n"
      "  acc[#acc + 1] = o[i] + (o + 1) + #o + (-o) + o(i) + rawget(o, i + 100)\n"
      "  acc[#acc + 1] = (o < p and 1 or 0) + (o <= p and 10 or 0) + (o == p and 100 or 0)\n"
      "  acc[#acc + 1] = (lt_only <= lt_only) and 'le' or 'nle'\n"
      "  acc[#acc + 1] = 'a' .. o .. 'b' .. i\n"
      "  for k, v in function(s, c) if c < 3 then return c + 1, o[c] end end, nil, 0 do acc[#acc + 1] = v "
      "end\n"
      "end\n"
      "result = table.concat(acc, ',')\n";
  std::string plain;
  {
    State s;
    ASSERT_EQ(run(s.L, prog), "");
    lua_getglobal(s.L, "result");
    plain = lua_tostring(s.L, -1);
  }
  EXPECT_EQ(plain.substr(0, 24), "108,101,le,acc,0,2,4,112");
  for (int count : {1, 2, 5}) {
    SCOPED_TRACE(count);
    State s;
    lua_State *co = lua_newthread(s.L);
    ASSERT_EQ(luaL_loadstring(co, prog), LUA_OK);
    lua_sethook(co, yield_hook, LUA_MASKCOUNT, count);
    int st;
    while ((st = lua_resume(co, nullptr, 0)) == LUA_YIELD) {}
    ASSERT_EQ(st, LUA_OK) << lua_tostring(co, -1);
    lua_getglobal(s.L, "result");
    EXPECT_EQ(plain, lua_tostring(s.L, -1));
  }
}

// A coroutine created inside the hooked program inherits the hook: the hook yields the inner
// coroutine, and its resumer sees a yield without values.
TEST(VmHook, InnerCoroutineIsYieldedByInheritedHook) {
  State s;
  lua_State *co = lua_newthread(s.L);
  const char *prog =
      "local c = coroutine.create(function() local n = 0 for i = 1, 5000 do n = n + 1 end return n end)\n"
      "local plain, hooked = 0, 0\n"
      "while true do\n"
      "  local ok, v = coroutine.resume(c)\n"
      "  if coroutine.status(c) == 'dead' then result = v break end\n"
      "  if v == nil then hooked = hooked + 1 end\n"
      "end\n"
      "inner_yields = hooked\n";
  ASSERT_EQ(luaL_loadstring(co, prog), LUA_OK);
  lua_sethook(co, yield_hook, LUA_MASKCOUNT, 100);
  int st;
  while ((st = lua_resume(co, nullptr, 0)) == LUA_YIELD) {}
  ASSERT_EQ(st, LUA_OK) << lua_tostring(co, -1);
  lua_getglobal(s.L, "result");
  EXPECT_EQ(lua_fixed_to_int(lua_tonumber(s.L, -1)), 5000);
  lua_getglobal(s.L, "inner_yields");
  EXPECT_GT(lua_fixed_to_int(lua_tonumber(s.L, -1)), 10);
}

// Runtime errors of script code carry no location; the line goes to vexa_runtime_line.
TEST(VmErrors, RuntimeErrorTextsAndLine) {
  struct Case {
    const char *prog;
    const char *message;
    int line;
  } cases[] = {
      {"local x\n\n x = x + 1", "attempt to perform arithmetic on local 'x' (a nil value)", 3},
      {"\n\n\nlocal y = 1 + nil", "attempt to perform arithmetic on a nil value", 4},
      {"z = 1 + g", "attempt to perform arithmetic on global 'g' (a nil value)", 1},
      {"local t = {}\nt.a.b = 1", "attempt to index field 'a' (a nil value)", 2},
      {"local s = 'x'\nreturn s:nosuch()", "attempt to call method 'nosuch' (a nil value)", 2},
      {"undefined_fn()", "attempt to call global 'undefined_fn' (a nil value)", 1},
      {"local u = {}\nlocal function f() return u.v.w end\nf()", "attempt to index field 'v' (a nil value)",
       2},
      {"local u\nlocal function f() return u.v end\nf()", "attempt to index upvalue 'u' (a nil value)", 2},
      {"return {} .. 'x'", "attempt to concatenate a table value", 1},
      {"local a = 'x' .. {}", "attempt to concatenate a table value", 1},
      {"return #5", "attempt to get length of a number value", 1},
      {"return {} < 1", "attempt to compare table with number", 1},
      {"return 'a' < 'b' and {} <= {}", "attempt to compare two table values", 1},
      {"for i = 1, {} do end", "'for' limit must be a number", 1},
      {"for i = 1, 2, 'x' do end", "'for' step must be a number", 1},
      {"for i = nil, 2 do end", "'for' initial value must be a number", 1},
      {"local t = setmetatable({}, {__index = function(t, k) return t[k] end})\nreturn t.x",
       "C stack overflow", 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.prog);
    State s;
    vexa_runtime_line = -7;
    std::string out = run(s.L, c.prog);
    EXPECT_EQ(out, std::string("error: ") + c.message + "\n");
    EXPECT_EQ(vexa_runtime_line, c.line);
  }
}

// Errors raised by native functions carry the chunk and line of the calling script.
TEST(VmErrors, NativeErrorsCarrySourceAndLine) {
  State s;
  std::string out = run(s.L, "\n\nerror('boom')", "=prog");
  EXPECT_EQ(out, "error: prog:3: boom\n");
  EXPECT_EQ(vexa_runtime_line, 3);
}

// Deep script recursion ends in an error, never a crash of the host.
TEST(VmErrors, DeepRecursionIsAnError) {
  State s;
  std::string out = run(s.L, "local function f(n) return 1 + f(n + 1) end\nf(1)");
  EXPECT_NE(out.find("error: "), std::string::npos);
  EXPECT_NE(out.find("stack overflow"), std::string::npos) << out;
  out = run(s.L, "local function f() return coroutine.wrap(f)() end\nf()");
  EXPECT_NE(out.find("C stack overflow"), std::string::npos) << out;
}

namespace {

std::string traceback_of(const char *prog) {
  State s;
  lua_State *L = s.L;
  lua_pushcfunction(L, [](lua_State *L) -> int {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
  });
  lua_setglobal(L, "tb");
  g_out.clear();
  EXPECT_EQ(luaL_loadstring(L, prog), LUA_OK);
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  return lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
}

}  // namespace

TEST(VmTraceback, LayoutOfLevels) {
  std::string t = traceback_of(
      "local function inner() return tb('msg') end\n"
      "function outer() local r = inner() return r end\n"
      "return outer()\n");
  // level 1 is inner (an upvalue of outer); outer was tail-called by the main chunk, so it has
  // no name and the main chunk's level is gone
  EXPECT_EQ(t,
            "msg\nstack traceback:"
            "\n\t[string \"local function inner() return tb('msg') end...\"]:1: in function 'inner'"
            "\n\t[string \"local function inner() return tb('msg') end...\"]:2: in function "
            "<[string \"local function inner() return tb('msg') end...\"]:2>"
            "\n\t(...tail calls...)");
}

TEST(VmTraceback, NamesAndMainChunk) {
  std::string t = traceback_of("function f()\n  local x = tb()\n  return x\nend\nlocal v = f()\nreturn v");
  EXPECT_EQ(t,
            "stack traceback:"
            "\n\t[string \"function f()...\"]:2: in function 'f'"
            "\n\t[string \"function f()...\"]:5: in main chunk");
}

TEST(VmTraceback, LongStacksLeaveOutTheMiddle) {
  // levels: 0 tb, 1..27 rec, 28 main chunk: 29 levels; shown 1..10, a gap, then 18..28
  std::string t = traceback_of(
      "local function rec(n) if n == 0 then local r = tb() return r end local r = rec(n - 1) return r end\n"
      "local v = rec(26) return v");
  std::vector<std::string> lines;
  std::stringstream ss(t);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u + 10 + 1 + 11) << t;
  EXPECT_EQ(lines[0], "stack traceback:");
  EXPECT_EQ(lines[11], "\t...");
  EXPECT_NE(lines.back().find(":2: in main chunk"), std::string::npos) << t;
  EXPECT_NE(lines[10].find(":1: in function 'rec'"), std::string::npos) << t;
}
