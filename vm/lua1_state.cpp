// Script state creation and destruction, threads and call-record lists.
#include "vm/lua1_object.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifdef VEXA_VM_CHECKS
void luai_checkfailed(const char *file, int line, const char *what) {
  fprintf(stderr, "%s:%d: script VM check failed: %s\n", file, line, what);
  fflush(stderr);
  abort();
}
#endif

namespace {

// The first block holds the main thread and the shared state together.
struct LG {
  lua_State l;
  global_State g;
};

const lua_Number version_number = LUA_VERSION_NUM;

unsigned int makeseed(lua_State *L) {
  char buff[4 * sizeof(size_t)];
  unsigned int h = (unsigned int)time(nullptr);
  int x = 0;
  size_t p = 0;
  auto add = [&](const void *v) {
    size_t t = (size_t)(uintptr_t)v;
    memcpy(buff + p, &t, sizeof(t));
    p += sizeof(t);
  };
  add(L);
  add(&x);
  add(luaO_nilobject);
  add((const void *)&lua_newstate);
  return luaS_hash(buff, p, h);
}

// stack[0] is the base record's function slot, so the host's first value is stack[1]; the base
// record gives the host LUA_MINSTACK slots.
void stack_init(lua_State *L1, lua_State *L) {
  L1->stack = luaM_newvector(L, BASIC_STACK_SIZE, TValue);
  L1->stacksize = BASIC_STACK_SIZE;
  for (int i = 0; i < BASIC_STACK_SIZE; i++) setnilvalue(L1->stack + i);
  L1->top = L1->stack;
  L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
  CallInfo *ci = &L1->base_ci;
  ci->next = ci->previous = nullptr;
  ci->callstatus = 0;
  ci->func = L1->top;
  ci->nresults = 0;
  ci->extra = 0;
  ci->ncalls = 0;
  setnilvalue(L1->top++);  // the function slot of the base record
  ci->top = L1->top + LUA_MINSTACK;
  L1->ci = ci;
}

void freestack(lua_State *L) {
  if (L->stack == nullptr) return;
  L->ci = &L->base_ci;
  luaE_freeCI(L);
  luaM_freearray(L, L->stack, (size_t)L->stacksize);
  L->stack = nullptr;
}

void init_registry(lua_State *L, global_State *g) {
  TValue temp;
  Table *registry = luaH_new(L);
  sethvalue(L, &g->l_registry, registry);
  luaH_resize(L, registry, LUA_RIDX_LAST, 0);
  setthvalue(L, &temp, L);
  luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &temp);
  sethvalue(L, &temp, luaH_new(L));
  luaH_setint(L, registry, LUA_RIDX_GLOBALS, &temp);
}

void f_luaopen(lua_State *L, void *ud) {
  UNUSED(ud);
  global_State *g = G(L);
  stack_init(L, L);
  init_registry(L, g);
  luaS_resize(L, MINSTRTABSIZE);
  luaT_init(L);
  luaX_init(L);
  g->memerrmsg = luaS_newliteral(L, MEMERRMSG);
  luaS_fix(g->memerrmsg);
  g->gcrunning = 1;  // the collector starts once the state is open
  g->version = &version_number;
}

// nny starts at 1: a thread can yield only while a resume runs it (lua_resume clears it).
void preinit_state(lua_State *L, global_State *g) {
  G(L) = g;
  L->stack = nullptr;
  L->ci = nullptr;
  L->stacksize = 0;
  L->errorJmp = nullptr;
  L->nCcalls = 0;
  L->nCbase = 0;
  L->hook = nullptr;
  L->hookmask = 0;
  L->basehookcount = 0;
  L->allowhook = 1;
  L->hookcount = L->basehookcount;
  L->openupval = nullptr;
  L->nny = 1;
  L->status = LUA_OK;
  L->errfunc = 0;
  L->oldpc = nullptr;
  L->gclist = nullptr;
  L->top = nullptr;
  L->stack_last = nullptr;
}

void close_state(lua_State *L) {
  global_State *g = G(L);
  if (L->stack != nullptr) luaF_close(L, L->stack);
  luaC_freeallobjects(L);
  luaM_freearray(L, g->strt.hash, (size_t)g->strt.size);
  luaZ_freebuffer(L, &g->buff);
  freestack(L);
  (*g->frealloc)(g->ud, reinterpret_cast<LG *>(L), sizeof(LG), 0);
}

}  // namespace

void luaE_setdebt(global_State *g, l_mem debt) {
  g->totalbytes -= (lu_mem)(debt - g->GCdebt);
  g->GCdebt = debt;
}

// Call records past L->ci stay allocated for the next calls (next_ci); the sweep frees the spare
// ones of each thread (luaE_freeCI).
CallInfo *luaE_extendCI(lua_State *L) {
  CallInfo *ci = luaM_new(L, CallInfo);
  L->ci->next = ci;
  ci->previous = L->ci;
  ci->next = nullptr;
  ci->callstatus = 0;
  ci->extra = 0;
  ci->ncalls = 0;
  return ci;
}

void luaE_freeCI(lua_State *L) {
  CallInfo *ci = L->ci;
  CallInfo *next = ci->next;
  ci->next = nullptr;
  while ((ci = next) != nullptr) {
    next = ci->next;
    luaM_free(L, ci);
  }
}

void luaE_freethread(lua_State *L, lua_State *L1) {
  if (L1->stack != nullptr) luaF_close(L1, L1->stack);
  lua_assert(L1->openupval == nullptr);
  freestack(L1);
  luaM_free(L, L1);
}

lua_State *lua_newthread(lua_State *L) {
  luaC_checkGC(L);
  lua_State *L1 = &luaC_newobj(L, LUA_TTHREAD, sizeof(lua_State), nullptr, 0)->th;
  preinit_state(L1, G(L));
  setthvalue(L, L->top, L1);
  incr_top(L);
  L1->hookmask = L->hookmask;  // coroutines inherit the count hook with a full countdown
  L1->basehookcount = L->basehookcount;
  L1->hook = L->hook;
  L1->hookcount = L1->basehookcount;
  stack_init(L1, L);
  return L1;
}

lua_State *lua_newstate(lua_Alloc f, void *ud) {
  LG *l = cast(LG *, (*f)(ud, nullptr, LUA_TTHREAD, sizeof(LG)));
  if (l == nullptr) return nullptr;
  lua_State *L = &l->l;
  global_State *g = &l->g;
  memset(g, 0, sizeof(*g));
  L->next = nullptr;
  L->tt = LUA_TTHREAD;
  g->currentwhite = cast_byte(1 << WHITE0BIT);
  L->marked = luaC_white(g);
  g->gckind = KGC_NORMAL;
  preinit_state(L, g);
  g->frealloc = f;
  g->ud = ud;
  g->mainthread = L;
  g->seed = makeseed(L);
  g->uvhead.u.l.prev = &g->uvhead;
  g->uvhead.u.l.next = &g->uvhead;
  g->gcrunning = 0;  // no collection while the state is being built
  g->GCestimate = 0;
  g->strt.size = 0;
  g->strt.nuse = 0;
  g->strt.hash = nullptr;
  setnilvalue(&g->l_registry);
  luaZ_initbuffer(L, &g->buff);
  g->panic = nullptr;
  g->version = nullptr;
  g->gcstate = GCSpause;
  g->allgc = g->finobj = g->tobefnz = nullptr;
  g->sweepgc = g->sweepfin = nullptr;
  g->gray = g->grayagain = nullptr;
  g->weak = g->ephemeron = g->allweak = nullptr;
  g->totalbytes = sizeof(LG);
  g->GCdebt = 0;
  g->gcpause = 200;
  g->gcmajorinc = 200;
  g->gcstepmul = 200;
  for (int i = 0; i < LUA_NUMTAGS; i++) g->mt[i] = nullptr;
  if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
    close_state(L);
    L = nullptr;
  }
  return L;
}

void lua_close(lua_State *L) {
  L = G(L)->mainthread;
  // finalisers run with the base record and without hooks
  L->ci = &L->base_ci;
  L->errfunc = 0;
  L->hook = nullptr;
  L->hookmask = 0;
  L->nny = 1;
  L->nCcalls = 0;
  L->status = LUA_OK;
  if (L->top < L->ci->func + 1) L->top = L->ci->func + 1;
  close_state(L);
}

lua_CFunction lua_atpanic(lua_State *L, lua_CFunction panicf) {
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

const lua_Number *lua_version(lua_State *L) {
  if (L == nullptr) return &version_number;
  return G(L)->version;
}

int lua_status(lua_State *L) { return L->status; }

lua_Alloc lua_getallocf(lua_State *L, void **ud) {
  if (ud) *ud = G(L)->ud;
  return G(L)->frealloc;
}

void lua_setallocf(lua_State *L, lua_Alloc f, void *ud) {
  G(L)->ud = ud;
  G(L)->frealloc = f;
}
