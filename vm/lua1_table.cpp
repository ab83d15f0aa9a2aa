// Tables: an array part for the keys 1..32767 and a hash part with chained scatter (Brent's variation).
#include "vm/lua1_object.h"
#include <cstring>

#define MAXABITS 16  // array indices are below 2^15, so slices 0..15 suffice
#define MAXHBITS 30  // at most 2^30 nodes

Node luaH_dummynode_ = {NILCONSTANT, {{{NULL}, LUA_TNIL, NULL}}};

namespace {

// The array index of a key, or 0: only the whole numbers 1..32767 can live in the array part.
inline int arrayindex(const TValue *key) {
  if (!ttisnumber(key)) return 0;
  uint32_t raw = (uint32_t)nvalue(key);
  if ((raw & 0xFFFF) != 0 || raw < 0x10000u || raw > 0x7FFF0000u) return 0;
  return (int)(raw >> 16);
}

// An odd modulus, so that keys differing only in their high bits still spread over the nodes.
inline Node *hashmod(const Table *t, uint32_t n) {
  return gnode(t, (int)(n % (uint32_t)((sizenode(t) - 1) | 1)));
}

inline Node *hashnum(const Table *t, lua_Number n) {
  int32_t i = n;
  if (i < 0) {
    if ((uint32_t)i == 0x80000000u) return gnode(t, 0);  // -32768 has no positive form
    i = -i;
  }
  return hashmod(t, (uint32_t)i);
}

inline Node *hashpointer(const Table *t, const void *p) { return hashmod(t, (uint32_t)(uintptr_t)p); }

// Raw equality of a stored key with a lookup key.
bool key_equal(const TValue *k, const TValue *key) {
  if (rttype(k) != rttype(key)) return false;
  switch (ttype(key)) {
    case LUA_TNIL: return true;
    case LUA_TNUMBER: return nvalue(k) == nvalue(key);
    case LUA_TBOOLEAN: return bvalue(k) == bvalue(key);
    case LUA_TLIGHTUSERDATA: return pvalue(k) == pvalue(key);
    case LUA_TLCF: return fvalue(k) == fvalue(key);
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(k), rawtsvalue(key)) != 0;
    default: return gcvalue(k) == gcvalue(key);
  }
}

void setarrayvector(lua_State *L, Table *t, int size) {
  lua_assert(size <= MAXASIZE);
  luaM_reallocvector(L, t->array, t->sizearray, size, TValue);
  for (int i = t->sizearray; i < size; i++) setnilvalue(&t->array[i]);
  t->sizearray = size;
}

void setnodevector(lua_State *L, Table *t, int size) {
  int lsize;
  if (size == 0) {
    t->node = &luaH_dummynode_;
    lsize = 0;
    t->lastfree = nullptr;
  } else {
    lsize = luaO_ceillog2((unsigned int)size);
    if (lsize > MAXHBITS) luaG_runerror(L, "table overflow");
    size = twoto(lsize);
    t->node = luaM_newvector(L, size, Node);
    for (int i = 0; i < size; i++) {
      Node *n = gnode(t, i);
      gnext(n) = nullptr;
      setnilvalue(gkey(n));
      setnilvalue(gval(n));
    }
    t->lastfree = gnode(t, size);  // all positions are free
  }
  t->lsizenode = cast_byte(lsize);
}

// A key is never taken out of its node before the next rehash, so lastfree only moves down and
// null means the hash part is full.
Node *getfreepos(Table *t) {
  if (t->lastfree == nullptr) return nullptr;
  while (t->lastfree > t->node) {
    t->lastfree--;
    if (ttisnil(gkey(t->lastfree))) return t->lastfree;
  }
  return nullptr;
}

// ---- rehash -------------------------------------------------------------------------------------

// nums[i] counts the whole keys in (2^(i-1), 2^i]. The array part gets the largest power of two n
// with more than n/2 of the keys 1..n present; returns how many keys go there.
int computesizes(int nums[], int *narray) {
  int a = 0, na = 0, n = 0;
  for (int i = 0, twotoi = 1; twotoi / 2 < *narray; i++, twotoi *= 2) {
    if (i > MAXABITS) break;
    if (nums[i] > 0) {
      a += nums[i];
      if (a > twotoi / 2) {
        n = twotoi;
        na = a;
      }
    }
    if (a == *narray) break;
  }
  *narray = n;
  lua_assert(*narray / 2 <= na && na <= *narray);
  return na;
}

int countint(const TValue *key, int *nums) {
  int k = arrayindex(key);
  if (k != 0) {
    nums[luaO_ceillog2((unsigned int)k)]++;
    return 1;
  }
  return 0;
}

int numusearray(const Table *t, int *nums) {
  int ause = 0;
  int i = 1;
  for (int lg = 0, ttlg = 1; lg <= MAXABITS; lg++, ttlg *= 2) {
    int lc = 0;
    int lim = ttlg;
    if (lim > t->sizearray) {
      lim = t->sizearray;
      if (i > lim) break;
    }
    for (; i <= lim; i++)
      if (!ttisnil(&t->array[i - 1])) lc++;
    nums[lg] += lc;
    ause += lc;
  }
  return ause;
}

int numusehash(const Table *t, int *nums, int *pnasize) {
  int totaluse = 0, ause = 0;
  int i = sizenode(t);
  while (i--) {
    Node *n = &t->node[i];
    if (!ttisnil(gval(n))) {
      ause += countint(gkey(n), nums);
      totaluse++;
    }
  }
  *pnasize += ause;
  return totaluse;
}

// Resizes both parts for the keys present plus ek, the key whose insertion found no free node.
void rehash(lua_State *L, Table *t, const TValue *ek) {
  int nums[MAXABITS + 2];
  for (int i = 0; i < MAXABITS + 2; i++) nums[i] = 0;
  int nasize = numusearray(t, nums);
  int totaluse = nasize;
  totaluse += numusehash(t, nums, &nasize);
  nasize += countint(ek, nums);
  totaluse++;
  int na = computesizes(nums, &nasize);
  luaH_resize(L, t, nasize, totaluse - na);
}

const TValue *getgeneric(Table *t, const TValue *key) {
  Node *n = luaH_mainposition(t, key);
  do {
    if (key_equal(gkey(n), key)) return gval(n);
    n = gnext(n);
  } while (n);
  return luaO_nilobject;
}

// Position of a key for traversal: -1 before the first, then array slots, then nodes. A key
// collected during the traversal is still found by its pointer in its dead node.
int findindex(lua_State *L, Table *t, StkId key) {
  if (ttisnil(key)) return -1;
  int i = arrayindex(key);
  if (0 < i && i <= t->sizearray) return i - 1;
  Node *n = luaH_mainposition(t, key);
  for (;;) {
    if (key_equal(gkey(n), key) ||
        (ttisdeadkey(gkey(n)) && iscollectable(key) && deadvalue(gkey(n)) == gcvalue(key))) {
      i = cast_int(n - gnode(t, 0));
      return i + t->sizearray;
    }
    n = gnext(n);
    if (n == nullptr) luaG_runerror(L, "invalid key to 'next'");
  }
}

int next_step(lua_State *L, Table *t, StkId key) {
  int i = findindex(L, t, key);
  for (i++; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      setnvalue(key, (lua_Number)((uint32_t)(i + 1) << 16));
      setobj2s(L, key + 1, &t->array[i]);
      return 1;
    }
  }
  for (i -= t->sizearray; i < sizenode(t); i++) {
    if (!ttisnil(gval(gnode(t, i)))) {
      setobj2s(L, key, gkey(gnode(t, i)));
      setobj2s(L, key + 1, gval(gnode(t, i)));
      return 1;
    }
  }
  return 0;
}

// Unbounded border search over the hash part.
int unbound_search(Table *t, unsigned int j) {
  unsigned int i = j;
  j++;
  while (!ttisnil(luaH_getint(t, (int)j))) {
    i = j;
    if (j > (unsigned int)MAX_INT / 2) {
      // keys beyond 65535 alias smaller ones: scan linearly over the distinct ones only
      unsigned int k = 1;
      while (k < 65536 && !ttisnil(luaH_getint(t, (int)k))) k++;
      return (int)(k - 1);
    }
    j *= 2;
  }
  while (j - i > 1) {
    unsigned int m = (i + j) / 2;
    if (ttisnil(luaH_getint(t, (int)m)))
      j = m;
    else
      i = m;
  }
  return (int)i;
}

}  // namespace

Node *luaH_mainposition(const Table *t, const TValue *key) {
  switch (ttype(key)) {
    case LUA_TNUMBER: return hashnum(t, nvalue(key));
    case LUA_TLNGSTR: {
      TString *s = rawtsvalue(key);
      if (s->tsv.extra == 0) {
        s->tsv.hash = luaS_hash(getstr(s), s->tsv.len, s->tsv.hash);
        s->tsv.extra = 1;
      }
      return gnode(t, lmod(s->tsv.hash, sizenode(t)));
    }
    case LUA_TSHRSTR: return gnode(t, lmod(rawtsvalue(key)->tsv.hash, sizenode(t)));
    case LUA_TBOOLEAN: return gnode(t, lmod((unsigned int)bvalue(key), sizenode(t)));
    case LUA_TLIGHTUSERDATA: return hashpointer(t, pvalue(key));
    case LUA_TLCF: return hashpointer(t, (void *)fvalue(key));
    default: return hashpointer(t, gcvalue(key));
  }
}

// Entries of the old hash part are inserted again, so whole keys that now fit the array part move
// there. The array part is capped at MAXASIZE and never shrinks: its slots keep their keys.
void luaH_resize(lua_State *L, Table *t, int nasize, int nhsize) {
  int oldhsize = t->lsizenode;
  Node *nold = t->node;
  bool wasdummy = isdummy(nold);
  if (nasize > MAXASIZE) nasize = MAXASIZE;
  if (nasize > t->sizearray) setarrayvector(L, t, nasize);  // the array part never shrinks
  setnodevector(L, t, nhsize);
  if (!wasdummy) {
    for (int j = twoto(oldhsize) - 1; j >= 0; j--) {
      Node *old = nold + j;
      if (!ttisnil(gval(old))) { setobjt2t(L, luaH_set(L, t, gkey(old)), gval(old)); }
    }
    luaM_freearray(L, nold, (size_t)twoto(oldhsize));
  }
}

void luaH_resizearray(lua_State *L, Table *t, int nasize) {
  int nsize = isdummy(t->node) ? 0 : sizenode(t);
  luaH_resize(L, t, nasize, nsize);
}

Table *luaH_new(lua_State *L) {
  Table *t = &luaC_newobj(L, LUA_TTABLE, sizeof(Table), nullptr, 0)->h;
  t->metatable = nullptr;
  t->flags = cast_byte(~0);
  t->array = nullptr;
  t->sizearray = 0;
  t->gclist = nullptr;
  setnodevector(L, t, 0);
  return t;
}

void luaH_free(lua_State *L, Table *t) {
  if (!isdummy(t->node)) luaM_freearray(L, t->node, (size_t)sizenode(t));
  luaM_freearray(L, t->array, (size_t)t->sizearray);
  luaM_free(L, t);
}

// Adds a key that is not present and returns its value slot (nil; the caller stores the value and
// runs the barrier for it). Every chain starts at its main position: a key found squatting in the
// new key's main position is moved to a free node; when no node is free, the table is rehashed.
TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key) {
  if (ttisnil(key)) luaG_runerror(L, "table index is nil");
  Node *mp = luaH_mainposition(t, key);
  if (!ttisnil(gval(mp)) || isdummy(mp)) {
    Node *f = getfreepos(t);
    if (f == nullptr) {
      rehash(L, t, key);
      return luaH_set(L, t, key);
    }
    lua_assert(!isdummy(f));
    Node *othern = luaH_mainposition(t, gkey(mp));
    if (othern != mp) {
      // the colliding node is out of its main position: move it to the free slot
      while (gnext(othern) != mp) othern = gnext(othern);
      gnext(othern) = f;
      *f = *mp;
      gnext(mp) = nullptr;
      setnilvalue(gval(mp));
    } else {
      gnext(f) = gnext(mp);
      gnext(mp) = f;
      mp = f;
    }
  }
  lua_assert(ttisnil(gval(mp)));
  mp->i_key.nk.value_ = key->value_;
  mp->i_key.nk.tt_ = key->tt_;
  luaC_barrierback(L, obj2gco(t), key);
  return gval(mp);
}

const TValue *luaH_getint(Table *t, int key) {
  if ((unsigned int)key - 1u < (unsigned int)t->sizearray) return &t->array[key - 1];
  lua_Number nk = (lua_Number)((uint32_t)key << 16);
  Node *n = hashnum(t, nk);
  do {
    if (ttisnumber(gkey(n)) && nvalue(gkey(n)) == nk) return gval(n);
    n = gnext(n);
  } while (n);
  return luaO_nilobject;
}

const TValue *luaH_getstr(Table *t, TString *key) {
  Node *n = gnode(t, lmod(key->tsv.hash, sizenode(t)));
  do {
    if (ttisshrstring(gkey(n)) && rawtsvalue(gkey(n)) == key) return gval(n);
    n = gnext(n);
  } while (n);
  return luaO_nilobject;
}

const TValue *luaH_get(Table *t, const TValue *key) {
  switch (ttype(key)) {
    case LUA_TSHRSTR: return luaH_getstr(t, rawtsvalue(key));
    case LUA_TNIL: return luaO_nilobject;
    case LUA_TNUMBER: {
      int k = arrayindex(key);
      if (k != 0) return luaH_getint(t, k);
      return getgeneric(t, key);
    }
    default: return getgeneric(t, key);
  }
}

TValue *luaH_set(lua_State *L, Table *t, const TValue *key) {
  const TValue *p = luaH_get(t, key);
  if (p != luaO_nilobject) return cast(TValue *, p);
  return luaH_newkey(L, t, key);
}

// A missing key outside the array part is stored under the raw bits of k itself (embedding
// callers pass n << 16 for the number n); an existing key of that value is reused.
void luaH_setint(lua_State *L, Table *t, int key, TValue *value) {
  const TValue *p = luaH_getint(t, key);
  TValue *cell;
  if (p != luaO_nilobject) {
    cell = cast(TValue *, p);
  } else {
    TValue k;
    setnvalue(&k, (lua_Number)key);
    cell = luaH_set(L, t, &k);
  }
  setobj2t(L, cell, value);
}

// A border: some j with t[j] non-nil and t[j + 1] nil (0 when t[1] is nil). Any border will do;
// the array part is searched first, the hash part only when the array part ends non-nil.
int luaH_getn(Table *t) {
  unsigned int j = (unsigned int)t->sizearray;
  if (j > 0 && ttisnil(&t->array[j - 1])) {
    unsigned int i = 0;
    while (j - i > 1) {
      unsigned int m = (i + j) / 2;
      if (ttisnil(&t->array[m - 1]))
        j = m;
      else
        i = m;
    }
    return (int)i;
  }
  if (isdummy(t->node)) return (int)j;
  return unbound_search(t, j);
}

int luaH_next(lua_State *L, Table *t, StkId key) { return next_step(L, t, key); }

int luaH_next_vexa_all(lua_State *L, Table *t, StkId key) { return next_step(L, t, key); }
