// Incremental tri-colour mark-and-sweep collector with weak tables, ephemerons and finalisers.
#include "vm/lua1_object.h"
#include <cstring>

#define GCSTEPSIZE 2400  // bytes per step unit (100 string headers)
#define GCSWEEPMAX 85    // objects swept per step
#define GCSWEEPCOST 7
#define GCFINALIZECOST 50
#define GCFINALIZENUM 4  // finalisers per step
#define STEPMULADJ 200
#define PAUSEADJ 100

#define bitmask(b) (1 << (b))
#define bit2mask(b1, b2) (bitmask(b1) | bitmask(b2))
#define maskcolors (~(bit2mask(BLACKBIT, OLDBIT) | WHITEBITS))
#define makewhite(g, x) (gch(x)->marked = cast_byte((gch(x)->marked & maskcolors) | luaC_white(g)))
#define white2gray(x) (gch(x)->marked &= cast_byte(~WHITEBITS))
#define black2gray(x) (gch(x)->marked &= cast_byte(~bitmask(BLACKBIT)))
#define isfinalized(x) (gch(x)->marked & bitmask(FINALIZEDBIT))
#define isseparated(x) (gch(x)->marked & bitmask(SEPARATED))
#define gnodelast(h) gnode(h, cast(size_t, sizenode(h)))
#define linktable(h, p) ((h)->gclist = *(p), *(p) = obj2gco(h))

#define markvalue(g, o)                                 \
  {                                                     \
    if (valiswhite(o)) reallymarkobject(g, gcvalue(o)); \
  }
#define markobject(g, t)                                             \
  {                                                                  \
    if ((t) && iswhite(obj2gco(t))) reallymarkobject(g, obj2gco(t)); \
  }

static void reallymarkobject(global_State *g, GCObject *o);

namespace {

// A dead key keeps its object pointer for traversal but no longer counts as a key.
void removeentry(Node *n) {
  if (valiswhite(gkey(n))) setdeadvalue(gkey(n));
}

// Whether a weak entry's value is to be cleared; strings are values and are never cleared.
int iscleared(global_State *g, const TValue *o) {
  if (!iscollectable(o)) return 0;
  if (ttisstring(o)) {
    markobject(g, rawtsvalue(o));
    return 0;
  }
  return iswhite(gcvalue(o));
}

void markmt(global_State *g) {
  for (int i = 0; i < LUA_NUMTAGS; i++) markobject(g, g->mt[i]);
}

void markbeingfnz(global_State *g) {
  for (GCObject *o = g->tobefnz; o != nullptr; o = gch(o)->next) {
    makewhite(g, o);
    reallymarkobject(g, o);
  }
}

void remarkupvals(global_State *g) {
  for (UpVal *uv = g->uvhead.u.l.next; uv != &g->uvhead; uv = uv->u.l.next) {
    if (isgray(obj2gco(uv))) markvalue(g, uv->v);
  }
}

// A cycle starts from the roots: the main thread, the registry, the basic types' metatables and the
// objects still waiting for their finalisers.
void markroot(global_State *g) {
  g->gray = g->grayagain = nullptr;
  g->weak = g->allweak = g->ephemeron = nullptr;
  markobject(g, g->mainthread);
  markvalue(g, &g->l_registry);
  markmt(g);
  markbeingfnz(g);
}

// Marks the keys only. The table goes to weak when it may hold a value to clear (any array part
// counts), else to grayagain; either way it is seen again in the atomic step.
void traverseweakvalue(global_State *g, Table *h) {
  Node *limit = gnodelast(h);
  int hasclears = (h->sizearray > 0);
  for (Node *n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else {
      markvalue(g, gkey(n));
      if (!hasclears && iscleared(g, gval(n))) hasclears = 1;
    }
  }
  if (hasclears)
    linktable(h, &g->weak);
  else
    linktable(h, &g->grayagain);
}

// Weak keys: a value is marked only once its key is marked. Returns whether anything was marked, so
// that convergeephemerons repeats until no marked key brings in a new value.
int traverseephemeron(global_State *g, Table *h) {
  int marked = 0, hasclears = 0, prop = 0;
  for (int i = 0; i < h->sizearray; i++) {
    if (valiswhite(&h->array[i])) {
      marked = 1;
      reallymarkobject(g, gcvalue(&h->array[i]));
    }
  }
  Node *limit = gnodelast(h);
  for (Node *n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else if (iscleared(g, gkey(n))) {
      hasclears = 1;
      if (valiswhite(gval(n))) prop = 1;  // value may become reachable later
    } else if (valiswhite(gval(n))) {
      marked = 1;
      reallymarkobject(g, gcvalue(gval(n)));
    }
  }
  if (prop)
    linktable(h, &g->ephemeron);
  else if (hasclears)
    linktable(h, &g->allweak);
  else
    linktable(h, &g->grayagain);
  return marked;
}

void traversestrongtable(global_State *g, Table *h) {
  for (int i = 0; i < h->sizearray; i++) markvalue(g, &h->array[i]);
  Node *limit = gnodelast(h);
  for (Node *n = gnode(h, 0); n < limit; n++) {
    if (ttisnil(gval(n))) {
      removeentry(n);
    } else {
      markvalue(g, gkey(n));
      markvalue(g, gval(n));
    }
  }
}

lu_mem traversetable(global_State *g, Table *h) {
  const TValue *mode = gfasttm(g, h->metatable, TM_MODE);
  markobject(g, h->metatable);
  const char *weakkey = nullptr, *weakvalue = nullptr;
  if (mode && ttisstring(mode)) {
    weakkey = strchr(svalue(mode), 'k');
    weakvalue = strchr(svalue(mode), 'v');
  }
  if (weakkey || weakvalue) {
    black2gray(obj2gco(h));  // stays gray: cleared at the atomic step
    if (!weakkey)
      traverseweakvalue(g, h);
    else if (!weakvalue)
      traverseephemeron(g, h);
    else
      linktable(h, &g->allweak);
  } else {
    traversestrongtable(g, h);
  }
  return sizeof(Table) + sizeof(TValue) * (size_t)h->sizearray + sizeof(Node) * (size_t)sizenode(h);
}

int traverseproto(global_State *g, Proto *f) {
  if (f->cache && iswhite(obj2gco(f->cache))) f->cache = nullptr;  // let the cache be collected
  markobject(g, f->source);
  for (int i = 0; i < f->sizek; i++) markvalue(g, &f->k[i]);
  for (int i = 0; i < f->sizeupvalues; i++) markobject(g, f->upvalues[i].name);
  for (int i = 0; i < f->sizep; i++) markobject(g, f->p[i]);
  for (int i = 0; i < f->sizelocvars; i++) markobject(g, f->locvars[i].varname);
  return (int)(sizeof(Proto) + sizeof(Instruction) * f->sizecode + sizeof(Proto *) * f->sizep +
               sizeof(TValue) * f->sizek + sizeof(int) * f->sizelineinfo + sizeof(LocVar) * f->sizelocvars +
               sizeof(Upvaldesc) * f->sizeupvalues);
}

lu_mem traverseCclosure(global_State *g, CClosure *cl) {
  for (int i = 0; i < cl->nupvalues; i++) markvalue(g, &cl->upvalue[i]);
  return (lu_mem)sizeCclosure(cl->nupvalues);
}

lu_mem traverseLclosure(global_State *g, LClosure *cl) {
  markobject(g, cl->p);
  for (int i = 0; i < cl->nupvalues; i++) markobject(g, cl->upvals[i]);
  return (lu_mem)sizeLclosure(cl->nupvalues);
}

lu_mem traversestack(global_State *g, lua_State *L) {
  StkId o = L->stack;
  if (o == nullptr) return 1;  // stack not built yet
  for (; o < L->top; o++) markvalue(g, o);
  if (g->gcstate == GCSatomic) {
    StkId lim = L->stack + L->stacksize;  // clear the dead part
    for (; o < lim; o++) setnilvalue(o);
  }
  return sizeof(lua_State) + sizeof(TValue) * (size_t)L->stacksize;
}

// Traverses one gray object and makes it black.
void propagatemark(global_State *g) {
  GCObject *o = g->gray;
  lua_assert(isgray(o));
  gray2black(o);
  lu_mem size;
  switch (gch(o)->tt) {
    case LUA_TTABLE: {
      Table *h = gco2t(o);
      g->gray = h->gclist;
      size = traversetable(g, h);
      break;
    }
    case LUA_TLCL: {
      LClosure *cl = gco2lcl(o);
      g->gray = cl->gclist;
      size = traverseLclosure(g, cl);
      break;
    }
    case LUA_TCCL: {
      CClosure *cl = gco2ccl(o);
      g->gray = cl->gclist;
      size = traverseCclosure(g, cl);
      break;
    }
    case LUA_TTHREAD: {
      lua_State *th = gco2th(o);
      g->gray = th->gclist;
      th->gclist = g->grayagain;  // threads are traversed again at the atomic step
      g->grayagain = o;
      black2gray(o);
      size = traversestack(g, th);
      break;
    }
    case LUA_TPROTO: {
      Proto *p = gco2p(o);
      g->gray = p->gclist;
      size = (lu_mem)traverseproto(g, p);
      break;
    }
    default: size = 0; break;
  }
  g->GCmemtrav += size;
}

void propagateall(global_State *g) {
  while (g->gray) propagatemark(g);
}

void propagatelist(global_State *g, GCObject *l) {
  g->gray = l;
  propagateall(g);
}

void retraversegrays(global_State *g) {
  GCObject *weak = g->weak;
  GCObject *grayagain = g->grayagain;
  GCObject *ephemeron = g->ephemeron;
  g->weak = g->grayagain = g->ephemeron = nullptr;
  propagateall(g);
  propagatelist(g, grayagain);
  propagatelist(g, weak);
  propagatelist(g, ephemeron);
}

void convergeephemerons(global_State *g) {
  int changed;
  do {
    GCObject *next = g->ephemeron;
    GCObject *w;
    g->ephemeron = nullptr;
    changed = 0;
    while ((w = next) != nullptr) {
      next = gco2t(w)->gclist;
      if (traverseephemeron(g, gco2t(w))) {
        propagateall(g);
        changed = 1;
      }
    }
  } while (changed);
}

// The clears run in the atomic step once marking is complete; each stops at f, where the part of
// the list already cleared begins.
void clearkeys(global_State *g, GCObject *l, GCObject *f) {
  for (; l != f; l = gco2t(l)->gclist) {
    Table *h = gco2t(l);
    Node *limit = gnodelast(h);
    for (Node *n = gnode(h, 0); n < limit; n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gkey(n))) {
        setnilvalue(gval(n));
        removeentry(n);
      }
    }
  }
}

void clearvalues(global_State *g, GCObject *l, GCObject *f) {
  for (; l != f; l = gco2t(l)->gclist) {
    Table *h = gco2t(l);
    for (int i = 0; i < h->sizearray; i++) {
      TValue *o = &h->array[i];
      if (iscleared(g, o)) setnilvalue(o);
    }
    Node *limit = gnodelast(h);
    for (Node *n = gnode(h, 0); n < limit; n++) {
      if (!ttisnil(gval(n)) && iscleared(g, gval(n))) {
        setnilvalue(gval(n));
        removeentry(n);
      }
    }
  }
}

void freeobj(lua_State *L, GCObject *o) {
  switch (gch(o)->tt) {
    case LUA_TPROTO: luaF_freeproto(L, gco2p(o)); break;
    case LUA_TLCL: luaM_freemem(L, o, (size_t)sizeLclosure(gco2lcl(o)->nupvalues)); break;
    case LUA_TCCL: luaM_freemem(L, o, (size_t)sizeCclosure(gco2ccl(o)->nupvalues)); break;
    case LUA_TUPVAL: luaF_freeupval(L, gco2uv(o)); break;
    case LUA_TTABLE: luaH_free(L, gco2t(o)); break;
    case LUA_TTHREAD: luaE_freethread(L, gco2th(o)); break;
    case LUA_TUSERDATA: luaM_freemem(L, o, sizeudata(gco2u(o))); break;
    case LUA_TSHRSTR:
      G(L)->strt.nuse--;
      luaM_freemem(L, o, sizestring(gco2ts(o)));
      break;
    case LUA_TLNGSTR: luaM_freemem(L, o, sizestring(gco2ts(o))); break;
    default: break;
  }
}

GCObject **sweeplist(lua_State *L, GCObject **p, lu_mem count, bool all = false);

void sweepthread(lua_State *L, lua_State *L1) {
  if (L1->stack == nullptr) return;
  sweeplist(L, &L1->openupval, MAX_LUMEM);
  luaE_freeCI(L1);
  if (G(L)->gckind != KGC_EMERGENCY) luaD_shrinkstack(L1);
}

// Frees the dead objects of a list (all of them when all is set) and whitens the live ones.
GCObject **sweeplist(lua_State *L, GCObject **p, lu_mem count, bool all) {
  global_State *g = G(L);
  int ow = otherwhite(g);
  while (*p != nullptr && count-- > 0) {
    GCObject *curr = *p;
    int marked = gch(curr)->marked;
    if (all || (isdeadm(ow, marked) && !(marked & bitmask(FIXEDBIT)))) {
      *p = gch(curr)->next;
      freeobj(L, curr);
    } else {
      if (gch(curr)->tt == LUA_TTHREAD) sweepthread(L, gco2th(curr));
      gch(curr)->marked = cast_byte((marked & maskcolors) | luaC_white(g));
      p = &gch(curr)->next;
    }
  }
  return (*p == nullptr) ? nullptr : p;
}

void sweepwholelist(lua_State *L, GCObject **p) { sweeplist(L, p, MAX_LUMEM); }

void checkSizes(lua_State *L) {
  global_State *g = G(L);
  if (g->gckind == KGC_EMERGENCY) return;
  int hs = g->strt.size / 2;
  if (g->strt.nuse < (lu_int32)hs && hs >= MINSTRTABSIZE) luaS_resize(L, hs);
  luaZ_freebuffer(L, &g->buff);
}

// Takes the next object due for finalisation back to allgc; while sweeping it gets the current
// white so that the sweep keeps it.
GCObject *udata2finalize(global_State *g) {
  GCObject *o = g->tobefnz;
  g->tobefnz = gch(o)->next;
  gch(o)->next = g->allgc;  // back to the ordinary list
  g->allgc = o;
  gch(o)->marked &= cast_byte(~bitmask(SEPARATED));
  if (!keepinvariant(g)) makewhite(g, o);
  return o;
}

void dothecall(lua_State *L, void *ud) {
  UNUSED(ud);
  luaD_call(L, L->top - 2, 0, 0);
}

void GCTM(lua_State *L, int propagateerrors) {
  global_State *g = G(L);
  TValue v;
  GCObject *o = udata2finalize(g);
  setgcovalue(L, &v, o);
  Table *mt = ttistable(&v) ? hvalue(&v)->metatable : uvalue(&v)->metatable;
  const TValue *tm = gfasttm(g, mt, TM_GC);
  if (tm != nullptr && ttisfunction(tm)) {
    lu_byte oldah = L->allowhook;
    int running = g->gcrunning;
    // no collection during the finaliser; the count hook stays on so that a host can
    // stop a finaliser that never returns
    g->gcrunning = 0;
    setobj2s(L, L->top, tm);
    setobj2s(L, L->top + 1, &v);
    L->top += 2;
    int status = luaD_pcall(L, dothecall, nullptr, savestack(L, L->top - 2), 0);
    L->allowhook = oldah;
    g->gcrunning = (lu_byte)running;
    if (status != LUA_OK && propagateerrors) {
      if (status == LUA_ERRRUN) {
        const char *msg = ttisstring(L->top - 1) ? svalue(L->top - 1) : "no message";
        luaO_pushfstring(L, "error in __gc metamethod (%s)", msg);
        status = LUA_ERRGCMM;
      }
      luaD_throw(L, status);
    }
  }
}

// Moves the unreachable objects with finalisers (all of them when all is set) to tobefnz.
void separatetobefnz(lua_State *L, int all) {
  global_State *g = G(L);
  GCObject **p = &g->finobj;
  GCObject **lastnext = &g->tobefnz;
  while (*lastnext != nullptr) lastnext = &gch(*lastnext)->next;
  GCObject *curr;
  while ((curr = *p) != nullptr) {
    if (!(iswhite(curr) || all) || isfinalized(curr)) {
      p = &gch(curr)->next;
    } else {
      gch(curr)->marked |= cast_byte(bitmask(FINALIZEDBIT));
      *p = gch(curr)->next;
      gch(curr)->next = *lastnext;
      *lastnext = curr;
      lastnext = &gch(curr)->next;
    }
  }
}

void callallpendingfinalizers(lua_State *L, int propagateerrors) {
  global_State *g = G(L);
  while (g->tobefnz) GCTM(L, propagateerrors);
}

void entersweep(lua_State *L) {
  global_State *g = G(L);
  g->gcstate = GCSsweepstring;
  g->sweepstrgc = 0;
  g->sweepfin = &g->finobj;
  g->sweepgc = &g->allgc;
}

// Runs in one go. Marks what barriers and the running thread left gray, settles the ephemerons,
// separates the unreachable objects with finalisers and marks them again (they live until their
// finaliser has run), clears the weak entries, then flips the white: all that is still of the old
// white is dead for the sweep.
lu_mem atomic(lua_State *L) {
  global_State *g = G(L);
  g->GCmemtrav = 0;
  markobject(g, L);  // the running thread
  remarkupvals(g);
  propagateall(g);
  retraversegrays(g);  // objects caught by barriers and the remarked upvalues
  markmt(g);
  propagateall(g);
  convergeephemerons(g);
  // first clear of weak values; keys may still be resurrected by finalisers
  clearvalues(g, g->weak, nullptr);
  clearvalues(g, g->allweak, nullptr);
  GCObject *origweak = g->weak;
  GCObject *origall = g->allweak;
  separatetobefnz(L, 0);
  markbeingfnz(g);
  propagateall(g);
  convergeephemerons(g);
  clearkeys(g, g->ephemeron, nullptr);
  clearkeys(g, g->allweak, nullptr);
  clearvalues(g, g->weak, origweak);
  clearvalues(g, g->allweak, origall);
  g->currentwhite = cast_byte(otherwhite(g));
  return g->GCmemtrav;
}

// The live-memory estimate loses the bytes a sweep step freed (the drop of the debt since olddebt).
void lower_estimate(global_State *g, l_mem olddebt) {
  if (g->GCdebt >= olddebt) return;
  lu_mem freed = (lu_mem)(olddebt - g->GCdebt);
  g->GCestimate = freed < g->GCestimate ? g->GCestimate - freed : 0;
}

// One unit of work; returns its cost. Pause -> propagate (one gray object at a time, interleaved
// with the program) -> atomic -> sweep strings, finobj, allgc (GCSWEEPMAX at a time) -> pause.
lu_mem singlestep(lua_State *L) {
  global_State *g = G(L);
  switch (g->gcstate) {
    case GCSpause: {
      g->GCmemtrav = (lu_mem)g->strt.size * sizeof(GCObject *);
      markroot(g);
      g->gcstate = GCSpropagate;
      return g->GCmemtrav;
    }
    case GCSpropagate: {
      if (g->gray) {
        lu_mem oldtrav = g->GCmemtrav;
        propagatemark(g);
        return g->GCmemtrav - oldtrav;
      }
      g->gcstate = GCSatomic;
      return 0;
    }
    case GCSatomic: {
      propagateall(g);
      lu_mem work = atomic(L);
      entersweep(L);
      g->GCestimate = gettotalbytes(g);
      return work;
    }
    case GCSsweepstring: {
      int i;
      l_mem olddebt = g->GCdebt;
      for (i = 0; i < GCSWEEPMAX && g->sweepstrgc + i < g->strt.size; i++)
        sweepwholelist(L, &g->strt.hash[g->sweepstrgc + i]);
      g->sweepstrgc += i;
      lower_estimate(g, olddebt);
      if (g->sweepstrgc >= g->strt.size) g->gcstate = GCSsweepudata;
      return (lu_mem)i * GCSWEEPCOST;
    }
    case GCSsweepudata: {
      if (g->sweepfin) {
        l_mem olddebt = g->GCdebt;
        g->sweepfin = sweeplist(L, g->sweepfin, GCSWEEPMAX);
        lower_estimate(g, olddebt);
        return GCSWEEPMAX * GCSWEEPCOST;
      }
      g->gcstate = GCSsweep;
      return 0;
    }
    case GCSsweep: {
      if (g->sweepgc) {
        l_mem olddebt = g->GCdebt;
        g->sweepgc = sweeplist(L, g->sweepgc, GCSWEEPMAX);
        lower_estimate(g, olddebt);
        return GCSWEEPMAX * GCSWEEPCOST;
      }
      // last the main thread
      GCObject *mt = obj2gco(g->mainthread);
      sweepthread(L, g->mainthread);
      makewhite(g, mt);
      checkSizes(L);
      g->gcstate = GCSpause;
      return GCSWEEPCOST;
    }
    default: return 0;
  }
}

void setpause(global_State *g, lu_mem estimate) {
  l_mem threshold;
  estimate = estimate / PAUSEADJ;
  threshold = (g->gcpause < MAX_LMEM / ((l_mem)estimate + 1)) ? (l_mem)estimate * g->gcpause : MAX_LMEM;
  luaE_setdebt(g, (l_mem)gettotalbytes(g) - threshold);
}

void incstep(lua_State *L) {
  global_State *g = G(L);
  l_mem debt = g->GCdebt;
  int stepmul = g->gcstepmul;
  if (stepmul < 40) stepmul = 40;
  debt = (debt / STEPMULADJ) + 1;
  debt = (debt < MAX_LMEM / stepmul) ? debt * stepmul : MAX_LMEM;
  do {
    lu_mem work = singlestep(L);
    debt -= (l_mem)work;
  } while (debt > -GCSTEPSIZE && g->gcstate != GCSpause);
  if (g->gcstate == GCSpause) {
    setpause(g, g->GCestimate);
  } else {
    debt = (debt / stepmul) * STEPMULADJ;
    luaE_setdebt(g, debt);
  }
}

}  // namespace

// White to gray. Strings and user data have nothing to traverse later and turn black at once; a
// closed upvalue turns black and marks its value; the rest go on the gray list.
static void reallymarkobject(global_State *g, GCObject *o) {
  for (;;) {
    lua_assert(iswhite(o) && !isdead(g, o));
    white2gray(o);
    switch (gch(o)->tt) {
      case LUA_TSHRSTR:
      case LUA_TLNGSTR:
        gray2black(o);
        g->GCmemtrav += sizestring(gco2ts(o));
        return;
      case LUA_TUSERDATA: {
        Table *mt = gco2u(o)->metatable;
        markobject(g, mt);
        markobject(g, gco2u(o)->env);
        gray2black(o);
        g->GCmemtrav += sizeudata(gco2u(o));
        return;
      }
      case LUA_TUPVAL: {
        UpVal *uv = gco2uv(o);
        if (uv->v != &uv->u.value) return;  // open upvalues stay gray
        gray2black(o);
        if (valiswhite(uv->v)) {
          o = gcvalue(uv->v);
          continue;
        }
        return;
      }
      case LUA_TLCL:
        gco2lcl(o)->gclist = g->gray;
        g->gray = o;
        return;
      case LUA_TCCL:
        gco2ccl(o)->gclist = g->gray;
        g->gray = o;
        return;
      case LUA_TTABLE: linktable(gco2t(o), &g->gray); return;
      case LUA_TTHREAD:
        gco2th(o)->gclist = g->gray;
        g->gray = o;
        return;
      case LUA_TPROTO:
        gco2p(o)->gclist = g->gray;
        g->gray = o;
        return;
      default: return;
    }
  }
}

GCObject *luaC_newobj(lua_State *L, int tt, size_t sz, GCObject **list, int offset) {
  global_State *g = G(L);
  char *raw = cast(char *, luaM_newobject(L, novariant(tt), sz));
  GCObject *o = obj2gco(raw + offset);
  if (list == nullptr) list = &g->allgc;
  gch(o)->marked = luaC_white(g);
  gch(o)->tt = cast_byte(tt);
  gch(o)->next = *list;
  *list = o;
  return o;
}

void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v) {
  global_State *g = G(L);
  lua_assert(isblack(o) && iswhite(v) && !isdead(g, v) && !isdead(g, o));
  lua_assert(g->gcstate != GCSpause);
  lua_assert(gch(o)->tt != LUA_TTABLE);  // tables take the backward barrier
  if (keepinvariant(g))
    reallymarkobject(g, v);
  else
    makewhite(g, o);  // sweeping: no more barriers for o this cycle
}

// The table stays gray until the atomic step, so further writes into it cost no barrier.
void luaC_barrierback_(lua_State *L, GCObject *o) {
  global_State *g = G(L);
  lua_assert(isblack(o) && !isdead(g, o));
  black2gray(o);
  gco2t(o)->gclist = g->grayagain;
  g->grayagain = o;
}

// A first cache entry is marked directly; when the entry is replaced, the prototype turns gray
// again, like a table.
void luaC_barrierproto_(lua_State *L, Proto *p, Closure *c) {
  global_State *g = G(L);
  lua_assert(isblack(obj2gco(p)));
  if (p->cache == nullptr) {
    luaC_objbarrier(L, p, c);
  } else {
    black2gray(obj2gco(p));
    p->gclist = g->grayagain;
    g->grayagain = obj2gco(p);
  }
}

// An upvalue just closed was gray (open upvalues never turn black): blacken it and mark its value,
// or while sweeping whiten it.
void luaC_checkupvalcolor(global_State *g, UpVal *uv) {
  GCObject *o = obj2gco(uv);
  lua_assert(!isblack(o));  // open upvalues are never black
  if (isgray(o)) {
    if (keepinvariant(g)) {
      gray2black(o);
      markvalue(g, uv->v);
    } else {
      makewhite(g, o);
    }
  }
}

// Moves o from allgc to finobj when mt has a __gc at the time it is set; a __gc added to the
// metatable later is not seen.
void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt) {
  global_State *g = G(L);
  if (isseparated(o) || isfinalized(o) || gfasttm(g, mt, TM_GC) == nullptr) return;
  GCObject **p;
  for (p = &g->allgc; *p != nullptr && *p != o; p = &gch(*p)->next) {}
  if (*p == nullptr) return;                        // not in the ordinary list
  if (g->sweepgc == &gch(o)->next) g->sweepgc = p;  // keep the sweep position valid
  *p = gch(o)->next;
  gch(o)->next = g->finobj;
  g->finobj = o;
  gch(o)->marked |= cast_byte(bitmask(SEPARATED));
  if (!keepinvariant(g)) makewhite(g, o);
}

void luaC_runtilstate(lua_State *L, int statesmask) {
  global_State *g = G(L);
  while (!(statesmask & bitmask(g->gcstate))) singlestep(L);
}

void luaC_changemode(lua_State *L, int mode) {
  global_State *g = G(L);
  if (mode == g->gckind) return;
  // generational mode runs whole cycles; both modes share the same invariants at pause
  luaC_runtilstate(L, bitmask(GCSpause));
  g->gckind = cast_byte(mode == KGC_GEN ? KGC_GEN : KGC_NORMAL);
  setpause(g, gettotalbytes(g));
}

void luaC_forcestep(lua_State *L) {
  global_State *g = G(L);
  if (g->gckind == KGC_GEN) {
    luaC_runtilstate(L, bitmask(GCSpause));
    luaC_runtilstate(L, ~bitmask(GCSpause));
    luaC_runtilstate(L, bitmask(GCSpause));
    setpause(g, gettotalbytes(g));
  } else {
    incstep(L);
  }
  for (int i = 0; g->tobefnz && (i < GCFINALIZENUM || g->gcstate == GCSpause); i++) GCTM(L, 1);
}

void luaC_step(lua_State *L) {
  global_State *g = G(L);
  if (g->gcrunning)
    luaC_forcestep(L);
  else
    luaE_setdebt(g, -GCSTEPSIZE);
}

void luaC_fullgc(lua_State *L, int isemergency) {
  global_State *g = G(L);
  int origkind = g->gckind;
  if (isemergency) {
    g->gckind = KGC_EMERGENCY;
  } else {
    g->gckind = KGC_NORMAL;
    callallpendingfinalizers(L, 1);
  }
  if (keepinvariant(g)) entersweep(L);  // turn black objects white again
  luaC_runtilstate(L, bitmask(GCSpause));
  luaC_runtilstate(L, ~bitmask(GCSpause));
  luaC_runtilstate(L, bitmask(GCSpause));
  g->gckind = cast_byte(origkind);
  setpause(g, gettotalbytes(g));
  if (!isemergency) callallpendingfinalizers(L, 1);
}

void luaC_freeallobjects(lua_State *L) {
  global_State *g = G(L);
  separatetobefnz(L, 1);  // every object with a finaliser
  callallpendingfinalizers(L, 0);
  g->currentwhite = WHITEBITS;  // every object now looks dead: nothing is closed or marked while freeing
  g->gckind = KGC_NORMAL;
  sweeplist(L, &g->finobj, MAX_LUMEM, true);
  sweeplist(L, &g->allgc, MAX_LUMEM, true);
  sweeplist(L, &g->mainthread->openupval, MAX_LUMEM, true);
  for (int i = 0; i < g->strt.size; i++) sweeplist(L, &g->strt.hash[i], MAX_LUMEM, true);
  lua_assert(g->strt.nuse == 0);
}
