// Precompiled chunks: round trip, header checks, and hostile input that must fail cleanly.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>
#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

struct State {
  lua_State *L = luaL_newstate();
  State() {
    luaL_requiref(L, "_G", luaopen_base, 1);
    luaL_requiref(L, "string", luaopen_string, 1);
    lua_settop(L, 0);
  }
  ~State() { lua_close(L); }
};

int collect(lua_State *, const void *p, size_t sz, void *ud) {
  ((std::string *)ud)->append((const char *)p, sz);
  return 0;
}

std::string dump_of(lua_State *L, const char *code) {
  EXPECT_EQ(luaL_loadstring(L, code), LUA_OK);
  std::string out;
  EXPECT_EQ(lua_dump(L, collect, &out), 0);
  lua_pop(L, 1);
  return out;
}

int load_binary(lua_State *L, const std::string &chunk) {
  return luaL_loadbufferx(L, chunk.data(), chunk.size(), "=chunk", "b");
}

const char *kProgram =
    "local function add(a, b) return a + b end\n"
    "local t = {1.5, 'two', true, nil}\n"
    "local up = 10\n"
    "local function inner() up = up + 1 return up end\n"
    "inner()\n"
    "return add(t[1], 1), t[2], t[3], inner(), -0.25\n";

TEST(VmApiUndump, RoundTripKeepsConstantsAndBehaviour) {
  State s;
  lua_State *L = s.L;
  std::string chunk = dump_of(L, kProgram);
  ASSERT_GT(chunk.size(), 18u);
  const unsigned char header[18] = {0x1B, 'L', 'u', 'a',  0x52, 0,    1,    4,    8,
                                    4,    4,   1,   0x19, 0x93, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(memcmp(chunk.data(), header, 18), 0);
  // the number 1.5 is stored as its raw bytes
  EXPECT_NE(chunk.find(std::string("\x00\x80\x01\x00", 4)), std::string::npos);

  ASSERT_EQ(load_binary(L, chunk), LUA_OK) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L, -1);
  ASSERT_EQ(lua_gettop(L), 5);
  EXPECT_EQ(lua_tonumber(L, 1), 0x28000);
  EXPECT_STREQ(lua_tostring(L, 2), "two");
  EXPECT_TRUE(lua_toboolean(L, 3));
  EXPECT_EQ(lua_tonumber(L, 4), 12 << 16);
  EXPECT_EQ(lua_tonumber(L, 5), -0x4000);
  lua_settop(L, 0);

  // a dump of the reloaded function equals the first one
  ASSERT_EQ(load_binary(L, chunk), LUA_OK);
  std::string again;
  ASSERT_EQ(lua_dump(L, collect, &again), 0);
  EXPECT_EQ(again, chunk);
  lua_settop(L, 0);

  // string.dump gives the same bytes for a function
  ASSERT_EQ(luaL_loadstring(L, "return string.dump(function(x) return x * 2 end)"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  size_t len;
  const char *d = lua_tolstring(L, -1, &len);
  std::string dumped(d, len);
  lua_pop(L, 1);
  ASSERT_EQ(load_binary(L, dumped), LUA_OK);
  lua_pushnumber(L, 0x18000);
  ASSERT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
  EXPECT_EQ(lua_tonumber(L, -1), 0x30000);
  lua_settop(L, 0);

  // a native function cannot be dumped
  lua_pushcfunction(L, luaopen_base);
  std::string none;
  EXPECT_EQ(lua_dump(L, collect, &none), 1);
}

TEST(VmApiUndump, HeaderChecks) {
  State s;
  lua_State *L = s.L;
  std::string good = dump_of(L, "return 1");
  struct Case {
    int offset;
    unsigned char value;
    const char *reason;
  } cases[] = {
      {3, 'x', "not a"},
      {4, 0x51, "version mismatch in"},
      {5, 1, "version mismatch in"},
      {10, 8, "incompatible"},
      {11, 0, "incompatible"},
      {6, 0, "incompatible"},
      {12, 0x20, "corrupted"},
      {17, 0, "corrupted"},
  };
  for (const Case &c : cases) {
    std::string bad = good;
    bad[c.offset] = (char)c.value;
    EXPECT_EQ(load_binary(L, bad), LUA_ERRSYNTAX) << c.offset;
    EXPECT_EQ(std::string(lua_tostring(L, -1)), std::string("chunk: ") + c.reason + " precompiled chunk")
        << c.offset;
    lua_pop(L, 1);
  }
  // the header alone, and every shorter prefix of a valid chunk, is truncated
  EXPECT_EQ(load_binary(L, good.substr(0, 18)), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "chunk: truncated precompiled chunk");
  lua_pop(L, 1);
  for (size_t n = 1; n < good.size(); n++) {
    ASSERT_EQ(load_binary(L, good.substr(0, n)), LUA_ERRSYNTAX) << n;
    lua_pop(L, 1);
  }
  // a name made of the chunk itself reads "binary string"
  EXPECT_EQ(luaL_loadbufferx(L, good.data(), 18, good.c_str(), NULL), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "binary string: truncated precompiled chunk");
  lua_pop(L, 1);
}

// Little-endian field writers for hand-made chunks.
void put_int(std::string &s, int32_t v) {
  for (int i = 0; i < 4; i++) s.push_back((char)(((uint32_t)v >> (8 * i)) & 0xff));
}
void put_size(std::string &s, uint64_t v) {
  for (int i = 0; i < 8; i++) s.push_back((char)((v >> (8 * i)) & 0xff));
}

std::string header_of(lua_State *L) { return dump_of(L, "return").substr(0, 18); }

TEST(VmApiUndump, HostileCountsFailWithoutHugeAllocations) {
  State s;
  lua_State *L = s.L;
  std::string h = header_of(L);
  auto fn_start = [&](std::string &c) {
    put_int(c, 0);                  // line defined
    put_int(c, 0);                  // last line
    c += std::string("\0\1\2", 3);  // params, vararg, max stack
  };
  struct Case {
    const char *what;
    std::string chunk;
    const char *reason;
  };
  std::vector<Case> cases;
  {
    std::string c = h;
    fn_start(c);
    put_int(c, 0x7fffffff);  // code count, then nothing
    cases.push_back({"huge code count", c, "truncated"});
  }
  {
    std::string c = h;
    fn_start(c);
    put_int(c, -5);
    cases.push_back({"negative code count", c, "corrupted"});
  }
  {
    std::string c = h;
    fn_start(c);
    put_int(c, 1);
    put_int(c, 0x0080001f);  // a RETURN
    put_int(c, 1);           // one constant
    c.push_back(4);          // a string
    put_size(c, (uint64_t)1 << 40);
    cases.push_back({"huge string", c, "corrupted"});
  }
  {
    std::string c = h;
    fn_start(c);
    put_int(c, 1);
    put_int(c, 0x0080001f);
    put_int(c, 1);
    c.push_back(4);
    put_size(c, 100000);  // claims 100000 bytes, gives 3
    c += "abc";
    cases.push_back({"short string", c, "truncated"});
  }
  {
    std::string c = h;
    fn_start(c);
    put_int(c, 1);
    put_int(c, 0x0080001f);
    put_int(c, 1);
    c.push_back(9);  // no such constant type
    cases.push_back({"bad constant type", c, "corrupted"});
  }
  {
    std::string c = h;
    fn_start(c);
    put_int(c, 0);  // no code at all
    cases.push_back({"empty code", c, "corrupted"});
  }
  {
    // nested functions without end
    std::string c = h;
    for (int i = 0; i < 400; i++) {
      fn_start(c);
      put_int(c, 1);
      put_int(c, 0x0080001f);
      put_int(c, 0);  // constants
      put_int(c, 1);  // one nested function
    }
    cases.push_back({"deep nesting", c, "corrupted"});
  }
  {
    // line info that does not cover the code
    std::string c = h;
    fn_start(c);
    put_int(c, 2);
    put_int(c, 0x0080001f);
    put_int(c, 0x0080001f);
    put_int(c, 0);  // constants
    put_int(c, 0);  // functions
    put_int(c, 1);  // upvalues
    c += std::string("\1\0", 2);
    put_size(c, 0);  // source
    put_int(c, 1);   // one line for two instructions
    put_int(c, 1);
    cases.push_back({"short line info", c, "corrupted"});
  }
  for (const Case &c : cases) {
    EXPECT_EQ(load_binary(L, c.chunk), LUA_ERRSYNTAX) << c.what;
    EXPECT_EQ(std::string(lua_tostring(L, -1)), std::string("chunk: ") + c.reason + " precompiled chunk")
        << c.what;
    lua_settop(L, 0);
  }
}

int hook_calls = 0;
void stop_hook(lua_State *L, lua_Debug *) {
  if (++hook_calls > 50) luaL_error(L, "instruction limit");
}

TEST(VmApiUndump, RandomDamageNeverCrashesTheLoaderOrTheCode) {
  State s;
  lua_State *L = s.L;
  std::string good = dump_of(L, kProgram);
  std::mt19937 rng(12345);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 3000; round++) {
    std::string bad = good;
    int flips = 1 + (int)(rng() % 4);
    for (int f = 0; f < flips; f++) {
      size_t at = 18 + rng() % (bad.size() - 18);
      bad[at] = (char)(rng() & 0xff);
    }
    if (rng() % 4 == 0) bad.resize(18 + rng() % (bad.size() - 18));
    int status = load_binary(L, bad);
    if (status == LUA_OK) {
      // code that passed the check runs to a result or an error, ended by the count hook
      loaded++;
      hook_calls = 0;
      lua_sethook(L, stop_hook, LUA_MASKCOUNT, 100);
      lua_pcall(L, 0, 0, 0);
      lua_sethook(L, nullptr, 0, 0);
    } else {
      EXPECT_TRUE(status == LUA_ERRSYNTAX || status == LUA_ERRMEM) << status;
      refused++;
    }
    lua_settop(L, 0);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GE(loaded + refused, 3000);
  lua_gc(L, LUA_GCCOLLECT, 0);
}

// Every function the compiler writes for the script suites passes the code check: dumped and read
// back, it loads and dumps to the same bytes.
TEST(VmApiUndump, EverySuiteFunctionPassesTheCodeCheck) {
  namespace fs = std::filesystem;
  const char *tests = getenv("VEXA_TESTS");
  ASSERT_NE(tests, nullptr);
  int checked = 0;
  for (const char *dir : {"lua", "vm/scripts"}) {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(fs::path(tests) / dir))
      if (e.path().extension() == ".lua") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &p : files) {
      SCOPED_TRACE(p.string());
      std::ifstream in(p, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      State s;
      lua_State *L = s.L;
      if (luaL_loadbufferx(L, text.data(), text.size(), "=suite", "t") != LUA_OK)
        continue;  // a syntax-error test
      std::string chunk;
      ASSERT_EQ(lua_dump(L, collect, &chunk), 0);
      lua_settop(L, 0);
      ASSERT_EQ(load_binary(L, chunk), LUA_OK) << lua_tostring(L, -1);
      std::string again;
      ASSERT_EQ(lua_dump(L, collect, &again), 0);
      EXPECT_EQ(again, chunk);
      checked++;
    }
  }
  EXPECT_GT(checked, 0) << "no suite scripts found";
  // the operand words: constants past 262143 (LOADKX) and a constructor of more than 511 blocks
  // of list items (SETLIST with its block number in an EXTRAARG)
  std::string many_constants = "local t = {", long_list = "local t = {";
  for (int i = 0; i < 270000; i++) many_constants += "'k" + std::to_string(i) + "',";
  for (int i = 0; i < 26000; i++) long_list += "1,";
  for (std::string text : {many_constants + "}", long_list + "} return #t"}) {
    State s;
    lua_State *L = s.L;
    ASSERT_EQ(luaL_loadbufferx(L, text.data(), text.size(), "=big", "t"), LUA_OK) << lua_tostring(L, -1);
    std::string chunk;
    ASSERT_EQ(lua_dump(L, collect, &chunk), 0);
    lua_settop(L, 0);
    ASSERT_EQ(load_binary(L, chunk), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  }
}

// A dumped function whose first instruction is patched to load constant 262143 (far past its
// constant table) is refused before it can run.
TEST(VmApiUndump, PatchedConstantIndexIsRefused) {
  State s;
  lua_State *L = s.L;
  std::string good = dump_of(L, "local a = 'x' return a");
  // header, two lines, three bytes, the code count: the first instruction follows
  const size_t first = 18 + 4 + 4 + 3 + 4;
  ASSERT_EQ(load_binary(L, good), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "x");
  lua_settop(L, 0);
  std::string bad = good;
  uint32_t loadk = 1u | (262143u << 14);  // LOADK 0, K(262143)
  for (int i = 0; i < 4; i++) bad[first + i] = (char)((loadk >> (8 * i)) & 0xff);
  ASSERT_EQ(load_binary(L, bad), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "chunk: bad code in precompiled chunk");
}

// Each hand-made damaged function tree kept as a fixture of the chunk fuzzer (the files
// bad_code_*, written by tests/fuzz/make_bad_chunks.py) is refused by the code check.
TEST(VmApiUndump, DamagedCodeFixturesAreRefused) {
  namespace fs = std::filesystem;
  const char *tests = getenv("VEXA_TESTS");
  ASSERT_NE(tests, nullptr);
  State s;
  lua_State *L = s.L;
  std::string h = header_of(L);
  int seen = 0;
  for (const auto &e : fs::directory_iterator(fs::path(tests) / "fuzz/crashes/fuzz_vm_undump")) {
    if (e.path().filename().string().rfind("bad_code_", 0) != 0) continue;
    SCOPED_TRACE(e.path().filename().string());
    std::ifstream in(e.path(), std::ios::binary);
    std::string chunk =
        h + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(load_binary(L, chunk), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "chunk: bad code in precompiled chunk");
    lua_settop(L, 0);
    seen++;
  }
  EXPECT_GT(seen, 0) << "no bad_code_ fixtures found";
}

}  // namespace
