// The browser's lists: the local folder, the favourites (kept in "favourites.txt") and the
// pages of the online catalogue; favourite toggling and the clean-up of titles and authors.
#include "browser/browse.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/gfx.h"
#include "engine/p_common.h"

// Holds the browser's lists as arrays of records in growable buffers and keeps the favourites in
// step with a text file. browse_init must run first: it creates the buffers, reads the favourites
// and loads the stored catalogue pages, and until then the list functions turn down every list.
// browse_enter rebuilds the local list from the folder. A toggle changes the favourites list,
// refreshes the flags of the list on view and writes the file. A record pointer holds only until
// its list next grows, shrinks or is sorted.
struct browse_list browse_list[16];
int32_t list_index = 1;
browse_item running_item;
// Handed out by get_browse_item for an index out of range and cleared each time, so callers get a
// blank record and never a null pointer.
browse_item dummy_browse_item;

namespace {

bool lists_made = false;

// This table and the two below are indexed by list number, so their orders must agree. The name
// also forms the file name of a stored page.
const char* const list_name[browse_lists] = {"local", "fav", "new", "top", "wip", "collab", "jam", "search"};
const char* const list_title[browse_lists] = {
    "local", "favourites", "new", "featured", "work in progress", "collaboration", "jam", "search"};
const char* const list_req[browse_lists] = {"",
                                            "cat=7&orderby=favourites&uid=1",
                                            "cat=7&sub=2",
                                            "cat=7&sub=2&orderby=rating",
                                            "cat=7&sub=3",
                                            "cat=7&sub=4",
                                            "cat=7&sub=8",
                                            ""};

// Also turns down a list whose buffer was not created, which covers calls made before browse_init.
bool valid_list(int list) { return list >= 0 && list < browse_lists && browse_list[list].items; }

// Writes at most n - 1 characters and a terminator, and treats a null src as empty. n must be at
// least 1.
void copy_text(char* dst, const char* src, size_t n) {
  snprintf(dst, n, "%.*s", (int)(n - 1), src ? src : "");
}

void favourites_path(char* out) { vorn_prefix_with_appdata_path("favourites.txt", out); }

// A matching lid decides at once. A file name counts only against an entry with neither lid nor
// mid, so an online entry is never matched by its file name alone. With no lid and no name given,
// nothing matches.
bool same_cart(const browse_item& e, const char* lid, const char* filename) {
  bool name_given = filename && filename[0];
  bool local = !e.lid[0] && !e.mid[0];
  if (lid && lid[0]) {
    if (!strcmp(e.lid, lid)) return true;
    return name_given && local && !strcmp(e.filename, filename);
  }
  return name_given && local && !strcmp(e.filename, filename);
}

// A text written into favourites.txt: "|" and line breaks would split or end the line.
void field_text(char* dst, const char* src, size_t n) {
  copy_text(dst, src, n);
  for (char* p = dst; *p; p++)
    if (*p == '|' || *p == '\n' || *p == '\r') *p = '_';
}

}  // namespace

// ---- records -------------------------------------------------------------------------

browse_item* add_browse_item(int list, int before_carts) {
  if (!valid_list(list)) return nullptr;
  struct browse_list& l = browse_list[list];
  int need = (l.count + 1) * (int)sizeof(browse_item);
  vorn_allocate_buffer_size(l.items, need);
  if (l.items->capacity < need) return nullptr;
  // Growing may move the buffer, so the array pointer is taken again and record pointers held from
  // before are stale.
  l.item = (browse_item*)l.items->data;
  int at = l.count;
  // Puts the new entry ahead of the first cart but after anything before it: in a list of folder,
  // cart, cart it lands at index 1. Without a cart it goes to the end.
  if (before_carts) {
    for (int i = 0; i < l.count; i++)
      if (l.item[i].type == BROWSE_CART) {
        at = i;
        break;
      }
  }
  memmove(&l.item[at + 1], &l.item[at], sizeof(browse_item) * (size_t)(l.count - at));
  // The slot still holds the bytes of a shifted or old record, including its label pointer, so it
  // is blanked before use.
  memset(&l.item[at], 0, sizeof(browse_item));
  l.count++;
  return &l.item[at];
}

browse_item* get_browse_item(int list, int i) {
  if (valid_list(list) && i >= 0 && i < browse_list[list].count) return &browse_list[list].item[i];
  memset(&dummy_browse_item, 0, sizeof dummy_browse_item);
  return &dummy_browse_item;
}

// Frees the labels but keeps the buffer, so refilling the list can reuse its space.
void clear_browse_list(int list) {
  if (!valid_list(list)) return;
  struct browse_list& l = browse_list[list];
  for (int i = 0; i < l.count; i++) {
    vorn_destroy_bitmap(l.item[i].label);
    l.item[i].label = nullptr;
  }
  l.count = 0;
}

// Frees the entry's label and closes the gap, so every later entry moves down by one index.
void remove_browse_item(int list, int i) {
  if (!valid_list(list)) return;
  struct browse_list& l = browse_list[list];
  if (i < 0 || i >= l.count) return;
  vorn_destroy_bitmap(l.item[i].label);
  memmove(&l.item[i], &l.item[i + 1], sizeof(browse_item) * (size_t)(l.count - i - 1));
  l.count--;
  // The last record was copied down by the move, so its old slot would hold a second pointer to
  // the same label.
  memset(&l.item[l.count], 0, sizeof(browse_item));
}

int find_item_index(int list, const char* lid, const char* filename) {
  if (!valid_list(list)) return -1;
  struct browse_list& l = browse_list[list];
  for (int i = 0; i < l.count; i++)
    if (same_cart(l.item[i], lid, filename)) return i;
  return -1;
}

int is_favourite(const char* lid, const char* filename) {
  return find_item_index(LIST_FAV, lid, filename) >= 0 ? 1 : 0;
}

// The favourites list itself is skipped; its entries keep the flag at 0. Every other entry is
// looked up by a linear search of the favourites.
void update_list_favourites(int list) {
  if (!valid_list(list) || list == LIST_FAV) return;
  struct browse_list& l = browse_list[list];
  for (int i = 0; i < l.count; i++) l.item[i].favourite = is_favourite(l.item[i].lid, l.item[i].filename);
}

int validate_current_list() {
  if (!valid_list(list_index)) return 0;
  struct browse_list& l = browse_list[list_index];
  // The upper limit comes first: in an empty list it gives -1, which the next test lifts to 0. A
  // result of 0 therefore does not prove that there is an entry.
  if (l.cursor > l.count - 1) l.cursor = l.count - 1;
  if (l.cursor < 0) l.cursor = 0;
  return l.cursor;
}

// For a cart, an online id wins over the file name, and .png is looked for anywhere in the name.
int get_icon_for_item(const browse_item* item) {
  if (!item) return 0;
  if (item->type != BROWSE_CART) return item->icon;
  if (item->lid[0] || item->mid[0]) return BROWSE_ICON_ONLINE;
  if (strstr(item->filename, ".png")) return BROWSE_ICON_PICTURE_CART;
  return BROWSE_ICON_TEXT_CART;
}

// ---- text clean-up -------------------------------------------------------------------

void trim_trailing_space(char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void clean_vexa_string(char* text) {
  if (!text) return;
  // Read as unsigned, so bytes above 127 compare as large values and not as negative ones. Each
  // becomes a space, as control bytes do, and the length does not change.
  for (unsigned char* p = (unsigned char*)text; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = (unsigned char)(*p - 'A' + 'a');
    if (*p < 32 || *p > 127) *p = ' ';
  }
}

void sanitise_title_string(char* text) {
  if (!text) return;
  trim_trailing_space(text);
  clean_vexa_string(text);
  for (char* p = text; *p; p++)
    if (*p == '|') *p = '_';
  // control bytes at the end became spaces: trim again, so a written title reads back equal
  trim_trailing_space(text);
}

// Returns the length before the cut to 16 characters, so a result above 16 tells the caller that
// the name was shortened. "Jo Smith" becomes "jo_smith" and returns 8.
int sanitise_author_string(char* text) {
  if (!text) return 0;
  trim_trailing_space(text);
  int n = (int)strlen(text);
  for (char* p = text; *p; p++) {
    if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
    if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'))) *p = '_';
  }
  if (n > 16) text[16] = 0;
  return n;
}

void sanitise_browse_item(browse_item* item) {
  if (!item) return;
  trim_trailing_space(item->lid);
  trim_trailing_space(item->mid);
  trim_trailing_space(item->filename);
  sanitise_author_string(item->author);
  sanitise_title_string(item->title);
  // An id of "0" stands for none. The test follows the trimming because ids read from the file
  // arrive padded with spaces, and clearing it lets same_cart treat the entry as local.
  if (!strcmp(item->lid, "0")) item->lid[0] = 0;
  if (!strcmp(item->mid, "0")) item->mid[0] = 0;
}

// Accepts 1 to 64 characters from a-z, 0-9, "-" and "_", so an id with a slash, a dot or a capital
// letter is refused.
int browse_id_is_safe(const char* id) {
  if (!id) return 0;
  size_t n = strlen(id);
  if (n < 1 || n > 64) return 0;
  for (const char* p = id; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' || *p == '_')) return 0;
  return 1;
}

int browse_id_is_numeric(const char* id) {
  if (!id || !id[0]) return 0;
  for (const char* p = id; *p; p++)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

// ---- the favourites file -------------------------------------------------------------

void populate_browse_list_from_text_file(int list, const char* path) {
  if (!valid_list(list) || !path) return;
  vorn_file* f = vorn_fopen(path, "r");
  if (!f) return;
  // wide enough for the longest line the writer makes, so a round trip keeps every field
  char line[1024];
  while (vorn_fgets_sensitive(line, sizeof line, f)) {
    if (line[0] != '|') continue;
    // The entry is added first and filled in place, then taken out again below if it proves to be
    // a duplicate.
    browse_item* e = add_browse_item(list, 0);
    if (!e) break;
    e->type = BROWSE_CART;
    char* fields[6] = {};
    char* p = line + 1;
    for (int k = 0; k < 6; k++) {
      fields[k] = p;
      if (k == 5) break;
      char* bar = strchr(p, '|');
      if (!bar) {
        // A short line leaves the remaining fields pointing at the terminator, so they read as
        // empty text. "|ab |7 |" gives the ids "ab " and "7 " and four fields without text.
        for (int j = k + 1; j < 6; j++) fields[j] = p + strlen(p);
        break;
      }
      *bar = 0;
      p = bar + 1;
    }
    // Whatever follows a sixth bar is dropped, so the title ends there.
    char* end = strchr(fields[5], '|');
    if (end) *end = 0;
    copy_text(e->lid, fields[0], sizeof e->lid);
    copy_text(e->mid, fields[1], sizeof e->mid);
    if (sscanf(fields[2], "%d", &e->catsub) != 1) e->catsub = 0;
    copy_text(e->author, fields[3], sizeof e->author);
    copy_text(e->filename, fields[4], sizeof e->filename);
    copy_text(e->title, fields[5], sizeof e->title);
    // Strips the column padding added by the writer, which must happen before the comparison below
    // or equal ids could differ by their spaces.
    sanitise_browse_item(e);
    struct browse_list& l = browse_list[list];
    int self = l.count - 1;
    // Finds the earliest match. If that is an older entry, this one is a duplicate and goes. An
    // entry with neither lid nor file name cannot match even itself, so the result is -1 and it
    // goes too.
    int first = find_item_index(list, l.item[self].lid, l.item[self].filename);
    if (first != self) {
      remove_browse_item(list, self);
      continue;
    }
    l.item[self].icon = get_icon_for_item(&l.item[self]);
  }
  vorn_fclose(f);
}

// Returns 0 on success and 1 on failure. Opening with "w" empties the old file first, and only
// carts are written, so folders and other entries do not survive a round trip.
int save_browse_list_to_file(int list, const char* path) {
  if (!valid_list(list) || !path) return 1;
  vorn_file* f = vorn_fopen(path, "w");
  if (!f) return 1;
  bool ok = true;
  struct browse_list& l = browse_list[list];
  for (int i = 0; i < l.count && ok; i++) {
    const browse_item& e = l.item[i];
    if (e.type != BROWSE_CART) continue;
    char lid[BROWSE_TEXT], mid[BROWSE_TEXT], author[BROWSE_TEXT], filename[BROWSE_TEXT], title[BROWSE_TEXT];
    field_text(lid, e.lid, sizeof lid);
    field_text(mid, e.mid, sizeof mid);
    field_text(author, e.author, sizeof author);
    field_text(filename, e.filename, sizeof filename);
    field_text(title, e.title, sizeof title);
    char out[1024];
    // The widths are minimums: short fields are padded into columns, and longer ones push the rest
    // of the line to the right.
    int n = snprintf(out, sizeof out, "|%-20s |%-20s |%-6d |%-16s |%-20s |%s\n", lid, mid, e.catsub, author,
                     filename, title);
    if (n < 0 || n >= (int)sizeof out) n = (int)strlen(out);
    if (vorn_fwrite(out, 1, n, f) != n) ok = false;
  }
  // Buffered data may reach the disk only at the close, so a failure there counts as a failed
  // save.
  if (vorn_fclose(f) != 0) ok = false;
  return ok ? 0 : 1;
}

int save_browse_favourites() {
  char path[VORN_PATH_MAX];
  favourites_path(path);
  return save_browse_list_to_file(LIST_FAV, path);
}

// Adds to the list without clearing it; entries already present are dropped by the duplicate check
// in the reader.
void reload_favourites() {
  char path[VORN_PATH_MAX];
  favourites_path(path);
  populate_browse_list_from_text_file(LIST_FAV, path);
}

// ---- the local list ------------------------------------------------------------------

void browse_root_file(const char* below, char* out) {
  size_t n = strlen(pstate.root_path);
  // An empty root gets no slash, which would turn a relative path into an absolute one. Testing n
  // first also avoids reading before the start of the text.
  bool slash = n == 0 || pstate.root_path[n - 1] == '/';
  snprintf(out, VORN_PATH_MAX, "%s%s%s", pstate.root_path, slash ? "" : "/", below ? below : "");
}

void browse_item_title_from_filename(browse_item* item) {
  char name[1024];
  vorn_split_filename(item->filename, nullptr, name, nullptr);
  size_t n = strlen(name);
  // Cuts a two-letter suffix: "game.vx" has length 7 and a dot at index 4, so "game" remains.
  // "game.vx.png" is kept whole, because the third character from its end is "p".
  if (n >= 4 && name[n - 3] == '.') name[n - 3] = 0;
  copy_text(item->title, name, sizeof item->title);
}

// Folders sort before everything else, then titles compare byte by byte.
int compare_alphabetical(const browse_item* a, const browse_item* b) {
  bool fa = a->type == BROWSE_FOLDER, fb = b->type == BROWSE_FOLDER;
  if (fa != fb) return fa ? -1 : 1;
  int c = strcmp(a->title, b->title);
  if (c) return c;
  return a < b ? 1 : (a > b ? -1 : 0);
}

static int compare_items(const void* a, const void* b) {
  return compare_alphabetical((const browse_item*)a, (const browse_item*)b);
}

// Appends to the list, so the caller clears it first, as browse_enter does. The parent entry is
// left out at the root, where folder is empty.
void populate_browse_list_from_directory(int list, const char* folder) {
  if (!valid_list(list)) return;
  if (!folder) folder = "";
  if (folder[0]) {
    browse_item* up = add_browse_item(list, 0);
    if (!up) return;
    up->icon = BROWSE_ICON_PARENT;
    up->type = BROWSE_FOLDER;
    copy_text(up->title, "..", sizeof up->title);
  }
  char dir[VORN_PATH_MAX];
  browse_root_file(folder, dir);
  vorn_find find;
  for (int more = vorn_find_first(dir, "*", &find, VORN_FIND_ANY); more == 0; more = vorn_find_next(&find)) {
    // Skips "." and ".." along with hidden files; the way up is the entry added above.
    if (find.name[0] == '.') continue;
    bool is_folder = S_ISDIR(find.mode);
    // The text may stand anywhere in the name, so "game.vx.png" is listed as well as "game.vx".
    if (!is_folder && !strstr(find.name, ".vx")) continue;
    browse_item* e = add_browse_item(list, 0);
    if (!e) break;
    // Joins the two without a separator, so folder must bring its own trailing slash. Each part is
    // limited to 127 characters.
    snprintf(e->filename, sizeof e->filename, "%.127s%.127s", folder, find.name);
    if (is_folder) {
      e->type = BROWSE_FOLDER;
      e->icon = BROWSE_ICON_FOLDER;
      copy_text(e->title, find.name, sizeof e->title);
    } else {
      e->type = BROWSE_CART;
      browse_item_title_from_filename(e);
      e->icon = get_icon_for_item(e);
    }
  }
  vorn_find_close(&find);
  struct browse_list& l = browse_list[list];
  if (l.count > 1) qsort(l.item, (size_t)l.count, sizeof(browse_item), compare_items);
  update_list_favourites(list);
}

// ---- start-up and entering -----------------------------------------------------------

void browse_init() {
  browse_register();  // a program that starts the browser itself has the console wired to it
  // Happens on every call, while the lists below are built only on the first and keep their
  // contents afterwards.
  memset(&running_item, 0, sizeof running_item);
  if (lists_made) return;
  lists_made = true;
  for (int i = 0; i < browse_lists; i++) {
    struct browse_list& l = browse_list[i];
    memset(&l, 0, sizeof l);
    l.items = vorn_create_buffer((int)sizeof(browse_item) * 16);
    l.item = l.items ? (browse_item*)l.items->data : nullptr;
    l.name = list_name[i];
    copy_text(l.title, list_title[i], sizeof l.title);
    l.icon = BROWSE_ICON_LIST0 + i;
    if (i == LIST_FAV) {
      reload_favourites();
    } else if (i > LIST_FAV) {
      char name[64], path[VORN_PATH_MAX];
      // The list named "new" is read from bbs/new.pip.png in the application data folder.
      snprintf(name, sizeof name, "bbs/%s.pip.png", l.name);
      vorn_prefix_with_appdata_path(name, path);
      populate_browse_list_from_png_file(i, path, 0);
    }
    copy_text(l.query, list_req[i], sizeof l.query);
  }
}

void browse_enter() {
  clear_browse_list(LIST_LOCAL);
  populate_browse_list_from_directory(LIST_LOCAL, pstate.current_folder);
  // The rebuilt folder may hold fewer entries than before, so the cursor is brought back into
  // range.
  validate_current_list();
  if (list_index != LIST_FAV) update_list_favourites(list_index);
  browse_menus.browse_exit_menu = 0;
}

// ---- favourite toggling --------------------------------------------------------------

browse_item* browse_toggle_favourite_0(const char* lid, const char* filename) {
  int at = find_item_index(LIST_FAV, lid, filename);
  // A cart already listed is removed and null returned. Null also means that no entry could be
  // added, so only a non-null result tells the caller there is a new entry to complete.
  if (at >= 0) {
    remove_browse_item(LIST_FAV, at);
    return nullptr;
  }
  browse_item* e = add_browse_item(LIST_FAV, 1);
  if (!e) return nullptr;
  e->type = BROWSE_CART;
  copy_text(e->lid, lid, sizeof e->lid);
  if (filename) copy_text(e->filename, filename, sizeof e->filename);
  if (e->filename[0]) browse_item_title_from_filename(e);
  e->icon = get_icon_for_item(e);
  return e;
}

void browse_toggle_favourite_ingame(const char* lid, const char* filename) {
  browse_item* e = browse_toggle_favourite_0(lid, filename);
  // The running entry is copied only when it describes this cart: a cleared one would
  // leave an entry of no type, which the file does not keep.
  if (e && lid && lid[0] && !strcmp(running_item.lid, lid) && running_item.type == BROWSE_CART) {
    memcpy(e->title, running_item.title, sizeof e->title);
    memcpy(e->author, running_item.author, sizeof e->author);
    memcpy(e->lid, running_item.lid, sizeof e->lid);
    memcpy(e->mid, running_item.mid, sizeof e->mid);
    e->catsub = running_item.catsub;
    e->icon = running_item.icon;
    e->type = running_item.type;
    e->label = nullptr;
  }
  // Runs after a removal too, so the file follows the list in both directions.
  save_browse_favourites();
}

void browse_toggle_favourite() {
  browse_item* cur = get_browse_item(list_index, browse_list[list_index].cursor);
  if (cur->type != BROWSE_CART) return;
  browse_item copy = *cur;  // the toggle may move the list's entries
  browse_item* e = browse_toggle_favourite_0(copy.lid, copy.filename);
  // Null here includes a removal. When the favourites list itself is on view, that removal has
  // freed the bitmap that copy.label points to, so the label may be used only inside this block.
  if (e) {
    *e = copy;
    e->favourite = 0;
    // Each list destroys the labels of its own entries, so sharing one bitmap would free it twice.
    // The new entry drops the copied pointer and receives a bitmap of its own.
    e->label = nullptr;
    if (copy.label) {
      e->label = vorn_create_bitmap(128, 128, 8);
      if (e->label) vorn_blit(copy.label, e->label, 0, 0, 0, 0, 128, 128);
      if (e->lid[0]) save_bbs_cart_label(e);
    }
  }
  // Removing a favourite while that list is on view can leave the cursor past its end.
  validate_current_list();
  update_list_favourites(list_index);
  save_browse_favourites();
}
