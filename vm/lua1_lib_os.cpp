// Operating-system library (opened by no cart): clock, date, difftime, execute, exit, getenv,
// remove, rename, setlocale, time, tmpname. Time and clock values are seconds held in the raw bits
// of a number, as the host gives them (os.date and os.difftime take them back the same way); the
// fields of a date table are whole numbers.
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }

int os_execute(lua_State *L) {
  const char *cmd = luaL_optstring(L, 1, NULL);
  int stat = system(cmd);
  if (cmd != NULL) return luaL_execresult(L, stat);
  lua_pushboolean(L, stat);  // whether a shell is there
  return 1;
}

int os_remove(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  return luaL_fileresult(L, remove(name) == 0, name);
}

int os_rename(lua_State *L) {
  const char *from = luaL_checkstring(L, 1);
  const char *to = luaL_checkstring(L, 2);
  return luaL_fileresult(L, rename(from, to) == 0, from);
}

// The file is created (empty, readable by its owner only) so the name cannot be taken meanwhile.
int os_tmpname(lua_State *L) {
  char name[] = "/tmp/lua_XXXXXX";
  int fd = mkstemp(name);
  if (fd == -1) return luaL_error(L, "unable to generate a unique filename");
  close(fd);
  lua_pushstring(L, name);
  return 1;
}

int os_getenv(lua_State *L) {
  lua_pushstring(L, getenv(luaL_checkstring(L, 1)));
  return 1;
}

int os_clock(lua_State *L) {
  lua_pushnumber(L, (lua_Number)(int64_t)((double)clock() / CLOCKS_PER_SEC));
  return 1;
}

// ---- date tables ----

void set_field(lua_State *L, const char *key, int value) {
  lua_pushnumber(L, whole(value));
  lua_setfield(L, -2, key);
}

void set_bool_field(lua_State *L, const char *key, int value) {
  if (value < 0) return;  // unknown
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

// A whole-number field of the table on top; a missing one takes def, or fails when def < 0.
int get_field(lua_State *L, const char *key, int def) {
  lua_getfield(L, -1, key);
  int isnum;
  int res = (int)lua_tointegerx(L, -1, &isnum);
  if (!isnum) {
    if (def < 0) return luaL_error(L, "field '%s' missing in date table", key);
    res = def;
  }
  lua_pop(L, 1);
  return res;
}

int get_bool_field(lua_State *L, const char *key) {
  lua_getfield(L, -1, key);
  int res = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
  lua_pop(L, 1);
  return res;
}

// Conversions strftime may be given: one letter, or E or O followed by one.
const char single_conversions[] = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
const char e_conversions[] = "cCxXyY";
const char o_conversions[] = "deHImMSuUVwWy";

// Copies the conversion at s (after its '%') into spec and answers the text after it.
const char *check_conversion(lua_State *L, const char *s, char spec[4]) {
  size_t len = (*s == 'E' || *s == 'O') && s[1] != '\0' ? 2 : (*s != '\0' ? 1 : 0);
  const char *valid = len < 2 ? single_conversions : *s == 'E' ? e_conversions : o_conversions;
  if (len == 0 || strchr(valid, s[len - 1]) == NULL) {
    lua_pushlstring(L, s, len);
    luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", lua_tostring(L, -1)));
  }
  spec[0] = '%';
  memcpy(spec + 1, s, len);
  spec[len + 1] = '\0';
  return s + len;
}

int os_date(lua_State *L) {
  const char *s = luaL_optstring(L, 1, "%c");
  time_t t = lua_isnoneornil(L, 2) ? time(NULL) : (time_t)luaL_checknumber(L, 2);
  struct tm parts;
  struct tm *stm;
  if (*s == '!') {
    stm = gmtime_r(&t, &parts);
    s++;
  } else {
    stm = localtime_r(&t, &parts);
  }
  if (stm == NULL) {
    lua_pushnil(L);
  } else if (strcmp(s, "*t") == 0) {
    lua_createtable(L, 0, 9);
    set_field(L, "sec", stm->tm_sec);
    set_field(L, "min", stm->tm_min);
    set_field(L, "hour", stm->tm_hour);
    set_field(L, "day", stm->tm_mday);
    set_field(L, "month", stm->tm_mon + 1);
    set_field(L, "year", stm->tm_year + 1900);
    set_field(L, "wday", stm->tm_wday + 1);
    set_field(L, "yday", stm->tm_yday + 1);
    set_bool_field(L, "isdst", stm->tm_isdst);
  } else {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (*s) {
      if (*s != '%') {
        luaL_addchar(&b, *s++);
        continue;
      }
      char spec[4];
      s = check_conversion(L, s + 1, spec);
      char out[256];
      size_t n = strftime(out, sizeof out, spec, stm);
      luaL_addlstring(&b, out, n);
    }
    luaL_pushresult(&b);
  }
  return 1;
}

// A time that does not fit the 32 raw bits of a number gives nil, as one the host cannot make.
int os_time(lua_State *L) {
  time_t t;
  if (lua_isnoneornil(L, 1)) {
    t = time(NULL);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    struct tm ts;
    memset(&ts, 0, sizeof ts);
    ts.tm_sec = get_field(L, "sec", 0);
    ts.tm_min = get_field(L, "min", 0);
    ts.tm_hour = get_field(L, "hour", 12);
    ts.tm_mday = get_field(L, "day", -1);
    ts.tm_mon = get_field(L, "month", -1) - 1;
    ts.tm_year = get_field(L, "year", -1) - 1900;
    ts.tm_isdst = get_bool_field(L, "isdst");
    t = mktime(&ts);
  }
  if (t == (time_t)-1 || t != (time_t)(lua_Number)t)
    lua_pushnil(L);
  else
    lua_pushnumber(L, (lua_Number)t);
  return 1;
}

int os_difftime(lua_State *L) {
  time_t t1 = (time_t)luaL_checknumber(L, 1);
  time_t t2 = (time_t)luaL_optnumber(L, 2, 0);
  lua_pushnumber(L, (lua_Number)(uint32_t)(int64_t)difftime(t1, t2));
  return 1;
}

int os_setlocale(lua_State *L) {
  static const int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char *const names[] = {"all", "collate", "ctype", "monetary", "numeric", "time", NULL};
  const char *locale = luaL_optstring(L, 1, NULL);
  int op = luaL_checkoption(L, 2, "all", names);
  lua_pushstring(L, setlocale(categories[op], locale));
  return 1;
}

int os_exit(lua_State *L) {
  int status;
  if (lua_isboolean(L, 1))
    status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
  else
    status = luaL_optint(L, 1, EXIT_SUCCESS);
  if (lua_toboolean(L, 2)) lua_close(L);
  exit(status);
}

const luaL_Reg os_funcs[] = {
    {"clock", os_clock},         {"date", os_date},     {"difftime", os_difftime}, {"execute", os_execute},
    {"exit", os_exit},           {"getenv", os_getenv}, {"remove", os_remove},     {"rename", os_rename},
    {"setlocale", os_setlocale}, {"time", os_time},     {"tmpname", os_tmpname},   {NULL, NULL},
};

}  // namespace

int luaopen_os(lua_State *L) {
  luaL_newlib(L, os_funcs);
  return 1;
}
