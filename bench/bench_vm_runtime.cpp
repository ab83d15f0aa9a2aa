// Runtime data structures of the lua1 VM measured directly: string interning, table stores and
// lookups in both parts, traversal, and full collections of a populated state.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vm/lua1_object.h"
#include "tests/support/vm_alloc.h"

namespace {

// Times the VM's strings, tables and collector through internal calls, without running a script.
// Each state starts with automatic collection stopped, so collector work enters a measurement only
// where a benchmark asks for it with LUA_GCCOLLECT. Tables are still placed on the Lua stack,
// which keeps them reachable during such a collection.
lua_State *new_state() {
  lua_State *L = lua_newstate(plain_alloc, nullptr);
  lua_gc(L, LUA_GCSTOP, 0);
  return L;
}

void BM_InternShortStrings(benchmark::State &state) {
  lua_State *L = new_state();
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; i++) texts.push_back("name_" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) {
    // The mask cycles through the 1024 names. After the first round each lookup finds a string
    // that is already interned.
    const std::string &t = texts[i++ & 1023];
    benchmark::DoNotOptimize(luaS_newlstr(L, t.data(), t.size()));
  }
  lua_close(L);
}
BENCHMARK(BM_InternShortStrings);

void BM_TableArrayFillAndRead(benchmark::State &state) {
  lua_State *L = new_state();
  for (auto _ : state) {
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    L->top++;
    luaH_resizearray(L, t, 1000);  // as a constructor sizes its list
    TValue v;
    for (int k = 1; k <= 1000; k++) {
      // Numbers are 16.16 fixed point, so k << 16 stores the whole number k.
      setnvalue(&v, k << 16);
      luaH_setint(L, t, k, &v);
    }
    lua_Number sum = 0;
    for (int k = 1; k <= 1000; k++) sum += nvalue(luaH_getint(t, k));
    benchmark::DoNotOptimize(sum);
    // Drops the table's only reference before the collection, so each pass frees its own table and
    // memory does not build up.
    L->top--;
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  lua_close(L);
}
BENCHMARK(BM_TableArrayFillAndRead);

void BM_TableHashStringKeys(benchmark::State &state) {
  lua_State *L = new_state();
  std::vector<TString *> keys;
  Table *t = luaH_new(L);
  sethvalue(L, L->top, t);
  L->top++;
  for (int i = 0; i < 512; i++) {
    TString *s = luaS_new(L, ("field" + std::to_string(i)).c_str());
    // Keeps the interned pointers, so the timed loop measures just the lookup and not the making
    // of strings.
    keys.push_back(s);
    TValue k;
    setsvalue(L, &k, s);
    setnvalue(luaH_set(L, t, &k), i);
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(luaH_getstr(t, keys[i++ & 511]));
  lua_close(L);
}
BENCHMARK(BM_TableHashStringKeys);

void BM_TableNext(benchmark::State &state) {
  lua_State *L = new_state();
  Table *t = luaH_new(L);
  sethvalue(L, L->top, t);
  L->top++;
  for (int i = 0; i < 1000; i++) {
    TValue k;
    setnvalue(&k, (i << 16) + 0x8000);  // fractions: all in the hash part
    setnvalue(luaH_set(L, t, &k), i);
  }
  for (auto _ : state) {
    StkId key = L->top;
    // A nil key starts the traversal. luaH_next then replaces it with the next key and writes the
    // value in the slot above, hence the two slots reserved on the stack.
    setnilvalue(key);
    L->top += 2;
    int n = 0;
    while (luaH_next(L, t, key)) n++;
    L->top -= 2;
    benchmark::DoNotOptimize(n);
  }
  lua_close(L);
}
BENCHMARK(BM_TableNext);

void BM_FullCollection(benchmark::State &state) {
  lua_State *L = new_state();
  // This table stays on the stack and holds all 2000 others, so each collection marks the whole
  // set and frees none of it.
  lua_createtable(L, 2000, 0);
  for (int i = 1; i <= 2000; i++) {
    lua_createtable(L, 0, 2);
    lua_pushstring(L, ("item" + std::to_string(i)).c_str());
    lua_setfield(L, -2, "name");
    lua_rawseti(L, -2, i);
  }
  for (auto _ : state) lua_gc(L, LUA_GCCOLLECT, 0);
  state.counters["live_kb"] = lua_gc(L, LUA_GCCOUNT, 0);
  lua_close(L);
}
BENCHMARK(BM_FullCollection);

}  // namespace

BENCHMARK_MAIN();
