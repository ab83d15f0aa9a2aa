// Prototypes, closures and upvalues.
#include "vm/lua1_object.h"

Closure *luaF_newCclosure(lua_State *L, int n) {
  Closure *c = &luaC_newobj(L, LUA_TCCL, (size_t)sizeCclosure(n), nullptr, 0)->cl;
  c->c.nupvalues = cast_byte(n);
  c->c.gclist = nullptr;
  c->c.f = nullptr;
  return c;
}

Closure *luaF_newLclosure(lua_State *L, int n) {
  Closure *c = &luaC_newobj(L, LUA_TLCL, (size_t)sizeLclosure(n), nullptr, 0)->cl;
  c->l.p = nullptr;
  c->l.gclist = nullptr;
  c->l.nupvalues = cast_byte(n);
  while (n--) c->l.upvals[n] = nullptr;
  return c;
}

UpVal *luaF_newupval(lua_State *L) {
  UpVal *uv = &luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), nullptr, 0)->uv;
  uv->v = &uv->u.value;
  setnilvalue(uv->v);
  return uv;
}

// openupval is sorted by level, highest first, so the search stops at the first slot below level.
// A dead upvalue the sweep has not freed yet is revived rather than duplicated.
UpVal *luaF_findupval(lua_State *L, StkId level) {
  global_State *g = G(L);
  GCObject **pp = &L->openupval;
  UpVal *p;
  while (*pp != nullptr && (p = gco2uv(*pp))->v >= level) {
    if (p->v == level) {
      if (isdead(g, obj2gco(p))) changewhite(obj2gco(p));  // revive it
      return p;
    }
    pp = &p->next;
  }
  // not found: create one in level order
  UpVal *uv = &luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), pp, 0)->uv;
  uv->v = level;
  uv->u.l.prev = &g->uvhead;
  uv->u.l.next = g->uvhead.u.l.next;
  uv->u.l.next->u.l.prev = uv;
  g->uvhead.u.l.next = uv;
  return uv;
}

static void unlinkupval(UpVal *uv) {
  lua_assert(uv->u.l.next->u.l.prev == uv && uv->u.l.prev->u.l.next == uv);
  uv->u.l.next->u.l.prev = uv->u.l.prev;
  uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State *L, UpVal *uv) {
  if (uv->v != &uv->u.value) unlinkupval(uv);  // still open
  luaM_free(L, uv);
}

// Runs whenever slots at or above level stop being live (return, tail call, a jump out of a block
// with captured locals, error recovery, a thread's end), while v still points to a valid slot.
void luaF_close(lua_State *L, StkId level) {
  global_State *g = G(L);
  UpVal *uv;
  while (L->openupval != nullptr && (uv = gco2uv(L->openupval))->v >= level) {
    GCObject *o = obj2gco(uv);
    L->openupval = uv->next;
    if (isdead(g, o)) {
      luaF_freeupval(L, uv);
    } else {
      unlinkupval(uv);
      setobj(L, &uv->u.value, uv->v);
      uv->v = &uv->u.value;
      o->gch.next = g->allgc;  // a closed upvalue is an ordinary collectable object now
      g->allgc = o;
      luaC_checkupvalcolor(g, uv);
    }
  }
}

Proto *luaF_newproto(lua_State *L) {
  Proto *f = &luaC_newobj(L, LUA_TPROTO, sizeof(Proto), nullptr, 0)->p;
  f->k = nullptr;
  f->sizek = 0;
  f->p = nullptr;
  f->sizep = 0;
  f->code = nullptr;
  f->cache = nullptr;
  f->sizecode = 0;
  f->lineinfo = nullptr;
  f->sizelineinfo = 0;
  f->upvalues = nullptr;
  f->sizeupvalues = 0;
  f->numparams = 0;
  f->is_vararg = 0;
  f->maxstacksize = 0;
  f->locvars = nullptr;
  f->sizelocvars = 0;
  f->linedefined = 0;
  f->lastlinedefined = 0;
  f->source = nullptr;
  f->gclist = nullptr;
  return f;
}

void luaF_freeproto(lua_State *L, Proto *f) {
  luaM_freearray(L, f->code, (size_t)f->sizecode);
  luaM_freearray(L, f->p, (size_t)f->sizep);
  luaM_freearray(L, f->k, (size_t)f->sizek);
  luaM_freearray(L, f->lineinfo, (size_t)f->sizelineinfo);
  luaM_freearray(L, f->locvars, (size_t)f->sizelocvars);
  luaM_freearray(L, f->upvalues, (size_t)f->sizeupvalues);
  luaM_free(L, f);
}

// Name of the local_number-th active local at pc, or null.
const char *luaF_getlocalname(const Proto *f, int local_number, int pc) {
  for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return getstr(f->locvars[i].varname);
    }
  }
  return nullptr;
}
