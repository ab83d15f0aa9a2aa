// Source preprocessor: shorthand forms rewritten into plain script text, one source
// line at a time, keeping the line breaks.
#include "console/pre.h"

#include <cstdint>
#include <cstring>

#include "console/token.h"
#include "engine/mem.h"

namespace {

constexpr int kBuf = VEXA_PREPROCESS_SIZE;
constexpr int kMaxLines = 65536;
constexpr int kMaxRewrites = 8192;                    // compound rewrites per line; beyond: refused
constexpr int64_t kMaxScanWork = int64_t(256) << 20;  // bytes rescanned per line; beyond: refused

struct Line {
  char *text;  // L
  char *mask;  // non-zero over string tokens and the blanks before them
  char *work;
  int len;
  int64_t scan_work;  // bytes rescanned for this line's rewrites
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Position after the "]]" closing a "[[" whose content starts at i, or the end.
int bracket_end(const Line &l, int i) {
  int depth = 1;
  while (i < l.len) {
    if (l.text[i] == '[' && l.text[i + 1] == '[') {
      depth++;
      i += 2;
    } else if (l.text[i] == ']' && l.text[i + 1] == ']') {
      i += 2;
      if (--depth == 0) return i;
    } else {
      i++;
    }
  }
  return -1;
}

// Marks the string tokens of L, with the blanks before them, scanning from the token
// boundary from until a token ends at or after stop. Only comments and strings can
// hold the characters that open one, so this light scan splits L as the tokenizer
// does. Returns where it stopped; *blanks_out is the start of a blank run pending
// there, or -1.
int mask_scan(Line &l, int from, int stop, int *blanks_out) {
  const char *t = l.text;
  int i = from, blanks = -1;
  while (i < stop && i < l.len) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\b') {
      if (blanks < 0) blanks = i;
      i++;
      continue;
    }
    int start = blanks >= 0 ? blanks : i;
    blanks = -1;
    if ((c == '-' && t[i + 1] == '-') || (c == '/' && t[i + 1] == '/')) {
      int e = -1;
      if (c == '-' && t[i + 2] == '[' && t[i + 3] == '[') e = bracket_end(l, i + 4);
      if (e < 0) {
        e = i + 2;
        while (e < l.len && t[e] != '\n') e++;
      }
      memset(l.mask + i, 2, e - i);  // 2: inside a comment, which masks nothing
      i = e;
    } else if (c == '[' && t[i + 1] == '[') {
      int e = bracket_end(l, i + 2);
      if (e < 0) e = l.len;
      memset(l.mask + start, 1, e - start);
      i = e;
    } else if (c == '"' || c == '\'') {
      int e = i + 1;
      while (e < l.len && t[e] != '\n') {
        if (t[e] == c && t[e - 1] != '\\') {
          e++;
          break;
        }
        e++;
      }
      memset(l.mask + start, 1, e - start);
      i = e;
    } else {
      i++;
    }
  }
  *blanks_out = blanks;
  return i;
}

// from: a token boundary; the mask before it is kept.
void rebuild_mask(Line &l, int from = 0) {
  memset(l.mask + from, 0, l.len + 1 - from);
  int blanks;
  mask_scan(l, from, l.len, &blanks);
}

// First occurrence of needle none of whose characters is marked in mask.
int find_unmasked(const Line &l, const char *needle, int from = 0, int to = -1) {
  int n = static_cast<int>(strlen(needle));
  if (to < 0) to = l.len;
  for (int i = from; i + n <= to; i++) {
    if (l.text[i] != needle[0] || memcmp(l.text + i, needle, n) != 0) continue;
    bool clear = true;
    for (int k = 0; k < n; k++)
      if (l.mask[i + k] == 1) clear = false;
    if (clear) return i;
  }
  return -1;
}

// Replaces l.text by the parts given; false when the result does not fit. The first
// keep bytes of the text are parts[0]'s and stay where they are.
bool assemble(Line &l, const char *const *parts, const int *lens, int count, int keep = 0) {
  int total = 0;
  for (int i = 0; i < count; i++) total += lens[i];
  if (total >= kBuf) return false;
  int at = 0;
  for (int i = 0; i < count; i++) {
    int skip = i == 0 ? keep : 0;
    memcpy(l.work + at, parts[i] + skip, lens[i] - skip);
    at += lens[i] - skip;
  }
  memcpy(l.text + keep, l.work, at);
  l.len = keep + at;
  l.text[l.len] = 0;
  rebuild_mask(l, keep);
  return true;
}

bool left_side_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '[' || c == ']' || (c >= 128 && c <= 153);
}

// End of the right side of a compound assignment whose operator ends at from; rest
// receives where the rest of the line begins.
int right_side_end(const Line &l, int from, int *rest) {
  enum { START, OPERAND } state = START;
  const char *p = l.text + from;
  int saved = vexa_tokens.token_line_counter;
  int end = l.len;
  *rest = l.len;
  for (;;) {
    const char *start;
    int kind;
    const char *before = p;
    const char *next = token_scan(p, &start, &kind);
    if (kind == TOKEN_END) break;
    if (kind == '(' || kind == '[') {
      int depth = 1;
      p = next;
      while (depth > 0) {
        next = token_scan(p, &start, &kind);
        if (kind == TOKEN_END) break;
        if (kind == '(' || kind == '[') depth++;
        if (kind == ')' || kind == ']') depth--;
        p = next;
      }
      if (kind == TOKEN_END) break;
      state = OPERAND;
      continue;
    }
    if (kind == ')') {
      end = static_cast<int>(before - l.text) + 1;
      *rest = end;
      break;
    }
    if (kind > 0 && strchr("#%*+-./:^", kind)) {
      state = START;
    } else {
      if (state == OPERAND) {
        end = static_cast<int>(before - l.text);
        *rest = end;
        break;
      }
      state = OPERAND;
    }
    p = next;
  }
  vexa_tokens.token_line_counter = saved;
  return end;
}

// True when no character of t[from, to) can open a string or a comment, alone or with
// its neighbours.
bool plain(const Line &l, int from, int to) {
  const char *t = l.text;
  for (int i = from; i < to; i++)
    if (t[i] == '"' || t[i] == '\'') return false;
  for (int i = from > 0 ? from - 1 : 0; i < to && i + 1 < l.len + 1; i++) {
    char a = t[i], b = t[i + 1];
    if ((a == '-' && b == '-') || (a == '/' && b == '/') || (a == '[' && b == '[')) return false;
  }
  return true;
}

// One compound assignment rewrite. 1 rewritten, 0 none, -1 too large; *blocked set when
// the line's compound assignments are left alone for good.
// hint[i]: no unmasked occurrence of operator i lies before it (the text before a
// rewrite's left side never changes).
int rewrite_compound(Line &l, bool *blocked, int *hint) {
  static const char *const ops[] = {"+=", "-=", "*=", "/=", "%="};
  int at = -1, op = 0;
  for (int i = 0; i < 5 && at < 0; i++) {
    at = find_unmasked(l, ops[i], hint[i]);
    int searched = (at < 0 ? l.len : at) - hint[i];
    if (searched > 0) l.scan_work += searched;  // searches count towards the line's cap too
    hint[i] = at < 0 ? l.len : at;
    op = ops[i][0];
  }
  if (at < 0) return 0;
  int j = at - 1;
  while (j >= 0 && is_blank(l.text[j])) j--;
  if (at == 0 || j < 0) {
    *blocked = true;
    return 0;
  }
  int left_end = j;  // inclusive
  int depth = l.text[j] == ']' ? 1 : 0;
  int i = j - 1;
  for (; i >= 0; i--) {
    int c = static_cast<uint8_t>(l.text[i]);
    if (!(depth > 0 || left_side_char(c))) break;
    if (c == ']')
      depth++;
    else if (c == '[')
      depth--;
  }
  int left_start = i + 1;
  int rest = 0;
  int right_end = right_side_end(l, at + 2, &rest);
  char opstr[4] = {' ', static_cast<char>(op), ' ', '('};
  // L becomes prefix, middle (" = " left " op (" right ") "), rest; the prefix and the
  // rest stay as they are, only the middle is new.
  int keep = left_end + 1;
  int left_len = left_end - left_start + 1, right_len = right_end - (at + 2);
  int mid_len = 3 + left_len + 4 + right_len + 2;
  int rest_len = l.len - rest;
  if (keep + mid_len + rest_len >= kBuf) return -1;
  char *w = l.work;
  memcpy(w, " = ", 3);
  memcpy(w + 3, l.text + left_start, left_len);
  memcpy(w + 3 + left_len, opstr, 4);
  memcpy(w + 7 + left_len, l.text + at + 2, right_len);
  memcpy(w + 7 + left_len + right_len, ") ", 2);
  int newrest = keep + mid_len, delta = newrest - rest;
  // The rest keeps its strings when neither the old nor the new text in front of it
  // can open one and the prefix ends outside strings and comments.
  // keep is a token boundary when neither it nor the left side's last character lies in
  // a string or comment (the prefix's mask stays right before it in any case)
  bool boundary = l.mask[keep] == 0 && l.mask[keep - 1] == 0;
  bool fast = boundary && plain(l, keep, rest);
  memmove(l.text + newrest, l.text + rest, rest_len + 1);
  memmove(l.mask + newrest, l.mask + rest, rest_len + 1);
  memcpy(l.text + keep, w, mid_len);
  l.len = newrest + rest_len;

  // Strings of the middle; when a token of it runs on into the rest, the rest is
  // scanned again as well.
  memset(l.mask + keep, 0, mid_len);
  int blanks = -1;
  int stopped = fast ? mask_scan(l, keep, newrest, &blanks) : -1;
  int changed_to = newrest;  // end of the part whose strings may have changed
  if (stopped != newrest) {
    // the rest may now split otherwise; from keep, or from the start when keep may lie
    // inside a comment or string that now ends elsewhere
    int from = boundary ? keep : 0;
    rebuild_mask(l, from);
    l.scan_work += l.len - from;
    changed_to = l.len;
  } else if (blanks >= 0) {
    int j = newrest;
    while (j < l.len && is_blank(l.text[j])) j++;
    if (j < l.len && l.mask[j] == 1) memset(l.mask + blanks, 1, j - blanks);
  }

  // "!=" that came in with the middle, and where each operator may now be found first
  for (int ne = find_unmasked(l, "!=", keep, changed_to); ne >= 0;
       ne = find_unmasked(l, "!=", ne + 2, changed_to))
    l.text[ne] = '~';
  l.scan_work += changed_to - keep;
  for (int k = 0; k < 5; k++) {
    int h = hint[k];
    if (h < keep) continue;
    if (h >= rest && changed_to == newrest) {
      l.scan_work += newrest - keep;
      int m = find_unmasked(l, ops[k], keep, newrest);
      hint[k] = m >= 0 ? m : h + delta;
    } else {
      hint[k] = keep;
    }
  }
  return 1;
}

// The one-line "if (c) stmt" form; false when the result does not fit.
bool rewrite_if(Line &l) {
  int at = find_unmasked(l, "if(");
  if (at < 0) at = find_unmasked(l, "if ");
  if (at < 0 || find_unmasked(l, "then") >= 0) return true;
  if (at > 0 && !is_blank(l.text[at - 1])) return true;
  int p = at + 2;
  while (is_blank(l.text[p])) p++;
  if (l.text[p] != '(') return true;
  int depth = 0, close = -1;
  for (int i = p; i < l.len && l.text[i] != '\n'; i++) {
    if (l.text[i] == '(') depth++;
    if (l.text[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close < 0) return true;
  int q = close + 1;
  while (is_blank(l.text[q])) q++;
  int c = static_cast<uint8_t>(l.text[q]);
  bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 128 && c <= 153);
  if (!name) return true;
  int e = q;
  while (e < l.len) {
    int d = static_cast<uint8_t>(l.text[e]);
    if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == '_' ||
          (d >= 128 && d <= 153)))
      break;
    e++;
  }
  if ((e - q == 3 && memcmp(l.text + q, "and", 3) == 0) || (e - q == 2 && memcmp(l.text + q, "or", 2) == 0))
    return true;
  const char *parts[] = {l.text, " then ", l.text + close + 1, " end "};
  int lens[] = {close + 1, 6, l.len - close - 1, 5};
  return assemble(l, parts, lens, 4);
}

}  // namespace

const char *pstrstr(const char *text, const char *needle, const char *mask) {
  size_t n = strlen(needle);
  for (const char *p = text; *p; p++) {
    if (strncmp(p, needle, n) != 0) continue;
    bool clear = true;
    for (size_t k = 0; k < n; k++)
      if (mask[(p - text) + k]) clear = false;
    if (clear) return p;
  }
  return nullptr;
}

int vexa_preprocess(const char *text, char *out) {
  Line l;
  l.text = static_cast<char *>(vorn_malloc(kBuf));
  l.mask = static_cast<char *>(vorn_malloc(kBuf));
  l.work = static_cast<char *>(vorn_malloc(kBuf));
  int saved_counter = vexa_tokens.token_line_counter;
  int o = 0, result = 0, lines = 0;
  const char *p = text ? text : "";
  out[0] = 0;
  while (*p && lines < kMaxLines && result == 0) {
    lines++;
    // 1. gather the line's tokens, dropping comments and line ends
    l.len = 0;
    l.scan_work = 0;
    memset(l.mask, 0, 1);
    int newlines = 0;
    for (;;) {
      const char *start;
      int kind;
      const char *next = token_scan(p, &start, &kind);
      if (kind == TOKEN_END) {
        p = next;
        break;
      }
      if (kind == TOKEN_NEWLINE || kind == TOKEN_COMMENT) {
        for (const char *c = start; c < next; c++)
          if (*c == '\n') newlines++;
        p = next;
        if (kind == TOKEN_NEWLINE) break;
        continue;
      }
      int n = static_cast<int>(next - p);
      if (l.len + n >= kBuf) {
        result = 1;
        break;
      }
      memcpy(l.text + l.len, p, n);
      l.len += n;
      p = next;
    }
    if (result) break;
    l.text[l.len] = 0;
    rebuild_mask(l);

    // 2. "?" lines print
    int first = 0;
    while (is_blank(l.text[first])) first++;
    if (l.text[first] == '?') {
      const char *parts[] = {"print(", l.text + first + 1, ")"};
      int lens[] = {6, l.len - first - 1, 1};
      if (!assemble(l, parts, lens, 3)) result = 1;
    } else {
      // 3. "!=" and compound assignments, in passes until nothing changes
      // (every "!=" of a pass at once: they change neither lengths nor strings, so
      // this gives what one per pass would)
      bool blocked = false;
      int rewrites = 0;
      // (a rewrite converts the "!=" that its middle brings at once)
      int hint[5] = {0, 0, 0, 0, 0};
      bool first_pass = true;
      for (;;) {
        bool changed = false;
        if (first_pass) {
          for (int ne = find_unmasked(l, "!="); ne >= 0; ne = find_unmasked(l, "!=", ne + 2)) {
            l.text[ne] = '~';
            changed = true;
          }
          first_pass = false;
        }
        if (!blocked) {
          int r = rewrite_compound(l, &blocked, hint);
          if (r < 0 || (r > 0 && ++rewrites > kMaxRewrites) || l.scan_work > kMaxScanWork) {
            result = 1;
            break;
          }
          if (r > 0) changed = true;
        }
        if (!changed) break;
      }
    }
    // 4. the one-line if
    if (result == 0 && !rewrite_if(l)) result = 1;
    if (result) break;
    // 5. the line and its line breaks
    if (o + l.len + newlines >= kBuf) {
      result = 1;
      break;
    }
    memcpy(out + o, l.text, l.len);
    o += l.len;
    memset(out + o, '\n', newlines);
    o += newlines;
    out[o] = 0;
  }
  if (result) out[0] = 0;
  vexa_tokens.token_line_counter = saved_counter;
  vorn_free(l.work);
  vorn_free(l.mask);
  vorn_free(l.text);
  return result;
}
