// Engine file handle over disk files, memory files and owned growable buffers.

#include "engine/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/mem.h"
#include "engine/vdisk.h"

namespace {

bool is_memory(const vorn_file* f) { return f && f->mode == 1; }
// A mode 0 record without a stream is neither kind, and the calls below then fall through to their
// default answers.
bool is_disk(const vorn_file* f) { return f && f->mode == 0 && f->stream; }

// A cursor outside the data counts as nothing left, so readers need no range check of their own.
int32_t remaining(const vorn_file* f) {
  if (f->pos < 0 || f->pos >= f->size) return 0;
  return f->size - f->pos;
}

// Room for n bytes at the cursor: grows an owned buffer, or cuts n down to what
// a caller-owned block holds. Returns the byte count that may be written.
int64_t make_room(vorn_file* f, int64_t n) {
  if (n <= 0 || f->pos < 0) return 0;
  int64_t need = (int64_t)f->pos + n;
  // A positive capacity marks a buffer owned by the record. Blocks handed in by a caller have
  // capacity 0 and take the path below.
  if (f->capacity > 0) {
    // Keeps the growth by half within int: the largest accepted need, 1431655764, grows to
    // 2147483646.
    if (need > INT_MAX / 3 * 2) return 0;
    vorn_allocate_buffer_size(f, (int)need);
    // vorn_allocate_buffer_size answers 0 whether or not it grew the buffer, so the capacity
    // itself is checked.
    if (f->capacity < need) return 0;
    return n;
  }
  // In a caller's block of 100 bytes with the cursor at 90, a request for 20 is cut to 10.
  int64_t room = (int64_t)f->size - f->pos;
  if (room < 0) room = 0;
  return n < room ? n : room;
}

// The size rises only when the cursor passes it, so overwriting earlier bytes keeps the data after
// them.
void advance_written(vorn_file* f, int64_t n) {
  f->pos += (int32_t)n;
  if (f->pos > f->size) f->size = f->pos;
}

// Memory read of up to n bytes into dst; returns the bytes copied.
int32_t mem_read(vorn_file* f, void* dst, int64_t n) {
  if (n <= 0) return 0;
  int32_t r = remaining(f);
  int32_t k = n < r ? (int32_t)n : r;
  if (k > 0) {
    memcpy(dst, f->data + f->pos, (size_t)k);
    f->pos += k;
  }
  return k;
}

// Memory write of n bytes (src absent: zeros); returns the bytes written.
int32_t mem_write(vorn_file* f, const void* src, int64_t n) {
  int64_t k = make_room(f, n);
  if (k <= 0) return 0;
  if (src)
    memmove(f->data + f->pos, src, (size_t)k);
  else
    memset(f->data + f->pos, 0, (size_t)k);
  advance_written(f, k);
  return (int32_t)k;
}

// Typed reads and writes of a fixed width.
void read_value(vorn_file* f, void* v, int width) {
  // Cleared first, so a value cut off by the end of the data has zeros in its missing bytes
  // instead of stack contents.
  memset(v, 0, (size_t)width);
  if (is_memory(f))
    mem_read(f, v, width);
  else if (is_disk(f))
    (void)fread(v, (size_t)width, 1, f->stream);
}

void write_value(vorn_file* f, const void* v, int width) {
  if (is_memory(f))
    mem_write(f, v, width);
  else if (is_disk(f))
    (void)fwrite(v, (size_t)width, 1, f->stream);
}

// Answers bytes, not items. With 10 bytes left and four 4-byte items wanted, memory gives 10,
// while a disk file counts whole items only and gives 8.
int read_array(void* buf, int n, int width, vorn_file* f) {
  if (!f || n <= 0) return 0;
  int64_t bytes = (int64_t)n * width;
  if (is_memory(f)) {
    if (!buf) return 0;
    return mem_read(f, buf, bytes);
  }
  if (is_disk(f) && buf) return (int)fread(buf, (size_t)width, (size_t)n, f->stream) * width;
  return 0;
}

int write_array(const void* buf, int n, int width, vorn_file* f) {
  if (!f || n <= 0) return 0;
  int64_t bytes = (int64_t)n * width;
  // The answer is an int, so larger totals are refused before anything is written.
  if (bytes > INT_MAX) return 0;
  if (is_memory(f)) return mem_write(f, buf, bytes);
  if (is_disk(f)) {
    if (buf) return (int)fwrite(buf, (size_t)width, (size_t)n, f->stream) * width;
    // Without a source, zeros go out in blocks: 600 bytes are written as 256, 256 and 88. A short
    // write ends the loop and its block is not counted.
    static const uint8_t zeros[256] = {};
    int64_t left = bytes;
    while (left > 0) {
      size_t k = left < 256 ? (size_t)left : 256;
      if (fwrite(zeros, 1, k, f->stream) != k) break;
      left -= (int64_t)k;
    }
    return (int)(bytes - left);
  }
  return 0;
}

// Answers 0 whatever the write did. For a whole-file write, a failure still shows at the close,
// where the stream's error flag is checked.
int write_text(vorn_file* f, const char* text) {
  int n = (int)strlen(text);
  if (n > 0) vorn_fwrite(text, 1, n, f);
  return 0;
}

char* trim_buffer = nullptr;

// The length is limited because vorn_malloc takes an int. The caller owns the copy.
char* copy_string(const char* s) {
  size_t n = strlen(s);
  if (n >= (size_t)INT_MAX) return nullptr;
  char* c = (char*)vorn_malloc((int)n + 1);
  if (c) memcpy(c, s, n + 1);
  return c;
}

// A stream over fd when it is a regular file (else fd is closed and none given).
FILE* regular_stream(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  struct stat st;
  // The check is made on the open descriptor, not on the path, so it describes the very file that
  // will be read or written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted only so that the open itself could not wait.
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  // Once fdopen succeeds the stream owns fd, so it is closed here only on failure.
  if (!f) close(fd);
  return f;
}

// Reading: regular files only, and never waiting for a writer of a FIFO. An update
// mode, and a read asked not to, does not follow a link.
FILE* open_for_reading(const char* path, const char* mode, bool follow) {
  bool update = strchr(mode, '+') != nullptr;
  int flags = (update ? O_RDWR : O_RDONLY) | (update || !follow ? O_NOFOLLOW : 0) | O_NONBLOCK | O_CLOEXEC;
  return regular_stream(open(path, flags), mode);
}

FILE* open_for_appending(const char* path, const char* mode) {
  bool update = strchr(mode, '+') != nullptr;
  // O_APPEND makes the system place each write at the current end, even when another process has
  // added data since.
  int flags = (update ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  return regular_stream(open(path, flags, 0666), mode);
}

// Part of the new file's name. It is atomic so that threads opening files at the same time draw
// different values.
std::atomic<unsigned> temp_counter{0};

// The new file's name holds at most this much of the target's name (it stays within a
// name's limit).
constexpr size_t kTempBaseMax = 200;

// A new file's name for a target named base: "." + base + "~" + 8 lower-case hex digits.
bool is_temp_name_of(const char* name, const char* base, size_t base_len) {
  // A match over base_len bytes proves that the name is at least that long, so p stays inside the
  // string. For "save.txt", ".save.txt~0012abef" fits and ".save.txt~0012ABEF" does not.
  if (name[0] != '.' || strncmp(name + 1, base, base_len) != 0) return false;
  const char* p = name + 1 + base_len;
  if (*p++ != '~') return false;
  for (int i = 0; i < 8; i++, p++)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  return *p == 0;
}

// Removes the new files that killed writers of this target left beside it: regular files
// of exactly the new-file name pattern that no live writer holds (a writer keeps its new
// file locked until it has the target's name). Folders and links are left alone.
void remove_leftover_temps(const char* target) {
  const char* slash = strrchr(target, '/');
  size_t folder_len = slash ? (size_t)(slash - target) + 1 : 0;
  const char* base = target + folder_len;
  size_t base_len = strlen(base);
  if (base_len == 0 || base_len > kTempBaseMax) return;  // a cut name may be another target's
  // Two extra bytes cover both cases below: the folder with its slash and terminator, or "." for a
  // target without a folder.
  char* folder = (char*)vorn_malloc((int)folder_len + 2);
  if (!folder) return;
  if (folder_len)
    snprintf(folder, folder_len + 1, "%s", target);
  else
    snprintf(folder, 2, ".");
  DIR* d = opendir(folder);
  vorn_free(folder);
  if (!d) return;
  int dfd = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    if (!is_temp_name_of(e->d_name, base, base_len)) continue;
    struct stat named, opened;
    if (fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) continue;
    int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Device and inode must match what fstatat saw, in case the name was given to another file in
    // between. The lock attempt does not wait: it fails while a writer still holds the file, which
    // is then kept.
    if (fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dfd, e->d_name, 0);
    close(fd);
  }
  closedir(d);
}

// The new file of a whole-file write: a hidden name with '~' beside the target (no
// cart listing shows it), created exclusively, so it is never a link, and locked while
// it is written.
FILE* open_whole_file(const char* target, const char* mode, char** temp_out) {
  const char* slash = strrchr(target, '/');
  size_t folder_len = slash ? (size_t)(slash - target) + 1 : 0;
  const char* base = target + folder_len;
  // A path ending in a slash names no file.
  if (!*base) return nullptr;
  struct stat old;
  bool exists = lstat(target, &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return nullptr;
  // Permissions are carried over from a regular file only. A link's own mode says nothing about
  // the new file.
  bool keep_mode = exists && S_ISREG(old.st_mode);
  size_t base_len = strnlen(base, kTempBaseMax);
  // The fixed parts need 11 bytes: the dot, '~', eight digits and the terminator.
  size_t cap = folder_len + base_len + 12;
  if (cap >= (size_t)INT_MAX) return nullptr;
  char* temp = (char*)vorn_malloc((int)cap);
  if (!temp) return nullptr;
  int flags = (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 100; attempt++) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Process id, clock and counter only make a clash unlikely. It is O_EXCL that guarantees a
    // fresh file, and on EEXIST the next attempt draws another name.
    unsigned r = (unsigned)getpid() * 2654435761u ^ (unsigned)now.tv_nsec ^ (++temp_counter * 40503u);
    snprintf(temp, cap, "%.*s.%.*s~%08x", (int)folder_len, target, (int)base_len, base, r);
    int fd = open(temp, flags, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // a writer clearing leftovers may have taken the file before the lock: use another
    struct stat st;
    // Only a lock held by someone else rules the file out. A file system that has no locks gives
    // another error and the write goes on. A link count of 0 means the name has already been
    // removed.
    if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || fstat(fd, &st) != 0 ||
        st.st_nlink == 0) {
      close(fd);
      continue;
    }
    // The umask has trimmed the mode given to open, so the old permissions are set explicitly.
    if (keep_mode) (void)fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, mode);
    if (!f) {
      close(fd);
      unlink(temp);
      break;
    }
    *temp_out = temp;
    // The name now belongs to the caller, and finish_whole_file frees it. On failure it is freed
    // here and temp_out stays untouched.
    return f;
  }
  vorn_free(temp);
  return nullptr;
}

// Writing to a device or FIFO that is there: in place (never replaced by a file), not
// through a link, and not waiting for a reader.
FILE* open_special_in_place(const char* path, const char* mode) {
  int fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The caller looked at the path before this open, so the type is checked again on what was
  // really opened.
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Later writes should wait for a slow reader instead of failing part way.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) close(fd);
  return f;
}

// Ends a whole-file write: the new file replaces the target only when it was written
// whole (every write, the flush, the sync and the close); otherwise it is removed.
int finish_whole_file(vorn_file* f, bool commit) {
  bool ok = commit;
  if (fflush(f->stream) != 0 || ferror(f->stream)) ok = false;
  // The data must reach the disk before the rename. Otherwise a crash could leave the target's
  // name on an incomplete file.
  if (ok && fsync(fileno(f->stream)) != 0) ok = false;
  // A flock lock belongs to the open file, which the duplicate shares, so it survives the fclose
  // below. Without it, another writer's cleanup could remove the file just before the rename.
  int lock = dup(fileno(f->stream));  // holds the new file's lock until it is renamed
  if (fclose(f->stream) != 0) ok = false;
  f->stream = nullptr;
  // The new file lies in the target's folder, so the rename stays on one file system and swaps the
  // name in one step. Readers see the old file or the new one, never a mixture.
  if (ok && rename(f->temp, f->target) != 0) ok = false;
  if (!ok) unlink(f->temp);
  if (ok) remove_leftover_temps(f->target);
  if (lock >= 0) close(lock);
  vorn_free(f->temp);
  vorn_free(f->target);
  f->temp = f->target = nullptr;
  return ok ? 0 : 1;
}

// Closes the stream of a disk file and frees the record; answers 1 on a failed write.
int close_file(vorn_file* file, bool commit) {
  int r = 0;
  if (file->mode == 0 && file->stream) {
    if (file->temp)
      r = finish_whole_file(file, commit);
    else if (fclose(file->stream) != 0)
      r = 1;
  }
  // Only owned buffers have a capacity. A block passed to vorn_fopen_memory stays with its caller.
  if (file->capacity != 0 && file->data) vorn_free(file->data);
  vorn_free(file);
  return r;
}

vorn_file* open_file(const char* path, const char* mode, bool follow) {
  if (!path || !mode) return nullptr;
  vorn_file* f = (vorn_file*)vorn_malloc((int)sizeof(vorn_file));
  if (!f) return nullptr;
  memset(f, 0, sizeof(*f));
  struct stat st;
  // Write modes split here: an existing device, FIFO or the like is written in place. A missing
  // name, a regular file or a link gets a new file that takes over the name, so a link is itself
  // replaced. A folder is refused in open_whole_file.
  if (mode[0] == 'w' && lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
      !S_ISDIR(st.st_mode)) {
    f->stream = open_special_in_place(path, mode);
  } else if (mode[0] == 'w') {
    f->target = copy_string(path);
    if (f->target) f->stream = open_whole_file(path, mode, &f->temp);
    // open_whole_file has already released its own name on failure, so only the copied target is
    // left to free.
    if (!f->stream) vorn_free(f->target);
  } else if (mode[0] == 'a') {
    f->stream = open_for_appending(path, mode);
  } else if (mode[0] == 'r') {
    f->stream = open_for_reading(path, mode, follow);
  }
  if (f->stream) return f;
  vorn_free(f);
  // A read that finds no usable file on disk falls back to the virtual disk, which supplies its
  // own record.
  if (mode[0] == 'r') return vorn_fopen_vdisk(path, mode);
  return nullptr;
}

}  // namespace

vorn_file* vorn_fopen(const char* path, const char* mode) { return open_file(path, mode, true); }

// The difference matters only to read modes, since the write and append paths do not use the flag.
vorn_file* vorn_fopen_no_link(const char* path, const char* mode) { return open_file(path, mode, false); }

vorn_file* vorn_fopen_memory(const void* data, int size) {
  vorn_file* f = (vorn_file*)vorn_malloc((int)sizeof(vorn_file));
  if (!f) return nullptr;
  memset(f, 0, sizeof(*f));
  f->mode = 1;
  // The block is used directly, not copied, so it must outlive the record. Writes go into it
  // despite the const, and it can neither grow nor take data beyond its size.
  f->data = (uint8_t*)data;
  f->size = data && size > 0 ? size : 0;
  return f;
}

vorn_file* vorn_create_buffer(int capacity) {
  if (capacity < 4) capacity = 4;
  vorn_file* f = (vorn_file*)vorn_malloc((int)sizeof(vorn_file));
  if (!f) return nullptr;
  memset(f, 0, sizeof(*f));
  f->mode = 1;
  f->data = (uint8_t*)vorn_malloc(capacity);
  if (!f->data) {
    vorn_free(f);
    return nullptr;
  }
  memset(f->data, 0, (size_t)capacity);
  // The capacity marks the data as owned and growable. The size stays 0, so nothing can be read
  // until something is written.
  f->capacity = capacity;
  return f;
}

int vorn_fclose(vorn_file* file) {
  if (!file) return 0;
  // Records owned by the virtual disk are left open here and count as closed without error.
  if (vdisk_file_owned(file)) return 0;
  return close_file(file, true);
}

// Closes without committing: a whole-file write is dropped and its target keeps the old content.
// Bytes already sent by an append or to a device stay written.
void vorn_fdiscard(vorn_file* file) {
  if (!file || vdisk_file_owned(file)) return;
  close_file(file, false);
}

// Answers 0 only when everything was written and the close succeeded. With a size of 0 the result
// is an empty file, and data may then be null.
int vorn_write_file(const char* path, const void* data, int size) {
  vorn_file* f = path ? vorn_fopen(path, "wb") : nullptr;
  if (!f) return 1;
  if (size > 0 && (!data || vorn_fwrite(data, 1, size, f) != size)) {
    vorn_fdiscard(f);
    return 1;
  }
  return vorn_fclose(f);
}

int vorn_destroy_buffer(vorn_file* file) { return vorn_fclose(file); }

// Memory files answer in bytes, disk files in items: three items of 4 bytes give 12 or 3. With an
// item size of 1 both agree.
int vorn_fread(void* dst, int item_size, int count, vorn_file* file) {
  if (!file || item_size <= 0 || count <= 0 || !dst) return 0;
  if (is_memory(file)) return mem_read(file, dst, (int64_t)item_size * count);
  if (is_disk(file)) return (int)fread(dst, (size_t)item_size, (size_t)count, file->stream);
  return 0;
}

int vorn_fwrite(const void* src, int item_size, int count, vorn_file* file) {
  if (!file || item_size <= 0 || count <= 0) return 0;
  int64_t n = (int64_t)item_size * count;
  if (is_memory(file)) {
    // A null source means zeros, but only for an owned buffer.
    if (!src && file->capacity == 0) return 0;
    return mem_write(file, src, n);
  }
  if (is_disk(file) && src) return (int)fwrite(src, (size_t)item_size, (size_t)count, file->stream);
  return 0;
}

int vorn_feof(vorn_file* file) {
  if (!file) return 1;
  // A memory file is at its end as soon as the cursor reaches the size. A disk stream says so only
  // after a read has run into the end.
  if (is_memory(file)) return file->pos >= file->size;
  if (is_disk(file)) return feof(file->stream) != 0;
  return 0;
}

// Only relative seeks are carried out. Other origins answer 0 and leave the cursor where it is.
int vorn_fseek(vorn_file* file, int offset, int whence) {
  if (!file || whence != SEEK_CUR) return 0;
  if (is_memory(file)) {
    // Summed in 64 bits so that a large offset cannot wrap, then held within 0..size.
    int64_t p = (int64_t)file->pos + offset;
    if (p < 0) p = 0;
    if (p > file->size) p = file->size;
    file->pos = (int32_t)p;
    return 0;
  }
  if (is_disk(file)) return fseek(file->stream, offset, SEEK_CUR);
  return 0;
}

int vorn_fgetc(vorn_file* file) {
  if (!file) return -1;
  if (is_memory(file)) {
    // The end of a memory file gives 0, just like a stored zero byte, while a disk file gives -1.
    // Callers that must tell them apart need vorn_feof.
    if (remaining(file) <= 0) return 0;
    return file->data[file->pos++];
  }
  if (is_disk(file)) return getc(file->stream);
  return 0;
}

char* vorn_fgets(char* buf, int n, vorn_file* file) {
  if (!file || !buf || n <= 0) return nullptr;
  // The two kinds differ: fgets keeps the newline in the buffer, while the memory path drops it.
  if (is_disk(file)) return fgets(buf, n, file->stream);
  if (is_memory(file)) return vorn_fgets_sensitive(buf, n, file);
  return nullptr;
}

char* vorn_fgets_sensitive(char* buf, int n, vorn_file* file) {
  if (!file || !buf || n <= 0) return nullptr;
  bool mem = is_memory(file);
  bool disk = is_disk(file);
  if (!mem && !disk) return nullptr;
  // a stream in an error state (a folder opened as a file, a failed read) ends like the end
  if (mem ? file->pos >= file->size : feof(file->stream) || ferror(file->stream)) return nullptr;

  // next(): the next byte, or -1 at the end of the data.
  auto next = [&]() -> int {
    if (mem) return remaining(file) > 0 ? file->data[file->pos++] : -1;
    return getc(file->stream);
  };
  // Run after a '\r': a following '\n' belongs to the same line end and is swallowed, and any
  // other byte is put back for the next line.
  auto cr_rule = [&]() {
    int c = next();
    if (c == '\n' || c < 0) return;
    if (mem)
      file->pos--;
    else
      ungetc(c, file->stream);
  };

  buf[0] = 0;
  int c = next();
  // An error may surface only with this first read, and it must look like the end of the file, not
  // like an empty line.
  if (c < 0 && disk && ferror(file->stream)) return nullptr;
  // An empty line returns buf holding an empty string, so null is kept for the end of the data. A
  // first byte of 255 also counts as an empty line.
  if (c == '\n' || c == 255 || c < 0) return buf;
  if (c == '\r') {
    cr_rule();
    return buf;
  }
  int len = 0;
  if (n > 1) buf[len++] = (char)c;
  // A long line is handed out in pieces: with n at 4, "abcdef" gives "abc" and then "def" on the
  // next call.
  while (len < n - 1) {
    c = next();
    if (c < 0) break;
    if (c == '\n') break;
    if (c == '\r') {
      cr_rule();
      break;
    }
    buf[len++] = (char)c;
  }
  buf[len] = 0;
  return buf;
}

int vorn_fprintf_1d(vorn_file* file, const char* format, int value) {
  char out[1024] = {};
  // The text is cut to 1023 bytes. The format must use exactly one int, because nothing checks it
  // against the argument.
  snprintf(out, sizeof out, format, value);
  return write_text(file, out);
}

int vorn_fprintf_1s(vorn_file* file, const char* format, const char* text) {
  char out[1024] = {};
  snprintf(out, sizeof out, format, text ? text : "");
  return write_text(file, out);
}

int vorn_fprintf_4x(vorn_file* file, const char* format, int a, int b, int c, int d) {
  char out[1024] = {};
  snprintf(out, sizeof out, format, a, b, c, d);
  return write_text(file, out);
}

// Answers 0 when copied, 1 when the source cannot be opened, and 2 for trouble with the target or
// during the copy.
int vorn_copy_file(const char* source, const char* target) {
  FILE* in = source ? open_for_reading(source, "rb", true) : nullptr;
  if (!in) return 1;
  vorn_file* out = target ? vorn_fopen(target, "wb") : nullptr;
  if (!out) {
    fclose(in);
    return 2;
  }
  uint8_t* block = (uint8_t*)vorn_malloc(65536);
  bool ok = block != nullptr;
  while (ok) {
    size_t n = fread(block, 1, 65536, in);
    if (n > 0 && vorn_fwrite(block, 1, (int)n, out) != (int)n) ok = false;
    // A short block means the end or a read error. The ferror test after the loop tells which, so
    // a partly read source is not committed.
    if (n < 65536) break;
  }
  if (ferror(in)) ok = false;
  vorn_free(block);
  fclose(in);
  if (!ok) {
    vorn_fdiscard(out);
    return 2;
  }
  return vorn_fclose(out) ? 2 : 0;
}

// Typed values.
uint8_t vorn_fread_uint8(vorn_file* f) {
  uint8_t v;
  read_value(f, &v, 1);
  return v;
}
int8_t vorn_fread_int8(vorn_file* f) {
  int8_t v;
  read_value(f, &v, 1);
  return v;
}
uint16_t vorn_fread_uint16(vorn_file* f) {
  uint16_t v;
  read_value(f, &v, 2);
  // Integers of 16 and 32 bits pass through vorn_fix after a read and before a write. Single bytes
  // and floats are stored just as memory holds them.
  return vorn_fix_uint16(v);
}
int16_t vorn_fread_int16(vorn_file* f) {
  int16_t v;
  read_value(f, &v, 2);
  return vorn_fix_int16(v);
}
uint32_t vorn_fread_uint32(vorn_file* f) {
  uint32_t v;
  read_value(f, &v, 4);
  return vorn_fix_uint32(v);
}
int32_t vorn_fread_int32(vorn_file* f) {
  int32_t v;
  read_value(f, &v, 4);
  return vorn_fix_int32(v);
}
float vorn_fread_float(vorn_file* f) {
  float v;
  read_value(f, &v, 4);
  return v;
}
void vorn_fwrite_uint8(vorn_file* f, uint8_t v) { write_value(f, &v, 1); }
void vorn_fwrite_int8(vorn_file* f, int8_t v) { write_value(f, &v, 1); }
void vorn_fwrite_uint16(vorn_file* f, uint16_t v) {
  v = vorn_fix_uint16(v);
  write_value(f, &v, 2);
}
void vorn_fwrite_int16(vorn_file* f, int16_t v) {
  v = vorn_fix_int16(v);
  write_value(f, &v, 2);
}
void vorn_fwrite_uint32(vorn_file* f, uint32_t v) {
  v = vorn_fix_uint32(v);
  write_value(f, &v, 4);
}
void vorn_fwrite_int32(vorn_file* f, int32_t v) {
  v = vorn_fix_int32(v);
  write_value(f, &v, 4);
}
void vorn_fwrite_float(vorn_file* f, float v) { write_value(f, &v, 4); }

// The four array calls answer bytes moved, not items, and do not apply vorn_fix to the values.
int vorn_fread_int32s(void* buf, int n, vorn_file* f) { return read_array(buf, n, 4, f); }
int vorn_fwrite_int32s(const void* buf, int n, vorn_file* f) { return write_array(buf, n, 4, f); }
int vorn_fread_int16s(void* buf, int n, vorn_file* f) { return read_array(buf, n, 2, f); }
int vorn_fwrite_int16s(const void* buf, int n, vorn_file* f) { return write_array(buf, n, 2, f); }

// Growable buffers.
int vorn_allocate_buffer_size(vorn_file* file, int need) {
  if (!file || file->capacity <= 0 || need <= file->capacity) return 0;
  // Growing to one and a half times the need makes repeated small additions cheap: a need of 100
  // reserves 150.
  int64_t cap = (int64_t)need * 3 / 2;
  if (cap > INT_MAX) cap = INT_MAX;
  // The result is held apart until it is known to be good, so a failure leaves the record's data
  // and capacity unchanged.
  uint8_t* data = (uint8_t*)vorn_realloc(file->data, (int)cap);
  if (!data) return 0;
  // Spare room is kept zeroed, as vorn_create_buffer leaves it.
  memset(data + file->capacity, 0, (size_t)(cap - file->capacity));
  file->data = data;
  file->capacity = (int32_t)cap;
  return 0;
}

void* cbuffer_add_data(vorn_file* buffer, const void* src, int n) {
  if (!buffer || n <= 0) return nullptr;
  // Room is made before the address is taken, because growing may move the data. For the same
  // reason the returned pointer holds only until the next growth. If not all n bytes fit, none are
  // written.
  if (make_room(buffer, n) < n) return nullptr;
  uint8_t* at = buffer->data + buffer->pos;
  mem_write(buffer, src, n);
  return at;
}

uint8_t* cbuffer_add_uint8(vorn_file* buffer, uint8_t value) {
  if (!buffer || make_room(buffer, 1) < 1) return nullptr;
  uint8_t* at = buffer->data + buffer->pos;
  *at = value;
  advance_written(buffer, 1);
  return at;
}

uint8_t cbuffer_get_uint8(vorn_file* buffer) {
  if (!buffer || remaining(buffer) <= 0) return 0;
  return buffer->data[buffer->pos++];
}

char* cbuffer_add_string(vorn_file* buffer, const char* text) {
  if (!text) text = "";
  // The terminator is stored too, so the returned pointer can be used as a string.
  return (char*)cbuffer_add_data(buffer, text, (int)strlen(text) + 1);
}

// File names.
void vorn_split_filename(const char* path, char* folder, char* name, char* extension) {
  // Each output may be absent. Those given need room for 1024 bytes and are cleared first, so a
  // missing part comes back empty.
  if (folder) folder[0] = 0;
  if (name) name[0] = 0;
  if (extension) extension[0] = 0;
  if (!path) return;
  char p[1024];
  snprintf(p, sizeof p, "%s", path);
  int len = (int)strlen(p);
  int i = len - 1;
  while (i >= 0 && p[i] != '.' && p[i] != '/') i--;
  if (i >= 0 && p[i] == '.') {
    // The search stopped at the last dot or slash, so a dot in a folder name is not taken: "a.b/c"
    // has no extension. "carts/jet.p8.png" splits into "carts/", "jet.p8" and ".png".
    if (extension) snprintf(extension, 1024, "%s", p + i);
    p[i] = 0;
    len = i;
  }
  int slash = len - 1;
  while (slash >= 0 && p[slash] != '/') slash--;
  if (name) snprintf(name, 1024, "%s", p + (slash + 1));
  if (folder && slash >= 0) {
    p[slash + 1] = 0;
    snprintf(folder, 1024, "%s", p);
  }
}

void vorn_resolve_filename(const char* path, char* out) {
  const int cap = 1024;
  out[0] = 0;
  if (!path || !path[0]) return;
  int len = 0;
  auto append = [&](const char* s, int n) {
    // Text that does not fit is cut, which keeps out terminated within its 1024 bytes.
    if (len + n >= cap) n = cap - 1 - len;
    if (n <= 0) return;
    memcpy(out + len, s, (size_t)n);
    len += n;
    out[len] = 0;
  };
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  if (is_sep(path[0])) append("/", 1);
  const char* s = path;
  while (*s) {
    while (*s && is_sep(*s)) s++;
    if (!*s) break;
    const char* e = s;
    while (*e && !is_sep(*e)) e++;
    int n = (int)(e - s);
    bool sep_follows = *e != 0;
    if (n == 1 && s[0] == '.') {
      // dropped
    } else if (n == 2 && s[0] == '.' && s[1] == '.') {
      // remove the last part already in out
      int end = len;
      // Steps over the closing slash to reach the part before it: for "a/b/../c", out goes from
      // "a/b/" back to "a/", and the result is "a/c". With nothing to remove, as in "../a" or
      // "/..", the ".." is simply dropped.
      if (end > 0 && out[end - 1] == '/') end--;
      int k = end;
      while (k > 0 && out[k - 1] != '/') k--;
      if (end > 0 && !(k == 0 && out[0] == '/')) {
        len = k;
        out[len] = 0;
      }
    } else if (n == 1 && s[0] == '~') {
      // A part that is just '~' restarts the path at the home folder and discards what came before
      // it.
      len = 0;
      out[0] = 0;
      const char* home = getenv("HOME");
      if (home) {
        append(home, (int)strlen(home));
        append("/", 1);
      }
    } else {
      append(s, n);
      // The slash is added only where the input had one, so runs shrink to one and a closing slash
      // survives: "a//b/" gives "a/b/".
      if (sep_follows) append("/", 1);
    }
    s = e;
  }
}

void vorn_unroll_filename(const char* path, char* out) {
  vorn_resolve_filename(path, out);
  size_t n = strlen(out);
  if (n + 1 < 1024) {
    out[n] = '/';
    out[n + 1] = 0;
  }
}

char* vorn_get_filename_extension(const char* path, char* out) {
  out[0] = 0;
  if (!path || !path[0]) return nullptr;
  const char* dot = strrchr(path, '.');
  if (!dot) return nullptr;
  // The dot is left out here, unlike in vorn_split_filename: "jet.png" gives "png". Without a dot
  // the answer is null and out is empty.
  snprintf(out, 1024, "%s", dot + 1);
  return out;
}

void vorn_fix_backslashes(char* path) {
  if (!path) return;
  for (; *path; path++)
    if (*path == '\\') *path = '/';
}

const char* vorn_trim(const char* text) {
  if (!text) text = "";
  // ASCII blanks and control bytes only: bytes from 128 up belong to UTF-8 letters
  const unsigned char* s = (const unsigned char*)text;
  size_t n = strlen(text);
  size_t a = 0;
  while (a < n && s[a] <= 32) a++;
  size_t b = n;
  while (b > a && s[b - 1] <= 32) b--;
  // The result lives in one shared buffer, so it holds only until the next call and the caller
  // must not free it.
  if (trim_buffer) vorn_free(trim_buffer);
  trim_buffer = (char*)vorn_malloc((int)(b - a + 1));
  if (!trim_buffer) return "";
  memcpy(trim_buffer, text + a, b - a);
  trim_buffer[b - a] = 0;
  return trim_buffer;
}

namespace {
// A character's position is its value, so '.' is 0 and 'A' is 1. Both conversions rely on this one
// order.
const char int6_code[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
}

char vorn_int6_to_ascii(int value) {
  if (value < 0 || value > 63) return 0;
  return int6_code[value];
}

int vorn_ascii_to_int6(int character) {
  // Zero must be turned away because strchr would find the terminator and give 64. Characters
  // outside the set answer 0, the same as '.'.
  if (character <= 0 || character > 127) return 0;
  const char* p = strchr(int6_code, character);
  return p ? (int)(p - int6_code) : 0;
}

// Bytes between the cursor and the end of the file.
int64_t vorn_bytes_left(vorn_file* f) {
  if (!f) return 0;
  if (f->mode == 1) return f->pos < f->size && f->pos >= 0 ? f->size - f->pos : 0;
  if (f->mode != 0 || !f->stream) return 0;
  // Measured by seeking to the end and back, which leaves the position unchanged. A stream that
  // cannot seek answers 0, so the two checked calls below refuse any positive count on it.
  long here = ftell(f->stream);
  if (here < 0 || fseek(f->stream, 0, SEEK_END) != 0) return 0;
  long end = ftell(f->stream);
  fseek(f->stream, here, SEEK_SET);
  return end > here ? end - here : 0;
}

bool vorn_skip_bytes(vorn_file* f, int64_t n) {
  // Checked before moving, since vorn_fseek would quietly stop at the end of a memory file. On
  // false the cursor has not moved.
  if (n < 0 || n > vorn_bytes_left(f)) return false;
  while (n > 0) {
    // vorn_fseek takes an int, so longer distances are covered in several steps.
    int step = n > INT_MAX ? INT_MAX : (int)n;
    vorn_fseek(f, step, SEEK_CUR);
    n -= step;
  }
  return true;
}

bool vorn_read_exact(vorn_file* f, void* dst, int64_t n) {
  // A request beyond the remaining bytes fails before anything is read, leaving both dst and the
  // cursor untouched.
  if (n < 0 || n > vorn_bytes_left(f)) return false;
  if (n == 0) return true;
  return vorn_fread(dst, 1, (int)n, f) == (int)n;
}
