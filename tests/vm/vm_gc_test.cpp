// Collector, memory accounting and state lifetime, over a host allocator that counts live bytes.
#include "vm/lua1_object.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The collector tests run Lua states over an allocator that counts live bytes, can log its calls
// and can refuse memory on demand. The fixture opens a state on this allocator and, after closing
// it, requires the count to be back at zero, so each fixture test is also a leak check. The tests
// build garbage through the C API, force collections and look at what survived, which finalisers
// ran and which status an error produced. Two tests at the end manage their own states to check
// closing and failed creation.
struct Host {
  long long live = 0;         // bytes the state holds
  // -1 means no limit. At 0 new blocks and growth are refused until a test resets it.
  long long fail_after = -1;  // refuse the allocation after this many more
  // Lets a test tell a single failed attempt from a failure followed by a retry.
  int refused = 0;
  // For a fresh block osize is no size but the tag of the object being created, or 0 for plain
  // memory.
  struct Call {
    bool fresh;
    size_t osize, nsize;
  };
  std::vector<Call> calls;
  bool record = false;
};

void *host_alloc(void *ud, void *p, size_t osize, size_t nsize) {
  Host *h = static_cast<Host *>(ud);
  // Logged before the outcome is known, so frees and refused requests appear too.
  if (h->record) h->calls.push_back({p == nullptr, osize, nsize});
  if (nsize == 0) {
    if (p) h->live -= (long long)osize;
    free(p);
    return nullptr;
  }
  // Shrinking is let through even at the limit, because Lua assumes that a block can always be
  // made smaller.
  if (h->fail_after == 0 && (p == nullptr || nsize > osize)) {
    h->refused++;
    return nullptr;
  }
  if (h->fail_after > 0) h->fail_after--;
  void *q = realloc(p, nsize);
  if (q == nullptr) return nullptr;
  // osize counts only when there was an old block; for a fresh one it is a type tag. Growing 16 to
  // 40 adds 24, a fresh 40 adds 40.
  h->live += (long long)nsize - (p ? (long long)osize : 0);
  return q;
}

struct GcTest : ::testing::Test {
  Host host;
  lua_State *L = nullptr;
  void SetUp() override {
    L = lua_newstate(host_alloc, &host);
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    // A test that closes the state itself must set L to null, or it would be closed twice.
    if (L) lua_close(L);
    EXPECT_EQ(host.live, 0) << "bytes left after close";
  }
  // The state's own idea of its size, to be held against host.live.
  long long live() { return (long long)gettotalbytes(G(L)); }
};

TEST_F(GcTest, AccountingMatchesTheHost) {
  EXPECT_EQ(live(), host.live);
  lua_createtable(L, 10, 10);
  lua_pushstring(L, "hello");
  EXPECT_EQ(live(), host.live);
  // The count comes in two parts, whole kilobytes and the remainder: 3000 bytes would read as 2
  // and 952.
  EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), host.live);
}

TEST_F(GcTest, NewObjectsCarryTheirTag) {
  host.record = true;
  Table *t = luaH_new(L);
  // The raw table is anchored on the stack so that later allocations cannot have it collected.
  sethvalue(L, L->top, t);
  L->top++;
  ASSERT_FALSE(host.calls.empty());
  EXPECT_TRUE(host.calls.back().fresh);
  EXPECT_EQ(host.calls.back().osize, (size_t)LUA_TTABLE);
  host.calls.clear();
  luaS_new(L, "a fresh string for the tag test");
  EXPECT_EQ(host.calls.back().osize, (size_t)LUA_TSTRING);
  host.calls.clear();
  luaH_resize(L, t, 0, 4);  // the first node array
  EXPECT_TRUE(host.calls.back().fresh);
  EXPECT_EQ(host.calls.back().osize, 0u);
  host.calls.clear();
  lua_newthread(L);
  bool thread_tag = false;
  // A thread needs more than one block, so the whole log is searched instead of its last entry.
  for (const auto &c : host.calls) thread_tag |= c.fresh && c.osize == (size_t)LUA_TTHREAD;
  EXPECT_TRUE(thread_tag);
  host.record = false;
}

TEST_F(GcTest, CyclesAreCollected) {
  // Collecting first keeps garbage from setup out of the baseline.
  lua_gc(L, LUA_GCCOLLECT, 0);
  long long base = live();
  for (int i = 0; i < 200; i++) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "peer");  // b.peer = a
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "peer");  // a.peer = b
    lua_pop(L, 2);
  }
  EXPECT_GT(live(), base);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_LE(live(), base);
}

TEST_F(GcTest, WeakValuesAndKeys) {
  // weak values: {v = {}} loses its entry, strings stay
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_newtable(L);
  // Only the weak table refers to this value, so it must go. The string stored next is equally
  // unreferenced but stays, since strings count as values and are not removed from weak tables.
  lua_setfield(L, -2, "obj");
  lua_pushstring(L, "kept text");
  lua_setfield(L, -2, "str");
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "self");  // reachable from the stack: stays
  lua_gc(L, LUA_GCCOLLECT, 0);
  lua_getfield(L, -1, "obj");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  lua_getfield(L, -1, "str");
  EXPECT_STREQ(lua_tostring(L, -1), "kept text");
  lua_pop(L, 1);
  lua_getfield(L, -1, "self");
  EXPECT_TRUE(lua_istable(L, -1));
  lua_pop(L, 2);

  // weak keys (ephemeron): a key only reachable through its own value goes
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_newtable(L);  // key
  lua_newtable(L);  // value refers to the key
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "back");
  // Pops key and value, leaving the entry as the only path to both. The value points back at its
  // key, so a collector that marked values unconditionally would keep the pair forever.
  lua_settable(L, -3);
  lua_newtable(L);  // a key kept on the stack
  lua_pushvalue(L, -1);
  lua_pushboolean(L, 1);
  lua_settable(L, -4);
  lua_gc(L, LUA_GCCOLLECT, 0);
  int n = 0;
  lua_pushnil(L);
  // The stack is table, kept key, iteration key, so the table is at -3. Inside the loop the value
  // is on top and the kept key has moved to -3.
  while (lua_next(L, -3)) {
    n++;
    EXPECT_TRUE(lua_rawequal(L, -2, -3));  // only the kept key remains
    lua_pop(L, 1);
  }
  EXPECT_EQ(n, 1);
  lua_pop(L, 2);
}

// Shared by several tests, so each one resets it before counting.
int finalised = 0;

int count_gc(lua_State *) {
  finalised++;
  return 0;
}

int failing_gc(lua_State *L) {
  lua_pushstring(L, "boom");
  return lua_error(L);
}

// Leaves the userdata on the stack. __gc has to be in the metatable before lua_setmetatable,
// because that call is what marks the object for finalisation.
void push_finalised_udata(lua_State *L, lua_CFunction fin) {
  lua_newuserdata(L, 16);
  lua_newtable(L);
  lua_pushcfunction(L, fin);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
}

TEST_F(GcTest, FinalisersRunOnceForUnreachableObjects) {
  finalised = 0;
  push_finalised_udata(L, count_gc);
  lua_pop(L, 1);
  push_finalised_udata(L, count_gc);  // stays reachable
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(finalised, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(finalised, 1);
  // a table finaliser too
  lua_newtable(L);
  lua_newtable(L);
  lua_pushcfunction(L, count_gc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(finalised, 2);
  lua_close(L);  // runs the finaliser of the reachable one
  L = nullptr;
  EXPECT_EQ(finalised, 3);
}

TEST_F(GcTest, FinaliserErrorBecomesStatus5) {
  push_finalised_udata(L, failing_gc);
  lua_pop(L, 1);
  // The collection runs inside a protected call so that the finaliser's error has somewhere to
  // land.
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  });
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRGCMM);
  EXPECT_STREQ(lua_tostring(L, -1), "error in __gc metamethod (boom)");
  lua_pop(L, 1);
}

// The count hook keeps running inside a finaliser, so a host can stop one that never returns.
TEST_F(GcTest, CountHookStopsAnEndlessFinaliser) {
  lua1_register_globals(L);
  ASSERT_EQ(luaL_loadstring(L, "setmetatable({}, {__gc = function() while true do end end})"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
  // Static because a lambda with captures could not be passed as a plain C hook.
  static int hook_calls;
  hook_calls = 0;
  lua_sethook(
      L,
      [](lua_State *L, lua_Debug *) {
        // The hook fires every 100 instructions, so the loop is stopped after about 500. The error
        // surfaces as a finaliser error from the collection.
        if (++hook_calls >= 5) luaL_error(L, "finaliser stopped");
      },
      LUA_MASKCOUNT, 100);
  lua_pushcfunction(L, [](lua_State *L) -> int {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
  });
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRGCMM);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("finaliser stopped"), std::string::npos);
  EXPECT_EQ(hook_calls, 5);
  lua_pop(L, 1);
  // With the counter already at 5, a hook left in place would raise an error at every further
  // firing.
  lua_sethook(L, nullptr, 0, 0);
}

// Makes the host refuse every allocation from now on, then asks for a table.
int allocate_refused(lua_State *L) {
  Host *h;
  // The allocator's user pointer is the fixture's Host, which gives this C function access to the
  // limit.
  lua_getallocf(L, (void **)&h);
  h->fail_after = 0;
  lua_createtable(L, 100, 0);
  return 0;
}

TEST_F(GcTest, MemoryErrorWithCollectorStopped) {
  lua_gc(L, LUA_GCSTOP, 0);
  lua_pushcfunction(L, allocate_refused);
  int before = host.refused;
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
  // Lifted at once, so that the rest of the test can allocate again.
  host.fail_after = -1;
  EXPECT_EQ(host.refused - before, 1);  // no emergency collection and retry
  EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
  lua_pop(L, 1);
}

TEST_F(GcTest, EmergencyCollectionRetriesOnce) {
  // The retry depends on a running collector; this is the difference from the stopped case above.
  lua_gc(L, LUA_GCRESTART, 0);
  lua_pushcfunction(L, allocate_refused);
  int before = host.refused;
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
  host.fail_after = -1;
  EXPECT_EQ(host.refused - before, 2);  // the first try and one retry after the collection
  lua_pop(L, 1);
}

// Kept outside the C function because the error jumps out of it and leaves the block allocated for
// the test to release.
void *grow_block = nullptr;

TEST_F(GcTest, GrowLimitMessage) {
  lua_pushcfunction(L, [](lua_State *L) -> int {
    int size = 10;
    grow_block = luaM_malloc(L, 10 * sizeof(int));
    // The array already has 10 elements and the limit is 10, so growing raises the error before
    // the block is touched.
    luaM_growaux_(L, grow_block, &size, sizeof(int), 10, "things");
    return 0;  // not reached
  });
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "too many things (limit is 10)");
  lua_pop(L, 1);
  // The size must match the original request, or the byte count would not return to zero.
  luaM_freemem(L, grow_block, 10 * sizeof(int));
}

TEST_F(GcTest, IncrementalStress) {
  lua_gc(L, LUA_GCRESTART, 0);
  lua_newtable(L);  // weak-valued cache
  lua_newtable(L);
  lua_pushstring(L, "kv");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  finalised = 0;
  long long peak = 0;
  for (int i = 0; i < 20000; i++) {
    lua_newtable(L);
    // Mixes repeated and new texts: i = 0 gives "str0", while i = 5000 gives "str0" followed by 20
    // x.
    std::string s = "str" + std::to_string(i % 5000) + std::string(i % 60, 'x');
    lua_pushstring(L, s.c_str());
    lua_setfield(L, -2, "name");
    lua_pushvalue(L, -1);
    // The key is shifted because integers are raw 16.16 values. Slots are reused every 300 rounds,
    // and being weak they keep no table alive.
    lua_rawseti(L, -3, (i % 300 + 1) << 16);  // cache[i % 300 + 1] = t (weakly)
    if (i % 50 == 0) {
      push_finalised_udata(L, count_gc);
      lua_setfield(L, -2, "res");
    }
    lua_pop(L, 1);
    if (live() > peak) peak = live();
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  // One userdata per 50 rounds makes 20000 / 50 = 400. Each hangs on a table that only the weak
  // cache still knows, so after the full collection all have been finalised.
  EXPECT_EQ(finalised, 400);
  EXPECT_LT(live(), peak);
  EXPECT_EQ(live(), host.live);
  lua_pop(L, 1);
}

TEST(GcState, CloseFreesEverythingWithThreadsAndUpvalues) {
  Host host;
  lua_State *L = lua_newstate(host_alloc, &host);
  ASSERT_NE(L, nullptr);
  lua_State *co = lua_newthread(L);
  lua_pushstring(co, "on the coroutine stack");
  // Makes the coroutine's stack grow, so closing must release a resized stack as well.
  ASSERT_TRUE(lua_checkstack(co, 200));
  for (int i = 0; i < 100; i++) lua_pushinteger(co, i << 16);
  lua_pushcclosure(L, count_gc, 0);
  lua_pushstring(L, "up");
  lua_pushcclosure(L, count_gc, 1);
  // Nothing is popped first: closing the main state has to free the coroutine, its stack and the
  // closure with its upvalue.
  lua_close(L);
  EXPECT_EQ(host.live, 0);
}

TEST(GcState, FailedCreationFreesItsBlocks) {
  // Each round lets a different number of allocations through, so creation breaks off at
  // successive points. Limit 0 refuses the very first block; if a limit is high enough, the state
  // is created and closed normally.
  for (int limit = 0; limit < 40; limit++) {
    Host host;
    host.fail_after = limit;
    lua_State *L = lua_newstate(host_alloc, &host);
    if (L) lua_close(L);
    EXPECT_EQ(host.live, 0) << limit;
  }
}

}  // namespace
