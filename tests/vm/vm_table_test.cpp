// Interned strings and tables: array and hash parts, whole-number keys, traversal and length.
#include "vm/lua1_object.h"
#include "tests/support/vm_alloc.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

lua_Number num(int k) { return (lua_Number)((uint32_t)k << 16); }

struct TableTest : ::testing::Test {
  lua_State *L = nullptr;
  void SetUp() override {
    L = lua_newstate(plain_alloc, nullptr);
    ASSERT_NE(L, nullptr);
    // Many tests hold strings only in C++ variables, which the collector cannot see, so a
    // collection in mid-test would free them.
    lua_gc(L, LUA_GCSTOP, 0);
  }
  void TearDown() override { lua_close(L); }

  // A new table kept alive on the stack.
  Table *newtable() {
    // The table stays on the stack until the state closes. The top is raised with no growth check,
    // so a test may only make a few tables.
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    L->top++;
    return t;
  }
  void set(Table *t, lua_Number k, lua_Number v) {
    TValue key, val;
    setnvalue(&key, k);
    setnvalue(&val, v);
    // luaH_set returns the slot for the key, inserting the key if needed. An insertion may rehash
    // and move every slot, so the pointer is used at once and not kept.
    setobj(L, luaH_set(L, t, &key), &val);
  }
  void setstr(Table *t, const char *k, lua_Number v) {
    TValue key;
    setsvalue(L, &key, luaS_new(L, k));
    TValue *slot = luaH_set(L, t, &key);
    setnvalue(slot, v);
  }
  // The result points into the table itself, or at the shared luaO_nilobject when the key is
  // absent.
  const TValue *get(Table *t, lua_Number k) {
    TValue key;
    setnvalue(&key, k);
    return luaH_get(t, &key);
  }
  // Looks only at the hash part and compares keys, not values, so a result of 2 would reveal a
  // duplicate insertion that an ordinary lookup hides.
  int count_nodes_with_key(Table *t, lua_Number k) {
    int n = 0;
    // An empty hash part points at a shared dummy node, which does not belong to this table.
    if (isdummy(t->node)) return 0;
    for (int i = 0; i < sizenode(t); i++)
      if (ttisnumber(gkey(gnode(t, i))) && nvalue(gkey(gnode(t, i))) == k) n++;
    return n;
  }
};

TEST_F(TableTest, ShortStringsAreInterned) {
  // The two lengths sit on either side of the interning limit: 40 characters give one shared
  // object, 41 give a new object per call.
  std::string s40(40, 'x'), s41(41, 'x');
  TString *a = luaS_newlstr(L, s40.data(), 40);
  TString *b = luaS_newlstr(L, s40.data(), 40);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->tsv.tt, LUA_TSHRSTR);
  TString *c = luaS_newlstr(L, s41.data(), 41);
  TString *d = luaS_newlstr(L, s41.data(), 41);
  EXPECT_NE(c, d);
  EXPECT_EQ(c->tsv.tt, LUA_TLNGSTR);
  EXPECT_TRUE(luaS_eqstr(c, d));
  EXPECT_FALSE(luaS_eqstr(a, c));
  // a long string key finds the equal long string's slot
  Table *t = newtable();
  TValue k1, k2;
  setsvalue(L, &k1, c);
  setsvalue(L, &k2, d);
  setnvalue(luaH_set(L, t, &k1), num(7));
  // k2 is a different object from k1, so this lookup succeeds only if long keys are hashed and
  // compared by content.
  EXPECT_EQ(nvalue(luaH_get(t, &k2)), num(7));
}

TEST_F(TableTest, StringTableGrows) {
  int before = G(L)->strt.size;
  std::vector<TString *> keep;
  for (int i = 0; i < 500; i++) keep.push_back(luaS_new(L, ("s" + std::to_string(i)).c_str()));
  EXPECT_GT(G(L)->strt.size, before);
  // Asking for each string again must return the old pointer, which shows that growing the string
  // table moved its entries without losing one.
  for (int i = 0; i < 500; i++) EXPECT_EQ(luaS_new(L, ("s" + std::to_string(i)).c_str()), keep[i]);
}

TEST_F(TableTest, OnlyWholeNumbersInRangeAreArrayKeys) {
  Table *t = newtable();
  set(t, num(1), num(10));  // rehash to an array part of one slot
  EXPECT_EQ(t->sizearray, 1);
  EXPECT_TRUE(isdummy(t->node));
  // In order these are 1.5, 0, -1 and -32768. None is a whole number from 1 up, so none may count
  // towards the array part when an insertion rehashes.
  for (lua_Number k : {(lua_Number)0x18000, num(0), num(-1), (lua_Number)0x80000000}) {
    set(t, k, num(5));
    EXPECT_EQ(t->sizearray, 1) << std::hex << k;
    EXPECT_EQ(nvalue(get(t, k)), num(5));
  }
  EXPECT_EQ(nvalue(get(t, num(1))), num(10));
}

TEST_F(TableTest, MostNegativeHashesToNodeZero) {
  Table *t = newtable();
  luaH_resize(L, t, 0, 8);
  TValue key;
  // Negating the most negative value overflows back to itself, so a hash taken from the magnitude
  // could stay negative and index before the node array.
  setnvalue(&key, (lua_Number)0x80000000);
  EXPECT_EQ(luaH_mainposition(t, &key), gnode(t, 0));
}

TEST_F(TableTest, ArrayPartNeverShrinks) {
  Table *t = newtable();
  for (int i = 1; i <= 8; i++) set(t, num(i), num(i));
  EXPECT_EQ(t->sizearray, 8);
  // Clearing slots directly triggers no rehash. The string keys below do, at a time when only one
  // of the eight array slots is in use.
  for (int i = 1; i <= 7; i++) setnilvalue(&t->array[i - 1]);
  for (int i = 0; i < 40; i++) setstr(t, ("k" + std::to_string(i)).c_str(), num(i));
  EXPECT_EQ(t->sizearray, 8);
  EXPECT_EQ(nvalue(get(t, num(8))), num(8));
  // Comparing addresses shows that key 8 is still in its array slot and has not moved to the hash
  // part.
  EXPECT_EQ(&t->array[7], get(t, num(8)));
}

TEST_F(TableTest, SetIntKeyConvention) {
  Table *t = newtable();
  luaH_resize(L, t, 0, 4);
  TValue v;
  setnvalue(&v, num(1));
  luaH_setint(L, t, 5, &v);  // outside the array part: stored under raw 5
  EXPECT_EQ(count_nodes_with_key(t, 5), 1);
  setnvalue(&v, num(2));
  luaH_setint(L, t, 5, &v);  // the same key again: no second node
  EXPECT_EQ(count_nodes_with_key(t, 5), 1);
  EXPECT_EQ(nvalue(get(t, 5)), num(2));
  // hosts pass n << 16 for the number n
  setnvalue(&v, num(3));
  // luaH_setint takes a raw key outside the array part, while luaH_getint takes the plain whole
  // number: 5 << 16 stored here is what luaH_getint(t, 5) finds.
  luaH_setint(L, t, 5 << 16, &v);
  EXPECT_EQ(nvalue(luaH_getint(t, 5)), num(3));
  EXPECT_EQ(nvalue(get(t, num(5))), num(3));
  // 65536 looks up the key 0
  set(t, num(0), num(9));
  // 65536 << 16 is 2^32, which wraps to 0 in 32 bits.
  EXPECT_EQ(nvalue(luaH_getint(t, 65536)), num(9));
  // in the array part it is the slot itself
  luaH_resizearray(L, t, 4);
  setnvalue(&v, num(4));
  // With four array slots, 2 is a plain index and reaches array[1], not the raw key 2.
  luaH_setint(L, t, 2, &v);
  EXPECT_EQ(nvalue(&t->array[1]), num(4));
}

TEST_F(TableTest, SetIntManyTimesStaysConsistent) {
  Table *t = newtable();
  TValue v;
  for (int round = 0; round < 3; round++)
    for (int k = 100; k < 200; k++) {
      // Rounds two and three must reuse the nodes of round one. The last round adds 2, hence the k
      // + 2 expected below.
      setnvalue(&v, num(k + round));
      luaH_setint(L, t, k, &v);
    }
  for (int k = 100; k < 200; k++) {
    EXPECT_EQ(count_nodes_with_key(t, k), 1) << k;
    EXPECT_EQ(nvalue(get(t, k)), num(k + 2));
  }
}

TEST_F(TableTest, Length) {
  Table *t = newtable();
  luaH_resizearray(L, t, 3);
  for (int i = 1; i <= 3; i++) set(t, num(i), num(i * 10));
  EXPECT_EQ(luaH_getn(t), 3);
  Table *h = newtable();
  for (int i = 1; i <= 20; i++) set(h, num(i), num(1));
  EXPECT_EQ(luaH_getn(h), 20);
  setnilvalue(cast(TValue *, get(h, num(20))));
  int n = luaH_getn(h);
  // Keys 1 to 19 are set and 20 is nil, so 19 is the only border and the result must be exact.
  EXPECT_EQ(n, 19);
  Table *e = newtable();
  EXPECT_EQ(luaH_getn(e), 0);
  // keys only in the hash part
  Table *s = newtable();
  // Sixteen nodes hold the five keys without a rehash, so the array part stays empty and the
  // length has to come from hash lookups.
  luaH_resize(L, s, 0, 16);
  for (int i = 1; i <= 5; i++) set(s, num(i), num(1));
  EXPECT_EQ(luaH_getn(s), 5);
}

TEST_F(TableTest, LengthOfFullKeyRangeEnds) {
  // every whole key from -32768 to 32767: the border search must end
  Table *t = newtable();
  // The key after 32767 wraps to -32768, which is also present, so a search that waits for a nil
  // would never stop.
  for (int i = -32768; i <= 32767; i++) set(t, num(i), num(1));
  int n = luaH_getn(t);
  EXPECT_GE(n, 1);
}

TEST_F(TableTest, TraversalOrderAndRobustness) {
  Table *t = newtable();
  luaH_resizearray(L, t, 2);
  set(t, num(1), num(10));
  set(t, num(2), num(20));
  for (int i = 0; i < 30; i++) setstr(t, ("key" + std::to_string(i)).c_str(), num(i));
  // first the array keys as whole numbers
  StkId k = L->top;
  // A nil key asks luaH_next for the first entry. Each call then overwrites k with the key and k +
  // 1 with its value, so both slots are reserved.
  setnilvalue(k);
  L->top += 2;
  ASSERT_TRUE(luaH_next(L, t, k));
  EXPECT_EQ(nvalue(k), num(1));
  ASSERT_TRUE(luaH_next(L, t, k));
  EXPECT_EQ(nvalue(k), num(2));
  EXPECT_EQ(nvalue(k + 1), num(20));
  // assigning existing keys during traversal keeps the walk complete
  std::set<std::string> seen;
  while (luaH_next(L, t, k)) {
    ASSERT_TRUE(ttisstring(k));
    seen.insert(svalue(k));
    // Storing to a key that exists inserts nothing, so no rehash can reorder the nodes under the
    // walk.
    setnvalue(luaH_set(L, t, k), num(99));
  }
  EXPECT_EQ(seen.size(), 30u);
  // a key that is not in the table is an error
  setsvalue(L, k, luaS_new(L, "missing"));
  // The error needs a protected call around it. The lambda captures nothing, as a C function
  // pointer requires, so the table arrives as its first argument.
  lua_pushcfunction(L, [](lua_State *L) -> int {
    Table *t = hvalue(L->ci->func + 1);
    StkId key = L->top;
    setsvalue(L, key, luaS_new(L, "missing"));
    L->top += 2;
    luaH_next(L, t, key);
    return 0;
  });
  sethvalue(L, L->top, t);
  L->top++;
  EXPECT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "invalid key to 'next'");
}

// Random stores, deletions and lookups against a plain map; traversal must visit exactly the live keys.
TEST_F(TableTest, AgreesWithAMapUnderRandomUse) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(12345);
  Table *t = newtable();
  std::map<lua_Number, lua_Number> model;
  std::vector<lua_Number> keys;
  for (int i = -5; i <= 70; i++) keys.push_back(num(i));
  // These add fractions, both extremes of the raw range, and raw 1 and 5, which must not be
  // confused with num(1) and num(5).
  for (lua_Number k : {(lua_Number)0x8000, (lua_Number)0x18000, (lua_Number)0x80000000,
                       (lua_Number)0x7FFFFFFF, (lua_Number)1, (lua_Number)5, num(32767), num(1000)})
    keys.push_back(k);
  for (int step = 0; step < 20000; step++) {
    lua_Number k = keys[rng() % keys.size()];
    int op = (int)(rng() % 10);
    if (op < 5) {
      lua_Number v = (lua_Number)(rng() | 1);
      set(t, k, v);
      model[k] = v;
    } else if (op < 8) {
      TValue key;
      setnvalue(&key, k);
      const TValue *slot = luaH_get(t, &key);
      // An absent key yields the shared nil object, which must not be written. A present one is
      // set to nil in place, leaving its node for later stores to meet.
      if (slot != luaO_nilobject) setnilvalue(cast(TValue *, slot));
      model.erase(k);
    } else {
      const TValue *got = get(t, k);
      auto it = model.find(k);
      if (it == model.end()) {
        ASSERT_TRUE(ttisnil(got)) << std::hex << k;
      } else {
        ASSERT_TRUE(ttisnumber(got)) << std::hex << k;
        ASSERT_EQ(nvalue(got), it->second);
      }
    }
    if (step % 1000 == 999) {
      std::map<lua_Number, lua_Number> seen;
      StkId key = L->top;
      setnilvalue(key);
      L->top += 2;
      while (luaH_next(L, t, key)) {
        ASSERT_TRUE(ttisnumber(key));
        ASSERT_TRUE(seen.emplace(nvalue(key), nvalue(key + 1)).second) << "key visited twice";
      }
      // Gives the two slots back, so the twenty traversals do not creep up the stack.
      L->top -= 2;
      ASSERT_EQ(seen, model);
    }
  }
}

TEST_F(TableTest, NilKeyIsAnError) {
  lua_pushcfunction(L, [](lua_State *L) -> int {
    Table *t = luaH_new(L);
    sethvalue(L, L->top, t);
    L->top++;
    TValue nil;
    setnilvalue(&nil);
    // Raises an error instead of returning a slot, so it runs inside lua_pcall.
    luaH_set(L, t, &nil);
    return 0;
  });
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "table index is nil");
}

}  // namespace
