// Source preprocessor rewrites and token counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pre.h"
#include "console/token.h"

namespace {

// Runs the preprocessor with an output buffer of the full VEXA_PREPROCESS_SIZE and returns what it
// wrote. Callers that pass result also get the return code, where 1 means the text was refused.
std::string pre(const std::string &in, int *result = nullptr) {
  std::vector<char> out(VEXA_PREPROCESS_SIZE);
  int r = vexa_preprocess(in.c_str(), out.data());
  if (result) *result = r;
  return std::string(out.data());
}

TEST(Preprocess, LineRewrites) {
  // The right side of a compound assignment is put in parentheses, so "v.x /= t:len() + 2" divides
  // by the whole sum. It ends where the next statement begins: in "x -= f(y) z = 1" only f(y) is
  // taken. Quoted text stays as it is, and an operator with no left side is left alone.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"a += 1 -- note", "a = a + ( 1) "},
      {"t[i+1] *= 2", "t[i+1] = t[i+1] * ( 2) "},
      {"x -= f(y) z = 1", "x = x - ( f(y))  z = 1"},
      {"if (a != b) x += 1", "if (a ~= b) then  x = x + ( 1)  end "},
      {"if (a) then x=1 end", "if (a) then x=1 end"},
      {"elseif (b) y=2", "elseif (b) y=2"},
      {"if (a) and b", "if (a) and b"},
      {"?x", "print(x)"},
      {"  ?a != b", "print(a != b)"},
      {"s = \"a != b\"", "s = \"a != b\""},
      {"a != b or c != \"!=\"", "a ~= b or c ~= \"!=\""},
      {"a += 1 b = \"+=\"", "a = a + ( 1)  b = \"+=\""},
      {"+= 1 a += 2", "+= 1 a += 2"},
      {"x = 1 // comment", "x = 1"},
      {"a -= 1 b += 2", "a = a - ( 1)  b = b + ( 2) "},
      {"v.x /= t:len() + 2", "v.x = v.x / ( t:len() + 2) "},
      {"f(a %= 3)", "f(a = a % ( 3)) "},
      {"if(x)print(1)", "if(x) then print(1) end "},
      {"if (f(a)) y = 1", "if (f(a)) then  y = 1 end "},
      {"t[\"k\"] += 1", "t[\"k\"] = t[\"k\"] + ( 1) "},
      {"t[\"a != b\"] -= x != y", "t[\"a != b\"] = t[\"a != b\"] - ( x)  ~= y"},
  };
  for (const Case &c : cases) EXPECT_EQ(pre(c.in), c.out) << c.in;
}

TEST(Preprocess, ManyStatementsOnOneLine) {
  std::string in, expect;
  for (int i = 0; i < 300; i++) {
    in += i ? " a+=1" : "a+=1";
    // A rewritten statement ends with a space of its own and the input's separator follows it,
    // hence two spaces between statements.
    expect += i ? " a = a + (1) " : "a = a + (1) ";
  }
  EXPECT_EQ(pre(in), expect);
  // mixed operators: "+=" first wherever it stands, then the others
  EXPECT_EQ(pre("a-=1 b+=2 c*=3"), "a = a - (1)  b = b + (2)  c = c * (3) ");
}

TEST(Preprocess, LineBreaksAreKept) {
  EXPECT_EQ(pre("a=1\n--[[ one\ntwo\nthree]]\nb=2\n"), "a=1\n\n\n\nb=2\n");
  EXPECT_EQ(pre("s=[[x\ny]] a+=1\nz"), "s=[[x\ny]] a = a + (1) \nz");
  std::string many;
  for (int i = 0; i < 50; i++) many += "x += " + std::to_string(i) + " -- c\n";
  std::string out = pre(many);
  int lines = 0;
  for (char ch : out)
    if (ch == '\n') lines++;
  EXPECT_EQ(lines, 50);
}

TEST(Preprocess, GrowthIsRefusedNotOverrun) {
  // each rewrite repeats the (long) left side
  std::string line = "t[" + std::string(3000, 'k') + "]";
  std::string prog;
  // About 180,000 characters go in, and repeating each 3003-character left side would double that.
  // The refusal must come with an empty output, not a partial one.
  for (int i = 0; i < 60; i++) prog += line + " += 1 ";
  int r = 0;
  std::string out = pre(prog, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(out, "");
  // nested compound assignments in the left side multiply; still bounded
  std::string nested = "a";
  // Each level repeats everything inside it, so 12 levels can reach 4096 copies. Either result is
  // accepted, as long as the call returns.
  for (int i = 0; i < 12; i++) nested = "t[" + nested + "-=1]";
  pre(nested + " += 1", &r);
  EXPECT_TRUE(r == 0 || r == 1);
}

TEST(Tokens, Counts) {
  // Some parts cost nothing: "local" and ";" in the first case, and the dot, colon, comma and
  // closing bracket in "a.b:c(d, e)", which counts a, b, c, (, d and e. "2b" is a number and a
  // name, so it counts twice.
  struct Case {
    const char *text;
    int count;
  } cases[] = {
      {"local x = 1;", 3},
      {"--[[ long\ncomment ]] y", 1},
      {"-->8", 0},
      {"0x1f", 1},
      {"0b101", 1},
      {"1..2", 1},
      {"a.b:c(d, e)", 6},
      {"if a != b then end", 5},
      {"x += 2 // note", 3},
      {"s = \"str\" .. 'x'", 5},
      {"2b", 2},
      {"9bb 3b", 4},
      {"", 0},
      {"\"unterminated", 1},
      {"[[open", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(count_tokens(c.text), c.count) << c.text;
}

TEST(Tokens, KindsAndColours) {
  // The name table is shared, so it is set up again at the end to drop "spr". "foreach" is in it
  // without being added.
  init_api_function_names();
  add_api_function_name("spr");
  struct Case {
    const char *text;
    int kind, colour;
  } cases[] = {
      {"spr", TOKEN_API, 11},      {"foreach", TOKEN_API, 11}, {"sprx", TOKEN_IDENT, 6},
      {"nil", TOKEN_CONSTANT, 12}, {"12", TOKEN_NUMBER, 12},   {"'s'", TOKEN_STRING, 12},
      {"-- c", TOKEN_COMMENT, 13}, {"while", TOKEN_WHILE, 14}, {"and", TOKEN_AND, 14},
      {"<>", TOKEN_NE, 7},         {"%=", TOKEN_COMPOUND, 7},  {"(", '(', 7},
      {"\n", TOKEN_NEWLINE, 6},    {"", TOKEN_END, 6},
  };
  for (const Case &c : cases) {
    // get_token and get_token_color describe the last token scanned, so this call has to come
    // first.
    get_first_token(c.text);
    EXPECT_EQ(get_token(), c.kind) << c.text;
    EXPECT_EQ(get_token_color(), c.colour) << c.text;
  }
  init_api_function_names();
}

TEST(Tokens, EveryScanAdvances) {
  // all byte values, including digits before 'b' and lone quotes
  std::string s;
  // Starts at 1 because a zero byte would end the text.
  for (int i = 1; i < 256; i++) {
    s.push_back(static_cast<char>(i));
    s += "2b";
  }
  const char *p = get_first_token(s.c_str());
  int steps = 0;
  // The text is 765 bytes long, so a scanner that moves at least one byte per step finishes well
  // below the limit and stops exactly on the terminator.
  while (*p && steps < 100000) {
    const char *q = get_next_token(p);
    ASSERT_GT(q, p);
    p = q;
    steps++;
  }
  EXPECT_EQ(*p, 0);
}

}  // namespace
