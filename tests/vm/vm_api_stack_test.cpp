// Embedding interface: stack discipline, number conventions at the boundary, tables, buffers.
#include <gtest/gtest.h>

#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

// Checks the C interface of a Lua machine whose numbers are 32-bit fixed point with 16 fraction
// bits, so 1.5 is 0x18000. A State gives each test a fresh machine with the base library and an
// empty stack; k() builds whole numbers in that format and run() executes a script and returns its
// result or error as text. The tests mix direct stack calls, checked by index and height, with
// scripts that call native functions registered as globals. Much of what they pin down is which
// calls take raw bits and which take plain integers.
struct State {
  lua_State *L = luaL_newstate();
  State() {
    // The call leaves the opened module on the stack, so the stack is cleared for tests that count
    // from index 1.
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_settop(L, 0);
  }
  ~State() { lua_close(L); }
};

// Shifting as unsigned keeps negative n and results that reach the sign bit well defined; k(3) is
// 0x30000.
constexpr lua_Number k(int n) { return (lua_Number)((uint32_t)n << 16); }

std::string run(lua_State *L, const char *code) {
  // A chunk that fails to load is not called, and either failure leaves one error value on top. A
  // non-string error value reads as "?".
  if (luaL_loadstring(L, code) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    std::string e = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return "error: " + e;
  }
  size_t len;
  // luaL_tolstring pushes the text as a second value above the result, so two slots are popped,
  // and only after the bytes are copied out, since the string belongs to the machine.
  const char *s = luaL_tolstring(L, -1, &len);
  std::string out(s, len);
  lua_pop(L, 2);
  return out;
}

TEST(VmApiStack, TopInsertRemoveReplaceCopy) {
  State s;
  lua_State *L = s.L;
  EXPECT_EQ(lua_gettop(L), 0);
  for (int i = 1; i <= 4; i++) lua_pushnumber(L, k(i));
  EXPECT_EQ(lua_gettop(L), 4);
  lua_insert(L, 1);  // 4 1 2 3
  EXPECT_EQ(lua_tonumber(L, 1), k(4));
  lua_remove(L, 2);  // 4 2 3
  EXPECT_EQ(lua_tonumber(L, 2), k(2));
  lua_pushnumber(L, k(9));
  lua_replace(L, 1);  // 9 2 3
  EXPECT_EQ(lua_tonumber(L, 1), k(9));
  lua_copy(L, 3, 2);  // 9 3 3
  EXPECT_EQ(lua_tonumber(L, 2), k(3));
  EXPECT_EQ(lua_gettop(L), 3);
  lua_settop(L, -2);  // pops one
  EXPECT_EQ(lua_gettop(L), 2);
  lua_settop(L, 5);  // new slots are nil
  EXPECT_EQ(lua_type(L, 5), LUA_TNIL);
  EXPECT_EQ(lua_type(L, 6), LUA_TNONE);
  // A negative index counts from the top: 5 + (-1) + 1 = 5.
  EXPECT_EQ(lua_absindex(L, -1), 5);
  lua_settop(L, 0);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST(VmApiStack, NumberConventions) {
  State s;
  lua_State *L = s.L;
  // a numeric string converts without changing the slot
  lua_pushstring(L, "0x10");
  int isnum = 0;
  // Hexadecimal 10 is 16, and 16 << 16 is 0x100000.
  EXPECT_EQ(lua_tonumberx(L, -1, &isnum), 0x100000);
  EXPECT_EQ(isnum, 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  lua_pushstring(L, "nope");
  // A failed conversion also returns 0, so only isnum tells it from a real zero.
  EXPECT_EQ(lua_tonumberx(L, -1, &isnum), 0);
  EXPECT_EQ(isnum, 0);
  lua_settop(L, 0);

  // tolstring turns the number slot into a string
  lua_pushnumber(L, 0x18000);
  size_t len = 0;
  // The conversion happens in place, which is why the slot's type changes from number to string
  // below. 0x18000 / 65536 = 1.5.
  EXPECT_STREQ(lua_tolstring(L, -1, &len), "1.5");
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
  lua_settop(L, 0);

  // pushinteger takes raw bits
  lua_pushinteger(L, 3);
  // Raw 3 means 3/65536, about 0.00005, which prints as 0.
  EXPECT_STREQ(lua_tostring(L, -1), "0");
  lua_pushinteger(L, 3 << 16);
  EXPECT_STREQ(lua_tostring(L, -1), "3");
  // Unlike lua_pushinteger, this call shifts its argument, so a plain 5 becomes the number 5.
  lua_pushunsigned(L, 5);
  EXPECT_EQ(lua_tonumber(L, -1), k(5));
  lua_settop(L, 0);

  // integer conversions take the whole part toward minus infinity
  lua_pushnumber(L, -0x8000);  // -0.5
  // Dropping the 16 fraction bits of -0x8000 rounds down to -1, where truncation would give 0.
  EXPECT_EQ(lua_tointeger(L, -1), -1);
  lua_pushnumber(L, 0x2E666);  // 2.9
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  EXPECT_EQ(lua_tounsigned(L, -1), 2u);
  lua_pushstring(L, "7");
  EXPECT_EQ(lua_tointeger(L, -1), 7);
  lua_settop(L, 0);

  // the number 0 is true
  lua_pushnumber(L, 0);
  EXPECT_EQ(lua_toboolean(L, -1), 1);
  lua_pushboolean(L, 0);
  EXPECT_EQ(lua_toboolean(L, -1), 0);
  EXPECT_EQ(lua_toboolean(L, 10), 0);  // no value
}

TEST(VmApiStack, FormattedMessagesTakeRawBits) {
  State s;
  lua_State *L = s.L;
  // %d expects a fixed-point value, so a native function must shift a plain integer before
  // formatting it.
  EXPECT_STREQ(lua_pushfstring(L, "%d", 3), "0");
  EXPECT_STREQ(lua_pushfstring(L, "%d", 3 << 16), "3");
  EXPECT_STREQ(lua_pushfstring(L, "%f|%s|%%|%c", 0x18000, "x", 'y'), "1.5|x|%|y");
  EXPECT_STREQ(lua_pushfstring(L, "%s", (const char *)nullptr), "(null)");
}

TEST(VmApiStack, WholeNumberTableKeys) {
  State s;
  lua_State *L = s.L;
  lua_newtable(L);
  // outside the array part, rawseti stores under the raw bits it is given
  lua_pushstring(L, "five");
  lua_rawseti(L, 1, 5 << 16);
  // The write above used 5 << 16 because the table has no array part, while this read takes a
  // plain 5 and shifts it itself; both reach the number key 5.
  lua_rawgeti(L, 1, 5);
  EXPECT_STREQ(lua_tostring(L, -1), "five");
  lua_pop(L, 1);
  EXPECT_EQ(run(L, "return 1"), "1");

  // rawgeti(65536) reads the key 0
  lua_pushnumber(L, 0);
  lua_pushstring(L, "zero");
  lua_rawset(L, 1);
  // Shifting 65536 left by 16 gives 2^32, whose low 32 bits are zero, hence the key 0.
  lua_rawgeti(L, 1, 65536);
  EXPECT_STREQ(lua_tostring(L, -1), "zero");
  lua_settop(L, 0);

  // traversal keys of the array part are whole numbers; luaL_len is unshifted
  lua_createtable(L, 2, 0);
  for (int i = 1; i <= 2; i++) {
    lua_pushnumber(L, k(i * 10));
    // The table was created with two array slots, so here a plain i selects the slot, unlike the
    // shifted index used for the empty table.
    lua_rawseti(L, 1, i);
  }
  EXPECT_EQ(luaL_len(L, 1), 2);
  EXPECT_EQ(lua_rawlen(L, 1), 2u);
  lua_pushnil(L);
  // lua_next replaces the key on top with the next key and its value. Popping only the value keeps
  // the key for the following step; at the end nothing is pushed, which leaves just the table.
  ASSERT_TRUE(lua_next(L, 1));
  EXPECT_EQ(lua_tonumber(L, -2), 0x10000);
  EXPECT_EQ(lua_tonumber(L, -1), k(10));
  lua_pop(L, 1);
  ASSERT_TRUE(lua_next(L, 1));
  EXPECT_EQ(lua_tonumber(L, -2), 0x20000);
  lua_pop(L, 1);
  EXPECT_FALSE(lua_next(L, 1));
  EXPECT_EQ(lua_gettop(L), 1);
  // lua_len pushes a script number, so the length comes back as k(2), while luaL_len returned a
  // plain 2.
  lua_len(L, 1);
  EXPECT_EQ(lua_tonumber(L, -1), k(2));
}

TEST(VmApiStack, RegistryGlobalsAndUpvalues) {
  State s;
  lua_State *L = s.L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  EXPECT_EQ(lua_tothread(L, -1), L);
  lua_pop(L, 1);
  lua_pushnumber(L, k(42));
  lua_setglobal(L, "answer");
  lua_pushglobaltable(L);
  lua_getfield(L, -1, "answer");
  EXPECT_EQ(lua_tonumber(L, -1), k(42));
  lua_settop(L, 0);

  // a native closure reads its upvalues through pseudo-indices
  lua_pushnumber(L, k(7));
  lua_pushstring(L, "up");
  lua_pushcclosure(
      L,
      [](lua_State *L) -> int {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, lua_upvalueindex(2));
        // The closure has two upvalues, so the third pseudo-index is valid to ask about but holds
        // no value.
        lua_pushboolean(L, lua_isnone(L, lua_upvalueindex(3)));
        return 3;
      },
      2);
  lua_setglobal(L, "f");
  EXPECT_EQ(run(L, "local a, b, c = f() return a .. b .. tostring(c)"), "7uptrue");
  lua_register(L, "twice", [](lua_State *L) -> int {
    // Multiplying the raw value by a plain 2 keeps the scale: 1.25 is 0x14000, doubled 0x28000,
    // which is 2.5. Multiplying by k(2) would shift twice.
    lua_pushnumber(L, luaL_checknumber(L, 1) * 2);
    return 1;
  });
  EXPECT_EQ(run(L, "return twice(1.25)"), "2.5");
}

TEST(VmApiStack, ConcatCompareArith) {
  State s;
  lua_State *L = s.L;
  // Joining zero values pushes an empty string, and joining one leaves it as it is, so the number
  // below stays a number.
  lua_concat(L, 0);
  EXPECT_STREQ(lua_tostring(L, -1), "");
  lua_pushnumber(L, k(1));
  lua_concat(L, 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
  lua_pushstring(L, "a");
  lua_pushnumber(L, 0x8000);
  // Only the top three values, 1, "a" and 0.5, are joined; the empty string stays beneath them.
  lua_concat(L, 3);
  EXPECT_STREQ(lua_tostring(L, -1), "1a0.5");
  lua_settop(L, 0);

  lua_pushnumber(L, 0x18000);
  lua_pushnumber(L, k(2));
  EXPECT_TRUE(lua_compare(L, 1, 2, LUA_OPLT));
  EXPECT_TRUE(lua_compare(L, 1, 1, LUA_OPLE));
  EXPECT_FALSE(lua_compare(L, 1, 2, LUA_OPEQ));
  EXPECT_FALSE(lua_compare(L, 1, 9, LUA_OPEQ));  // invalid index
  lua_arith(L, LUA_OPMUL);
  EXPECT_EQ(lua_tonumber(L, -1), k(3));
  lua_pushnumber(L, k(32767));
  lua_pushnumber(L, k(1));
  // 32767 is the largest whole part, so adding 1 wraps to 0x80000000, which is -32768. Its
  // negation does not fit either and wraps to the same bits.
  lua_arith(L, LUA_OPADD);
  EXPECT_EQ(lua_tonumber(L, -1), (lua_Number)0x80000000);
  lua_arith(L, LUA_OPUNM);
  EXPECT_EQ(lua_tonumber(L, -1), (lua_Number)0x80000000);
  lua_pushstring(L, "x");
  lua_pushstring(L, "x");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
  EXPECT_STREQ(lua_typename(L, LUA_TLIGHTUSERDATA), "userdata");
}

TEST(VmApiStack, BuffersGrowAndKeepTheStackBalanced) {
  State s;
  lua_State *L = s.L;
  lua_pushstring(L, "below");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  std::string want;
  // The loop adds 3000 * 8 bytes plus 20 digits from the six numbers, 24020 in all, to make the
  // buffer outgrow its initial space.
  for (int i = 0; i < 3000; i++) {
    luaL_addstring(&b, "abcdefg");
    want += "abcdefg";
    if (i % 500 == 0) {
      lua_pushnumber(L, k(i));
      // The number on top is taken as text and popped. While the buffer is in use it may keep a
      // slot of its own on the stack, so pushes in between must be balanced like this one.
      luaL_addvalue(&b);
      want += std::to_string(i);
    }
    luaL_addchar(&b, '.');
    want += '.';
  }
  luaL_pushresult(&b);
  size_t len;
  const char *got = lua_tolstring(L, -1, &len);
  EXPECT_EQ(std::string(got, len), want);
  // Only "below" and the finished string remain, so the buffer has given up any slot it used.
  EXPECT_EQ(lua_gettop(L), 2);
  EXPECT_STREQ(lua_tostring(L, 1), "below");
}

TEST(VmApiStack, ReferencesAndStackLimit) {
  State s;
  lua_State *L = s.L;
  lua_newtable(L);
  lua_pushstring(L, "a");
  // luaL_ref pops the value and stores it in the table at index 1 under the key it returns.
  int ra = luaL_ref(L, 1);
  lua_pushstring(L, "b");
  int rb = luaL_ref(L, 1);
  EXPECT_NE(ra, rb);
  lua_rawgeti(L, 1, rb);
  EXPECT_STREQ(lua_tostring(L, -1), "b");
  lua_pop(L, 1);
  luaL_unref(L, 1, ra);
  lua_pushstring(L, "c");
  EXPECT_EQ(luaL_ref(L, 1), ra);  // the freed reference is reused
  lua_pushnil(L);
  // A nil is not stored; it gets the fixed reference LUA_REFNIL.
  EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);

  EXPECT_TRUE(lua_checkstack(L, 1000));
  // A request beyond the stack's maximum size returns false instead of raising an error.
  EXPECT_FALSE(lua_checkstack(L, 1000001));
}

TEST(VmApiStack, ArgumentErrorsNameTheFunction) {
  State s;
  lua1_register_globals(s.L);
  // the position reads as a whole number; the chunk is named after its text
  EXPECT_EQ(run(s.L, "local r = sub(\"x\") return r"),
            "error: [string \"local r = sub(\"x\") return r\"]:1: bad argument #2 to 'sub' "
            "(number expected, got no value)");
  EXPECT_EQ(run(s.L, "local t = {}\nlocal r = sub(t, 1) return r"),
            "error: [string \"local t = {}...\"]:2: bad argument #1 to 'sub' (string expected, got table)");
}

}  // namespace

namespace {

int opt_fn(lua_State *L) {
  static const char *const names[] = {"alpha", "beta", nullptr};
  // luaL_checkoption returns a position in names counted from 0, with "beta" as the default, so
  // opt('alpha') .. opt() gives "01". The shift turns the position into a script number.
  lua_pushnumber(L, (lua_Number)((uint32_t)luaL_checkoption(L, 1, "beta", names) << 16));
  return 1;
}

int point_fn(lua_State *L) {
  // The check raises an error unless the argument is userdata with the "Point" metatable, so the
  // pointer is read only after it has passed.
  lua_pushnumber(L, (lua_Number)((uint32_t) * (int *)luaL_checkudata(L, 1, "Point") << 16));
  return 1;
}

TEST(VmApiAux, UserdataMetatablesOptionsAndFiles) {
  State s;
  lua_State *L = s.L;
  EXPECT_EQ(luaL_newmetatable(L, "Point"), 1);
  EXPECT_EQ(luaL_newmetatable(L, "Point"), 0);  // already there
  // Both calls push the metatable, whether they created it or found it.
  lua_settop(L, 0);
  int *p = (int *)lua_newuserdata(L, sizeof(int));
  *p = 7;
  luaL_setmetatable(L, "Point");
  // The test returns the block's own address on a match and null for another type name, where
  // luaL_checkudata would raise an error.
  EXPECT_EQ(luaL_testudata(L, 1, "Point"), p);
  EXPECT_EQ(luaL_testudata(L, 1, "Other"), nullptr);
  lua_newtable(L);
  lua_setuservalue(L, 1);
  lua_getuservalue(L, 1);
  EXPECT_EQ(lua_type(L, -1), LUA_TTABLE);
  lua_settop(L, 1);
  lua_setglobal(L, "pt");

  lua_register(L, "opt", opt_fn);
  lua_register(L, "point", point_fn);
  EXPECT_EQ(run(L, "return opt('alpha') .. opt()"), "01");
  EXPECT_EQ(run(L, "local r = opt('gamma') return r"),
            "error: [string \"local r = opt('gamma') return r\"]:1: bad argument #1 to 'opt' (invalid option "
            "'gamma')");
  EXPECT_EQ(run(L, "return point(pt)"), "7");
  EXPECT_EQ(run(L, "local r = point({}) return r"),
            "error: [string \"local r = point({}) return r\"]:1: bad argument #1 to 'point' (Point expected, "
            "got table)");

  // values move between threads
  lua_State *co = lua_newthread(L);
  lua_pushstring(L, "a");
  lua_pushstring(L, "b");
  // The two values leave L and arrive in the same order. The thread itself stays on L's stack,
  // which keeps it from being collected while co is used.
  lua_xmove(L, co, 2);
  EXPECT_EQ(lua_gettop(co), 2);
  EXPECT_STREQ(lua_tostring(co, 1), "a");
  lua_settop(L, 0);

  // a script file: a first line starting with '#' is skipped and lines still count from the top
  char path[] = "/tmp/vm_api_aux_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "#!/usr/bin/env vxlua\nlocal x = 1\nerror('line three')\n";
  // The terminating zero of the array is not part of the script, hence sizeof text - 1.
  ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fd);
  ASSERT_EQ(luaL_loadfile(L, path), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  std::string err = lua_tostring(L, -1);
  EXPECT_NE(err.find(":3: line three"), std::string::npos) << err;
  lua_settop(L, 0);
  unlink(path);
  EXPECT_EQ(luaL_loadfile(L, path), LUA_ERRFILE);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("cannot open"), std::string::npos);
}

}  // namespace

namespace {

TEST(VmApiAux, DebugLibrary) {
  State s;
  lua_State *L = s.L;
  luaL_requiref(L, "debug", luaopen_debug, 1);
  luaL_requiref(L, "string", luaopen_string, 1);
  lua_settop(L, 0);
  // Level 1 is f itself. nparams counts a and b but not the local c, and the name comes from the
  // local variable through which f was called.
  EXPECT_EQ(run(L,
                "local function f(a, b) local c = 3 return debug.getinfo(1, 'nSlu') end\n"
                "local i = f(1, 2)\n"
                "return i.currentline .. ' ' .. i.linedefined .. ' ' .. i.nparams .. ' ' .. i.what .. ' ' .. "
                "i.name"),
            "1 1 2 Lua f");
  EXPECT_EQ(run(L, "local x, y = 10, 20 local n, v = debug.getlocal(1, 2) return n .. '=' .. v"), "y=20");
  // getupvalue sees 5 before setupvalue stores 6, so the parts are "up", 5 and then 6 from g().
  EXPECT_EQ(run(L,
                "local up = 5 local function g() return up end\n"
                "local n, v = debug.getupvalue(g, 1) debug.setupvalue(g, 1, 6) return n .. v .. g()"),
            "up56");
  EXPECT_EQ(run(L,
                "local lines = 0 debug.sethook(function(e, l) lines = lines + 1 end, 'l')\n"
                "local a = 1\nlocal b = 2\n"
                "debug.sethook() local h, m, c = debug.gethook() return lines .. tostring(h) .. m .. c"),
            "3nil0");
  EXPECT_EQ(
      run(L, "return type(debug.getregistry()) .. (debug.getmetatable('').__index == string and 'y' or 'n')"),
      "tabley");
  // The pattern cuts everything from the first newline, leaving the message, and the outer
  // parentheses drop the replacement count that gsub also returns.
  EXPECT_EQ(run(L, "return (debug.traceback('m', 1):gsub('\\n.*', ''))"), "m");
}

}  // namespace
