// Lexer: source text -> tokens.
#pragma once
#include <cstdint>
#include "vm/lua1_object.h"

// Single-character tokens stand for themselves by character code, so the named tokens begin above
// the range of an unsigned char.
#define FIRST_RESERVED 257

// Order matters: the reserved words must stay together at the front, with TK_WHILE last among
// them, because NUM_RESERVED is computed from the two ends of that run. A new operator or literal
// token belongs after it.
enum RESERVED {
  TK_AND = FIRST_RESERVED,
  TK_BREAK,
  TK_DO,
  TK_ELSE,
  TK_ELSEIF,
  TK_END,
  TK_FALSE,
  TK_FOR,
  TK_FUNCTION,
  TK_GOTO,
  TK_IF,
  TK_IN,
  TK_LOCAL,
  TK_NIL,
  TK_NOT,
  TK_OR,
  TK_REPEAT,
  TK_RETURN,
  TK_THEN,
  TK_TRUE,
  TK_UNTIL,
  TK_WHILE,
  TK_CONCAT,
  TK_DOTS,
  TK_EQ,
  TK_GE,
  TK_LE,
  TK_NE,
  TK_DBCOLON,
  TK_EOS,
  TK_NUMBER,
  TK_NAME,
  TK_STRING
};
// TK_WHILE is 278, so the count is 278 - 257 + 1 = 22.
#define NUM_RESERVED ((int)(TK_WHILE - FIRST_RESERVED + 1))

struct SemInfo {
  lua_Number r;
  TString *ts;
};

struct Token {
  int token;
  SemInfo seminfo;
};

struct FuncState;
struct Dyndata;

struct LexState {
  int current;
  int linenumber;
  int lastline;
  Token t;
  Token lookahead;
  FuncState *fs;
  lua_State *L;
  Zio *z;
  Mbuffer *buff;
  Dyndata *dyd;
  TString *source;
  TString *envn;
  char decpoint;
};

void luaX_init(lua_State *L);
void luaX_setinput(lua_State *L, LexState *ls, Zio *z, TString *source, int firstchar);
TString *luaX_newstring(LexState *ls, const char *str, size_t l);
void luaX_next(LexState *ls);
int luaX_lookahead(LexState *ls);
[[noreturn]] void luaX_syntaxerror(LexState *ls, const char *s);
[[noreturn]] void luaX_lexerror(LexState *ls, const char *msg, int token);
const char *luaX_token2str(LexState *ls, int token);
extern const char *const luaX_tokens[];
