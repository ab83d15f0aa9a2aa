// Interned short strings, long strings and full user data.
#include "vm/lua1_object.h"
#include <cstring>

// Seeded per state; from 32 bytes on, the text is sampled (about 32 bytes) rather than read whole.
unsigned int luaS_hash(const char *str, size_t l, unsigned int seed) {
  unsigned int h = seed ^ (unsigned int)l;
  size_t step = (l >> 5) + 1;
  for (size_t l1 = l; l1 >= step; l1 -= step)
    h ^= ((h << 5) + (h >> 2) + (unsigned int)(unsigned char)str[l1 - 1]);
  return h;
}

int luaS_eqlngstr(TString *a, TString *b) {
  size_t len = a->tsv.len;
  return (a == b) || (len == b->tsv.len && memcmp(getstr(a), getstr(b), len) == 0);
}

int luaS_eqstr(TString *a, TString *b) {
  return (a->tsv.tt == b->tsv.tt) && (a->tsv.tt == LUA_TSHRSTR ? eqshrstr(a, b) : luaS_eqlngstr(a, b));
}

// The table doubles when it holds as many strings as chains and halves in the sweep when under half
// full; an interned string is found only through its chain, so every chain is rebuilt.
void luaS_resize(lua_State *L, int newsize) {
  stringtable *tb = &G(L)->strt;
  if (newsize > tb->size) {
    luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject *);
    for (int i = tb->size; i < newsize; i++) tb->hash[i] = nullptr;
  }
  // rehash every chain into its new place
  for (int i = 0; i < tb->size; i++) {
    GCObject *p = tb->hash[i];
    tb->hash[i] = nullptr;
    while (p) {
      GCObject *next = gch(p)->next;
      unsigned int h = lmod(gco2ts(p)->hash, newsize);
      gch(p)->next = tb->hash[h];
      tb->hash[h] = p;
      p = next;
    }
  }
  if (newsize < tb->size) luaM_reallocvector(L, tb->hash, tb->size, newsize, GCObject *);
  tb->size = newsize;
}

static TString *createstrobj(lua_State *L, const char *str, size_t l, int tag, unsigned int h,
                             GCObject **list) {
  size_t totalsize = sizeof(TString) + (l + 1) * sizeof(char);
  TString *ts = &luaC_newobj(L, tag, totalsize, list, 0)->ts;
  ts->tsv.len = l;
  ts->tsv.hash = h;
  ts->tsv.extra = 0;
  memcpy(ts + 1, str, l * sizeof(char));
  ((char *)(ts + 1))[l] = '\0';
  return ts;
}

static TString *newshrstr(lua_State *L, const char *str, size_t l, unsigned int h) {
  stringtable *tb = &G(L)->strt;
  if (tb->nuse >= (lu_int32)tb->size && tb->size <= MAX_INT / 2) luaS_resize(L, tb->size * 2);
  GCObject **list = &tb->hash[lmod(h, tb->size)];
  TString *s = createstrobj(L, str, l, LUA_TSHRSTR, h, list);
  tb->nuse++;
  return s;
}

// One object per content: an equal string already in the table is returned, even one marked dead
// but not yet swept (it is made live again).
static TString *internshrstr(lua_State *L, const char *str, size_t l) {
  global_State *g = G(L);
  unsigned int h = luaS_hash(str, l, g->seed);
  for (GCObject *o = g->strt.hash[lmod(h, g->strt.size)]; o != nullptr; o = gch(o)->next) {
    TString *ts = rawgco2ts(o);
    if (h == ts->tsv.hash && l == ts->tsv.len && memcmp(str, getstr(ts), l) == 0) {
      if (isdead(g, o)) changewhite(o);  // revive a string the sweep has not freed yet
      return ts;
    }
  }
  return newshrstr(L, str, l, h);
}

TString *luaS_newlstr(lua_State *L, const char *str, size_t l) {
  if (l <= LUAI_MAXSHORTLEN) return internshrstr(L, str, l);
  if (l + 1 > (MAX_SIZET - sizeof(TString)) / sizeof(char)) luaM_toobig(L);
  return createstrobj(L, str, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}

TString *luaS_new(lua_State *L, const char *str) { return luaS_newlstr(L, str, strlen(str)); }

Udata *luaS_newudata(lua_State *L, size_t s, Table *e) {
  if (s > MAX_SIZET - sizeof(Udata)) luaM_toobig(L);
  Udata *u = &luaC_newobj(L, LUA_TUSERDATA, sizeof(Udata) + s, nullptr, 0)->u;
  u->uv.len = s;
  u->uv.metatable = nullptr;
  u->uv.env = e;
  return u;
}
