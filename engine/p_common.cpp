// Platform services: folders, directory search, time, clipboard, threads, launching, fetching.
#include "engine/p_common.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/config.h"
#include "engine/disk.h"
#include "engine/mem.h"
#include "engine/vorn.h"

// Wraps POSIX and SDL calls for the engine: building paths, walking a directory, reading the
// clock, moving clipboard text, starting threads and running helper programs. The appdata and
// desktop path builders prefer a configured folder, then HOME, then the bare name, and write up to
// VORN_PATH_MAX bytes. A search keeps its state in the caller's vorn_find, from vorn_find_first
// through repeated vorn_find_next calls to vorn_find_close. Return conventions differ: the search
// calls give 0 for success, while the exists checks give 1 for yes.
extern char** environ;

// ---- folders

static bool is_set(const char* path) { return path[0] != 0 && path[0] != ' '; }

// out = folder, "/" unless it ends in one, name; cut to VORN_PATH_MAX - 1 characters.
static void join(char* out, const char* folder, const char* name) {
  size_t o = 0;
  // Stops one short of the limit so that the terminator fits; text beyond it is dropped.
  auto put = [&](const char* t) {
    while (*t && o < size_t(VORN_PATH_MAX) - 1) out[o++] = *t++;
  };
  size_t n = strlen(folder);
  put(folder);
  // Testing n first keeps an empty folder from reading folder[-1]; an empty folder therefore
  // yields "/name".
  if (n == 0 || folder[n - 1] != '/') put("/");
  put(name);
  out[o] = 0;
}

int vorn_mkdir(const char* path) {
  if (!path || !path[0]) return 1;
  if (mkdir(path, 0755) == 0) return 0;
  // An existing path counts as success, so callers can ask for their folder every time. mkdir
  // makes one level only, so parents have to be created first.
  return errno == EEXIST ? 0 : 1;
}

void vorn_prefix_with_appdata_path(const char* name, char* out) {
  if (is_set(cconfig.home_path)) {
    vorn_mkdir(cconfig.home_path);
    join(out, cconfig.home_path, name);
    return;
  }
  const char* home = getenv("HOME");
  if (home && home[0]) {
    char folder[VORN_PATH_MAX];
    snprintf(folder, sizeof folder, "%s/.kelvane", home);
    vorn_mkdir(folder);
    // The title is appended in place. snprintf keeps n below the buffer size, so at least the
    // terminator still has room.
    size_t n = strlen(folder);
    snprintf(folder + n, sizeof folder - n, "/%s", vorn_state.application_title);
    vorn_mkdir(folder);
    join(out, folder, name);
    return;
  }
  snprintf(out, VORN_PATH_MAX, "%s", name);
}

void vorn_prefix_with_desktop_path(const char* name, char* out) {
  if (is_set(cconfig.desktop_path)) {
    vorn_mkdir(cconfig.desktop_path);
    join(out, cconfig.desktop_path, name);
    return;
  }
  const char* home = getenv("HOME");
  if (home && home[0]) {
    snprintf(out, VORN_PATH_MAX, "%s/Desktop/%s", home, name);
    return;
  }
  snprintf(out, VORN_PATH_MAX, "%s", name);
}

void vorn_prefix_with_program_path(const char* name, char* out) {
  char exe[VORN_PATH_MAX];
  // readlink does not terminate its result, hence the spare byte and the explicit zero below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    vorn_debug("** ERROR: vorn_prefix_with_program_path failed.\n");
    snprintf(out, VORN_PATH_MAX, "./%s", name);
    return;
  }
  exe[n] = 0;
  // Cuts after the last slash and keeps the slash: "/opt/app/run" with name "a.dat" becomes
  // "/opt/app/a.dat".
  char* slash = strrchr(exe, '/');
  if (slash)
    slash[1] = 0;
  else
    exe[0] = 0;
  snprintf(out, VORN_PATH_MAX, "%s%s", exe, name);
}

// ---- directory search

static void copy255(char* dst, const char* src) {
  // Longer text is cut to 255 bytes, so the destination needs 256 with the terminator.
  size_t n = strnlen(src, 255);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Only a leading '*' has meaning and the rest is a literal suffix: "*.png" stores ".png" with
// length 4. A pattern without it, or none, leaves the suffix empty and lets every name through.
// The first match is already in find on return, so read it before calling vorn_find_next.
int vorn_find_first(const char* folder, const char* pattern, vorn_find* find, uint32_t mask) {
  memset(find, 0, sizeof *find);
  copy255(find->folder, folder ? folder : "");
  if (pattern && pattern[0] == '*') copy255(find->suffix, pattern + 1);
  find->suffix_len = int32_t(strlen(find->suffix));
  find->mask = mask;
  find->dir = opendir(find->folder);
  return vorn_find_next(find);
}

// Returns 0 with name, mode, size and time of the next match, or 1 at the end or when the folder
// could not be opened. The directory stays open at the end, so vorn_find_close is still needed.
int vorn_find_next(vorn_find* find) {
  if (!find || !find->dir) return 1;
  DIR* d = static_cast<DIR*>(find->dir);
  while (dirent* e = readdir(d)) {
    copy255(find->name, e->d_name);
    char path[VORN_PATH_MAX];
    snprintf(path, sizeof path, "%s/%s", find->folder, find->name);
    struct stat st;
    // stat follows symbolic links, so a link is described by its target. When stat fails the mode
    // becomes 0, which the mask test below then rejects.
    if (stat(path, &st) == 0) {
      find->mode = st.st_mode;
      find->size = int32_t(st.st_size);
      find->mtime = int64_t(st.st_mtime);
    } else {
      find->mode = 0;
      find->size = 0;
      find->mtime = 0;
    }
    int len = int(strlen(find->name));
    if (len < find->suffix_len) continue;
    // Compares only the tail of the name, ignoring case; the length check above keeps the start of
    // that tail inside the name.
    if (find->suffix_len && strcasecmp(find->name + len - find->suffix_len, find->suffix) != 0) continue;
    // One bit in common with the mask is enough, and a mask of 0 matches nothing.
    if (!(find->mode & find->mask)) continue;
    return 0;
  }
  return 1;
}

int vorn_find_close(vorn_find* find) {
  if (find && find->dir) {
    closedir(static_cast<DIR*>(find->dir));
    find->dir = nullptr;
  }
  return 0;
}

void vorn_log_driver_list(const char* kind, int count, const char* (*name_of)(int), const char* current) {
  if (count > 0) {
    char line[4096];
    snprintf(line, sizeof line, "Built-in %s drivers:", kind);
    for (int i = 0; i < count; i++) {
      // Measured again on each pass because snprintf may have cut the text; the length stays below
      // the buffer size, so the remaining size is at least 1.
      size_t len = strlen(line);
      snprintf(line + len, sizeof line - len, " %d %s", i, name_of(i));
    }
    strncat(line, "\n", sizeof line - strlen(line) - 1);
    vorn_debug(line);
  } else {
    vorn_debugf("No built-in %s drivers\n", kind);
  }
  vorn_debugf("Current %s driver: %s\n", kind, current ? current : "(none)");
}

int vorn_file_exists(const char* path) {
  // Existence here means that vorn_fopen can open the path for reading.
  vorn_file* f = vorn_fopen(path, "rb");
  if (!f) return 0;
  vorn_fclose(f);
  return 1;
}

int vorn_directory_exists(const char* path) {
  DIR* d = opendir(path);
  if (!d) return 0;
  int found = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_type == DT_DIR) {
      found = 1;
      break;
    }
  }
  closedir(d);
  return found;
}

// ---- time

int32_t (*vorn_time_hook)() = nullptr;

int32_t vorn_get_time() {
  if (vorn_time_hook) return vorn_time_hook();
  // SDL counts milliseconds in 32 unsigned bits; as a signed value the result turns negative after
  // about 24.8 days.
  return int32_t(SDL_GetTicks());
}

void vorn_get_datetime(vorn_datetime* record, int local) {
  time_t now = time(nullptr);
  struct tm t;
  if (local)
    localtime_r(&now, &t);
  else
    gmtime_r(&now, &t);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
  // Cleared first so that fields sscanf does not reach read as 0. Going through text gives a full
  // year and a month from 1 to 12, without struct tm's offsets.
  record->year = record->month = record->day = 0;
  record->hour = record->minute = record->second = 0;
  sscanf(text, "%d-%d-%d %d:%d:%d", &record->year, &record->month, &record->day, &record->hour,
         &record->minute, &record->second);
}

int32_t vorn_get_date(int32_t* year, int32_t* month, int32_t* day) {
  time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t)) {
    vorn_debug("warning: vorn_get_date failed\n");
    return 0;
  }
  if (year) *year = t.tm_year + 1900;
  if (month) *month = t.tm_mon + 1;
  if (day) *day = t.tm_mday;
  // Packs the date into decimal digits that sort by time: 7 March 2024 gives 20240000 + 300 + 7 =
  // 20240307. The failure value 0 cannot be mistaken for a present-day date.
  return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}

void vorn_print_date(int64_t time_value, char* text) {
  time_t tv = time_t(time_value);
  struct tm t;
  // Leaves an empty string when the time cannot be converted. The caller's buffer must hold 32
  // bytes.
  text[0] = 0;
  if (localtime_r(&tv, &t)) strftime(text, 32, "%Y-%m-%d %H:%M:%S", &t);
}

void vorn_delay(int32_t ms) {
  // A negative delay converted to unsigned would become a wait of weeks.
  if (ms > 0) SDL_Delay(uint32_t(ms));
}

// ---- clipboard

void vorn_set_clipboard_text(const char* text) { SDL_SetClipboardText(text ? text : ""); }

char* vorn_get_clipboard_text() {
  char* t = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
  const char* src = t ? t : "";
  size_t n = strlen(src);
  // Copied into an engine block so that the caller releases it with vorn_free, while SDL's own
  // string goes back through SDL_free. No clipboard text gives an empty string.
  char* copy = static_cast<char*>(vorn_malloc(int32_t(n + 1)));
  memcpy(copy, src, n + 1);
  if (t) SDL_free(t);
  return copy;
}

int vorn_has_clipboard_text() { return SDL_HasClipboardText() ? 1 : 0; }

int vorn_load_clipboard_from_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 1;
  // At most 1 MiB is loaded and the rest of a longer file is ignored; the extra byte allocated
  // holds the terminator.
  const int32_t max = 1048576;
  char* text = static_cast<char*>(vorn_malloc(max + 1));
  size_t n = fread(text, 1, size_t(max), f);
  fclose(f);
  text[n] = 0;
  vorn_set_clipboard_text(text);
  vorn_free(text);
  return 0;
}

int vorn_save_clipboard_to_file(const char* path) {
  if (!SDL_HasClipboardText()) return 1;
  char* t = SDL_GetClipboardText();
  if (!t) return 1;
  size_t n = strlen(t);
  // The length is passed on as an int, so longer text is refused with 1 instead of being
  // converted.
  int r = n <= size_t(INT32_MAX) ? vorn_write_file(path, t, int(n)) : 1;
  SDL_free(t);
  return r;
}

// ---- threads

vorn_thread* vorn_create_thread(int (*function)(void*)) { return vorn_create_thread_data(function, nullptr); }

vorn_thread* vorn_create_thread_data(int (*function)(void*), void* data) {
  auto* h = static_cast<vorn_thread*>(vorn_malloc(sizeof(vorn_thread)));
  if (!h) return nullptr;
  h->zero = 0;
  // If SDL cannot start the thread, the handle is still returned with a null thread, which
  // vorn_destroy_thread allows for.
  h->thread = SDL_CreateThread(function, "", data);
  return h;
}

void vorn_destroy_thread(vorn_thread* handle) {
  if (!handle) return;
  // Detaching does not wait or stop anything: the function may run on after the handle is gone, so
  // its data must outlive it.
  if (handle->thread) SDL_DetachThread(static_cast<SDL_Thread*>(handle->thread));
  vorn_free(handle);
}

// ---- launching and fetching: programs are started directly with an argument vector, so
// no text of the target, URL or path is ever read by a shell.

void vorn_encode_url(const char* url, char* out) {
  static const char hex[] = "0123456789abcdef";
  size_t o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; p++) {
    unsigned char c = *p;
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("&-./:=?_", c);
    if (plain) {
      if (o + 1 > 1010) break;
      out[o++] = char(c);
    } else {
      if (o + 3 > 1010) break;
      out[o++] = '%';
      out[o++] = hex[c >> 4];
      out[o++] = hex[c & 15];
    }
  }
  out[o] = 0;
}

// Starts argv[0] (searched on PATH) without waiting for it; the intermediate child exits at
// once and is reaped here, so the opener is adopted by init and leaves no zombie.
static int spawn_detached(char* const argv[]) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int null_in = open("/dev/null", O_RDONLY);
      if (null_in >= 0) dup2(null_in, 0);
      execvp(argv[0], argv);
      // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
      // from the parent by fork.
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  // Success means that the second fork worked; a program that is missing or fails later is not
  // reported.
  return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
}

int vorn_launch_html(const char* target) {
  if (!target) return -1;
  char encoded[1024];
  const char* arg = target;
  // Other targets, such as file paths, are handed to the opener unchanged.
  if (strncmp(target, "http:", 5) == 0) {
    vorn_encode_url(target, encoded);
    arg = encoded;
  }
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(arg), nullptr};
  int result = spawn_detached(argv);
  vorn_debugf("launch: [%s] ", arg);
  vorn_debugf("result: %d\n", result);
  return result;
}

int vorn_wget(const char* url, const char* path) {
  vorn_wget_ex(url, path, nullptr, nullptr, nullptr);
  return 0;
}

// Blocks until wget ends and returns its exit code, or -1 when the request is refused, the start
// fails or a signal ends it. Both callbacks are optional and run on the calling thread.
int vorn_wget_ex(const char* url, const char* path, void (*started)(int pid, void* user),
                 void (*ended)(int pid, void* user), void* user) {
  if (!url || !path) return -1;
  if (strlen(url) + strlen(path) > 495) return -1;
  // only web addresses are fetched
  if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0) return -1;
  char prog[] = "wget", quiet[] = "-q", output[] = "-O", end[] = "--";
  // The "--" ends wget's options, so the address after it is taken as an operand.
  char* argv[] = {prog, quiet, output, const_cast<char*>(path), end, const_cast<char*>(url), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, prog, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  if (started) started(int(pid), user);
  // wait for the end without reaping, so the pid stays this child's until ended returns
  siginfo_t info;
  memset(&info, 0, sizeof info);
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  if (ended) ended(int(pid), user);
  int status = 0;
  // Reaps the child only now; once this returns, the system may give the pid to another process.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
