// Number text forms, the arithmetic dispatcher and the message formatter.
#include "vm/lua1_object.h"
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const TValue luaO_nilobject_ = NILCONSTANT;

namespace {

// A fixed set, so the answer does not depend on the locale as isspace does.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads "0x"/"0b" numerals; base is 16 or 2. Returns the end of the numeral or null.
const char *read_radix(const char *s, const char *end, int base, lua_Number *out) {
  while (s < end && is_space((unsigned char)*s)) s++;
  if (s < end && (*s == '-' || *s == '+')) s++;
  const char mark = base == 16 ? 'x' : 'b';
  if (s >= end || *s != '0') return nullptr;
  s++;
  if (s >= end || (*s | 0x20) != mark) return nullptr;
  s++;
  auto digit = [base](int c) -> int {
    if (base == 2) return (c == '0' || c == '1') ? c - '0' : -1;
    if (c >= '0' && c <= '9') return c - '0';
    c |= 0x20;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const int bits = base == 16 ? 4 : 1;
  // The fraction has 16 bits: four hex digits or sixteen binary ones. Further digits are read but
  // dropped.
  const int maxfrac = 16 / bits;
  uint32_t acc = 0, frac = 0;
  int ndigits = 0, nfrac = 0;
  while (s < end && digit((unsigned char)*s) >= 0) {
    // Wraps on long input; only the low 16 bits of acc survive the final shift.
    acc = acc * (uint32_t)base + (uint32_t)digit((unsigned char)*s);
    s++;
    ndigits++;
  }
  if (s < end && *s == '.') {
    s++;
    while (s < end && digit((unsigned char)*s) >= 0) {
      if (nfrac < maxfrac) {
        frac = frac * (uint32_t)base + (uint32_t)digit((unsigned char)*s);
        nfrac++;
      }
      ndigits++;
      s++;
    }
    // Left-aligns a short fraction. For "0x1.8" frac is 8 after one digit, shifted by 12 to
    // 0x8000, and the result is 0x18000, or 1.5.
    if (nfrac > 0 && nfrac < maxfrac) frac <<= bits * (maxfrac - nfrac);
  }
  // Rejects a bare prefix such as "0x"; digits on either side of the point are enough.
  if (ndigits == 0) return nullptr;
  if (s < end && (*s | 0x20) == 'p') return nullptr;
  *out = (lua_Number)((acc << 16) + frac);
  return s;
}

const char *read_decimal(const char *s, const char *end, lua_Number *out) {
  char small[128];
  std::string big;
  size_t len = (size_t)(end - s);
  char *local = small;
  // strtod needs a terminator, which s[0..len) need not have; >= keeps one byte of small free for
  // it. Nothing here can raise a script error, which would skip the destructor of big.
  if (len >= sizeof(small)) {  // a long numeral (many digits): a zero-terminated copy on the heap
    big.assign(s, len);
    local = big.data();
  } else {
    memcpy(local, s, len);
    local[len] = 0;
  }
  char *stop;
  double d = strtod(local, &stop);
  if (stop == local) return nullptr;
  double v = d * 65536.0 + 7.62939453125e-6;
  // Scaled to 16.16 and cut toward zero: 0.1 gives 6553.6 and is stored as 6553.
  double t = std::trunc(v);
  // Values outside the 32-bit range become 0x80000000, so "40000" reads as -32768. The negated
  // test sends a NaN there too.
  if (!(t >= -2147483648.0 && t <= 2147483647.0))
    *out = (lua_Number)0x80000000u;
  else
    *out = (lua_Number)(int64_t)t;
  return s + (stop - local);
}

}  // namespace

int luaO_str2d(const char *s, size_t len, lua_Number *out) {
  const char *end = s + len;
  bool hex = false, bin = false;
  for (const char *p = s; p < end; p++) {
    char c = *p;
    // Keeps out "nan" and "inf", which strtod would accept.
    if (c == 'n' || c == 'N') return 0;
    if (c == 'x' || c == 'X')
      hex = true;
    else if (c == 'b' || c == 'B')
      bin = true;
  }
  lua_Number v = 0;
  const char *e;
  // Hex is tested before binary because b is also a hex digit: "0xb1" sets both flags.
  if (hex)
    e = read_radix(s, end, 16, &v);
  else if (bin)
    e = read_radix(s, end, 2, &v);
  else
    e = read_decimal(s, end, &v);
  if (e == nullptr || e == s) return 0;
  while (e < end && is_space((unsigned char)*e)) e++;
  // The whole text must be one numeral: "12 " passes, "12a" fails, and *out is written only on
  // success.
  if (e != end) return 0;
  *out = v;
  return 1;
}

int vexa_fixed_to_string_general(char *buffer, lua_Number raw) {
  double v = (double)raw * 1.52587890625e-5;
  char tmp[64];
  snprintf(tmp, sizeof tmp, "%0.5f", v);
  // Five decimals show whether the fraction is within a hair of a whole number; those values are
  // rounded to three places, others to four. Raw 1 gives 0.00002 and ends as "0", while raw 6553
  // gives 0.09999 and ends as "0.1".
  if (strstr(tmp, ".9999") || strstr(tmp, ".0000"))
    snprintf(tmp, sizeof tmp, "%0.3f", v);
  else
    snprintf(tmp, sizeof tmp, "%0.4f", v);
  size_t n = strlen(tmp);
  // Trimming zeros stops at the point, so "10.000" becomes "10" and not "1".
  if (strchr(tmp, '.')) {
    while (n > 0 && tmp[n - 1] == '0') n--;
    if (n > 0 && tmp[n - 1] == '.') n--;
  }
  // Callers provide 32 bytes, one of them for the terminator.
  if (n > 31) n = 31;
  memcpy(buffer, tmp, n);
  buffer[n] = 0;
  return (int)n;
}

int vexa_fixed_to_string(char *buffer, lua_Number raw) {
  if ((raw & 0xFFFF) == 0) {  // a whole number: its text is the plain decimal integer
    int32_t k = raw >> 16;    // -32768..32767
    uint32_t u = k < 0 ? (uint32_t)-k : (uint32_t)k;
    char digits[8];
    int nd = 0;
    // Digits come out lowest first and are copied back in reverse; do-while makes zero print as
    // "0".
    do {
      digits[nd++] = (char)('0' + u % 10);
      u /= 10;
    } while (u != 0);
    int n = 0;
    if (k < 0) buffer[n++] = '-';
    while (nd > 0) buffer[n++] = digits[--nd];
    buffer[n] = 0;
    return n;
  }
  return vexa_fixed_to_string_general(buffer, raw);
}

luaO_Decimal luaO_decimal(long n) {
  luaO_Decimal d;
  snprintf(d.text, sizeof d.text, "%ld", n);
  return d;
}

lua_Number luaO_arith(int op, lua_Number a, lua_Number b) {
  switch (op) {
    // The add, subtract and negate macros ignore their L argument, which is why they compile here
    // without a state in scope.
    case LUA_OPADD: return luai_numadd(L, a, b);
    case LUA_OPSUB: return luai_numsub(L, a, b);
    case LUA_OPMUL: return vx_fmul(a, b);
    case LUA_OPDIV: return vx_fdiv(a, b);
    case LUA_OPMOD: return vx_fmod(a, b);
    case LUA_OPPOW: return vx_fpow(a, b);
    case LUA_OPUNM: return luai_numunm(L, a);
    default: return 0;
  }
}

// Packs a size into one byte as (8 + low three bits) << (e - 1), rounding up so the decoded size
// is never too small. 100 is halved to 50, 25 and 13 with e = 3, giving 37, which luaO_fb2int
// turns back into 104.
int luaO_int2fb(unsigned int x) {
  int e = 0;
  if (x < 8) return (int)x;
  while (x >= 0x10) {
    x = (x + 1) >> 1;
    e++;
  }
  return ((e + 1) << 3) | ((int)x - 8);
}

int luaO_fb2int(int x) {
  int e = (x >> 3) & 0x1f;
  // Values below 8 are stored as they are.
  if (e == 0) return x;
  return ((x & 7) + 8) << (e - 1);
}

static const lu_byte bit_lengths[256] = {
#define B2(n) n, n
#define B4(n) B2(n), B2(n)
#define B8(n) B4(n), B4(n)
#define B16(n) B8(n), B8(n)
#define B32(n) B16(n), B16(n)
#define B64(n) B32(n), B32(n)
#define B128(n) B64(n), B64(n)
    0,      1,      B2(2),  B4(3),  B8(4),
    B16(5), B32(6), B64(7), B128(8)
#undef B2
#undef B4
#undef B8
#undef B16
#undef B32
#undef B64
#undef B128
};

int luaO_ceillog2(unsigned int x) {
  int l = 0;
  // Makes exact powers of two map to their own exponent: 8 gives 3, 9 gives 4. x must be at least
  // 1, since 0 would wrap around.
  x--;
  while (x >= 256) {
    l += 8;
    x >>= 8;
  }
  return l + bit_lengths[x];
}

int luaO_hexavalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Expects a valid hex digit; nothing is checked here.
  return (tolower(c) - 'a') + 10;
}

void luaO_chunkid(char *out, const char *source, size_t bufflen) {
  size_t l = strlen(source);
  if (*source == '=') {
    size_t n = l - 1;
    if (n > bufflen - 1) n = bufflen - 1;
    memcpy(out, source + 1, n);
    out[n] = 0;
  } else if (*source == '@') {
    if (l - 1 <= bufflen - 1) {
      memcpy(out, source + 1, l);  // includes the terminator
    } else {
      // A long file name keeps its tail, the telling part: with bufflen 20 the dots are followed
      // by the last 16 characters and the terminator.
      size_t keep = bufflen - 1 - 3;
      memcpy(out, "...", 3);
      memcpy(out + 3, source + l - keep, keep);
      out[3 + keep] = 0;
    }
  } else {
    static const char pre[] = "[string \"";
    static const char dots[] = "...";
    static const char post[] = "\"]";
    const char *nl = strchr(source, '\n');
    // Space left for source text after the prefix, dots, suffix and terminator, 15 bytes in all.
    // bufflen must exceed that or the unsigned subtraction wraps.
    size_t room = bufflen - (sizeof(pre) - 1 + sizeof(dots) - 1 + sizeof(post) - 1) - 1;
    size_t pos = 0;
    memcpy(out, pre, sizeof(pre) - 1);
    pos = sizeof(pre) - 1;
    if (l < room && nl == nullptr) {
      memcpy(out + pos, source, l);
      pos += l;
    } else {
      // Only the first line is shown, and the dots mark whatever was cut.
      if (nl != nullptr) l = (size_t)(nl - source);
      if (l > room) l = room;
      memcpy(out + pos, source, l);
      pos += l;
      memcpy(out + pos, dots, 3);
      pos += 3;
    }
    memcpy(out + pos, post, sizeof(post));  // with the terminator
  }
}

// ---- coercions ----------------------------------------------------------------------------------

const TValue *luaV_tonumber(const TValue *obj, TValue *scratch) {
  if (ttisnumber(obj)) return obj;
  lua_Number n;
  if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &n)) {
    // The string object itself is left alone; the result lives in scratch and is valid only as
    // long as that is.
    setnvalue(scratch, n);
    return scratch;
  }
  return nullptr;
}

int luaV_tostring(lua_State *L, StkId obj) {
  // Returns 0 for strings too, so callers go through the tostring macro, which tests for them
  // first.
  if (!ttisnumber(obj)) return 0;
  char buf[32];
  int l = vexa_fixed_to_string(buf, nvalue(obj));
  setsvalue2s(L, obj, luaS_newlstr(L, buf, (size_t)l));
  return 1;
}

// ---- message formatting -------------------------------------------------------------------------

static void push_piece(lua_State *L, const char *s, size_t l) {
  luaD_checkstack(L, 1);
  // Keeping each piece on the stack protects it from a collection triggered by a later one.
  setsvalue2s(L, L->top, luaS_newlstr(L, s, l));
  L->top++;
}

const char *luaO_pushvfstring(lua_State *L, const char *fmt, va_list argp) {
  int n = 0;
  for (;;) {
    const char *e = strchr(fmt, '%');
    if (e == nullptr) break;
    push_piece(L, fmt, (size_t)(e - fmt));
    switch (e[1]) {
      case 's': {
        const char *s = va_arg(argp, char *);
        if (s == nullptr) s = "(null)";
        push_piece(L, s, strlen(s));
        break;
      }
      case 'c': {
        char c = (char)va_arg(argp, int);
        push_piece(L, &c, 1);
        break;
      }
      case 'd':
      case 'f': {
        luaD_checkstack(L, 1);
        // The argument is a raw 16.16 number: a plain 3 would print as "0", so callers pass 3 <<
        // 16 to get "3".
        setnvalue(L->top, (lua_Number)va_arg(argp, int));
        L->top++;
        luaV_tostring(L, L->top - 1);
        break;
      }
      case 'p': {
        char buf[4 * sizeof(void *) + 8];
        int l = snprintf(buf, sizeof buf, "%p", va_arg(argp, void *));
        push_piece(L, buf, (size_t)l);
        break;
      }
      case '%': push_piece(L, "%", 1); break;
      default: luaG_runerror(L, "invalid option '%%%c' to 'lua_pushfstring'", e[1]);
    }
    // Each option leaves two pieces, the text before it (possibly empty) and its value; the tail
    // adds one. "too many %s (limit is %s)" makes five.
    n += 2;
    fmt = e + 2;
  }
  push_piece(L, fmt, strlen(fmt));
  n++;
  // join the pieces
  size_t total = 0;
  for (int i = n; i > 0; i--) total += tsvalue(L->top - i)->len;
  // This buffer is shared by the whole state, so its bytes hold only until the next use; the
  // result is copied into a string below.
  char *buf = luaZ_openspace(L, &G(L)->buff, total + 1);
  size_t pos = 0;
  for (int i = n; i > 0; i--) {
    TString *ts = rawtsvalue(L->top - i);
    memcpy(buf + pos, getstr(ts), ts->tsv.len);
    pos += ts->tsv.len;
  }
  TString *res = luaS_newlstr(L, buf, total);
  // Dropping at least one piece leaves a free slot for the result, and nothing allocates before
  // res is anchored there.
  L->top -= n;
  setsvalue2s(L, L->top, res);
  L->top++;
  return getstr(res);
}

const char *luaO_pushfstring(lua_State *L, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  // The text belongs to the string left on the stack, so msg is good only while that string stays
  // reachable.
  const char *msg = luaO_pushvfstring(L, fmt, argp);
  va_end(argp);
  return msg;
}
