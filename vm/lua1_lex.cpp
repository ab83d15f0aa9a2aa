// Lexer: turns chunk text into tokens for the parser.
#include "vm/lua1_lex.h"

#include <clocale>
#include <cstring>

#include "vm/lua1_code.h"
#include "vm/lua1_parse.h"
#include "vm/lua1_zio.h"

// luaX_token2str indexes this array by token - FIRST_RESERVED and luaX_init numbers the reserved
// words from its front, so the order must match the token constants.
const char *const luaX_tokens[] = {
    "and", "break", "do",  "else", "elseif", "end",    "false",  "for",   "function", "goto",   "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then",  "true",     "until",  "while",
    "..",  "...",   "==",  ">=",   "<=",     "~=",     "::",     "<eof>", "<number>", "<name>", "<string>"};

namespace {

// Bytes 128 to 153 count as letters, so they may start or continue a name.
inline bool is_glyph(int c) { return c >= 128 && c <= 153; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool name_start(int c) { return is_alpha(c) || c == '_' || is_glyph(c); }
inline bool name_cont(int c) { return name_start(c) || is_digit(c); }
inline bool is_space(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_newline(int c) { return c == '\n' || c == '\r'; }
// Expects a character that passed is_xdigit. OR with 0x20 folds upper case to lower, so 'B'
// becomes 'b' and gives 11.
inline int hexvalue(int c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

void next_char(LexState *ls) { ls->current = zgetc(ls->z); }

void save(LexState *ls, int c) {
  Mbuffer *b = ls->buff;
  if (luaZ_bufflen(b) + 1 > luaZ_sizebuffer(b)) {
    size_t size = luaZ_sizebuffer(b);
    // Checked before doubling so the size cannot wrap. Token 0 keeps luaX_lexerror from calling
    // token_text, which would save into this same full buffer.
    if (size >= ((size_t)-1) / 4) luaX_lexerror(ls, "lexical element too long", 0);
    luaZ_resizebuffer(ls->L, b, size * 2);
  }
  b->buffer[luaZ_bufflen(b)] = (char)c;
  b->n++;
}

void save_next(LexState *ls) {
  save(ls, ls->current);
  next_char(ls);
}

// LF, CR, CR LF and LF CR each count one line.
void inc_line(LexState *ls) {
  int old = ls->current;
  next_char(ls);
  // Comparing with the first character joins CR LF into one break but leaves LF LF as two lines.
  if (is_newline(ls->current) && ls->current != old) next_char(ls);
  if (++ls->linenumber >= 2147483645) luaX_syntaxerror(ls, "chunk has too many lines");
}

bool check_next(LexState *ls, const char *set) {
  // strchr also matches the terminator of set, so a zero byte in the source must be ruled out
  // first.
  if (ls->current == 0 || !std::strchr(set, ls->current)) return false;
  save_next(ls);
  return true;
}

const char *token_text(LexState *ls, int token) {
  switch (token) {
    case TK_NAME:
    case TK_STRING:
    // The terminator is needed because the buffer is formatted as a C string.
    case TK_NUMBER: save(ls, '\0'); return luaO_pushfstring(ls->L, "'%s'", luaZ_buffer(ls->buff));
    default: return luaX_token2str(ls, token);
  }
}

void replace_dots(LexState *ls, char from, char to) {
  size_t n = luaZ_bufflen(ls->buff);
  char *p = luaZ_buffer(ls->buff);
  while (n--)
    if (p[n] == from) p[n] = to;
}

// Collects characters greedily and leaves validation to luaO_str2d: "12ab" is taken whole and then
// rejected. The caller may already have saved a leading '.', as for ".5".
void read_numeral(LexState *ls, SemInfo *seminfo) {
  const char *expo = "Ee";
  int first = ls->current;
  save_next(ls);
  // In hexadecimal, 'e' is a digit, so the exponent marker changes to 'p'. A sign is accepted only
  // right after a marker, as in "3e-2" or "0x1p-4".
  if (first == '0' && check_next(ls, "xX")) expo = "Pp";
  for (;;) {
    if (check_next(ls, expo)) check_next(ls, "+-");
    if (is_xdigit(ls->current) || ls->current == '.')
      save_next(ls);
    else
      break;
  }
  save(ls, '\0');
  replace_dots(ls, '.', ls->decpoint);
  lua_Number v = 0;
  // The length leaves out the terminator saved above. A failure may only mean that the locale's
  // decimal point changed, so it is fetched again and the conversion tried once more.
  if (!luaO_str2d(luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff) - 1, &v)) {
    char old = ls->decpoint;
    struct lconv *cv = std::localeconv();
    ls->decpoint = (cv && cv->decimal_point && cv->decimal_point[0]) ? cv->decimal_point[0] : '.';
    replace_dots(ls, old, ls->decpoint);
    if (!luaO_str2d(luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff) - 1, &v)) {
      // Puts the dots back so that the error shows the number as it was written.
      replace_dots(ls, ls->decpoint, '.');
      luaX_lexerror(ls, "malformed number", TK_NUMBER);
    }
  }
  seminfo->r = v;
}

// Counts the '=' of a long bracket; returns the level, or -1 - count when not a bracket.
int skip_sep(LexState *ls) {
  int count = 0;
  int s = ls->current;
  save_next(ls);
  while (ls->current == '=') {
    save_next(ls);
    count++;
  }
  // The second bracket is left unread. "[==[" gives 2, "[x" gives -1 and "[=x" gives -2, which
  // lets llex tell a plain '[' from a broken delimiter.
  return ls->current == s ? count : (-count) - 1;
}

// Entered after skip_sep, with the second '[' current. A null seminfo means a comment, whose text
// is discarded.
void read_long_string(LexState *ls, SemInfo *seminfo, int sep) {
  save_next(ls);
  // A line break directly after the opening bracket is not part of the string.
  if (is_newline(ls->current)) inc_line(ls);
  for (;;) {
    switch (ls->current) {
      case EOZ:
        luaX_lexerror(ls, seminfo ? "unfinished long string" : "unfinished long comment", TK_EOS);
        break;
      case ']':
        // On a level mismatch the characters stay as content and the current one is not consumed,
        // so in "]=]]" the second ']' can still begin a level 0 close.
        if (skip_sep(ls) == sep) {
          save_next(ls);
          goto done;
        }
        break;
      case '\n':
      case '\r':
        save(ls, '\n');
        inc_line(ls);
        // skip_sep saves brackets even inside comments; emptying the buffer at each line stops
        // them piling up.
        if (!seminfo) luaZ_resetbuffer(ls->buff);
        break;
      default:
        if (seminfo)
          save_next(ls);
        else
          next_char(ls);
    }
  }
done:
  // Each delimiter takes 2 + sep characters. For "[==[ab]==]" that is 4 at each end, leaving 10 -
  // 8 = 2 characters.
  if (seminfo)
    seminfo->ts =
        luaX_newstring(ls, luaZ_buffer(ls->buff) + (2 + sep), luaZ_bufflen(ls->buff) - 2 * (2 + sep));
}

// Escape errors show the backslash and the escape characters read so far.
[[noreturn]] void esc_error(LexState *ls, const int *chars, int n, const char *msg) {
  // token_text prints the whole buffer, so the string read so far is cleared to leave only the bad
  // escape.
  luaZ_resetbuffer(ls->buff);
  save(ls, '\\');
  for (int i = 0; i < n && chars[i] != EOZ; i++) save(ls, chars[i]);
  luaX_lexerror(ls, msg, TK_STRING);
}

// Starts with 'x' current and ends with the second digit still current, since read_save in
// read_string steps past it. "\x4A" gives (4 << 4) + 10 = 74.
int read_hex_escape(LexState *ls) {
  int c[3];
  c[0] = 'x';
  int r = 0;
  for (int i = 1; i < 3; i++) {
    next_char(ls);
    c[i] = ls->current;
    if (!is_xdigit(c[i])) esc_error(ls, c, i + 1, "hexadecimal digit expected");
    r = (r << 4) + hexvalue(c[i]);
  }
  return r;
}

// Takes at most three digits, so "\1234" is byte 123 followed by '4', while "\300" exceeds a byte
// and fails. Unlike read_hex_escape, it has already moved past its last digit.
int read_dec_escape(LexState *ls) {
  int c[3];
  int r = 0;
  int i;
  for (i = 0; i < 3 && is_digit(ls->current); i++) {
    c[i] = ls->current;
    r = 10 * r + c[i] - '0';
    next_char(ls);
  }
  if (r > 255) esc_error(ls, c, i, "decimal escape too large");
  return r;
}

void read_string(LexState *ls, int del, SemInfo *seminfo) {
  // The delimiters are saved too, so error text shows the opening quote; both are cut off when the
  // string is made.
  save_next(ls);
  while (ls->current != del) {
    switch (ls->current) {
      case EOZ: luaX_lexerror(ls, "unfinished string", TK_EOS); break;
      case '\n':
      case '\r': luaX_lexerror(ls, "unfinished string", TK_STRING); break;
      case '\\': {
        int c;
        next_char(ls);
        switch (ls->current) {
          case 'a': c = '\a'; goto read_save;
          case 'b': c = '\b'; goto read_save;
          case 'f': c = '\f'; goto read_save;
          case 'n': c = '\n'; goto read_save;
          case 'r': c = '\r'; goto read_save;
          case 't': c = '\t'; goto read_save;
          case 'v': c = '\v'; goto read_save;
          case 'x': c = read_hex_escape(ls); goto read_save;
          case '\n':
          case '\r':
            inc_line(ls);
            // Whichever line break form follows the backslash, the string receives a single '\n'.
            save(ls, '\n');
            continue;
          case '\\':
          case '"':
          case '\'': c = ls->current; goto read_save;
          // Returns to the loop with EOZ still current, so the unfinished string case raises the
          // error.
          case EOZ: continue;
          case 'z':
            // Skips all following white space, line breaks included, and adds nothing to the
            // string; inc_line keeps the count right.
            next_char(ls);
            while (is_space(ls->current)) {
              if (is_newline(ls->current))
                inc_line(ls);
              else
                next_char(ls);
            }
            continue;
          default: {
            if (!is_digit(ls->current)) {
              int e = ls->current;
              esc_error(ls, &e, 1, "invalid escape sequence");
            }
            c = read_dec_escape(ls);
            save(ls, c);
            // Bypasses read_save, which would swallow the character after the digits.
            continue;
          }
        }
      read_save:
        next_char(ls);
        save(ls, c);
        break;
      }
      default: save_next(ls);
    }
  }
  save_next(ls);
  seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

// Single character tokens are returned as their own code. Names, strings and numbers also leave
// their value in seminfo, and reserved words leave their string there.
int llex(LexState *ls, SemInfo *seminfo) {
  luaZ_resetbuffer(ls->buff);
  for (;;) {
    switch (ls->current) {
      case '\n':
      case '\r': inc_line(ls); break;
      case ' ':
      case '\f':
      case '\t':
      case '\v': next_char(ls); break;
      case '-': {
        next_char(ls);
        if (ls->current != '-') return '-';
        next_char(ls);
        if (ls->current == '[') {
          int sep = skip_sep(ls);
          // skip_sep saved the bracket characters, which must not leak into the next token. If no
          // long bracket opened, as in "--[x", the rest of the line is an ordinary comment.
          luaZ_resetbuffer(ls->buff);
          if (sep >= 0) {
            read_long_string(ls, nullptr, sep);
            luaZ_resetbuffer(ls->buff);
            break;
          }
        }
        while (!is_newline(ls->current) && ls->current != EOZ) next_char(ls);
        break;
      }
      case '[': {
        int sep = skip_sep(ls);
        if (sep >= 0) {
          read_long_string(ls, seminfo, sep);
          return TK_STRING;
        }
        // Only a '[' with no '=' after it stands alone as a token; "[=x" is an error.
        if (sep == -1) return '[';
        luaX_lexerror(ls, "invalid long string delimiter", TK_STRING);
      }
      case '=':
        next_char(ls);
        if (ls->current != '=') return '=';
        next_char(ls);
        return TK_EQ;
      case '<':
        next_char(ls);
        if (ls->current != '=') return '<';
        next_char(ls);
        return TK_LE;
      case '>':
        next_char(ls);
        if (ls->current != '=') return '>';
        next_char(ls);
        return TK_GE;
      case '~':
        next_char(ls);
        if (ls->current != '=') return '~';
        next_char(ls);
        return TK_NE;
      case ':':
        next_char(ls);
        if (ls->current != ':') return ':';
        next_char(ls);
        return TK_DBCOLON;
      case '"':
      case '\'': read_string(ls, ls->current, seminfo); return TK_STRING;
      case '.':
        // Saved rather than skipped because the dot may turn out to be the start of a number such
        // as ".5".
        save_next(ls);
        if (check_next(ls, ".")) {
          if (check_next(ls, ".")) return TK_DOTS;
          return TK_CONCAT;
        }
        if (!is_digit(ls->current)) return '.';
        read_numeral(ls, seminfo);
        return TK_NUMBER;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': read_numeral(ls, seminfo); return TK_NUMBER;
      case EOZ: return TK_EOS;
      default: {
        if (name_start(ls->current)) {
          do { save_next(ls); } while (name_cont(ls->current));
          TString *ts = luaX_newstring(ls, luaZ_buffer(ls->buff), luaZ_bufflen(ls->buff));
          seminfo->ts = ts;
          // luaX_init stored the index plus one in extra, so "and" has 1 and maps to
          // FIRST_RESERVED.
          if (isreserved(ts)) return ts->tsv.extra - 1 + FIRST_RESERVED;
          return TK_NAME;
        }
        int c = ls->current;
        next_char(ls);
        return c;
      }
    }
  }
}

}  // namespace

// Must run before any lexing, since llex recognises reserved words by the mark set here. Fixing
// the strings keeps the collector from freeing them, which would lose the marks.
void luaX_init(lua_State *L) {
  TString *e = luaS_new(L, "_ENV");
  luaS_fix(e);
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString *ts = luaS_new(L, luaX_tokens[i]);
    luaS_fix(ts);
    // Numbering starts at 1 because 0 means the string is not reserved.
    ts->tsv.extra = cast_byte(i + 1);
  }
}

const char *luaX_token2str(LexState *ls, int token) {
  if (token < FIRST_RESERVED) return luaO_pushfstring(ls->L, "'%c'", token);
  const char *s = luaX_tokens[token - FIRST_RESERVED];
  // Fixed spellings are quoted; from TK_EOS on, entries such as <eof> name a kind of token and are
  // returned bare.
  if (token < TK_EOS) return luaO_pushfstring(ls->L, "'%s'", s);
  return s;
}

void luaX_lexerror(LexState *ls, const char *msg, int token) {
  char buff[LUA_IDSIZE];
  luaO_chunkid(buff, getstr(ls->source), LUA_IDSIZE);
  msg = luaO_pushfstring(ls->L, "%s:%d: %s", buff, (int)((uint32_t)ls->linenumber << 16), msg);
  // A zero token leaves out the "near" part. The finished message is on top of the stack when
  // luaD_throw leaves this function, so control does not come back to the caller.
  if (token) luaO_pushfstring(ls->L, "%s near %s", msg, token_text(ls, token));
  luaD_throw(ls->L, LUA_ERRSYNTAX);
}

void luaX_syntaxerror(LexState *ls, const char *msg) { luaX_lexerror(ls, msg, ls->t.token); }

// Keeps each string alive during compilation by making it a key of ls->fs->h. luaX_setinput leaves
// fs null, so it must be set before the first name or string is read.
TString *luaX_newstring(LexState *ls, const char *str, size_t l) {
  lua_State *L = ls->L;
  TString *ts = luaS_newlstr(L, str, l);
  // The stack slot protects the new string while luaH_set may allocate; it is released once the
  // table holds the key.
  setsvalue2s(L, L->top++, ts);
  TValue *o = luaH_set(L, ls->fs->h, L->top - 1);
  if (ttisnil(o)) {
    // Any non-nil value would do; it marks the key as present so that the next equal string takes
    // the other branch.
    setbvalue(o, 1);
    luaC_checkGC(L);
  } else {
    // already present (an equal long string): use the anchored key, not the new copy
    ts = rawtsvalue(gkey(reinterpret_cast<Node *>(o)));
  }
  L->top--;
  return ts;
}

void luaX_setinput(lua_State *L, LexState *ls, Zio *z, TString *source, int firstchar) {
  ls->decpoint = '.';
  ls->L = L;
  // The caller has already read the first character, so nothing is taken from z here.
  ls->current = firstchar;
  ls->lookahead.token = TK_EOS;
  ls->z = z;
  ls->fs = nullptr;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  ls->envn = luaS_new(L, "_ENV");
  luaS_fix(ls->envn);
  // Gives the buffer a nonzero starting size, which save depends on because it grows by doubling.
  luaZ_resizebuffer(ls->L, ls->buff, LUA_MINBUFFER);
}

void luaX_next(LexState *ls) {
  ls->lastline = ls->linenumber;
  // TK_EOS in lookahead means no token is waiting. A real end of input looks the same, which works
  // because llex does not consume EOZ and simply returns TK_EOS again.
  if (ls->lookahead.token != TK_EOS) {
    ls->t = ls->lookahead;
    ls->lookahead.token = TK_EOS;
  } else {
    ls->t.token = llex(ls, &ls->t.seminfo);
  }
}

// Holds one token only: a second call before luaX_next would overwrite the first. The current
// token in ls->t is left as it is.
int luaX_lookahead(LexState *ls) {
  ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
  return ls->lookahead.token;
}
