// Parser: syntax error messages (with the tab-aware line forms), limits and vexa_last_line_number.
#include <gtest/gtest.h>

#include <string>

#include "vm/lua1.h"
#include "vm/lua1_aux.h"
#include "vm/lua1_parse.h"

namespace {

// "ok" or the message of the failed compilation (chunk name "p").
std::string compile(const std::string &text) {
  lua_State *L = luaL_newstate();
  // Compiles without running, so the endless loops and undefined names in the test programs do no
  // harm.
  int st = luaL_loadbuffer(L, text.data(), text.size(), "=p");
  // The message belongs to the state, so it is copied before lua_close.
  std::string r = st == LUA_OK ? "ok" : lua_tostring(L, -1);
  // Marks failures other than syntax errors, such as lack of memory, so they cannot match an
  // expected message.
  if (st != LUA_OK && st != LUA_ERRSYNTAX) r = "status " + std::to_string(st) + ": " + r;
  lua_close(L);
  return r;
}

std::string repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// Lines 1..10 are tab 0, 11..20 tab 1, ...; the line within a tab counts from 1.
int ten_line_tabs(int line, int *tab) {
  if (tab) *tab = (line - 1) / 10;
  return (line - 1) % 10 + 1;
}

struct Case {
  std::string text;
  std::string message;
};

}  // namespace

TEST(VmParse, SyntaxErrorMessages) {
  // The opening token and its line are named only when the error falls on a different line, as the
  // two f(1 rows show. With no mapping installed, positions inside a message are the plain line
  // with tab 0.
  const Case cases[] = {
      {"do\n\nx = 1", "p:3: 'end' expected (to close 'do' at line 1 (tab 0)) near <eof>"},
      {"if x then", "p:1: 'end' expected near <eof>"},
      {"f(1", "p:1: ')' expected near <eof>"},
      {"f(1\n", "p:2: ')' expected (to close '(' at line 1 (tab 0)) near <eof>"},
      {"local t = {1, 2", "p:1: '}' expected near <eof>"},
      {"for i do end", "p:1: '=' or 'in' expected near 'do'"},
      {"for 1 = 2 do end", "p:1: <name> expected near '1'"},
      {"x", "p:1: syntax error near <eof>"},
      {"x.y", "p:1: syntax error near <eof>"},
      {"f() = 1", "p:1: syntax error near '='"},
      {"1 = 2", "p:1: unexpected symbol near '1'"},
      {"x = }", "p:1: unexpected symbol near '}'"},
      {"x = \x01", "p:1: unexpected symbol near '\x01'"},
      {"a!=b", "p:1: syntax error near '!'"},
      {"a:b", "p:1: function arguments expected near <eof>"},
      {"function f(1) end", "p:1: <name> or '...' expected near '1'"},
      {"function f() return ... end", "p:1: cannot use '...' outside a vararg function near '...'"},
      {"return 1 x = 2", "p:1: <eof> expected near 'x'"},
      {"local 5", "p:1: <name> expected near '5'"},
      {"x = 'abc", "p:1: unfinished string near <eof>"},
      {"\n\nbreak", "p:3: <break> at line 3 not inside a loop"},
      {"goto nowhere", "p:1: no visible label 'nowhere' for <goto> at line 1 (tab 0)"},
      {"do goto f\nlocal x = 1\n::f::\nprint(x) end",
       "p:4: <goto f> at line 1 (tab 0) jumps into the scope of local 'x'"},
      {"::a:: x = 1\n::a::", "p:2: label 'a' already defined on line 1 (tab 0)"},
      {"repeat local z = 1 until", "p:1: unexpected symbol near <eof>"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compile(c.text), c.message);
  }
}

TEST(VmParse, ValidGotoAndLabelForms) {
  // These sit next to the jump-into-scope error above. A label with nothing but labels and
  // semicolons after it in its block counts as outside the local's scope, and a local declared
  // before the goto is already active, so the jump does not enter its scope.
  const char *ok[] = {
      "do goto e local z = 1 ::e:: end",          // label at the end of its block
      "do goto e local z = 1 ::e:: ; ::f:: end",  // followed only by labels and ';'
      "::a:: do ::a:: end",                       // same name in nested blocks
      "for i = 1, 2 do if i then break end end",
      "while true do goto out end ::out::",
      "local x = 1 goto l ::l:: x = 2",
      "return",
      "return;",
  };
  for (const char *t : ok) EXPECT_EQ(compile(t), "ok") << t;
}

TEST(VmParse, TabAwareMessagesUseTheInstalledMapping) {
  // The mapping is global and outlives each compile's state, so it has to be removed again before
  // other tests run.
  vexa_set_tab_line_mapping(ten_line_tabs);
  std::string text = repeat("\n", 12) + "do" + repeat("\n", 10);  // do on line 13 = tab 1 line 3
  // Only positions inside the message are mapped; the p:23 prefix keeps the line of the whole
  // text.
  EXPECT_EQ(compile(text), "p:23: 'end' expected (to close 'do' at line 3 (tab 1)) near <eof>");
  EXPECT_EQ(compile(repeat("\n", 24) + "goto x"), "p:25: no visible label 'x' for <goto> at line 5 (tab 2)");
  EXPECT_EQ(compile(repeat("\n", 24) + "break"), "p:25: <break> at line 5 not inside a loop");
  EXPECT_EQ(compile("::a::" + repeat("\n", 14) + "::a::"),
            "p:15: label 'a' already defined on line 1 (tab 0)");
  EXPECT_EQ(compile(repeat("\n", 10) + "function f()\n" + repeat("local a ", 201) + "\nend"),
            "p:13: too many local variables (limit is 200) in function at line 1 (tab 1) near 'end'");
  vexa_set_tab_line_mapping(nullptr);
  EXPECT_EQ(compile(repeat("\n", 24) + "goto x"), "p:25: no visible label 'x' for <goto> at line 25 (tab 0)");
}

TEST(VmParse, Limits) {
  // 200 active locals compile, the 201st fails
  EXPECT_EQ(compile(repeat("local a ", 200)), "ok");
  EXPECT_EQ(compile(repeat("local a ", 201)),
            "p:1: too many local variables (limit is 200) in main function near <eof>");
  // upvalues past 255 in one function
  std::string up = "local function f0()\n";
  for (int i = 0; i < 150; i++) up += "local u" + std::to_string(i) + " ";
  up += "\nlocal function f1()\n";
  for (int i = 0; i < 150; i++) up += "local v" + std::to_string(i) + " ";
  up += "\nlocal function f2()\n";
  for (int i = 0; i < 150; i++) up += "g = u" + std::to_string(i) + " ";
  for (int i = 0; i < 150; i++) up += "g = v" + std::to_string(i) + " ";
  up += "end end end";
  EXPECT_EQ(compile(up), "p:6: too many upvalues (limit is 255) in function at line 5 (tab 0) near 'g'");
  // nesting depth: parentheses and statements count against the 200 "C levels"
  EXPECT_EQ(compile("x = " + repeat("(", 150) + "1" + repeat(")", 150)), "ok");
  // The first 38 characters end just after the limit, leaving out the place and token where the
  // nesting was cut off.
  EXPECT_EQ(compile("x = " + repeat("(", 300) + "1" + repeat(")", 300)).substr(0, 38),
            "p:1: too many C levels (limit is 200) ");
  EXPECT_EQ(compile(repeat("do ", 300) + repeat("end ", 300)).substr(0, 38),
            "p:1: too many C levels (limit is 200) ");
  // a long concatenation and a call with many arguments run out of registers or levels
  std::string cat = "x = 'a'" + repeat(" .. 'a'", 300);
  // Concatenation is right associative, so each operator nests one level deeper while its left
  // operand holds a register. Either limit may be hit first, and both messages are accepted.
  std::string r = compile(cat);
  EXPECT_TRUE(r.find("too many C levels") != std::string::npos ||
              r.find("function or expression too complex") != std::string::npos)
      << r;
  // The 261 arguments must sit in registers together until the call, unlike the constructor items
  // below, which are stored in batches.
  EXPECT_EQ(compile("f(" + repeat("1, ", 260) + "1)"), "p:1: function or expression too complex near '1'");
  // a huge table constructor is fine: items are flushed every 50
  EXPECT_EQ(compile("t = {" + repeat("1, ", 30000) + "}"), "ok");
  EXPECT_EQ(compile("t = {" + repeat("{", 150) + repeat("}", 150) + "}"), "ok");
}

TEST(VmParse, LastLineNumberIsTheStatementBegun) {
  EXPECT_NE(compile("local x = 1\n\n\n\nlocal y = = 2"), "ok");
  EXPECT_EQ(vexa_last_line_number, 5);
  EXPECT_NE(compile("function f()\n  local a = 1\n  local b = = 2\nend"), "ok");
  EXPECT_EQ(vexa_last_line_number, 3);
  EXPECT_NE(compile("x = 1\ny = 2\nz = (\n\n3"), "ok");
  EXPECT_EQ(vexa_last_line_number, 3);
}
