#pragma once
// Core structures of the lua1 runtime: tagged values, collectable objects, the per-thread and
// shared state, and the internal functions the compiler, interpreter and embedding layer call.
#include "vm/lua1.h"
#include "vm/lua1_fixed.h"
#include "vm/lua1_opcodes.h"
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <climits>

typedef unsigned char lu_byte;
typedef uint32_t lu_int32;
typedef size_t lu_mem;
typedef ptrdiff_t l_mem;

#define MAX_SIZET ((size_t)(~(size_t)0) - 2)
#define MAX_LUMEM ((lu_mem)(~(lu_mem)0) - 2)
#define MAX_LMEM ((l_mem)((MAX_LUMEM >> 1) - 2))
#define MAX_INT (INT_MAX - 2)

#define cast(t, exp) ((t)(exp))
#define cast_byte(i) cast(lu_byte, (i))
#define cast_int(i) cast(int, (i))
#define cast_num(i) cast(lua_Number, (i))
#define cast_uchar(i) cast(unsigned char, (i))

// VEXA_VM_CHECKS (the sanitizer build) makes the core's invariants and the embedding interface's
// preconditions real: a broken one reports where and aborts.
#ifdef VEXA_VM_CHECKS
[[noreturn]] void luai_checkfailed(const char *file, int line, const char *what);
#define lua_assert(c) ((c) ? (void)0 : luai_checkfailed(__FILE__, __LINE__, #c))
#define check_exp(c, e) (lua_assert(c), (e))
#define api_check(L, e, msg) ((void)(L), (e) ? (void)0 : luai_checkfailed(__FILE__, __LINE__, msg))
#else
#define lua_assert(c) ((void)0)
#define check_exp(c, e) (e)
#define api_check(L, e, msg) ((void)0)
#endif
#define UNUSED(x) ((void)(x))

// ---- limits -------------------------------------------------------------------------------------

#define LUAI_MAXCCALLS 200   // nested native calls
#define LUAI_MAXSHORTLEN 40  // longest interned string
#define MINSTRTABSIZE 32     // string table chains at start
#define LUA_MINBUFFER 32     // smallest concatenation/lexer buffer
#define BASIC_STACK_SIZE (2 * LUA_MINSTACK)
// Spare slots above stack_last, never counted by luaD_checkstack: code that pushes a few values
// without a check (a metamethod call puts up to four above a full frame) writes there.
#define EXTRA_STACK 5
#define MAXUPVAL 255

// ---- type tags ----------------------------------------------------------------------------------

#define LUA_TPROTO LUA_NUMTAGS          // 9
#define LUA_TUPVAL (LUA_NUMTAGS + 1)    // 10
#define LUA_TDEADKEY (LUA_NUMTAGS + 2)  // 11
#define LUA_TOTALTAGS (LUA_TUPVAL + 2)

#define VARBITS (3 << 4)
#define LUA_TLCL (LUA_TFUNCTION | (0 << 4))   // script closure, 6
#define LUA_TLCF (LUA_TFUNCTION | (1 << 4))   // light native function, 22
#define LUA_TCCL (LUA_TFUNCTION | (2 << 4))   // native closure, 38
#define LUA_TSHRSTR (LUA_TSTRING | (0 << 4))  // 4
#define LUA_TLNGSTR (LUA_TSTRING | (1 << 4))  // 20
#define BIT_ISCOLLECTABLE (1 << 6)
#define ctb(t) ((t) | BIT_ISCOLLECTABLE)

// ---- values -------------------------------------------------------------------------------------

union GCObject;

// Every collectable object starts with these fields.
#define CommonHeader \
  GCObject *next;    \
  lu_byte tt;        \
  lu_byte marked

struct GCheader {
  CommonHeader;
};

union Value {
  GCObject *gc;     // collectable objects
  void *p;          // light user data
  int b;            // booleans
  lua_CFunction f;  // light native functions
  lua_Number n;     // numbers (raw 16.16, low 32 bits of the field)
};

#define TValuefields \
  Value value_;      \
  int tt_

struct TValue {
  TValuefields;
};
typedef TValue *StkId;  // index into a stack

#define NILCONSTANT \
  { {NULL}, LUA_TNIL }

#define val_(o) ((o)->value_)
#define num_(o) (val_(o).n)
#define rttype(o) ((o)->tt_)
#define novariant(x) ((x)&0x0F)
#define ttype(o) (rttype(o) & 0x3F)
#define ttypenv(o) (novariant(rttype(o)))

#define checktag(o, t) (rttype(o) == (t))
#define checktype(o, t) (ttypenv(o) == (t))
#define ttisnumber(o) checktag((o), LUA_TNUMBER)
#define ttisnil(o) checktag((o), LUA_TNIL)
#define ttisboolean(o) checktag((o), LUA_TBOOLEAN)
#define ttislightuserdata(o) checktag((o), LUA_TLIGHTUSERDATA)
#define ttisstring(o) checktype((o), LUA_TSTRING)
#define ttisshrstring(o) checktag((o), ctb(LUA_TSHRSTR))
#define ttislngstring(o) checktag((o), ctb(LUA_TLNGSTR))
#define ttistable(o) checktag((o), ctb(LUA_TTABLE))
#define ttisfunction(o) checktype(o, LUA_TFUNCTION)
#define ttisclosure(o) ((rttype(o) & 0x1F) == LUA_TFUNCTION)
#define ttisCclosure(o) checktag((o), ctb(LUA_TCCL))
#define ttisLclosure(o) checktag((o), ctb(LUA_TLCL))
#define ttislcf(o) checktag((o), LUA_TLCF)
#define ttisuserdata(o) checktag((o), ctb(LUA_TUSERDATA))
#define ttisthread(o) checktag((o), ctb(LUA_TTHREAD))
#define ttisdeadkey(o) checktag((o), LUA_TDEADKEY)
#define ttisequal(o1, o2) (rttype(o1) == rttype(o2))
#define iscollectable(o) (rttype(o) & BIT_ISCOLLECTABLE)

#define nvalue(o) check_exp(ttisnumber(o), num_(o))
#define gcvalue(o) check_exp(iscollectable(o), val_(o).gc)
#define pvalue(o) check_exp(ttislightuserdata(o), val_(o).p)
#define rawtsvalue(o) check_exp(ttisstring(o), &val_(o).gc->ts)
#define tsvalue(o) (&rawtsvalue(o)->tsv)
#define rawuvalue(o) check_exp(ttisuserdata(o), &val_(o).gc->u)
#define uvalue(o) (&rawuvalue(o)->uv)
#define clvalue(o) check_exp(ttisclosure(o), &val_(o).gc->cl)
#define clLvalue(o) check_exp(ttisLclosure(o), &val_(o).gc->cl.l)
#define clCvalue(o) check_exp(ttisCclosure(o), &val_(o).gc->cl.c)
#define fvalue(o) check_exp(ttislcf(o), val_(o).f)
#define hvalue(o) check_exp(ttistable(o), &val_(o).gc->h)
#define bvalue(o) check_exp(ttisboolean(o), val_(o).b)
#define thvalue(o) check_exp(ttisthread(o), &val_(o).gc->th)
#define deadvalue(o) cast(void *, val_(o).gc)

#define l_isfalse(o) (ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0))
#define righttt(obj) (ttype(obj) == gcvalue(obj)->gch.tt)
#define checkliveness(g, obj) lua_assert(!iscollectable(obj) || (righttt(obj) && !isdead(g, val_(obj).gc)))

#define settt_(o, t) ((o)->tt_ = (t))
#define setnvalue(obj, x)            \
  do {                               \
    lua_Number n_ = (lua_Number)(x); \
    TValue *io_ = (obj);             \
    io_->value_.gc = NULL;           \
    num_(io_) = n_;                  \
    settt_(io_, LUA_TNUMBER);        \
  } while (0)
#define setnilvalue(obj) settt_(obj, LUA_TNIL)
#define setfvalue(obj, x)  \
  do {                     \
    TValue *io_ = (obj);   \
    val_(io_).f = (x);     \
    settt_(io_, LUA_TLCF); \
  } while (0)
#define setpvalue(obj, x)            \
  do {                               \
    TValue *io_ = (obj);             \
    val_(io_).p = (x);               \
    settt_(io_, LUA_TLIGHTUSERDATA); \
  } while (0)
#define setbvalue(obj, x)      \
  do {                         \
    TValue *io_ = (obj);       \
    val_(io_).b = (x);         \
    settt_(io_, LUA_TBOOLEAN); \
  } while (0)
#define setgcovalue(L, obj, x)      \
  do {                              \
    TValue *io_ = (obj);            \
    GCObject *i_g = (x);            \
    val_(io_).gc = i_g;             \
    settt_(io_, ctb(gch(i_g)->tt)); \
  } while (0)
#define setsvalue(L, obj, x)             \
  do {                                   \
    TValue *io_ = (obj);                 \
    TString *x_ = (x);                   \
    val_(io_).gc = cast(GCObject *, x_); \
    settt_(io_, ctb(x_->tsv.tt));        \
  } while (0)
#define setuvalue(L, obj, x)              \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TUSERDATA));      \
  } while (0)
#define setthvalue(L, obj, x)             \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TTHREAD));        \
  } while (0)
#define setclLvalue(L, obj, x)            \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TLCL));           \
  } while (0)
#define setclCvalue(L, obj, x)            \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TCCL));           \
  } while (0)
#define sethvalue(L, obj, x)              \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TTABLE));         \
  } while (0)
#define setdeadvalue(obj) settt_(obj, LUA_TDEADKEY)
#define setobj(L, obj1, obj2)    \
  do {                           \
    const TValue *io2_ = (obj2); \
    TValue *io1_ = (obj1);       \
    io1_->value_ = io2_->value_; \
    io1_->tt_ = io2_->tt_;       \
    checkliveness(G(L), io1_);   \
  } while (0)

// stack to stack, to stack, from table, to table, to new object
#define setobjs2s setobj
#define setobj2s setobj
#define setsvalue2s setsvalue
#define sethvalue2s sethvalue
#define setptvalue2s setptvalue
#define setobjt2t setobj
#define setobj2t setobj
#define setobj2n setobj
#define setsvalue2n setsvalue

#define luai_numeq(a, b) ((a) == (b))
#define luai_numlt(L, a, b) ((a) < (b))
#define luai_numle(L, a, b) ((a) <= (b))
#define luai_numisnan(L, a) 0

// ---- strings and user data ---------------------------------------------------------------------

// String header; the bytes and a terminating zero follow the record.
// Short strings (at most LUAI_MAXSHORTLEN bytes) are interned in g->strt, one object per content,
// so they compare by pointer; long ones are separate objects compared by bytes, whose hash starts
// as the seed and is computed only when the string is first used as a table key.
union TString {
  std::max_align_t dummy;  // keeps the bytes after it aligned
  struct {
    CommonHeader;
    lu_byte extra;  // short: reserved-word number; long: 1 once hashed
    unsigned int hash;
    size_t len;
  } tsv;
};

#define getstr(ts) cast(const char *, (ts) + 1)
#define svalue(o) getstr(rawtsvalue(o))

// User-data header; the user's bytes follow the record.
union Udata {
  std::max_align_t dummy;
  struct {
    CommonHeader;
    struct Table *metatable;
    struct Table *env;
    size_t len;
  } uv;
};

// ---- prototypes, closures and upvalues ---------------------------------------------------------

struct Upvaldesc {
  TString *name;
  lu_byte instack;  // whether it is in the enclosing function's stack (register)
  lu_byte idx;      // register or index in the enclosing function's upvalues
};

struct LocVar {
  TString *varname;
  int startpc;  // first point where the variable is active
  int endpc;    // first point where it is dead
};

union Closure;

struct Proto {
  CommonHeader;
  TValue *k;  // constants
  Instruction *code;
  Proto **p;      // nested functions
  int *lineinfo;  // line of each instruction
  LocVar *locvars;
  Upvaldesc *upvalues;
  Closure *cache;  // last closure made from this prototype
  TString *source;
  int sizeupvalues;
  int sizek;
  int sizecode;
  int sizelineinfo;
  int sizep;
  int sizelocvars;
  int linedefined;
  int lastlinedefined;
  GCObject *gclist;
  lu_byte numparams;
  lu_byte is_vararg;
  lu_byte maxstacksize;
};

// Open: v points to a live slot of its thread's stack, and the upvalue is in that thread's
// openupval list (not allgc) and in g->uvhead's double list. luaF_close copies the slot into
// u.value, points v there and moves the upvalue to allgc; the stack may then shrink or go away.
struct UpVal {
  CommonHeader;
  TValue *v;  // points into a stack or to its own value
  union {
    TValue value;  // the value when closed
    struct {       // double list when open
      UpVal *prev;
      UpVal *next;
    } l;
  } u;
};

#define ClosureHeader \
  CommonHeader;       \
  lu_byte nupvalues;  \
  GCObject *gclist

struct CClosure {
  ClosureHeader;
  lua_CFunction f;
  TValue upvalue[1];
};

struct LClosure {
  ClosureHeader;
  Proto *p;
  UpVal *upvals[1];
};

union Closure {
  CClosure c;
  LClosure l;
};

#define isLfunction(o) ttisLclosure(o)
#define getproto(o) (clLvalue(o)->p)
#define sizeCclosure(n) (cast(int, offsetof(CClosure, upvalue)) + cast(int, sizeof(TValue)) * (n))
#define sizeLclosure(n) (cast(int, offsetof(LClosure, upvals)) + cast(int, sizeof(UpVal *)) * (n))

// ---- tables -------------------------------------------------------------------------------------

union TKey {
  struct {
    TValuefields;
    struct Node *next;  // collision chain
  } nk;
  TValue tvk;
};

// A node is free while its key is nil. A node whose value is nil but whose key is not stays in
// its chain (the key may be dead: collected, kept only so that next() can step past it).
struct Node {
  TValue i_val;
  TKey i_key;
};

// Keys 1..sizearray live in array[key - 1]; every other key, whole numbers above sizearray
// included, lives in node, chained from its main position. Keys change part only on a resize,
// which a full hash part forces (lua1_table.cpp). A table with no hash part shares the dummy node.
struct Table {
  CommonHeader;
  lu_byte flags;      // bit n set: metamethod n known to be absent
  lu_byte lsizenode;  // log2 of the node count
  Table *metatable;
  TValue *array;
  Node *node;
  Node *lastfree;  // every free position is below this; null with the dummy node
  GCObject *gclist;
  int sizearray;
};

#define lmod(s, size) (cast(int, (s) & ((size)-1)))
#define twoto(x) (1 << (x))
#define sizenode(t) (twoto((t)->lsizenode))

#define gnode(t, i) (&(t)->node[i])
#define gkey(n) (&(n)->i_key.tvk)
#define gval(n) (&(n)->i_val)
#define gnext(n) ((n)->i_key.nk.next)
#define invalidateTMcache(t) ((t)->flags = 0)

// The shared nil object (returned for absent keys) and the empty hash part.
extern const TValue luaO_nilobject_;
#define luaO_nilobject (&luaO_nilobject_)
extern Node luaH_dummynode_;
#define isdummy(n) ((n) == &luaH_dummynode_)

// ---- metamethods --------------------------------------------------------------------------------

// Order matters: the first five are cached in Table::flags; EQ is the last of the fast ones.
enum TMS {
  TM_INDEX,
  TM_NEWINDEX,
  TM_GC,
  TM_MODE,
  TM_LEN,
  TM_EQ,
  TM_ADD,
  TM_SUB,
  TM_MUL,
  TM_DIV,
  TM_MOD,
  TM_POW,
  TM_UNM,
  TM_LT,
  TM_LE,
  TM_CONCAT,
  TM_CALL,
  TM_N
};

#define gfasttm(g, et, e) \
  ((et) == NULL ? NULL : ((et)->flags & (1u << (e))) ? NULL : luaT_gettm(et, e, (g)->tmname[e]))
#define fasttm(l, et, e) gfasttm(G(l), et, e)

extern const char *const luaT_typenames_[LUA_TOTALTAGS];
#define ttypename(x) luaT_typenames_[(x) + 1]
#define objtypename(x) ttypename(ttypenv(x))

const TValue *luaT_gettm(Table *events, TMS event, TString *ename);
const TValue *luaT_gettmbyobj(lua_State *L, const TValue *o, TMS event);
void luaT_init(lua_State *L);

// ---- buffers --------------------------------------------------------------------------------------

// Growable byte buffer (lexer tokens, concatenation, message formatting).
struct Mbuffer {
  char *buffer;
  size_t n;
  size_t buffsize;
};

#define luaZ_initbuffer(L, buff) ((buff)->buffer = NULL, (buff)->n = 0, (buff)->buffsize = 0)
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_bufflen(buff) ((buff)->n)
#define luaZ_resetbuffer(buff) ((buff)->n = 0)
#define luaZ_resizebuffer(L, buff, size) \
  (luaM_reallocvector(L, (buff)->buffer, (buff)->buffsize, size, char), (buff)->buffsize = size)
#define luaZ_freebuffer(L, buff) luaZ_resizebuffer(L, buff, 0)
// Makes room for at least n bytes (keeps the contents); returns the bytes.
char *luaZ_openspace(lua_State *L, Mbuffer *buff, size_t n);

// ---- calls and threads ---------------------------------------------------------------------------

// callstatus bits
#define CIST_LUA (1 << 0)        // script function
#define CIST_HOOKED (1 << 1)     // running a hook
#define CIST_REENTRY (1 << 2)    // runs in the caller's luaV_execute
#define CIST_YIELDED (1 << 3)    // resumed after a yield (continuation called)
#define CIST_YPCALL (1 << 4)     // protected call with continuation
#define CIST_STAT (1 << 5)       // call status available
#define CIST_TAIL (1 << 6)       // tail call
#define CIST_HOOKYIELD (1 << 7)  // yielded inside a hook

// One record per active call, linked from L->base_ci; records past L->ci are kept for reuse.
// A frame owns func..top: a script frame's registers start at base (func + 1, or above the copied
// fixed parameters of a vararg call) and end at top = base + maxstacksize; a native frame has
// its arguments from func + 1 up to L->top and top = L->top + LUA_MINSTACK at entry.
struct CallInfo {
  StkId func;  // function slot
  StkId top;   // frame top
  CallInfo *previous;
  CallInfo *next;
  short nresults;  // -1 for all
  lu_byte callstatus;
  unsigned short ncalls;  // nCcalls while the frame runs (kept for a frame a yield leaves waiting)
  ptrdiff_t extra;        // saved offset: func while yielded, old top of a pcall with continuation
  union {
    struct {  // script function
      StkId base;
      const Instruction *savedpc;
    } l;
    struct {  // native function
      int ctx;
      lua_CFunction k;
      ptrdiff_t old_errfunc;
      lu_byte old_allowhook;
      lu_byte status;
    } c;
  } u;
};

#define isLua(ci) ((ci)->callstatus & CIST_LUA)
#define ci_func(ci) (clLvalue((ci)->func))
#define curr_func(L) (clCvalue(L->ci->func))

// Error recovery point. Errors leave through _longjmp, which skips C++ destructors: no object with
// a destructor (string, vector, smart pointer, lock) may be live in a frame between the recovery
// point and a call that can raise (any allocation can), and after recovery raw stack pointers taken
// before the error are stale: keep savestack offsets and own buffers outside the protected call.
struct lua_longjmp {
  lua_longjmp *previous;
  jmp_buf b;
  volatile int status;
};

struct stringtable {
  GCObject **hash;
  lu_int32 nuse;
  int size;
};

// garbage-collector kinds
#define KGC_NORMAL 0
#define KGC_EMERGENCY 1
#define KGC_GEN 2

struct global_State {
  lua_Alloc frealloc;
  void *ud;
  lu_mem totalbytes;  // bytes allocated minus GCdebt
  l_mem GCdebt;       // bytes allocated not yet paid for
  lu_mem GCmemtrav;   // bytes traversed in this cycle
  lu_mem GCestimate;  // estimate of live memory
  stringtable strt;
  TValue l_registry;
  unsigned int seed;
  lu_byte currentwhite;
  lu_byte gcstate;
  lu_byte gckind;
  lu_byte gcrunning;
  int sweepstrgc;    // sweep position in the string table
  GCObject *allgc;   // every collectable object
  GCObject *finobj;  // objects with finalisers
  GCObject **sweepgc;
  GCObject **sweepfin;
  GCObject *gray;       // gray objects still to traverse
  GCObject *grayagain;  // traversed again in the atomic step: threads, back-barriered tables
  GCObject *weak;       // tables with weak values
  GCObject *ephemeron;  // tables with weak keys
  GCObject *allweak;    // tables with weak keys and values
  GCObject *tobefnz;    // objects whose finalisers are due
  UpVal uvhead;         // head of the list of all open upvalues
  Mbuffer buff;         // concatenation and formatting buffer
  int gcpause;
  int gcmajorinc;
  int gcstepmul;
  lua_CFunction panic;
  lua_State *mainthread;
  const lua_Number *version;
  TString *memerrmsg;  // "not enough memory"
  TString *tmname[TM_N];
  Table *mt[LUA_NUMTAGS];
};

// The stack is one block of stacksize slots; top stays at or below stack_last but for the
// unchecked pushes EXTRA_STACK allows. Reallocation moves it: correctstack fixes top, every call
// record and the open upvalues; any other StkId must be held as a savestack offset across a call
// that may grow or shrink the stack.
struct lua_State {
  CommonHeader;
  lu_byte status;
  StkId top;  // first free slot
  global_State *l_G;
  CallInfo *ci;
  const Instruction *oldpc;
  StkId stack_last;  // last usable slot
  StkId stack;
  int stacksize;
  unsigned short nny;      // non-yieldable calls
  unsigned short nCcalls;  // nested native calls
  unsigned short nCbase;   // nCcalls where the last resume of the thread began
  lu_byte hookmask;
  lu_byte allowhook;
  int basehookcount;
  int hookcount;
  lua_Hook hook;
  GCObject *openupval;  // open upvalues of this stack, highest level first
  GCObject *gclist;
  lua_longjmp *errorJmp;  // innermost recovery point; null: errors go to the main thread or panic
  ptrdiff_t errfunc;      // stack offset of the message handler, 0 for none
  CallInfo base_ci;
};

#define G(L) (L->l_G)

union GCObject {
  GCheader gch;
  union TString ts;
  union Udata u;
  union Closure cl;
  struct Table h;
  struct Proto p;
  struct UpVal uv;
  struct lua_State th;
};

#define gch(o) (&(o)->gch)
#define rawgco2ts(o) check_exp(novariant((o)->gch.tt) == LUA_TSTRING, &((o)->ts))
#define gco2ts(o) (&rawgco2ts(o)->tsv)
#define rawgco2u(o) check_exp((o)->gch.tt == LUA_TUSERDATA, &((o)->u))
#define gco2u(o) (&rawgco2u(o)->uv)
#define gco2lcl(o) check_exp((o)->gch.tt == LUA_TLCL, &((o)->cl.l))
#define gco2ccl(o) check_exp((o)->gch.tt == LUA_TCCL, &((o)->cl.c))
#define gco2cl(o) check_exp(novariant((o)->gch.tt) == LUA_TFUNCTION, &((o)->cl))
#define gco2t(o) check_exp((o)->gch.tt == LUA_TTABLE, &((o)->h))
#define gco2p(o) check_exp((o)->gch.tt == LUA_TPROTO, &((o)->p))
#define gco2uv(o) check_exp((o)->gch.tt == LUA_TUPVAL, &((o)->uv))
#define gco2th(o) check_exp((o)->gch.tt == LUA_TTHREAD, &((o)->th))
#define obj2gco(v) (cast(GCObject *, (v)))

#define setptvalue(L, obj, x)             \
  do {                                    \
    TValue *io_ = (obj);                  \
    val_(io_).gc = cast(GCObject *, (x)); \
    settt_(io_, ctb(LUA_TPROTO));         \
  } while (0)

#define registry(L) (&G(L)->l_registry)
#define gettotalbytes(g) ((g)->totalbytes + (g)->GCdebt)

// ---- numbers and text (lua1_number.cpp) ---------------------------------------------------------

// Number text to number; 1 and *out when all of s[0..len) is one numeral.
int luaO_str2d(const char *s, size_t len, lua_Number *out);
// Writes the printed form of raw into buffer (at least 32 bytes); returns its length.
int vexa_fixed_to_string(char *buffer, lua_Number raw);
// the "%0.5f"-based form every value can take; vexa_fixed_to_string prints whole numbers directly
int vexa_fixed_to_string_general(char *buffer, lua_Number raw);
lua_Number luaO_arith(int op, lua_Number a, lua_Number b);
int luaO_int2fb(unsigned int x);
int luaO_fb2int(int x);
int luaO_ceillog2(unsigned int x);
int luaO_hexavalue(int c);
void luaO_chunkid(char *out, const char *source, size_t bufflen);
const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp);
const char *luaO_pushfstring(lua_State *L, const char *fmt, ...);
// A plain integer as decimal text, for messages whose numbers may lie outside the 16.16 range
// (the limits in "too many ..."): luaO_pushfstring(L, "%s", luaO_decimal(n).text).
struct luaO_Decimal {
  char text[16];
};
luaO_Decimal luaO_decimal(long n);
#define luaO_nilobject (&luaO_nilobject_)

// Number or numeric string (no "n"/"N") -> the number (maybe in *scratch); else null.
const TValue *luaV_tonumber(const TValue *obj, TValue *scratch);
// A number in place becomes the interned string of its printed form; 1 if obj is now a string.
int luaV_tostring(lua_State *L, StkId obj);
#define tonumber(o, n) (ttisnumber(o) || (((o) = luaV_tonumber(o, n)) != NULL))
#define tostring(L, o) (ttisstring(o) || (luaV_tostring(L, o)))

// wrapping number operations (unsigned arithmetic)
#define luai_numadd(L, a, b) ((lua_Number)((uint32_t)(a) + (uint32_t)(b)))
#define luai_numsub(L, a, b) ((lua_Number)((uint32_t)(a) - (uint32_t)(b)))
#define luai_numunm(L, a) ((lua_Number)(0u - (uint32_t)(a)))
#define luai_nummul(L, a, b) vx_fmul((a), (b))
#define luai_numdiv(L, a, b) vx_fdiv((a), (b))
#define luai_nummod(L, a, b) vx_fmod((a), (b))
#define luai_numpow(L, a, b) vx_fpow((a), (b))

// ---- memory (lua1_mem.cpp) ---------------------------------------------------------------------

#define MEMERRMSG "not enough memory"

void *luaM_realloc_(lua_State *L, void *block, size_t oldsize, size_t size);
void *luaM_growaux_(lua_State *L, void *block, int *size, size_t size_elem, int limit, const char *what);
[[noreturn]] void luaM_toobig(lua_State *L);

#define luaM_reallocv(L, b, on, n, e)                                      \
  ((cast(size_t, (n) + 1) > MAX_SIZET / (e)) ? (luaM_toobig(L), (void *)0) \
                                             : luaM_realloc_(L, (b), (on) * (e), (n) * (e)))
#define luaM_freemem(L, b, s) luaM_realloc_(L, (b), (s), 0)
#define luaM_free(L, b) luaM_realloc_(L, (b), sizeof(*(b)), 0)
#define luaM_freearray(L, b, n) luaM_reallocv(L, (b), n, 0, sizeof((b)[0]))
#define luaM_malloc(L, s) luaM_realloc_(L, NULL, 0, (s))
#define luaM_new(L, t) cast(t *, luaM_malloc(L, sizeof(t)))
#define luaM_newvector(L, n, t) cast(t *, luaM_reallocv(L, NULL, 0, n, sizeof(t)))
#define luaM_newobject(L, tag, s) luaM_realloc_(L, NULL, tag, (s))
#define luaM_growvector(L, v, nelems, size, t, limit, e)                                             \
  do {                                                                                               \
    if ((nelems) + 1 > (size)) ((v) = cast(t *, luaM_growaux_(L, v, &(size), sizeof(t), limit, e))); \
  } while (0)
#define luaM_reallocvector(L, v, oldn, n, t) ((v) = cast(t *, luaM_reallocv(L, v, oldn, n, sizeof(t))))

// ---- collector (lua1_gc.cpp) -------------------------------------------------------------------

// collector states
#define GCSpropagate 0
#define GCSatomic 1
#define GCSsweepstring 2
#define GCSsweepudata 3
#define GCSsweep 4
#define GCSpause 5

// Colour bits of `marked`. White: not reached in this cycle; gray (neither bit): reached, on a
// gray list, its references not traversed yet; black: traversed. Two whites take turns: the atomic
// step flips currentwhite, so the sweep frees only objects of the other white and objects made
// during the sweep (current white) survive. While keepinvariant holds, a black object never
// points to a white one; the barriers below restore that after a write into a black object.
// Threads and open upvalues are never left black, so stack writes need no barrier.
#define WHITE0BIT 0
#define WHITE1BIT 1
#define BLACKBIT 2
#define FINALIZEDBIT 3  // finaliser already queued (it runs once)
#define SEPARATED 4     // in finobj/tobefnz instead of allgc
#define FIXEDBIT 5      // never collected (reserved words, metamethod names, the memory message)
#define OLDBIT 6        // unused: the generational mode runs whole cycles
#define WHITEBITS ((1 << WHITE0BIT) | (1 << WHITE1BIT))

#define iswhite(x) ((x)->gch.marked & WHITEBITS)
#define isblack(x) ((x)->gch.marked & (1 << BLACKBIT))
#define isgray(x) (!(isblack(x) || iswhite(x)))
#define otherwhite(g) ((g)->currentwhite ^ WHITEBITS)
#define isdeadm(ow, m) (!(((m) ^ WHITEBITS) & (ow)))
#define isdead(g, v) isdeadm(otherwhite(g), (v)->gch.marked)
#define changewhite(x) ((x)->gch.marked ^= WHITEBITS)
#define gray2black(x) ((x)->gch.marked |= (1 << BLACKBIT))
#define valiswhite(x) (iscollectable(x) && iswhite(gcvalue(x)))
#define luaC_white(g) cast(lu_byte, (g)->currentwhite &WHITEBITS)
#define isfixed(x) ((x)->gch.marked & (1 << FIXEDBIT))
#define keepinvariant(g) ((g)->gcstate <= GCSatomic)

// Runs collector work when allocation has run ahead of it. A step may free whatever is not
// reachable from a root (anchor new objects on the stack first) and may move this thread's stack
// (finalisers run, the sweep shrinks stacks): re-derive StkId values after it.
#define luaC_condGC(L, c)        \
  do {                           \
    if (G(L)->GCdebt > 0) { c; } \
  } while (0)
#define luaC_checkGC(L) luaC_condGC(L, luaC_step(L);)

// Forward barrier: a black object now refers to v, which gets marked (while sweeping, the object is
// whitened instead). Used for objects written rarely: closures, upvalues, user data, prototypes.
#define luaC_barrier(L, p, v)                                                           \
  do {                                                                                  \
    if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), gcvalue(v)); \
  } while (0)
// Backward barrier: the table p changed and turns gray again, to be retraversed in the atomic step
// (grayagain); cheaper than marking every value stored into a table that is written often.
#define luaC_barrierback(L, p, v)                                               \
  do {                                                                          \
    if (valiswhite(v) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
  } while (0)
#define luaC_objbarrier(L, p, o)                                                              \
  do {                                                                                        \
    if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrier_(L, obj2gco(p), obj2gco(o)); \
  } while (0)
#define luaC_objbarrierback(L, p, o)                                                  \
  do {                                                                                \
    if (iswhite(obj2gco(o)) && isblack(obj2gco(p))) luaC_barrierback_(L, obj2gco(p)); \
  } while (0)
// a prototype's closure cache changed
#define luaC_barrierproto(L, p, c)                        \
  do {                                                    \
    if (isblack(obj2gco(p))) luaC_barrierproto_(L, p, c); \
  } while (0)

// A new object in the current white at the head of list (allgc when null; string chains and
// openupval pass their own); it is collectable at the next step unless anchored.
GCObject *luaC_newobj(lua_State *L, int tt, size_t sz, GCObject **list, int offset);
void luaC_freeallobjects(lua_State *L);
void luaC_step(lua_State *L);
void luaC_forcestep(lua_State *L);
void luaC_runtilstate(lua_State *L, int statesmask);
void luaC_fullgc(lua_State *L, int isemergency);
void luaC_barrier_(lua_State *L, GCObject *o, GCObject *v);
void luaC_barrierback_(lua_State *L, GCObject *o);
void luaC_barrierproto_(lua_State *L, Proto *p, Closure *c);
void luaC_checkfinalizer(lua_State *L, GCObject *o, Table *mt);
void luaC_checkupvalcolor(global_State *g, UpVal *uv);
void luaC_changemode(lua_State *L, int mode);

// ---- state (lua1_state.cpp) ----------------------------------------------------------------------

void luaE_setdebt(global_State *g, l_mem debt);
void luaE_freethread(lua_State *L, lua_State *L1);
CallInfo *luaE_extendCI(lua_State *L);
void luaE_freeCI(lua_State *L);
#define next_ci(L) (L->ci = (L->ci->next ? L->ci->next : luaE_extendCI(L)))

// ---- strings (lua1_string.cpp) -----------------------------------------------------------------

#define sizestring(s) (sizeof(union TString) + ((s)->len + 1) * sizeof(char))
#define sizeudata(u) (sizeof(union Udata) + (u)->len)
#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))
#define luaS_fix(s) ((s)->tsv.marked |= (1 << FIXEDBIT))
#define isreserved(s) ((s)->tsv.tt == LUA_TSHRSTR && (s)->tsv.extra > 0)
#define eqshrstr(a, b) ((a) == (b))

unsigned int luaS_hash(const char *str, size_t l, unsigned int seed);
int luaS_eqlngstr(TString *a, TString *b);
int luaS_eqstr(TString *a, TString *b);
void luaS_resize(lua_State *L, int newsize);
Udata *luaS_newudata(lua_State *L, size_t s, Table *e);
TString *luaS_newlstr(lua_State *L, const char *str, size_t l);
TString *luaS_new(lua_State *L, const char *str);

// ---- tables (lua1_table.cpp) -------------------------------------------------------------------

// The array part holds at most the keys 1..32767 (the whole numbers a key can be), so every
// array slot has a key that traversal can hand back.
#define MAXASIZE 32767
const TValue *luaH_getint(Table *t, int key);
void luaH_setint(lua_State *L, Table *t, int key, TValue *value);
const TValue *luaH_getstr(Table *t, TString *key);
const TValue *luaH_get(Table *t, const TValue *key);
TValue *luaH_newkey(lua_State *L, Table *t, const TValue *key);
TValue *luaH_set(lua_State *L, Table *t, const TValue *key);
Table *luaH_new(lua_State *L);
void luaH_resize(lua_State *L, Table *t, int nasize, int nhsize);
void luaH_resizearray(lua_State *L, Table *t, int nasize);
void luaH_free(lua_State *L, Table *t);
int luaH_next(lua_State *L, Table *t, StkId key);
int luaH_next_vexa_all(lua_State *L, Table *t, StkId key);
int luaH_getn(Table *t);
Node *luaH_mainposition(const Table *t, const TValue *key);

// ---- functions (lua1_func.cpp) -----------------------------------------------------------------

Proto *luaF_newproto(lua_State *L);
Closure *luaF_newCclosure(lua_State *L, int nelems);
Closure *luaF_newLclosure(lua_State *L, int nelems);
UpVal *luaF_newupval(lua_State *L);
// The open upvalue of a stack slot, shared by every closure that captures it.
UpVal *luaF_findupval(lua_State *L, StkId level);
// Closes every open upvalue at or above level; call before those slots are reused or dropped.
void luaF_close(lua_State *L, StkId level);
void luaF_freeproto(lua_State *L, Proto *f);
void luaF_freeupval(lua_State *L, UpVal *uv);
const char *luaF_getlocalname(const Proto *func, int local_number, int pc);

// ---- calls, errors, coroutines (lua1_do.cpp) ---------------------------------------------------

// Room for n more slots above top, not counting EXTRA_STACK; may reallocate the stack.
#define luaD_checkstack(L, n)                                \
  do {                                                       \
    if (L->stack_last - L->top <= (n)) luaD_growstack(L, n); \
  } while (0)
#define incr_top(L)        \
  do {                     \
    L->top++;              \
    luaD_checkstack(L, 0); \
  } while (0)
// A slot as a byte offset from the stack base, which survives a reallocation of the stack.
#define savestack(L, p) ((char *)(p) - (char *)L->stack)
#define restorestack(L, n) ((TValue *)((char *)L->stack + (n)))

typedef void (*Pfunc)(lua_State *L, void *ud);

int luaD_protectedparser(lua_State *L, struct Zio *z, const char *name, const char *mode);
void luaD_hook(lua_State *L, int event, int line);
int luaD_precall(lua_State *L, StkId func, int nresults);
void luaD_call(lua_State *L, StkId func, int nresults, int allowyield);
int luaD_pcall(lua_State *L, Pfunc func, void *u, ptrdiff_t oldtop, ptrdiff_t ef);
int luaD_poscall(lua_State *L, StkId firstResult);
void luaD_reallocstack(lua_State *L, int newsize);
void luaD_growstack(lua_State *L, int n);
void luaD_shrinkstack(lua_State *L);
[[noreturn]] void luaD_throw(lua_State *L, int errcode);
int luaD_rawrunprotected(lua_State *L, Pfunc f, void *ud);
// Line within its code tab, and the code tab, of a program line, as 16.16 numbers.
lua_Number get_vexa_line(int line);
lua_Number get_vexa_tab(int line);

// ---- provided by the interpreter and debug units ----------------------------------------

void luaV_execute(lua_State *L);
void luaV_finishOp(lua_State *L);
[[noreturn]] void luaG_runerror(lua_State *L, const char *fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State *L);
[[noreturn]] void luaG_typeerror(lua_State *L, const TValue *o, const char *opname);
void luaX_init(lua_State *L);
