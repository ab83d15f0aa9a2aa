// Table library: concat, insert, pack, unpack, remove, sort. Positions are whole numbers.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

// Numbers are raw 16.16, so whole(3) is 0x30000. Only k in -32768..32767 survives the shift.
inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

// t[n] = value on top, raw, under the number n
void set_at(lua_State *L, int t, long n) {
  lua_pushnumber(L, whole(n));
  // rawset wants the key below the value and pops both. t must be an absolute index, since the
  // push shifts relative ones.
  lua_insert(L, -2);
  lua_rawset(L, t);
}

int t_len(lua_State *L, int t) {
  luaL_checktype(L, t, LUA_TTABLE);
  return luaL_len(L, t);
}

int t_insert(lua_State *L) {
  int e = t_len(L, 1) + 1;  // first empty slot
  int pos;
  switch (lua_gettop(L)) {
    case 2: pos = e; break;
    case 3: {
      pos = (int)luaL_checkinteger(L, 2);
      luaL_argcheck(L, 1 <= pos && pos <= e, 2, "position out of bounds");
      // Runs from the top down so each element is copied before its slot is overwritten: for {a,
      // b, c} and pos 2, c goes to 4, then b to 3.
      for (int i = e; i > pos; i--) {
        lua_rawgeti(L, 1, i - 1);
        set_at(L, 1, i);
      }
      break;
    }
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_pushvalue(L, -1);  // the value is on top in both cases
  set_at(L, 1, pos);
  return 0;
}

int t_remove(lua_State *L) {
  int size = t_len(L, 1);
  int pos = (int)luaL_optinteger(L, 2, size);
  // pos == size skips the check, which lets an empty table through with pos 0. With size + 1 the
  // loop below does nothing.
  if (pos != size) luaL_argcheck(L, 1 <= pos && pos <= size + 1, 1, "position out of bounds");
  lua_rawgeti(L, 1, pos);
  for (; pos < size; pos++) {
    lua_rawgeti(L, 1, pos + 1);
    set_at(L, 1, pos);
  }
  lua_pushnil(L);
  set_at(L, 1, pos);
  return 1;
}

void add_field(lua_State *L, luaL_Buffer *b, int i) {
  lua_rawgeti(L, 1, i);
  // The message formatter's %d reads a raw 16.16 number, hence whole(i).
  if (!lua_isstring(L, -1)) luaL_error(L, "invalid value (at index %d) in table for 'concat'", whole(i));
  luaL_addvalue(b);
}

int t_concat(lua_State *L) {
  size_t lsep;
  const char *sep = luaL_optlstring(L, 2, "", &lsep);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = (int)luaL_optinteger(L, 3, 1);
  int last = lua_isnoneornil(L, 4) ? luaL_len(L, 1) : (int)luaL_checkinteger(L, 4);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i < last; i++) {
    add_field(L, &b, i);
    luaL_addlstring(&b, sep, lsep);
  }
  if (i == last) add_field(L, &b, i);
  luaL_pushresult(&b);
  return 1;
}

int t_pack(lua_State *L) {
  int n = lua_gettop(L);
  lua_createtable(L, n, 1);
  lua_insert(L, 1);
  // The table now lies under the arguments with the last one on top, so counting down pops each
  // into its own slot.
  for (int i = n; i >= 1; i--) set_at(L, 1, i);
  lua_pushnumber(L, whole(n));
  lua_setfield(L, 1, "n");
  return 1;
}

int t_unpack(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = (int)luaL_optinteger(L, 2, 1);
  int e = lua_isnoneornil(L, 3) ? luaL_len(L, 1) : (int)luaL_checkinteger(L, 3);
  if (i > e) return 0;
  // One less than the count, unsigned so that a wide range cannot overflow int; it is bounded
  // before the increment.
  unsigned n = (unsigned)e - (unsigned)i;
  if (n >= (unsigned)0x7fffffff || !lua_checkstack(L, (int)(++n)))
    return luaL_error(L, "too many results to unpack");
  for (int k = i; k <= e; k++) lua_rawgeti(L, 1, k);
  return (int)n;
}

// ---- sort: quicksort with median-of-three ----

bool sort_less(lua_State *L, int a, int b) {
  if (!lua_isnil(L, 2)) {
    lua_pushvalue(L, 2);
    // Relative indexes shift by one for the pushed function and by two once a is pushed: a = -1, b
    // = -2 become -2 and -4.
    lua_pushvalue(L, a - 1);
    lua_pushvalue(L, b - 2);
    lua_call(L, 2, 1);
    bool res = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
  }
  return lua_compare(L, a, b, LUA_OPLT);
}

void set2(lua_State *L, int i, int j) {
  set_at(L, 1, i);
  set_at(L, 1, j);
}

void auxsort(lua_State *L, int lo, int up) {
  while (lo < up) {
    lua_rawgeti(L, 1, lo);
    lua_rawgeti(L, 1, up);
    // a[up] is on top, so set2 writes it to lo and the old a[lo] to up, which swaps them.
    if (sort_less(L, -1, -2))
      set2(L, lo, up);
    else
      lua_pop(L, 2);
    if (up - lo == 1) break;
    int i = (lo + up) / 2;
    lua_rawgeti(L, 1, i);
    lua_rawgeti(L, 1, lo);
    if (sort_less(L, -2, -1)) {
      set2(L, i, lo);
    } else {
      lua_pop(L, 1);
      lua_rawgeti(L, 1, up);
      if (sort_less(L, -1, -2))
        set2(L, i, up);
      else
        lua_pop(L, 2);
    }
    if (up - lo == 2) break;
    // One copy of the pivot P stays on the stack for the whole partition; the other goes to up - 1
    // in exchange for that element.
    lua_rawgeti(L, 1, i);  // pivot
    lua_pushvalue(L, -1);
    lua_rawgeti(L, 1, up - 1);
    set2(L, i, up - 1);
    // a[lo] <= P == a[up-1] <= a[up]; partition lo+1 .. up-2
    i = lo;
    int j = up - 1;
    for (;;) {
      while (lua_rawgeti(L, 1, ++i), sort_less(L, -1, -2)) {
        // A consistent order stops at up - 1 at the latest, because P < P is false there.
        if (i >= up) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      while (lua_rawgeti(L, 1, --j), sort_less(L, -3, -1)) {
        if (j < lo) luaL_error(L, "invalid order function for sorting");
        lua_pop(L, 1);
      }
      if (j < i) {
        lua_pop(L, 3);
        break;
      }
      set2(L, i, j);
    }
    lua_rawgeti(L, 1, up - 1);
    lua_rawgeti(L, 1, i);
    set2(L, up - 1, i);
    // recurse into the smaller half, loop on the larger
    if (i - lo < up - i) {
      j = lo;
      i = i - 1;
      lo = i + 2;
    } else {
      j = i + 1;
      i = up;
      up = j - 2;
    }
    auxsort(L, j, i);
  }
}

int t_sort(lua_State *L) {
  int n = t_len(L, 1);
  luaL_checkstack(L, 40, "");
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  // Pads a missing comparator with nil, so sort_less can test slot 2.
  lua_settop(L, 2);
  auxsort(L, 1, n);
  return 0;
}

const luaL_Reg tab_funcs[] = {
    {"concat", t_concat}, {"insert", t_insert}, {"pack", t_pack}, {"unpack", t_unpack},
    {"remove", t_remove}, {"sort", t_sort},     {NULL, NULL},
};

}  // namespace

int luaopen_table(lua_State *L) {
  luaL_newlib(L, tab_funcs);
  return 1;
}
