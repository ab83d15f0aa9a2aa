// The console's light tokenizer of cart source and the token counter.
#include "console/token.h"

#include <cstring>

// Splits cart source into tokens, for counting them and for picking their colours. token_scan
// returns the position after one token and leaves its kind in vexa_tokens, along with the text of
// names, numbers and strings; the counter and the colour lookup read the kind from there. All
// scans share that one state, so a second scan disturbs the first. API names have to be registered
// before a scan can tell them from plain names.
vexa_token_state vexa_tokens = {TOKEN_END, {}, 0};
vexa_api_name_list vexa_api_names;

// get_first_token leaves token_line_counter running, so call this before counting the lines of
// another text.
void vexa_token_reset() {
  vexa_tokens.tok = TOKEN_END;
  vexa_tokens.ident[0] = 0;
  vexa_tokens.token_line_counter = 0;
}

namespace {

const char *scan_start = nullptr;

struct Word {
  const char *text;
  int kind;
};

// Searched before the registered API names, so a registered name cannot override a keyword. The
// last five are API words known without registration.
const Word kWords[] = {
    {"function", TOKEN_FUNCTION},
    {"end", TOKEN_KW_END},
    {"for", TOKEN_FOR},
    {"if", TOKEN_IF},
    {"then", TOKEN_THEN},
    {"else", TOKEN_ELSE},
    {"elseif", TOKEN_ELSEIF},
    {"while", TOKEN_WHILE},
    {"do", TOKEN_DO},
    {"in", TOKEN_IN},
    {"local", TOKEN_LOCAL},
    {"return", TOKEN_RETURN},
    {"repeat", TOKEN_REPEAT},
    {"until", TOKEN_UNTIL},
    {"goto", TOKEN_GOTO},
    {"break", TOKEN_BREAK},
    {"not", TOKEN_NOT},
    {"and", TOKEN_AND},
    {"or", TOKEN_OR},
    {"true", TOKEN_CONSTANT},
    {"false", TOKEN_CONSTANT},
    {"nil", TOKEN_CONSTANT},
    {"foreach", TOKEN_API},
    {"all", TOKEN_API},
    {"add", TOKEN_API},
    {"del", TOKEN_API},
    {"menuitem", TOKEN_API},
};

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_name_char(int c) { return is_letter(c) || is_digit(c) || c == '_' || (c >= 128 && c <= 153); }

void keep_ident(const char *a, const char *b) {
  size_t n = static_cast<size_t>(b - a);
  // A longer text is cut to fit, and classify_name then compares the cut form.
  if (n >= sizeof vexa_tokens.ident) n = sizeof vexa_tokens.ident - 1;
  memcpy(vexa_tokens.ident, a, n);
  vexa_tokens.ident[n] = 0;
}

int classify_name() {
  for (const Word &w : kWords)
    if (strcmp(vexa_tokens.ident, w.text) == 0) return w.kind;
  for (int i = 0; i < vexa_api_names.api_function_names; i++)
    if (strcmp(vexa_tokens.ident, vexa_api_names.api_function_name[i]) == 0) return TOKEN_API;
  return TOKEN_IDENT;
}

// Position after the "]]" closing a "[[" whose content starts at p (nesting counted);
// absent when unclosed.
const char *long_bracket_end(const char *p) {
  // Starts at 1 for the opening that the caller has passed. In "a[[b]]c]]d" it goes to 2, back to
  // 1, then to 0, and the result points at d.
  int depth = 1;
  while (*p) {
    if (p[0] == '[' && p[1] == '[') {
      depth++;
      p += 2;
    } else if (p[0] == ']' && p[1] == ']') {
      p += 2;
      if (--depth == 0) return p;
    } else {
      p++;
    }
  }
  return nullptr;
}

int count_newlines(const char *a, const char *b) {
  int n = 0;
  for (; a < b; a++)
    if (*a == '\n') n++;
  return n;
}

}  // namespace

void init_api_function_names() {
  vexa_api_names.api_function_names = 0;
  vexa_api_names.api_function_name[0][0] = 0;
}

void add_api_function_name(const char *name) {
  if (vexa_api_names.api_function_names >= API_FUNCTION_SLOTS || !name) return;
  strncpy(vexa_api_names.api_function_name[vexa_api_names.api_function_names], name, 63);
  // strncpy writes no terminator when the name has 63 characters or more.
  vexa_api_names.api_function_name[vexa_api_names.api_function_names][63] = 0;
  vexa_api_names.api_function_names++;
}

const char *token_scan(const char *p, const char **start, int *kind) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\b') p++;
  *start = p;
  // Taken unsigned, so that bytes from 128 up reach the name test below as positive numbers.
  int c = static_cast<uint8_t>(*p);
  int k;
  if (!c) {
    k = TOKEN_END;
  } else if (p[0] == '-' && p[1] == '-') {
    k = TOKEN_COMMENT;
    const char *e = nullptr;
    if (p[2] == '[' && p[3] == '[') {
      e = long_bracket_end(p + 4);
      if (e) vexa_tokens.token_line_counter += count_newlines(p, e);
    }
    // An unclosed long comment, like a plain one, runs to the line end; the newline is left to be
    // a token and be counted itself.
    if (!e) {
      e = p + 2;
      while (*e && *e != '\n') e++;
    }
    p = e;
  } else if (is_digit(c)) {
    k = TOKEN_NUMBER;
    const char *s = p;
    if (p[1] == 'x') {
      p += 2;
      while (is_digit(*p) || (*p >= 'a' && *p <= 'f') || *p == '.') p++;
    } else if (p[1] == 'b' && (c == '0' || c == '1')) {
      p += 2;
      while (*p == '0' || *p == '1' || *p == '.') p++;
    } else if (p[1] == 'b') {
      p += 1;  // a base-2 prefix on a digit above 1: the digit alone
    } else {
      while (is_digit(*p) || *p == '.') p++;
    }
    keep_ident(s, p);
  } else if (p[0] == '[' && p[1] == '[') {
    k = TOKEN_STRING;
    const char *s = p;
    const char *e = long_bracket_end(p + 2);
    p = e ? e : p + strlen(p);
    vexa_tokens.token_line_counter += count_newlines(s, p);
    keep_ident(s, p);
  } else if (c == '"' || c == '\'') {
    k = TOKEN_STRING;
    const char *s = p++;
    // Stops before a newline, so an unclosed quote ends with its line.
    while (*p && *p != '\n') {
      if (*p == c && p[-1] != '\\') {
        p++;
        break;
      }
      p++;
    }
    keep_ident(s, p);
  } else if (c == '\n') {
    k = TOKEN_NEWLINE;
    vexa_tokens.token_line_counter++;
    p++;
  } else if (is_letter(c) || c == '_' || c >= 128) {
    const char *s = p++;
    while (is_name_char(static_cast<uint8_t>(*p))) p++;
    // classify_name reads vexa_tokens.ident, so the name has to be stored first.
    keep_ident(s, p);
    k = classify_name();
  } else {
    int d = p[1];
    // A character with no named kind is its own kind, which is_free_token relies on for closing
    // brackets and commas.
    k = c;
    // 1 for a two-character token, 0 for a single character, -1 when p has already been moved past
    // a comment.
    int two = 1;
    if (c == '<' && d == '=')
      k = TOKEN_LE;
    else if (c == '<' && d == '>')
      k = TOKEN_NE;
    else if (c == '>' && d == '=')
      k = TOKEN_GE;
    else if ((c == '~' || c == '!') && d == '=')
      k = TOKEN_NE;
    else if (c == '=' && d == '=')
      k = TOKEN_EQ;
    else if (c == '.' && d == '.')
      k = TOKEN_CONCAT;
    else if ((c == '+' || c == '-' || c == '*' || c == '/' || c == '%') && d == '=')
      k = TOKEN_COMPOUND;
    else if (c == '/' && d == '/') {
      k = TOKEN_COMMENT;
      p += 2;
      while (*p && *p != '\n') p++;
      two = -1;
    } else
      two = 0;
    if (two == 1)
      p += 2;
    else if (two == 0)
      p += 1;
  }
  vexa_tokens.tok = k;
  *kind = k;
  return p;
}

const char *get_next_token(const char *position) {
  const char *start;
  int kind;
  return token_scan(position, &start, &kind);
}

const char *get_first_token(const char *text) {
  scan_start = text;
  return get_next_token(text);
}

int get_token() { return vexa_tokens.tok; }

int is_free_token(int kind) {
  switch (kind) {
    case TOKEN_NEWLINE:
    case TOKEN_COMMENT:
    case TOKEN_END:
    case TOKEN_LOCAL:
    case TOKEN_KW_END:
    case ';':
    case ')':
    case '}':
    case ']':
    case '.':
    case ',':
    case ':': return 1;
    default: return 0;
  }
}

// For "local t={1,2}" the result is 5: t, =, {, 1 and 2 count, while local, the comma and } are
// free. Scanning overwrites vexa_tokens and adds to its line counter.
int count_tokens(const char *text) {
  if (!text) return 0;
  int n = 0;
  const char *p = get_first_token(text);
  for (;;) {
    if (!is_free_token(vexa_tokens.tok)) n++;
    // Tested after counting, so a last token that touches the end of the text is included.
    if (!*p || vexa_tokens.tok == TOKEN_END) break;
    p = get_next_token(p);
  }
  return n;
}

int get_token_color() {
  switch (vexa_tokens.tok) {
    case TOKEN_API: return 11;
    case TOKEN_NUMBER:
    case TOKEN_STRING:
    case TOKEN_CONSTANT: return 12;
    case TOKEN_COMMENT: return 13;
    case TOKEN_IDENT:
    case TOKEN_NEWLINE:
    case TOKEN_END: return 6;
    default:
      // Relies on the order of the token kinds: one placed between TOKEN_BREAK and TOKEN_FUNCTION
      // gets the keyword colour unless a case above names it.
      if (vexa_tokens.tok <= TOKEN_FUNCTION && vexa_tokens.tok >= TOKEN_BREAK) return 14;
      if (vexa_tokens.tok == TOKEN_NOT || vexa_tokens.tok == TOKEN_AND || vexa_tokens.tok == TOKEN_OR)
        return 14;
      return 7;
  }
}
