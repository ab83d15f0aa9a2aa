// The console's light tokenizer of cart source: token kinds, the token counter and
// token colours; also the table of API names it recognises.
#pragma once

#include <cstdint>

enum token_kind {
  TOKEN_END = -1,
  TOKEN_NEWLINE = -2,
  TOKEN_IDENT = -3,
  TOKEN_NUMBER = -4,
  TOKEN_STRING = -5,
  TOKEN_COMMENT = -6,
  TOKEN_FUNCTION = -10,
  TOKEN_KW_END = -11,
  TOKEN_FOR = -12,
  TOKEN_IF = -13,
  TOKEN_THEN = -14,
  TOKEN_ELSE = -15,
  TOKEN_ELSEIF = -16,
  TOKEN_WHILE = -17,
  TOKEN_DO = -18,
  TOKEN_IN = -19,
  TOKEN_LOCAL = -20,
  TOKEN_RETURN = -21,
  TOKEN_REPEAT = -22,
  TOKEN_UNTIL = -23,
  TOKEN_GOTO = -24,
  TOKEN_BREAK = -25,
  TOKEN_API = -30,
  TOKEN_NOT = -31,
  TOKEN_AND = -32,
  TOKEN_OR = -33,
  TOKEN_CONSTANT = -34,  // true, false, nil
  TOKEN_LE = -40,
  TOKEN_GE = -41,
  TOKEN_NE = -42,  // ~=, != and <>
  TOKEN_EQ = -43,
  TOKEN_COMPOUND = -44,  // += -= *= /= %=
  TOKEN_CONCAT = -45,
};

constexpr int TOKEN_IDENT_SIZE = 1024;
// What the scanner leaves behind.
struct vexa_token_state {
  int32_t tok;                   // kind of the last token
  char ident[TOKEN_IDENT_SIZE];  // text of the last name, number or string (cut)
  int32_t token_line_counter;    // newlines scanned
};
extern vexa_token_state vexa_tokens;
void vexa_token_reset();  // tok TOKEN_END, ident empty, counter 0

// Names registered as script API globals (filled by add_c_functions).
constexpr int API_FUNCTION_SLOTS = 256;
struct vexa_api_name_list {
  char api_function_name[API_FUNCTION_SLOTS][64];
  int32_t api_function_names;
};
extern vexa_api_name_list vexa_api_names;
void init_api_function_names();  // empties vexa_api_names
void add_api_function_name(const char *name);

// One token from p: its kind, where it starts (after the blanks) and the position after
// it. Sets tok and ident like get_next_token.
const char *token_scan(const char *p, const char **start, int *kind);

const char *get_first_token(const char *text);
// Always moves past at least one character unless already at the terminator.
const char *get_next_token(const char *position);
int get_token();
int count_tokens(const char *text);
int is_free_token(int kind);
int get_token_color();
