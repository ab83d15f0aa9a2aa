// String library: byte, char, dump, find, format, gmatch, gsub, len, lower, match, rep, reverse, sub,
// upper, and the string metatable. Whole-number results (lengths, positions, counts, bytes) are
// given as the numbers a script expects (k << 16).
#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

// Checks arguments on the Lua stack and builds most results in a luaL_Buffer. Find, match, gmatch
// and gsub share one backtracking matcher: each sets up a Match with match_init, resets its level
// and depth before every attempt, and calls do_match, which recurses through the expand and
// capture helpers. Captures stay in the Match until push_captures or push_one_capture turns them
// into Lua values. Formatting handles one conversion at a time, copying its specification into a
// small buffer for snprintf. Pointers into the subject and pattern are kept during matching, so
// those strings must stay on the stack or in upvalues.
inline lua_Number whole(long k) { return (lua_Number)((uint32_t)k << 16); }
inline void push_whole(lua_State *L, long k) { lua_pushnumber(L, whole(k)); }
inline double to_double(lua_Number n) { return (double)n / 65536.0; }

// Turns a script position, where -1 is the last byte, into a 1-based one: with len 5, -2 gives 4.
// A negative position before the start gives 0, and a positive one past the end is passed through,
// so callers must clamp both ends.
size_t rel_position(lua_Integer pos, size_t len) {
  if (pos >= 0) return (size_t)pos;
  if ((size_t)(-pos) > len) return 0;
  return len - (size_t)(-pos) + 1;
}

int s_len(lua_State *L) {
  size_t l;
  luaL_checklstring(L, 1, &l);
  push_whole(L, (long)l);
  return 1;
}

int s_reverse(lua_State *L) {
  size_t l;
  const char *s = luaL_checklstring(L, 1, &l);
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, l);
  for (size_t i = 0; i < l; i++) p[i] = s[l - i - 1];
  luaL_pushresultsize(&b, l);
  return 1;
}

int s_lower(lua_State *L) {
  size_t l;
  const char *s = luaL_checklstring(L, 1, &l);
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, l);
  // The cast matters: tolower is undefined for negative values, which bytes above 127 would be
  // where char is signed.
  for (size_t i = 0; i < l; i++) p[i] = (char)tolower((unsigned char)s[i]);
  luaL_pushresultsize(&b, l);
  return 1;
}

int s_upper(lua_State *L) {
  size_t l;
  const char *s = luaL_checklstring(L, 1, &l);
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, l);
  for (size_t i = 0; i < l; i++) p[i] = (char)toupper((unsigned char)s[i]);
  luaL_pushresultsize(&b, l);
  return 1;
}

#define MAX_SIZET ((size_t) ~(size_t)0)
#define MAXSTRLEN ((size_t)0x7fffffff)

int s_rep(lua_State *L) {
  size_t l, lsep;
  const char *s = luaL_checklstring(L, 1, &l);
  lua_Integer n = luaL_checkinteger(L, 2);
  const char *sep = luaL_optlstring(L, 3, "", &lsep);
  if (n <= 0) {
    lua_pushliteral(L, "");
    return 1;
  }
  // The first test catches a sum that wraps around; the second divides instead of multiplying, so
  // the check cannot overflow itself. n is at least 1 here.
  if (l + lsep < l || l + lsep > MAXSTRLEN / (size_t)n) return luaL_error(L, "resulting string too large");
  size_t total = (size_t)n * l + (size_t)(n - 1) * lsep;
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, total);
  // Writes n - 1 copies, each followed by the separator; the last copy goes in after the loop
  // without one. "ab" three times with "," takes 3 * 2 + 2 * 1 = 8 bytes.
  while (n-- > 1) {
    memcpy(p, s, l);
    p += l;
    if (lsep > 0) {
      memcpy(p, sep, lsep);
      p += lsep;
    }
  }
  memcpy(p, s, l);
  luaL_pushresultsize(&b, total);
  return 1;
}

// The end defaults to the start, so without a third argument one byte is given. For "abc" with -2
// and -1 the range is 2 to 3 and the results are 98 and 99. An empty range returns no values.
int s_byte(lua_State *L) {
  size_t l;
  const char *s = luaL_checklstring(L, 1, &l);
  size_t posi = rel_position(luaL_optinteger(L, 2, 1), l);
  size_t pose = rel_position(luaL_optinteger(L, 3, (lua_Integer)posi), l);
  if (posi < 1) posi = 1;
  if (pose > l) pose = l;
  if (posi > pose) return 0;
  if (pose - posi >= (size_t)0x7fffffff) return luaL_error(L, "string slice too long");
  int n = (int)(pose - posi) + 1;
  // One stack slot is needed per byte, which can exceed what a C function gets by default.
  luaL_checkstack(L, n, "string slice too long");
  for (int i = 0; i < n; i++) push_whole(L, (unsigned char)s[posi + i - 1]);
  return n;
}

int s_char(lua_State *L) {
  int n = lua_gettop(L);
  luaL_Buffer b;
  char *p = luaL_buffinitsize(L, &b, (size_t)n);
  for (int i = 1; i <= n; i++) {
    lua_Integer c = luaL_checkinteger(L, i);
    // Checked before the narrowing cast, which would otherwise wrap 256 to 0 silently.
    luaL_argcheck(L, c >= 0 && c <= 255, i, "value out of range");
    p[i - 1] = (char)(unsigned char)c;
  }
  luaL_pushresultsize(&b, (size_t)n);
  return 1;
}

// Called by lua_dump for each piece of the binary chunk; returning 0 tells it to go on.
int dump_writer(lua_State *L, const void *p, size_t size, void *ud) {
  (void)L;
  luaL_addlstring((luaL_Buffer *)ud, (const char *)p, size);
  return 0;
}

int s_dump(lua_State *L) {
  luaL_Buffer b;
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // lua_dump takes the function on top of the stack, so extra arguments are dropped, and this
  // happens before the buffer is started because a buffer may use stack slots.
  lua_settop(L, 1);
  luaL_buffinit(L, &b);
  if (lua_dump(L, dump_writer, &b) != 0) return luaL_error(L, "unable to dump given function");
  luaL_pushresult(&b);
  return 1;
}

// ---- pattern matching ----

#define MAXCAPTURES 32
// Bounds nested do_match calls, so a pattern with deep recursion raises an error before it can
// exhaust the C stack.
#define MAXMATCHDEPTH 200
// Both marks are negative, so they cannot be confused with the length of a closed capture.
#define CAP_UNFINISHED (-1)
#define CAP_POSITION (-2)
#define ESC '%'
#define SPECIALS "^$*+?.([%-"

// State of one match attempt. The pointers are borrowed from Lua strings and own nothing; src_end
// and p_end are one past the last byte, so embedded zeros are ordinary data.
struct Match {
  const char *src_init, *src_end, *p_end;
  lua_State *L;
  // Nested do_match calls still allowed. It counts down on entry and back up on return.
  int depth;
  // Number of captures opened so far, including those not yet closed; entries from this index on
  // are stale.
  int level;
  struct {
    const char *init;
    ptrdiff_t len;
  } capture[MAXCAPTURES];
};

const char *do_match(Match *ms, const char *s, const char *p);

// Turns the digit of a back reference into an index, '1' giving 0. A '0', a capture not yet opened
// and one still open are all errors, as none has text to compare.
int check_capture(Match *ms, int l) {
  l -= '1';
  if (l < 0 || l >= ms->level || ms->capture[l].len == CAP_UNFINISHED)
    return luaL_error(ms->L, "invalid capture index %%%d", whole(l + 1));
  return l;
}

// Searches from the newest capture down, so parentheses nest: in "((a)b)" the first ')' closes
// index 1 and the second closes index 0.
int open_capture_index(Match *ms) {
  int level = ms->level;
  for (level--; level >= 0; level--)
    if (ms->capture[level].len == CAP_UNFINISHED) return level;
  return luaL_error(ms->L, "invalid pattern capture");
}

// Answers the position just after one single-character item, where a repetition suffix may stand.
// For "[^%]x]+" it skips the '^', takes "%]" as a pair so that ']' does not end the set, and
// answers the '+'.
const char *class_end(Match *ms, const char *p) {
  if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
  char c = *p++;
  if (c == ESC) {
    if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (ends with '%%')");
    return p + 1;
  }
  if (c == '[') {
    if (p < ms->p_end && *p == '^') p++;
    do {  // the first ']' of a set is a member
      // The loop condition stays true at the end of the pattern, so an unclosed set comes back
      // here and fails instead of being read past its end.
      if (p >= ms->p_end) luaL_error(ms->L, "malformed pattern (missing ']')");
      c = *p++;
      if (c == ESC && p < ms->p_end) p++;
    } while (p >= ms->p_end || *p != ']');
    return p + 1;
  }
  return p;
}

// Glyph bytes 128..153 are letters of the console's font: they match %a, %l and %w (lower case)
// and no other class.
bool class_matches(int c, int cl) {
  if (c >= 128 && c <= 153) return cl == 'a' || cl == 'l' || cl == 'w';
  bool res;
  switch (tolower(cl)) {
    case 'a': res = isalpha(c); break;
    case 'c': res = iscntrl(c); break;
    case 'd': res = isdigit(c); break;
    case 'g': res = isgraph(c); break;
    case 'l': res = islower(c); break;
    case 'p': res = ispunct(c); break;
    case 's': res = isspace(c); break;
    case 'u': res = isupper(c); break;
    case 'w': res = isalnum(c); break;
    case 'x': res = isxdigit(c); break;
    case 'z': res = (c == 0); break;
    // Other characters after '%' stand for themselves, so "%." matches only a dot. Returning here
    // also skips the negation below.
    default: return cl == c;
  }
  // An upper-case letter is the complement of its class: %D matches what %d does not.
  if (isupper(cl)) res = !res;
  return res;
}

// Here p is at the '[' and ec at the closing ']'. The first member that matches decides: sig is
// true for a plain set and false after '^', and reaching the end gives the opposite.
bool set_matches(int c, const char *p, const char *ec) {
  bool sig = true;
  if (*(p + 1) == '^') {
    sig = false;
    p++;
  }
  while (++p < ec) {
    if (*p == ESC) {
      p++;
      if (class_matches(c, (unsigned char)*p)) return sig;
    } else if (*(p + 1) == '-' && p + 2 < ec) {
      // A '-' makes a range only with a member after it. In "[a-]" the test p + 2 < ec fails, so
      // 'a' and '-' are taken as two plain members.
      p += 2;
      if ((unsigned char)*(p - 2) <= c && c <= (unsigned char)*p) return sig;
    } else if ((unsigned char)*p == c) {
      return sig;
    }
  }
  return !sig;
}

// Tests one subject byte against the item from p to ep. The end of the subject matches nothing,
// not even '.', which is what stops the expand loops. ep is used for sets only, where ep - 1 is
// the closing ']'.
bool single_matches(Match *ms, const char *s, const char *p, const char *ep) {
  if (s >= ms->src_end) return false;
  int c = (unsigned char)*s;
  switch (*p) {
    case '.': return true;
    case ESC: return class_matches(c, (unsigned char)*(p + 1));
    case '[': return set_matches(c, p, ep - 1);
    default: return (unsigned char)*p == c;
  }
}

// p points at the two delimiters after "%b". With "()" on "(a(b)c)d" the count goes 1, 2, 1, 0 and
// the answer is the position of 'd'.
const char *match_balance(Match *ms, const char *s, const char *p) {
  if (p >= ms->p_end - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
  if (s >= ms->src_end || *s != *p) return NULL;
  int b = *p, e = *(p + 1), cont = 1;
  while (++s < ms->src_end) {
    // The closing delimiter is tested first, so when both delimiters are the same the next
    // occurrence closes the match instead of nesting.
    if (*s == e) {
      if (--cont == 0) return s + 1;
    } else if (*s == b) {
      cont++;
    }
  }
  return NULL;
}

// Greedy repetition: counts how many bytes the item can take, then tries the rest of the pattern,
// giving back one byte after each failure. For "a*ab" on "aab", taking two leaves only "b" and
// fails; taking one succeeds. ep + 1 skips the suffix.
const char *max_expand(Match *ms, const char *s, const char *p, const char *ep) {
  ptrdiff_t i = 0;
  while (single_matches(ms, s + i, p, ep)) i++;
  while (i >= 0) {
    const char *res = do_match(ms, s + i, ep + 1);
    if (res) return res;
    i--;
  }
  return NULL;
}

// Lazy repetition: tries the rest of the pattern first and takes one more byte only when that
// fails, so "<.->" on "<a><b>" matches just "<a>".
const char *min_expand(Match *ms, const char *s, const char *p, const char *ep) {
  for (;;) {
    const char *res = do_match(ms, s, ep + 1);
    if (res != NULL) return res;
    if (single_matches(ms, s, p, ep))
      s++;
    else
      return NULL;
  }
}

// Opens a capture and matches the rest of the pattern from inside this call, so that a failure can
// drop the capture again before the caller tries another way. what is one of the two negative
// marks.
const char *start_capture(Match *ms, const char *s, const char *p, int what) {
  if (ms->level >= MAXCAPTURES) luaL_error(ms->L, "too many captures");
  ms->capture[ms->level].init = s;
  ms->capture[ms->level].len = what;
  ms->level++;
  const char *res = do_match(ms, s, p);
  if (res == NULL) ms->level--;
  return res;
}

const char *end_capture(Match *ms, const char *s, const char *p) {
  int l = open_capture_index(ms);
  ms->capture[l].len = s - ms->capture[l].init;
  const char *res = do_match(ms, s, p);
  // The capture is opened again on failure, because backtracking may close it at a different
  // place.
  if (res == NULL) ms->capture[l].len = CAP_UNFINISHED;
  return res;
}

// Matches a repeat of the text captured earlier. The remaining length is tested before memcmp so
// it cannot read past the subject. A position capture's negative length becomes huge as size_t and
// never matches.
const char *match_capture(Match *ms, const char *s, int l) {
  l = check_capture(ms, l);
  size_t len = (size_t)ms->capture[l].len;
  if ((size_t)(ms->src_end - s) >= len && memcmp(ms->capture[l].init, s, len) == 0) return s + len;
  return NULL;
}

// Matches pattern p at s and answers the end of the match, or NULL. Items with a single outcome
// advance s and p in the loop; recursion is kept for captures and repetitions, which may need to
// retry. Normal exits pass through done so that depth is restored.
const char *do_match(Match *ms, const char *s, const char *p) {
  if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
  while (p != ms->p_end) {
    switch (*p) {
      case '(':
        if (p + 1 < ms->p_end && *(p + 1) == ')')
          s = start_capture(ms, s, p + 2, CAP_POSITION);
        else
          s = start_capture(ms, s, p + 1, CAP_UNFINISHED);
        // start_capture has already matched the whole rest of the pattern, so its result is final.
        goto done;
      case ')': s = end_capture(ms, s, p + 1); goto done;
      case '$':
        // '$' is an anchor only as the last pattern character; anywhere else it is matched
        // literally.
        if (p + 1 == ms->p_end) {
          s = (s == ms->src_end) ? s : NULL;
          goto done;
        }
        goto dflt;
      case ESC:
        if (p + 1 < ms->p_end && *(p + 1) == 'b') {
          s = match_balance(ms, s, p + 2);
          if (s != NULL) {
            // Skips the four characters "%b" and its two delimiters.
            p += 4;
            continue;
          }
          goto done;
        }
        if (p + 1 < ms->p_end && *(p + 1) == 'f') {
          p += 2;
          if (p >= ms->p_end || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
          const char *ep = class_end(ms, p);
          // The frontier test compares the bytes on both sides of s, with '\0' standing for either
          // end of the subject. It consumes nothing: "%f[%a]" succeeds before the 'q' of
          // "(quick)", because '(' is outside the set and 'q' inside.
          int prev = (s == ms->src_init) ? '\0' : (unsigned char)*(s - 1);
          int cur = (s < ms->src_end) ? (unsigned char)*s : '\0';
          if (!set_matches(prev, p, ep - 1) && set_matches(cur, p, ep - 1)) {
            p = ep;
            continue;
          }
          s = NULL;
          goto done;
        }
        if (p + 1 < ms->p_end && isdigit((unsigned char)*(p + 1))) {
          s = match_capture(ms, s, (unsigned char)*(p + 1));
          if (s != NULL) {
            p += 2;
            continue;
          }
          goto done;
        }
        goto dflt;
      default:
      dflt : {
        const char *ep = class_end(ms, p);
        // A failed item is still acceptable with '*', '?' or '-', which allow zero repetitions; s
        // then stays where it is.
        if (!single_matches(ms, s, p, ep)) {
          if (ep < ms->p_end && (*ep == '*' || *ep == '?' || *ep == '-')) {
            p = ep + 1;
            continue;  // the item may match empty
          }
          s = NULL;
          goto done;
        }
        if (ep < ms->p_end) {
          switch (*ep) {
            case '?': {
              // Tries with the byte taken first; if the rest fails, the loop goes on from the same
              // s without it.
              const char *res = do_match(ms, s + 1, ep + 1);
              if (res != NULL) {
                s = res;
                goto done;
              }
              p = ep + 1;
              continue;
            }
            // single_matches has already accepted one byte, so starting at s + 1 guarantees the
            // one repetition '+' requires.
            case '+': s = max_expand(ms, s + 1, p, ep); goto done;
            case '*': s = max_expand(ms, s, p, ep); goto done;
            case '-': s = min_expand(ms, s, p, ep); goto done;
            default: break;
          }
        }
        // No suffix: the item takes exactly one byte, and the loop goes on without using up depth.
        s++;
        p = ep;
        continue;
      }
    }
  }
done:
  ms->depth++;
  return s;
}

// Index 0 without any captures means the whole match from s to e, which lets "%1" and table
// lookups work for patterns without parentheses. Position captures are pushed as 1-based numbers.
void push_one_capture(Match *ms, int i, const char *s, const char *e) {
  if (i >= ms->level) {
    if (i == 0)
      lua_pushlstring(ms->L, s, (size_t)(e - s));  // whole match
    else
      luaL_error(ms->L, "invalid capture index");
    return;
  }
  ptrdiff_t l = ms->capture[i].len;
  // Reached for a pattern such as "(a", which can match to its end with the capture still open.
  if (l == CAP_UNFINISHED) luaL_error(ms->L, "unfinished capture");
  if (l == CAP_POSITION)
    push_whole(ms->L, (long)(ms->capture[i].init - ms->src_init) + 1);
  else
    lua_pushlstring(ms->L, ms->capture[i].init, (size_t)l);
}

int push_captures(Match *ms, const char *s, const char *e) {
  // The whole match stands in when there are no captures, but only if s is given; find passes NULL
  // because it reports positions instead.
  int nlevels = (ms->level == 0 && s) ? 1 : ms->level;
  luaL_checkstack(ms->L, nlevels, "too many captures");
  for (int i = 0; i < nlevels; i++) push_one_capture(ms, i, s, e);
  return nlevels;
}

// strpbrk stops at a zero byte, so the pattern is searched piece by piece. For "a\0b", of length
// 3, upto goes 0, 2, 4 and the loop ends.
bool no_specials(const char *p, size_t l) {
  size_t upto = 0;
  do {
    if (strpbrk(p + upto, SPECIALS)) return false;
    upto += strlen(p + upto) + 1;
  } while (upto <= l);
  return true;
}

// Looks for the first byte with memchr, then compares the remaining ones. For "llo" in "hello", l2
// becomes 2 and l1 becomes 3, the number of places a match can start; the answer is offset 2.
const char *find_plain(const char *s1, size_t l1, const char *s2, size_t l2) {
  // An empty text is found at once; it must not reach the decrement below, which would wrap.
  if (l2 == 0) return s1;
  if (l2 > l1) return NULL;
  l2--;
  l1 = l1 - l2;
  const char *init;
  while (l1 > 0 && (init = (const char *)memchr(s1, *s2, l1)) != NULL) {
    init++;
    if (memcmp(init, s2 + 1, l2) == 0) return init - 1;
    l1 -= (size_t)(init - s1);
    s1 = init;
  }
  return NULL;
}

void match_init(Match *ms, lua_State *L, const char *s, size_t ls, const char *p, size_t lp) {
  ms->L = L;
  ms->src_init = s;
  ms->src_end = s + ls;
  ms->p_end = p + lp;
  ms->level = 0;
  ms->depth = MAXMATCHDEPTH;
}

// Common body of find and match. A start of ls + 1 is allowed, because an empty pattern can match
// at the very end; anything later gives nil. Find takes the faster plain search when asked to or
// when the pattern has no special characters.
int str_find_aux(lua_State *L, bool find) {
  size_t ls, lp;
  const char *s = luaL_checklstring(L, 1, &ls);
  const char *p = luaL_checklstring(L, 2, &lp);
  size_t init = rel_position(luaL_optinteger(L, 3, 1), ls);
  if (init < 1)
    init = 1;
  else if (init > ls + 1) {
    lua_pushnil(L);
    return 1;
  }
  if (find && (lua_toboolean(L, 4) || no_specials(p, lp))) {
    const char *s2 = find_plain(s + init - 1, ls - init + 1, p, lp);
    if (s2) {
      push_whole(L, (long)(s2 - s) + 1);
      push_whole(L, (long)(s2 - s + lp));
      return 2;
    }
  } else {
    Match ms;
    const char *s1 = s + init - 1;
    bool anchor = (lp > 0 && *p == '^');
    // The matcher does not know '^' as an anchor, so it is removed here and remembered.
    if (anchor) {
      p++;
      lp--;
    }
    match_init(&ms, L, s, ls, p, lp);
    // Tries each start from s1 up to and including the end of the subject, or just the first one
    // if anchored. Captures and depth are reset because each attempt stands alone.
    do {
      ms.level = 0;
      ms.depth = MAXMATCHDEPTH;
      const char *res = do_match(&ms, s1, p);
      if (res != NULL) {
        if (find) {
          push_whole(L, (long)(s1 - s) + 1);
          // The 0-based end, one past the match, equals the 1-based position of its last byte:
          // "l+" in "hello" gives 3 and 4.
          push_whole(L, (long)(res - s));
          return push_captures(&ms, NULL, NULL) + 2;
        }
        return push_captures(&ms, s1, res);
      }
    } while (s1++ < ms.src_end && !anchor);
  }
  lua_pushnil(L);
  return 1;
}

int s_find(lua_State *L) { return str_find_aux(L, true); }
int s_match(lua_State *L) { return str_find_aux(L, false); }

// One step of the iterator. Its upvalues are the subject, the pattern and the offset at which the
// next search starts, so progress lives in the closure. Returning no values ends a for loop. A '^'
// is not removed here, so it matches literally.
int gmatch_step(lua_State *L) {
  size_t ls, lp;
  const char *s = lua_tolstring(L, lua_upvalueindex(1), &ls);
  const char *p = lua_tolstring(L, lua_upvalueindex(2), &lp);
  Match ms;
  match_init(&ms, L, s, ls, p, lp);
  size_t pos = (size_t)(lua_tointeger(L, lua_upvalueindex(3)));
  for (const char *src = s + pos; src <= ms.src_end; src++) {
    ms.level = 0;
    ms.depth = MAXMATCHDEPTH;
    const char *e = do_match(&ms, src, p);
    if (e != NULL) {
      size_t newstart = (size_t)(e - s);
      // Without this step the same empty match would be found again forever.
      if (e == src) newstart++;  // empty match: step one byte on
      push_whole(L, (long)newstart);
      lua_replace(L, lua_upvalueindex(3));
      return push_captures(&ms, src, e);
    }
  }
  return 0;
}

int s_gmatch(lua_State *L) {
  luaL_checkstring(L, 1);
  luaL_checkstring(L, 2);
  // Leaves exactly the two strings on the stack, so that with the starting offset they become the
  // three upvalues in the order gmatch_step reads them.
  lua_settop(L, 2);
  lua_pushnumber(L, 0);
  lua_pushcclosure(L, gmatch_step, 3);
  return 1;
}

// Expands the replacement string: %0 is the whole match, %1 to %9 are captures and %% is a percent
// sign. Any other character after '%', or a '%' at the end, is an error.
void add_string_repl(Match *ms, luaL_Buffer *b, const char *s, const char *e) {
  size_t l;
  lua_State *L = ms->L;
  const char *news = lua_tolstring(L, 3, &l);
  for (size_t i = 0; i < l; i++) {
    if (news[i] != ESC) {
      luaL_addchar(b, news[i]);
      continue;
    }
    i++;
    if (i >= l) {
      luaL_error(L, "invalid use of '%c' in replacement string", ESC);
      return;
    }
    if (!isdigit((unsigned char)news[i])) {
      if (news[i] != ESC) luaL_error(L, "invalid use of '%c' in replacement string", ESC);
      luaL_addchar(b, news[i]);
    } else if (news[i] == '0') {
      luaL_addlstring(b, s, (size_t)(e - s));
    } else {
      push_one_capture(ms, news[i] - '1', s, e);
      luaL_addvalue(b);
    }
  }
}

// Appends the replacement for one match. A string or number is expanded directly; a function gets
// the captures as arguments, and a table is indexed with the first capture. Their result must be a
// string or number, while nil or false keeps the matched text.
void add_value(Match *ms, luaL_Buffer *b, const char *s, const char *e, int tr) {
  lua_State *L = ms->L;
  switch (tr) {
    case LUA_TFUNCTION: {
      lua_pushvalue(L, 3);
      int n = push_captures(ms, s, e);
      lua_call(L, n, 1);
      break;
    }
    case LUA_TTABLE:
      push_one_capture(ms, 0, s, e);
      lua_gettable(L, 3);
      break;
    default: add_string_repl(ms, b, s, e); return;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    lua_pushlstring(L, s, (size_t)(e - s));  // keep the original text
  } else if (!lua_isstring(L, -1)) {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  luaL_addvalue(b);
}

int s_gsub(lua_State *L) {
  size_t srcl, lp;
  const char *src = luaL_checklstring(L, 1, &srcl);
  const char *p = luaL_checklstring(L, 2, &lp);
  int tr = lua_type(L, 3);
  // The default limit is the most matches there can be: an empty pattern matches before each byte
  // and once at the end, so "abc" allows 4.
  lua_Integer max_s = luaL_optinteger(L, 4, (lua_Integer)srcl + 1);
  bool anchor = (lp > 0 && *p == '^');
  if (anchor) {
    p++;
    lp--;
  }
  luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                "string/function/table expected");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  Match ms;
  match_init(&ms, L, src, srcl, p, lp);
  lua_Integer n = 0;
  while (n < max_s) {
    ms.level = 0;
    ms.depth = MAXMATCHDEPTH;
    const char *e = do_match(&ms, src, p);
    if (e) {
      n++;
      add_value(&ms, &b, src, e, tr);
    }
    // A non-empty match moves src to its end. Otherwise one byte is copied unchanged, which also
    // guarantees progress after an empty match: replacing "" by "-" in "abc" gives "-a-b-c-".
    if (e && e > src)
      src = e;
    else if (src < ms.src_end)
      luaL_addchar(&b, *src++);
    else
      break;
    if (anchor) break;
  }
  // Copies what is left when the limit or the anchor ended the loop early.
  luaL_addlstring(&b, src, (size_t)(ms.src_end - src));
  luaL_pushresult(&b);
  push_whole(L, (long)n);
  return 2;
}

// ---- format ----

#define FMT_FLAGS "-+ #0"
#define MAX_ITEM 512
// Enough for the longest specification: '%', five flags, two width digits, '.', two precision
// digits, "ll", the letter and the final zero make 15 bytes.
#define MAX_FORMAT 32

// Writes the string as a quoted Lua literal. A newline becomes a backslash followed by a real
// newline, and other control characters become decimal escapes.
void add_quoted(lua_State *L, luaL_Buffer *b, int arg) {
  size_t l;
  const char *s = luaL_checklstring(L, arg, &l);
  luaL_addchar(b, '"');
  while (l--) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\' || c == '\n') {
      luaL_addchar(b, '\\');
      luaL_addchar(b, (char)c);
    } else if (c == '\0' || iscntrl(c)) {
      char buff[10];
      // A following digit would be read as part of a short escape, so three digits are used then:
      // byte 1 before '2' is written \0012. Looking at s + 1 is valid even for the last byte, as
      // Lua strings end with a zero.
      if (!isdigit((unsigned char)*(s + 1)))
        snprintf(buff, sizeof buff, "\\%d", (int)c);
      else
        snprintf(buff, sizeof buff, "\\%03d", (int)c);
      luaL_addstring(b, buff);
    } else {
      luaL_addchar(b, (char)c);
    }
    s++;
  }
  luaL_addchar(b, '"');
}

// Copies one specification, such as "%5.2f", into form and answers the position of its conversion
// letter, which the caller checks. Flags, width and precision are limited here so that form and
// the output buffer are large enough.
const char *scan_format(lua_State *L, const char *strfrmt, char *form) {
  const char *p = strfrmt;
  while (*p != '\0' && strchr(FMT_FLAGS, *p) != NULL) p++;
  // sizeof counts the final zero, so up to five flag characters pass and six fail.
  if ((size_t)(p - strfrmt) >= sizeof(FMT_FLAGS)) luaL_error(L, "invalid format (repeated flags)");
  if (isdigit((unsigned char)*p)) p++;
  if (isdigit((unsigned char)*p)) p++;
  if (*p == '.') {
    p++;
    if (isdigit((unsigned char)*p)) p++;
    if (isdigit((unsigned char)*p)) p++;
  }
  // Two digits were already taken for the width or precision, so a third means a value above 99.
  if (isdigit((unsigned char)*p)) luaL_error(L, "invalid format (width or precision too long)");
  *(form++) = '%';
  memcpy(form, strfrmt, (size_t)(p - strfrmt + 1));
  form += p - strfrmt + 1;
  *form = '\0';
  return p;
}

// inserts a length modifier before the conversion letter
void add_length(char *form, const char *len) {
  size_t l = strlen(form), ll = strlen(len);
  char spec = form[l - 1];
  // Overwrites the letter, which is put back after the modifier: "%5d" with "ll" becomes "%5lld".
  memcpy(form + l - 1, len, ll);
  form[l + ll - 1] = spec;
  form[l + ll] = '\0';
}

int s_format(lua_State *L) {
  int top = lua_gettop(L);
  int arg = 1;
  size_t sfl;
  const char *strfrmt = luaL_checklstring(L, arg, &sfl);
  const char *strfrmt_end = strfrmt + sfl;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (strfrmt < strfrmt_end) {
    if (*strfrmt != '%') {
      luaL_addchar(&b, *strfrmt++);
      continue;
    }
    if (*++strfrmt == '%') {
      luaL_addchar(&b, *strfrmt++);
      continue;
    }
    char form[MAX_FORMAT];
    // Room is reserved for one formatted item, and nb says how much of it was used. Cases that
    // append to the buffer themselves leave nb at 0.
    char *buff = luaL_prepbuffsize(&b, MAX_ITEM);
    int nb = 0;
    if (++arg > top) luaL_argerror(L, arg, "no value");
    strfrmt = scan_format(L, strfrmt, form);
    switch (*strfrmt++) {
      case 'c': nb = snprintf(buff, MAX_ITEM, form, (int)luaL_checkinteger(L, arg)); break;
      case 'd':
      case 'i': {
        // whole part, truncated toward zero
        lua_Number n = luaL_checknumber(L, arg);
        // Division truncates where a shift would round down: -1.5 gives -1, not -2. The ll
        // modifier must match the type of v.
        long long v = (long long)(n / 65536);
        add_length(form, "ll");
        nb = snprintf(buff, MAX_ITEM, form, v);
        break;
      }
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        lua_Number n = luaL_checknumber(L, arg);
        // Converted through int so that a negative whole part keeps its 32-bit pattern: -1 prints
        // as ffffffff with %x.
        unsigned int v = (unsigned int)(int)(n / 65536);
        nb = snprintf(buff, MAX_ITEM, form, v);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      case 'a':
      case 'A': nb = snprintf(buff, MAX_ITEM, form, to_double(luaL_checknumber(L, arg))); break;
      case 'q': add_quoted(L, &b, arg); break;
      case 's': {
        size_t l;
        const char *s = luaL_tolstring(L, arg, &l);
        // Only a string that could outgrow the reserved room goes around snprintf; a precision
        // limits the output to 99 bytes. luaL_addvalue pops the converted string, while the other
        // branch has to pop it itself.
        if (!strchr(form, '.') && l >= 100) {
          luaL_addvalue(&b);  // no precision and long: keep the whole string
        } else {
          nb = snprintf(buff, MAX_ITEM, form, s);
          lua_pop(L, 1);
        }
        break;
      }
      default: return luaL_error(L, "invalid option '%%%c' to 'format'", *(strfrmt - 1));
    }
    // snprintf answers a negative value on failure and otherwise the length it wanted to write,
    // which can exceed the buffer. The clamp keeps the size to bytes really there.
    if (nb < 0) nb = 0;
    if (nb >= MAX_ITEM) nb = MAX_ITEM - 1;
    luaL_addsize(&b, (size_t)nb);
  }
  luaL_pushresult(&b);
  return 1;
}

const luaL_Reg str_funcs[] = {
    {"byte", s_byte},     {"char", s_char},       {"dump", s_dump}, {"find", s_find},   {"format", s_format},
    {"gmatch", s_gmatch}, {"gsub", s_gsub},       {"len", s_len},   {"lower", s_lower}, {"match", s_match},
    {"rep", s_rep},       {"reverse", s_reverse}, {"sub", str_sub}, {"upper", s_upper}, {NULL, NULL},
};

}  // namespace

int luaopen_string(lua_State *L) {
  luaL_newlib(L, str_funcs);
  // strings index the library through their shared metatable
  lua_createtable(L, 0, 1);
  // Any string will do here, as all strings share one metatable. With __index set to the library,
  // s:upper() finds upper. The pops leave the library table on top as the one result.
  lua_pushliteral(L, "");
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  return 1;
}
