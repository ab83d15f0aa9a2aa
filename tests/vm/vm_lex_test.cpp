// Lexer token tables: glyph bytes in names, numerals, long strings and comments, escapes, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_code.h"
#include "vm/lua1_lex.h"
#include "vm/lua1_parse.h"
#include "vm/lua1_zio.h"

namespace {

// Feeds source texts to the lexer on its own, without the parser, and compares the tokens it
// yields, written out as one line of text, with the expected line. check runs lex for each table
// row; lex opens a fresh state and calls lex_all in protected mode, so a lexical error comes back
// as a message instead of ending the test. One LexRun links the steps: read_once takes the text
// from it, lex_all appends to its out, and its buffer lives outside the protected call so that lex
// can free it after success or error.
struct LexRun {
  std::string text;
  bool given = false;
  Mbuffer buff;
  std::string out;
};

const char *read_once(lua_State *, void *ud, size_t *size) {
  auto *r = static_cast<LexRun *>(ud);
  // The stream asks again once the text is used up. Without this flag it would get the same text
  // forever and never reach the end.
  if (r->given) {
    *size = 0;
    return nullptr;
  }
  r->given = true;
  *size = r->text.size();
  return r->text.data();
}

std::string shown(const char *s, size_t n) {
  std::string o;
  for (size_t i = 0; i < n; i++) {
    // Where char is signed, byte 0x8b would otherwise be -117; the cast makes it 139, the number
    // the tables expect.
    unsigned char c = (unsigned char)s[i];
    if (c >= 32 && c < 127) {
      o += (char)c;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\%d", c);
      o += b;
    }
  }
  return o;
}

int lex_all(lua_State *L) {
  auto *r = static_cast<LexRun *>(lua_touserdata(L, 1));
  Zio z;
  luaZ_init(L, &z, read_once, r);
  Dyndata dyd = {};
  LexState ls;
  FuncState fs = {};
  fs.h = luaH_new(L);
  // The lexer anchors new strings in this table, and the table needs a stack slot itself so that a
  // collection during lexing cannot free it.
  sethvalue(L, L->top, fs.h);
  incr_top(L);
  ls.buff = &r->buff;
  ls.dyd = &dyd;
  // zgetc reads the first character through read_once, so the stream must be initialised before
  // this call.
  luaX_setinput(L, &ls, &z, luaS_new(L, "=lex"), zgetc(&z));
  // Must follow luaX_setinput, which in Lua 5.2 clears this field.
  ls.fs = &fs;
  for (;;) {
    luaX_next(&ls);
    int t = ls.t.token;
    if (!r->out.empty()) r->out += ' ';
    char b[64];
    switch (t) {
      case TK_NAME: r->out += "name(" + shown(getstr(ls.t.seminfo.ts), ls.t.seminfo.ts->tsv.len) + ")"; break;
      case TK_STRING:
        r->out += "str(" + shown(getstr(ls.t.seminfo.ts), ls.t.seminfo.ts->tsv.len) + ")";
        break;
      case TK_NUMBER:
        // Prints the raw 16.16 bits in hex, so 0.5 reads as num(8000) and 3 as num(30000).
        std::snprintf(b, sizeof b, "num(%x)", (unsigned)ls.t.seminfo.r);
        r->out += b;
        break;
      default:
        // Single-character tokens are their own byte value; codes from FIRST_RESERVED up index the
        // token name table.
        if (t < FIRST_RESERVED) {
          char c = (char)t;
          r->out += "'" + shown(&c, 1) + "'";
        } else {
          r->out += luaX_tokens[t - FIRST_RESERVED];
        }
    }
    // Tested after the token is written, so each successful list includes <eof>.
    if (t == TK_EOS) break;
  }
  r->out += " @" + std::to_string(ls.linenumber);
  return 0;
}

// Tokens of text (ending with "@<last line>"), or "error: <message>".
std::string lex(const std::string &text) {
  lua_State *L = luaL_newstate();
  LexRun r;
  r.text = text;
  luaZ_initbuffer(L, &r.buff);
  lua_pushcfunction(L, lex_all);
  lua_pushlightuserdata(L, &r);
  std::string result;
  if (lua_pcall(L, 1, 0, 0) != LUA_OK)
    result = std::string("error: ") + lua_tostring(L, -1);
  else
    result = r.out;
  // Needs the state's allocator, so it comes before lua_close. The result is already a copy, since
  // closing also frees the error message.
  luaZ_freebuffer(L, &r.buff);
  lua_close(L);
  return result;
}

struct Case {
  const char *text;
  const char *tokens;
};

void check(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(lex(cases[i].text), cases[i].tokens);
  }
}

}  // namespace

TEST(VmLex, NamesWithGlyphBytes) {
  // Bytes such as 0x80, 0x8b and 0x99 can start or continue a name, while 0x9a and 0xff come out
  // as single tokens. Some literals are split because a hex escape in C++ would swallow a
  // following digit or letter such as 1 or b.
  const Case cases[] = {
      {"\x8b", "name(\\139) <eof> @1"},
      {"a\x8c"
       "1 _\x80\x99",
       "name(a\\1401) name(_\\128\\153) <eof> @1"},
      {"a\x9a"
       "b",
       "name(a) '\\154' name(b) <eof> @1"},
      {"\x9a\xff", "'\\154' '\\255' <eof> @1"},
      {"x", "name(x) <eof> @1"},
      {"a!=b", "name(a) '!' '=' name(b) <eof> @1"},
      {"local function end_ goto", "local function name(end_) goto <eof> @1"},
      {"?@$`\\\x01", "'?' '@' '$' '`' '\\' '\\1' <eof> @1"},
      {"a.b:c::d::...", "name(a) '.' name(b) ':' name(c) :: name(d) :: ... <eof> @1"},
      {"== ~= <= >= < > = ~ ..", "== ~= <= >= '<' '>' '=' '~' .. <eof> @1"},
  };
  check(cases, std::size(cases));
}

TEST(VmLex, Numerals) {
  // Decimal 32768 gives 80000000, while hex keeps the low 16 integer bits, so 0x12345 becomes
  // 0x2345. A second dot stays inside the numeral and spoils it, but a letter after a complete one
  // starts a name, as in 1e+2x.
  const Case cases[] = {
      {"3 0.5 .5 1e2 0x10 0xA 0x.8 0b101 0b101.1",
       "num(30000) num(8000) num(8000) num(640000) num(100000) num(a0000) num(8000) num(50000) num(58000) "
       "<eof> @1"},
      {"0.1 32767 32768 0x8000 0xffff",
       "num(1999) num(7fff0000) num(80000000) num(80000000) num(ffff0000) <eof> @1"},
      {"0x12345", "num(23450000) <eof> @1"},
      {"1..2", "error: lex:1: malformed number near '1..2'"},
      {"0x1p4", "error: lex:1: malformed number near '0x1p4'"},
      {"3e", "error: lex:1: malformed number near '3e'"},
      {"0x", "error: lex:1: malformed number near '0x'"},
      {"1e+2x", "num(640000) name(x) <eof> @1"},
      {"0xfz", "num(f0000) name(z) <eof> @1"},
  };
  check(cases, std::size(cases));
}

TEST(VmLex, LongStringsAndComments) {
  const Case cases[] = {
      {"[[abc]]", "str(abc) <eof> @1"},
      {"[[\nabc]]", "str(abc) <eof> @2"},
      {"[==[a]]b]=]c]==]", "str(a]]b]=]c) <eof> @1"},
      {"[[a\r\nb\n\rc\n\nd]]", "str(a\\10b\\10c\\10\\10d) <eof> @5"},
      {"--[[ one\ntwo\nthree ]] x", "name(x) <eof> @3"},
      {"--[==[ ]] ]==] y", "name(y) <eof> @1"},
      {"-- short\nz --[ not long\nw", "name(z) name(w) <eof> @3"},
      {"a - -b", "name(a) '-' '-' name(b) <eof> @1"},
      {"[ [=", "error: lex:1: invalid long string delimiter near '[='"},
      {"[=x", "error: lex:1: invalid long string delimiter near '[='"},
      {"[[abc", "error: lex:1: unfinished long string near <eof>"},
      {"--[[abc\n", "error: lex:2: unfinished long comment near <eof>"},
  };
  check(cases, std::size(cases));
}

TEST(VmLex, ShortStringsAndEscapes) {
  // Decimal escapes take up to three digits, so \0, \00 and \000 are one zero byte each. \z skips
  // the following white space, line breaks included, and those still advance the line count.
  const Case cases[] = {
      {"'a\\tb' \"q\\\"q\" '\\65\\x41\\x4a'", "str(a\\9b) str(q\"q) str(AAJ) <eof> @1"},
      {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\''", "str(\\7\\8\\12\\10\\13\\9\\11\\') <eof> @1"},
      {"'a\\z  \n  b'", "str(ab) <eof> @2"},
      {"'a\\\nb'", "str(a\\10b) <eof> @2"},
      {"'\\0\\00\\000x'", "str(\\0\\0\\0x) <eof> @1"},
      {"'\\x4g'", "error: lex:1: hexadecimal digit expected near '\\x4g'"},
      {"'\\256'", "error: lex:1: decimal escape too large near '\\256'"},
      {"'\\q'", "error: lex:1: invalid escape sequence near '\\q'"},
      {"'abc\nx'", "error: lex:1: unfinished string near ''abc'"},
      {"'abc", "error: lex:1: unfinished string near <eof>"},
      {"\r\n\n\r'x", "error: lex:3: unfinished string near <eof>"},
      {"\n\n'\\", "error: lex:3: unfinished string near <eof>"},
  };
  check(cases, std::size(cases));
}

TEST(VmLex, LineCounting) {
  const Case cases[] = {
      {"a\r\nb", "name(a) name(b) <eof> @2"},
      {"a\n\rb", "name(a) name(b) <eof> @2"},
      {"a\n\nb", "name(a) name(b) <eof> @3"},
      {"a\r\rb", "name(a) name(b) <eof> @3"},
  };
  check(cases, std::size(cases));
}
