// String tables and information files.

#include "engine/stable.h"

#include <cstring>

#include "engine/disk.h"
#include "engine/mem.h"
#include "engine/vorn.h"

// Reads text files into tables that map a key to a run of strings, and looks the strings up by key
// and position. Both parsers, one for information lines and one for quoted blocks, feed add_key
// and add_string in file order. All strings lie in one array, and a key's run goes from its first
// index to that of the next key, so a string always joins the latest key. A loaded table belongs
// to the caller until vorn_destroy_stable.
const char* const vorn_no_stable_string = " ";

namespace {

constexpr int LINE_BYTES = 1023;  // lines of at most 1022 characters

bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Takes a length because the source is usually a slice of a line with no zero at its end. The
// table owns the copy.
char* copy_text(const char* s, size_t n) {
  char* t = (char*)vorn_malloc((int)n + 1);
  if (!t) return nullptr;
  memcpy(t, s, n);
  t[n] = 0;
  return t;
}

vorn_stable* create_table() {
  vorn_stable* t = (vorn_stable*)vorn_malloc((int)sizeof(vorn_stable));
  if (!t) return nullptr;
  // The zeros matter: null arrays with capacity 0 make the first growth allocate 16 entries.
  memset(t, 0, sizeof *t);
  vorn_items_created++;
  return t;
}

// Ensures room for one more entry, doubling from 16 to 32, 64 and so on. On failure the old array
// and capacity stay valid.
bool grow(void** array, int32_t* capacity, int32_t count, int item) {
  if (count < *capacity) return true;
  int32_t cap = *capacity ? *capacity * 2 : 16;
  void* p = vorn_realloc(*array, cap * item);
  if (!p) return false;
  *array = p;
  *capacity = cap;
  return true;
}

void add_key(vorn_stable* t, const char* key, size_t n) {
  if (t->key_count > 0) {
    const char* last = t->keys[t->key_count - 1];
    // A key repeated directly after itself adds no entry, so "a: x" followed by "a: y" gives a two
    // strings.
    if (strlen(last) == n && memcmp(last, key, n) == 0) return;
  }
  if (t->key_count >= t->key_capacity) {
    int32_t cap = t->key_capacity ? t->key_capacity * 2 : 16;
    char** keys = (char**)vorn_realloc(t->keys, cap * (int)sizeof(char*));
    if (!keys) return;
    // Stored at once because the old pointer is no longer valid. The capacity changes only after
    // both arrays have grown, so a failure in between makes the next call grow both again.
    t->keys = keys;
    int32_t* first = (int32_t*)vorn_realloc(t->first, cap * (int)sizeof(int32_t));
    if (!first) return;
    t->first = first;
    t->key_capacity = cap;
  }
  char* k = copy_text(key, n);
  if (!k) return;
  t->keys[t->key_count] = k;
  // The index the next string will get; a key followed by no strings thus has an empty run.
  t->first[t->key_count] = t->string_count;
  t->key_count++;
}

void add_string(vorn_stable* t, const char* s, size_t n) {
  // A string before the first key has no run to join and is dropped.
  if (t->key_count == 0) return;
  if (!grow((void**)&t->strings, &t->string_capacity, t->string_count, (int)sizeof(char*))) return;
  char* copy = copy_text(s, n);
  if (!copy) return;
  t->strings[t->string_count++] = copy;
}

// Finds the first key k equal to key; answers -1 when missing.
int find_key(const vorn_stable* t, const char* key) {
  if (!t || !key) return -1;
  for (int k = 0; k < t->key_count; k++)
    if (strcmp(t->keys[k], key) == 0) return k;
  return -1;
}

void info_line(vorn_stable* t, const char* line) {
  if (!line[0] || line[0] == '/') return;
  const char* p = line;
  // Skips anything in front of the key, but a slash met first makes the line a comment.
  while (*p && !key_char(*p)) {
    if (*p == '/') return;
    p++;
  }
  if (!*p) return;
  const char* key = p;
  while (key_char(*p)) p++;
  add_key(t, key, (size_t)(p - key));
  if (!*p) return;
  bool list = false;
  // A double colon splits the rest at spaces: "k:: a b" stores "a" and "b", while "k: a b" stores
  // the single string "a b".
  if (p[0] == ':' && p[1] == ':') { list = true; }
  if (*p == ':' || *p == ' ')
    while (*p == ' ' || *p == ':') p++;
  if (!list) {
    add_string(t, p, strlen(p));
    return;
  }
  while (*p) {
    while (*p == ' ') p++;
    const char* w = p;
    while (*p && *p != ' ') p++;
    if (p > w) add_string(t, w, (size_t)(p - w));
  }
}

}  // namespace

vorn_stable* stable_config_file(vorn_file* file) {
  if (!file) return nullptr;
  vorn_stable* t = create_table();
  if (!t) return nullptr;
  char line[LINE_BYTES];
  while (vorn_fgets_sensitive(line, LINE_BYTES, file)) info_line(t, line);
  return t;
}

vorn_stable* vorn_load_stable_config(const char* path) {
  vorn_file* f = vorn_fopen(path, "r");
  if (!f) return nullptr;
  vorn_stable* t = stable_config_file(f);
  vorn_fclose(f);
  return t;
}

vorn_stable* vorn_load_stable_from_file(vorn_file* file) {
  if (!file) return nullptr;
  vorn_stable* t = create_table();
  if (!t) return nullptr;
  char line[LINE_BYTES];
  bool reading = false;
  while (vorn_fgets_sensitive(line, LINE_BYTES, file)) {
    if (!line[0] || line[0] == '/') continue;
    if (!reading) {
      const char* p = line;
      while (*p && !key_char(*p) && *p != '/') p++;
      if (!*p || *p == '/') continue;
      const char* key = p;
      while (key_char(*p)) p++;
      add_key(t, key, (size_t)(p - key));
      reading = true;
      // The rest of the key's line is not searched for strings; they are read from the following
      // lines.
      continue;
    }
    // A closing brace anywhere in the line ends the block, and the line adds no strings.
    if (strchr(line, '}')) {
      reading = false;
      continue;
    }
    const char* p = line;
    while (*p) {
      // A slash outside quotes ends the line; inside quotes it is part of the string.
      if (*p == '/') break;
      if (*p != '"') {
        p++;
        continue;
      }
      const char* s = ++p;
      while (*p && *p != '"') p++;
      // A string without a closing quote runs to the end of the line.
      add_string(t, s, (size_t)(p - s));
      if (*p == '"') p++;
      if (*p == '/' || !*p) break;
    }
  }
  return t;
}

vorn_stable* vorn_load_stable(const char* path) {
  vorn_file* f = vorn_fopen(path, "r");
  if (!f) return nullptr;
  vorn_stable* t = vorn_load_stable_from_file(f);
  vorn_fclose(f);
  return t;
}

const char* vorn_sts(const vorn_stable* table, const char* key, int n) {
  int k = find_key(table, key);
  if (k < 0 || n < 0) return vorn_no_stable_string;
  int begin = table->first[k];
  int end = k + 1 < table->key_count ? table->first[k + 1] : table->string_count;
  // With runs starting at 0 and 2, n = 1 of the first key is string 1, while n = 2 would reach the
  // second key's run and gives the fallback. Results from the table are valid until it is
  // destroyed.
  if (begin + n >= end) return vorn_no_stable_string;
  return table->strings[begin + n];
}

int cdict_entries(const vorn_stable* table, const char* key) {
  int k = find_key(table, key);
  // A missing key and a key without strings both answer 0.
  if (k < 0) return 0;
  int end = k + 1 < table->key_count ? table->first[k + 1] : table->string_count;
  return end - table->first[k];
}

void vorn_destroy_stable(vorn_stable* table) {
  if (!table) return;
  for (int i = 0; i < table->key_count; i++) vorn_free(table->keys[i]);
  for (int i = 0; i < table->string_count; i++) vorn_free(table->strings[i]);
  vorn_free(table->keys);
  vorn_free(table->strings);
  vorn_free(table->first);
  vorn_free(table);
  // Balances the count raised in create_table.
  vorn_items_created--;
}
