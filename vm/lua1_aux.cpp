// Auxiliary functions over the public interface: argument checks, errors, buffers, loading, refs.
#include "vm/lua1_aux.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

namespace {

// Numbers keep their whole part in the upper 16 bits, so an int is shifted before it is pushed or
// formatted: whole(3) is 3 * 65536 = 196608. Only the low 16 bits of k survive, and the shift is
// done unsigned so that a negative k is not shifted as a signed value.
inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

int type_error(lua_State *L, int narg, int tag) { return luaL_typeerror(L, narg, lua_typename(L, tag)); }

// stores the value on top at t[n] (n a whole number) without metamethods
void set_whole(lua_State *L, int t, int n) {
  // Made absolute before the push below, since a relative index such as -2 would name another slot
  // once the stack grows.
  t = lua_absindex(L, t);
  lua_pushnumber(L, whole(n));
  // lua_rawset wants the key under the value, so the new key is moved below the value that was on
  // top.
  lua_insert(L, -2);
  lua_rawset(L, t);
}

}  // namespace

void luaL_checkversion_(lua_State *L, lua_Number ver) {
  const lua_Number *v = lua_version(L);
  // The version lives at one address per copy of the VM core, so a different address for L means
  // that L came from another linked copy. The numbers themselves are compared raw and shifted only
  // for the message.
  if (v != lua_version(NULL))
    luaL_error(L, "multiple script VMs detected");
  else if (*v != ver)
    luaL_error(L, "version mismatch: app. needs %f, VM core provides %f", whole(ver), whole(*v));
}

// Level 0 is the running C function. In a method call self is argument 1 but is not counted for
// the user: a bad narg of 2 is reported as #1, and a narg of 1 drops to 0 and becomes the "bad
// self" message.
int luaL_argerror(lua_State *L, int narg, const char *extramsg) {
  lua_Debug ar;
  if (!lua_getstack(L, 0, &ar)) return luaL_error(L, "bad argument #%d (%s)", whole(narg), extramsg);
  lua_getinfo(L, "n", &ar);
  if (ar.namewhat && strcmp(ar.namewhat, "method") == 0) {
    narg--;
    if (narg == 0) return luaL_error(L, "calling '%s' on bad self (%s)", ar.name ? ar.name : "?", extramsg);
  }
  if (ar.name == NULL) ar.name = "?";
  return luaL_error(L, "bad argument #%d to '%s' (%s)", whole(narg), ar.name, extramsg);
}

int luaL_typeerror(lua_State *L, int narg, const char *tname) {
  // msg points into the string just pushed; it stays on the stack, and so stays valid, while
  // luaL_argerror formats it.
  const char *msg = lua_pushfstring(L, "%s expected, got %s", tname, luaL_typename(L, narg));
  return luaL_argerror(L, narg, msg);
}

// Pushes one string on either path, "source:line: " or an empty one, because luaL_error
// concatenates exactly two values.
void luaL_where(lua_State *L, int level) {
  lua_Debug ar;
  if (lua_getstack(L, level, &ar)) {
    lua_getinfo(L, "Sl", &ar);
    if (ar.currentline > 0) {
      // The global receives the plain line number and keeps its earlier value when no line is
      // known.
      vexa_runtime_line = ar.currentline;
      lua_pushfstring(L, "%s:%d: ", ar.short_src, whole(ar.currentline));
      return;
    }
  }
  lua_pushliteral(L, "");
}

// Level 1 is the function that called the running one. lua_error does not return, so va_end has to
// come before it; the int result only lets callers write return luaL_error(...).
int luaL_error(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, argp);
  va_end(argp);
  lua_concat(L, 2);
  return lua_error(L);
}

int luaL_fileresult(lua_State *L, int stat, const char *fname) {
  // errno is saved first because the calls below may change it.
  int en = errno;
  if (stat) {
    lua_pushboolean(L, 1);
    return 1;
  }
  lua_pushnil(L);
  if (fname)
    lua_pushfstring(L, "%s: %s", fname, strerror(en));
  else
    lua_pushstring(L, strerror(en));
  lua_pushnumber(L, whole(en));
  return 3;
}

// stat is a wait status: the command's exit code, or the signal that ended it
int luaL_execresult(lua_State *L, int stat) {
  // A status of -1 means the command could not be run or waited for, so errno holds the reason.
  if (stat == -1) return luaL_fileresult(L, 0, NULL);
  const char *what = "exit";
  if (WIFEXITED(stat)) {
    stat = WEXITSTATUS(stat);
  } else if (WIFSIGNALED(stat)) {
    stat = WTERMSIG(stat);
    what = "signal";
  }
  // The first letter tells "exit" from "signal". Exit code 0 gives true, "exit", 0; exit code 3
  // gives nil, "exit", 3; signal 9 gives nil, "signal", 9.
  if (what[0] == 'e' && stat == 0)
    lua_pushboolean(L, 1);
  else
    lua_pushnil(L);
  lua_pushstring(L, what);
  lua_pushnumber(L, whole(stat));
  return 3;
}

// Leaves the metatable on top either way. The result is 1 for a new table, which the caller still
// has to fill, and 0 when the name was already taken.
int luaL_newmetatable(lua_State *L, const char *tname) {
  luaL_getmetatable(L, tname);
  if (!lua_isnil(L, -1)) return 0;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, tname);
  return 1;
}

// Acts on the value at the top of the stack. An unregistered name yields nil, which clears that
// value's metatable.
void luaL_setmetatable(lua_State *L, const char *tname) {
  luaL_getmetatable(L, tname);
  lua_setmetatable(L, -2);
}

void *luaL_testudata(lua_State *L, int ud, const char *tname) {
  void *p = lua_touserdata(L, ud);
  if (p == NULL || !lua_getmetatable(L, ud)) return NULL;
  luaL_getmetatable(L, tname);
  // The type is recognised by the identity of its metatable, compared raw so that no __eq runs; an
  // unregistered name gives nil, which matches no metatable.
  if (!lua_rawequal(L, -1, -2)) p = NULL;
  lua_pop(L, 2);
  return p;
}

void *luaL_checkudata(lua_State *L, int ud, const char *tname) {
  void *p = luaL_testudata(L, ud, tname);
  if (p == NULL) luaL_typeerror(L, ud, tname);
  return p;
}

// Returns the position in lst, which must end with NULL: for {"set", "cur", NULL} the argument
// "cur" gives 1. Without def the argument is required, and def itself is looked up in lst too.
int luaL_checkoption(lua_State *L, int narg, const char *def, const char *const lst[]) {
  const char *name = def ? luaL_optstring(L, narg, def) : luaL_checkstring(L, narg);
  for (int i = 0; lst[i]; i++)
    if (strcmp(lst[i], name) == 0) return i;
  return luaL_argerror(L, narg, lua_pushfstring(L, "invalid option '%s'", name));
}

void luaL_checkstack(lua_State *L, int space, const char *msg) {
  if (!lua_checkstack(L, space)) {
    if (msg)
      luaL_error(L, "stack overflow (%s)", msg);
    else
      luaL_error(L, "stack overflow");
  }
}

void luaL_checktype(lua_State *L, int narg, int t) {
  if (lua_type(L, narg) != t) type_error(L, narg, t);
}

// An explicit nil passes; only an absent argument is refused.
void luaL_checkany(lua_State *L, int narg) {
  if (lua_type(L, narg) == LUA_TNONE) luaL_argerror(L, narg, "value expected");
}

const char *luaL_checklstring(lua_State *L, int narg, size_t *len) {
  // A number counts as a string here, and lua_tolstring converts it in place, so the stack slot
  // holds a string afterwards.
  const char *s = lua_tolstring(L, narg, len);
  if (!s) type_error(L, narg, LUA_TSTRING);
  return s;
}

const char *luaL_optlstring(lua_State *L, int narg, const char *def, size_t *len) {
  if (lua_isnoneornil(L, narg)) {
    if (len) *len = def ? strlen(def) : 0;
    return def;
  }
  return luaL_checklstring(L, narg, len);
}

lua_Number luaL_checknumber(lua_State *L, int narg) {
  int isnum;
  // isnum is what tells a real 0 from a failed conversion, which also yields 0.
  lua_Number d = lua_tonumberx(L, narg, &isnum);
  if (!isnum) type_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Number luaL_optnumber(lua_State *L, int narg, lua_Number def) {
  return luaL_opt(L, luaL_checknumber, narg, def);
}

lua_Integer luaL_checkinteger(lua_State *L, int narg) {
  int isnum;
  lua_Integer d = lua_tointegerx(L, narg, &isnum);
  if (!isnum) type_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Unsigned luaL_checkunsigned(lua_State *L, int narg) {
  int isnum;
  lua_Unsigned d = lua_tounsignedx(L, narg, &isnum);
  if (!isnum) type_error(L, narg, LUA_TNUMBER);
  return d;
}

lua_Integer luaL_optinteger(lua_State *L, int narg, lua_Integer def) {
  return luaL_opt(L, luaL_checkinteger, narg, def);
}

lua_Unsigned luaL_optunsigned(lua_State *L, int narg, lua_Unsigned def) {
  return luaL_opt(L, luaL_checkunsigned, narg, def);
}

// ---- buffers ----
// A grown buffer lives in a user-data block on the stack, just above the values the caller had.

static bool buff_on_stack(const luaL_Buffer *B) { return B->b != B->initb; }

// Guarantees sz free bytes after the used ones and returns where they start; the pointer holds
// only until the next growth. With size 8192 and n 8000, a request for 500 doubles the size to
// 16384, while one for 20000 takes exactly 28000.
char *luaL_prepbuffsize(luaL_Buffer *B, size_t sz) {
  lua_State *L = B->L;
  if (B->size - B->n < sz) {
    size_t newsize = B->size * 2;
    if (newsize - B->n < sz) newsize = B->n + sz;
    // Catches both a doubling and a sum that wrapped around size_t.
    if (newsize < B->n || newsize - B->n < sz) luaL_error(L, "buffer too large");
    char *newbuff = (char *)lua_newuserdata(L, newsize);
    memcpy(newbuff, B->b, B->n);
    // The old block must be on top when growth starts, so it now lies just under the new one. It
    // leaves the stack only after the copy, since the collector may free it from then on.
    if (buff_on_stack(B)) lua_remove(L, -2);
    B->b = newbuff;
    B->size = newsize;
  }
  return &B->b[B->n];
}

void luaL_addlstring(luaL_Buffer *B, const char *s, size_t l) {
  if (l == 0) return;
  char *b = luaL_prepbuffsize(B, l);
  memcpy(b, s, l);
  luaL_addsize(B, l);
}

void luaL_addstring(luaL_Buffer *B, const char *s) { luaL_addlstring(B, s, strlen(s)); }

// The string takes the place of the buffer block, so the caller ends up with one extra value
// whether or not the buffer grew.
void luaL_pushresult(luaL_Buffer *B) {
  lua_State *L = B->L;
  lua_pushlstring(L, B->b, B->n);
  if (buff_on_stack(B)) lua_remove(L, -2);
}

// Completes bytes the caller wrote straight into the reserved area; sz must not exceed what was
// reserved.
void luaL_pushresultsize(luaL_Buffer *B, size_t sz) {
  luaL_addsize(B, sz);
  luaL_pushresult(B);
}

void luaL_addvalue(luaL_Buffer *B) {
  lua_State *L = B->L;
  size_t l;
  const char *s = lua_tolstring(L, -1, &l);
  if (buff_on_stack(B)) lua_insert(L, -2);  // value below the buffer block
  luaL_addlstring(B, s, l);
  // Checked afresh, because the add may have moved the buffer to its first block, which then lies
  // above the value. The value stays on the stack until here so that s remains valid during the
  // copy.
  lua_remove(L, buff_on_stack(B) ? -2 : -1);
}

// b points into the struct itself, so an initialised buffer must not be copied or moved.
void luaL_buffinit(lua_State *L, luaL_Buffer *B) {
  B->L = L;
  B->b = B->initb;
  B->n = 0;
  B->size = LUAL_BUFFERSIZE;
}

char *luaL_buffinitsize(lua_State *L, luaL_Buffer *B, size_t sz) {
  luaL_buffinit(L, B);
  return luaL_prepbuffsize(B, sz);
}

// ---- references ----
// t[0] heads the free list; references are whole-number keys.

#define FREELIST 0

int luaL_ref(lua_State *L, int t) {
  // A table cannot hold nil, so nil values share one fixed result and take no slot.
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return LUA_REFNIL;
  }
  t = lua_absindex(L, t);
  lua_rawgeti(L, t, FREELIST);
  int ref = (int)lua_tointeger(L, -1);
  lua_pop(L, 1);
  // A freed slot stores the next free index. After slot 2 is released t[0] is 2; the next call
  // returns 2 and moves the old t[2] back into t[0]. An empty list reads as 0, and then the slot
  // after the last is used.
  if (ref != 0) {
    lua_rawgeti(L, t, ref);
    set_whole(L, t, FREELIST);
  } else {
    ref = (int)lua_rawlen(L, t) + 1;
  }
  set_whole(L, t, ref);
  return ref;
}

// Puts the slot at the head of the free list. A reference may be released only once, as a second
// release would link the slot to itself; negative results of luaL_ref are ignored.
void luaL_unref(lua_State *L, int t, int ref) {
  if (ref < 0) return;
  t = lua_absindex(L, t);
  lua_rawgeti(L, t, FREELIST);
  set_whole(L, t, ref);
  lua_pushnumber(L, whole(ref));
  set_whole(L, t, FREELIST);
}

// ---- loading ----

namespace {

struct LoadBuf {
  const char *s;
  size_t size;
};

// Delivers the text in one piece and then sets size to 0, so that the second call returns NULL and
// ends the load.
const char *read_whole(lua_State *, void *ud, size_t *size) {
  LoadBuf *lb = (LoadBuf *)ud;
  if (lb->size == 0) return NULL;
  *size = lb->size;
  lb->size = 0;
  return lb->s;
}

}  // namespace

int luaL_loadbufferx(lua_State *L, const char *buff, size_t size, const char *name, const char *mode) {
  LoadBuf lb{buff, size};
  return lua_load(L, read_whole, &lb, name, mode);
}

// Program text handed over by the host is source only: a precompiled chunk is refused, since its
// bytecode is not verified.
int luaL_loadstring(lua_State *L, const char *s) { return luaL_loadbufferx(L, s, strlen(s), s, "t"); }

// Leaves one value, the loaded chunk or an error message, and returns the status. The chunk name
// sits at fnameindex during the work and is removed on each path.
int luaL_loadfilex(lua_State *L, const char *filename, const char *mode) {
  int fnameindex = lua_gettop(L) + 1;
  FILE *f;
  if (filename == NULL) {
    lua_pushliteral(L, "=stdin");
    f = stdin;
  } else {
    lua_pushfstring(L, "@%s", filename);
    f = fopen(filename, "rb");
  }
  if (f == NULL) {
    const char *what = strerror(errno);
    // The + 1 skips the '@' or '=' that marks the kind of chunk name.
    lua_pushfstring(L, "cannot open %s: %s", lua_tostring(L, fnameindex) + 1, what);
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) luaL_addlstring(&b, chunk, got);
  // Must be read before fclose, after which the stream is gone.
  int failed = ferror(f);
  if (f != stdin) fclose(f);
  if (failed) {
    luaL_pushresult(&b);
    lua_pop(L, 1);
    lua_pushfstring(L, "cannot read %s", lua_tostring(L, fnameindex) + 1);
    lua_remove(L, fnameindex);
    return LUA_ERRFILE;
  }
  luaL_pushresult(&b);
  size_t len;
  // text points into the string on the stack, which is therefore removed only after loading.
  const char *text = lua_tolstring(L, -1, &len);
  // a first line starting with '#' is skipped; its newline is kept so lines still count right
  size_t start = 0;
  if (len > 0 && text[0] == '#') {
    while (start < len && text[start] != '\n') start++;
  }
  int status = luaL_loadbufferx(L, text + start, len - start, lua_tostring(L, fnameindex), mode);
  lua_remove(L, -2);          // the text
  lua_remove(L, fnameindex);  // the name
  return status;
}

// ---- metatables and conversions ----

int luaL_getmetafield(lua_State *L, int obj, const char *event) {
  // Pushes nothing when it returns 0, so callers need no cleanup; the raw read ignores metamethods
  // of the metatable itself.
  if (!lua_getmetatable(L, obj)) return 0;
  lua_pushstring(L, event);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 2);
    return 0;
  }
  lua_remove(L, -2);
  return 1;
}

int luaL_callmeta(lua_State *L, int obj, const char *event) {
  // A relative index would no longer name the object once the metamethod is pushed.
  obj = lua_absindex(L, obj);
  if (!luaL_getmetafield(L, obj, event)) return 0;
  lua_pushvalue(L, obj);
  lua_call(L, 1, 1);
  return 1;
}

int luaL_len(lua_State *L, int idx) {
  int isnum;
  lua_len(L, idx);
  int l = (int)lua_tointegerx(L, -1, &isnum);
  // __len may return anything, so the result needs this check.
  if (!isnum) luaL_error(L, "object length is not a number");
  lua_pop(L, 1);
  return l;
}

// Pushes the text as a new value and leaves the original alone: a number is copied first, so only
// the copy is converted. The result is NULL if __tostring returns neither a string nor a number.
const char *luaL_tolstring(lua_State *L, int idx, size_t *len) {
  if (!luaL_callmeta(L, idx, "__tostring")) {
    switch (lua_type(L, idx)) {
      case LUA_TNUMBER:
      case LUA_TSTRING: lua_pushvalue(L, idx); break;
      case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false"); break;
      case LUA_TNIL: lua_pushliteral(L, "nil"); break;
      default: lua_pushfstring(L, "%s: %p", luaL_typename(L, idx), lua_topointer(L, idx)); break;
    }
  }
  return lua_tolstring(L, -1, len);
}

void luaL_setfuncs(lua_State *L, const luaL_Reg *l, int nup) {
  luaL_checkstack(L, nup, "too many upvalues");
  for (; l->name != NULL; l++) {
    // Each push shifts the stack by one, so the same index -nup copies the upvalues in order.
    for (int i = 0; i < nup; i++) lua_pushvalue(L, -nup);
    lua_pushcclosure(L, l->func, nup);
    // With nup 2 the closure is at -1, the upvalues at -3 and -2, and the table at -4.
    lua_setfield(L, -(nup + 2), l->name);
  }
  lua_pop(L, nup);
}

// The table ends up on top either way; 1 means it existed. A value of another type under fname is
// replaced.
int luaL_getsubtable(lua_State *L, int idx, const char *fname) {
  lua_getfield(L, idx, fname);
  if (lua_istable(L, -1)) return 1;
  lua_pop(L, 1);
  idx = lua_absindex(L, idx);
  lua_newtable(L);
  lua_pushvalue(L, -1);
  lua_setfield(L, idx, fname);
  return 0;
}

// Runs openf with the module name as its argument, records the result in "_LOADED" and leaves one
// copy on the stack.
void luaL_requiref(lua_State *L, const char *modname, lua_CFunction openf, int glb) {
  lua_pushcfunction(L, openf);
  lua_pushstring(L, modname);
  lua_call(L, 1, 1);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, modname);
  lua_pop(L, 1);
  if (glb) {
    lua_pushvalue(L, -1);
    lua_setglobal(L, modname);
  }
}

void luaL_openlibs(lua_State *L) {
  luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
  lua_pop(L, 1);
}

// Plain text search, no patterns: "a.b.c" with p "." and r "/" gives "a/b/c". p must not be empty,
// since s would not advance. The result belongs to the string left on the stack.
const char *luaL_gsub(lua_State *L, const char *s, const char *p, const char *r) {
  size_t l = strlen(p);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  const char *wild;
  while ((wild = strstr(s, p)) != NULL) {
    luaL_addlstring(&b, s, (size_t)(wild - s));
    luaL_addstring(&b, r);
    s = wild + l;
  }
  luaL_addstring(&b, s);
  luaL_pushresult(&b);
  return lua_tostring(L, -1);
}

// ---- a state on the C library's allocator ----

static void *std_alloc(void *, void *ptr, size_t, size_t nsize) {
  // The VM frees by asking for size 0; a null ptr with a size makes realloc act as malloc.
  if (nsize == 0) {
    free(ptr);
    return NULL;
  }
  return realloc(ptr, nsize);
}

// Runs for an error outside any protected call; once it returns, the VM aborts the process.
static int std_panic(lua_State *L) {
  const char *msg = lua_tostring(L, -1);
  fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", msg ? msg : "?");
  fflush(stderr);
  return 0;
}

lua_State *luaL_newstate(void) {
  lua_State *L = lua_newstate(std_alloc, NULL);
  if (L) lua_atpanic(L, std_panic);
  return L;
}
