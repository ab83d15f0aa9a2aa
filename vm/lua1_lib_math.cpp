// Math library on 16.16 numbers: each function converts to double, computes and converts back,
// saturating at the ends of the range. Whole-number functions work on the raw bits.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <math.h>

namespace {

// Reads numbers from the Lua stack, computes and pushes the results back. The floating-point
// functions go through to_d, a C library call and push_d, whose from_d rounds and clamps; the
// whole-number ones mask or divide the raw 32 bits instead. For example raw 0x00018000 is 1.5. The
// random functions share one file-wide state, so every Lua state in the process draws from the
// same sequence.
inline double to_d(lua_Number n) { return (double)n / 65536.0; }

// Rounds to the nearest raw step, so 1.5 gives 98304. The range tests come before llround, whose
// result is unspecified for values that do not fit.
lua_Number from_d(double d) {
  double r = d * 65536.0;
  // Only NaN differs from itself. It would pass both range tests below, so sqrt(-1) or acos(2)
  // ends here as 0.
  if (r != r) return 0;
  if (r >= 2147483647.0) return (lua_Number)0x7fffffff;
  if (r <= -2147483648.0) return (lua_Number)0x80000000;
  return (lua_Number)llround(r);
}

lua_Number arg(lua_State *L, int i) { return luaL_checknumber(L, i); }
int push_d(lua_State *L, double d) {
  lua_pushnumber(L, from_d(d));
  return 1;
}

int m_abs(lua_State *L) {
  lua_Number n = arg(L, 1);
  // Negated as unsigned because negating the lowest signed value would overflow.
  lua_pushnumber(L, n < 0 ? (lua_Number)(0u - (uint32_t)n) : n);
  return 1;
}
int m_sin(lua_State *L) { return push_d(L, sin(to_d(arg(L, 1)))); }
int m_sinh(lua_State *L) { return push_d(L, sinh(to_d(arg(L, 1)))); }
int m_cos(lua_State *L) { return push_d(L, cos(to_d(arg(L, 1)))); }
int m_cosh(lua_State *L) { return push_d(L, cosh(to_d(arg(L, 1)))); }
int m_tan(lua_State *L) { return push_d(L, tan(to_d(arg(L, 1)))); }
int m_tanh(lua_State *L) { return push_d(L, tanh(to_d(arg(L, 1)))); }
int m_asin(lua_State *L) { return push_d(L, asin(to_d(arg(L, 1)))); }
int m_acos(lua_State *L) { return push_d(L, acos(to_d(arg(L, 1)))); }
int m_atan(lua_State *L) { return push_d(L, atan(to_d(arg(L, 1)))); }
int m_atan2(lua_State *L) { return push_d(L, atan2(to_d(arg(L, 1)), to_d(arg(L, 2)))); }
int m_exp(lua_State *L) { return push_d(L, exp(to_d(arg(L, 1)))); }
int m_sqrt(lua_State *L) { return push_d(L, sqrt(to_d(arg(L, 1)))); }
int m_deg(lua_State *L) { return push_d(L, to_d(arg(L, 1)) * (180.0 / M_PI)); }
int m_rad(lua_State *L) { return push_d(L, to_d(arg(L, 1)) * (M_PI / 180.0)); }
int m_pow(lua_State *L) { return push_d(L, pow(to_d(arg(L, 1)), to_d(arg(L, 2)))); }

// In two's complement, clearing the fraction bits goes down for negatives too: -1.5 is 0xfffe8000
// and becomes 0xfffe0000, which is -2.
int m_floor(lua_State *L) {
  lua_pushnumber(L, (lua_Number)((uint32_t)arg(L, 1) & 0xffff0000u));
  return 1;
}

// Adding 0xffff carries into the whole part unless the fraction is zero: 1.25 is 0x00014000, the
// sum 0x00023fff, the result 2.
int m_ceil(lua_State *L) {
  lua_pushnumber(L, (lua_Number)(((uint32_t)arg(L, 1) + 0xffffu) & 0xffff0000u));
  return 1;
}

int m_fmod(lua_State *L) {
  lua_Number a = arg(L, 1), b = arg(L, 2);
  if (b == 0) return luaL_argerror(L, 2, "zero");
  // Both operands have the same scale, so the raw remainder is already a 16.16 number with the
  // sign of a: -5.5 and 2 give -1.5. In 32 bits the lowest value % -1 would overflow.
  lua_pushnumber(L, (lua_Number)((int64_t)a % (int64_t)b));
  return 1;
}

// Negatives are masked by magnitude, since masking them directly would round down: -1.5 gives -1
// and -0.5.
int m_modf(lua_State *L) {
  lua_Number n = arg(L, 1);
  // integer part toward zero, and the rest
  lua_Number ip = n >= 0 ? (lua_Number)((uint32_t)n & 0xffff0000u)
                         : (lua_Number)(0u - ((0u - (uint32_t)n) & 0xffff0000u));
  lua_pushnumber(L, ip);
  lua_pushnumber(L, (lua_Number)((uint32_t)n - (uint32_t)ip));
  return 2;
}

int m_log(lua_State *L) {
  double x = to_d(arg(L, 1));
  double res;
  if (lua_isnoneornil(L, 2)) {
    res = log(x);
  } else {
    double base = to_d(arg(L, 2));
    // log10 avoids the rounding error of the quotient for powers of ten.
    res = (base == 10.0) ? log10(x) : log(x) / log(base);
  }
  return push_d(L, res);
}

int m_frexp(lua_State *L) {
  int e;
  double m = frexp(to_d(arg(L, 1)), &e);
  push_d(L, m);
  // The exponent can be negative, so it is shifted as unsigned: 8 gives 0.5 and 4, 0.25 gives 0.5
  // and -1.
  lua_pushnumber(L, (lua_Number)((uint32_t)e << 16));
  return 2;
}

int m_ldexp(lua_State *L) {
  double x = to_d(arg(L, 1));
  int e = (int)luaL_checkinteger(L, 2);
  return push_d(L, ldexp(x, e));
}

// Raw values compare in the same order as the numbers they stand for. The first argument is
// required; the rest are optional.
int m_min(lua_State *L) {
  int n = lua_gettop(L);
  lua_Number m = arg(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = arg(L, i);
    if (d < m) m = d;
  }
  lua_pushnumber(L, m);
  return 1;
}

int m_max(lua_State *L) {
  int n = lua_gettop(L);
  lua_Number m = arg(L, 1);
  for (int i = 2; i <= n; i++) {
    lua_Number d = arg(L, i);
    if (d > m) m = d;
  }
  lua_pushnumber(L, m);
  return 1;
}

// a small generator of the library's own (xorshift32)
uint32_t rng_state = 0x2545F491u;

// The state must not be zero: these shifts and xors would then give zero forever.
uint32_t rng_next() {
  uint32_t x = rng_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  rng_state = x;
  return x;
}

int m_random(lua_State *L) {
  uint32_t r = rng_next();
  switch (lua_gettop(L)) {
    case 0:  // [0, 1)
      // The top 16 bits become the fraction, so the largest result is 0xffff, just below 1.
      lua_pushnumber(L, (lua_Number)(r >> 16));
      return 1;
    case 1:
    case 2: {
      lua_Integer lo = 1, hi;
      if (lua_gettop(L) == 1) {
        hi = luaL_checkinteger(L, 1);
      } else {
        lo = luaL_checkinteger(L, 1);
        hi = luaL_checkinteger(L, 2);
      }
      luaL_argcheck(L, lo <= hi, lua_gettop(L), "interval is empty");
      uint64_t span = (uint64_t)(hi - lo) + 1;
      // For 3 and 7 the span is 5, so r % span is 0 to 4 and v is 3 to 7.
      lua_Integer v = lo + (lua_Integer)(r % span);
      lua_pushnumber(L, (lua_Number)((uint32_t)v << 16));
      return 1;
    }
    default: return luaL_error(L, "wrong number of arguments");
  }
}

int m_randomseed(lua_State *L) {
  rng_state = (uint32_t)arg(L, 1) ^ 0x9E3779B9u;
  // Happens when the seed's raw bits equal the constant above; rng_next could not leave zero.
  if (rng_state == 0) rng_state = 1;
  rng_next();
  return 0;
}

const luaL_Reg math_funcs[] = {
    {"abs", m_abs},       {"acos", m_acos},
    {"asin", m_asin},     {"atan2", m_atan2},
    {"atan", m_atan},     {"ceil", m_ceil},
    {"cosh", m_cosh},     {"cos", m_cos},
    {"deg", m_deg},       {"exp", m_exp},
    {"floor", m_floor},   {"fmod", m_fmod},
    {"frexp", m_frexp},   {"ldexp", m_ldexp},
    {"log", m_log},       {"max", m_max},
    {"min", m_min},       {"modf", m_modf},
    {"pow", m_pow},       {"rad", m_rad},
    {"random", m_random}, {"randomseed", m_randomseed},
    {"sinh", m_sinh},     {"sin", m_sin},
    {"sqrt", m_sqrt},     {"tanh", m_tanh},
    {"tan", m_tan},       {NULL, NULL},
};

}  // namespace

int luaopen_math(lua_State *L) {
  luaL_newlib(L, math_funcs);
  lua_pushnumber(L, from_d(M_PI));
  lua_setfield(L, -2, "pi");
  // The largest raw value, just under 32768, stands in for infinity; from_d clamps to the same
  // value.
  lua_pushnumber(L, (lua_Number)0x7fffffff);
  lua_setfield(L, -2, "huge");
  return 1;
}
