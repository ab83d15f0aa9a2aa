// Whole-file writes of the engine file handle: a write that fails leaves the old file and
// no new one; links at the target are replaced, never followed; devices are written in
// place; reads take regular files only; a killed writer's new file goes at the next write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/pod.h"
#include "tests/support/fail_writes.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Uses plain stdio, so the starting files do not depend on the engine code under test. A failed
// ASSERT returns from this helper only; the calling test carries on.
void put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Directory order is unspecified, so the names are sorted for comparison. Hidden names are listed
// too, which is how a forgotten temporary file shows up.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The results of the two writes are not looked at: a failure on the way has to come out of
// vorn_fclose.
int write_through_handle(const char* path) {
  vorn_file* f = vorn_fopen(path, "wb");
  if (!f) return 1;
  vorn_fwrite("new contents", 1, 12, f);
  vorn_fwrite_int32(f, 7);
  return vorn_fclose(f);
}

}  // namespace

TEST(WholeFile, EveryWriterLeavesTheOldFileOnAFullDisk) {
  std::string dir = make_temp_dir("vexa_whole_file");
  std::string source = dir + "/source";
  put(source, std::string(5000, 'x'));
  vorn_bitmap* b = vorn_create_bitmap(4, 4, 32);
  cpod* pod = vorn_create_pod(4);
  // Brings all writers to one convention, 0 for success and anything else for failure. The lambdas
  // hold the source path, bitmap and pod by reference, so these have to outlive the loop.
  struct writer {
    const char* name;
    std::function<int(const char*)> write;
  } writers[] = {
      {"vorn_fopen and vorn_fclose", write_through_handle},
      {"vorn_write_file", [](const char* p) { return vorn_write_file(p, "abc", 3); }},
      {"vorn_copy_file", [&](const char* p) { return vorn_copy_file(source.c_str(), p) ? 1 : 0; }},
      {"vorn_save_png", [&](const char* p) { return vorn_save_png(p, b); }},
      {"vorn_save_tga", [&](const char* p) { return vorn_save_tga(p, b); }},
      {"vorn_save_pod", [&](const char* p) { return vorn_save_pod(p, pod); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    // A folder of its own for each writer, so the listing below shows only what that writer left
    // behind.
    std::string sub = make_temp_dir("vexa_whole_file_w");
    std::string target = sub + "/target";
    put(target, "the old contents");
    int failed, replaced;
    {
      // The inner scope confines the failing writes to this one call; the guard has to be gone
      // before the second attempt, which must succeed.
      fail_writes full;
      failed = w.write(target.c_str());
    }
    EXPECT_NE(failed, 0) << "the failure is reported";
    EXPECT_EQ(read_file(target), "the old contents");
    EXPECT_EQ(entries(sub), std::vector<std::string>{"target"}) << "the new file is removed";
    replaced = w.write(target.c_str());
    EXPECT_EQ(replaced, 0) << "with room the same write succeeds";
    EXPECT_NE(read_file(target), "the old contents");
    EXPECT_EQ(entries(sub), std::vector<std::string>{"target"});
  }
  vorn_destroy_pod(pod);
  vorn_destroy_bitmap(b);
}

TEST(WholeFile, DiscardedWriteLeavesTheOldFile) {
  std::string dir = make_temp_dir("vexa_whole_file");
  std::string target = dir + "/t.txt";
  put(target, "old");
  vorn_file* f = vorn_fopen(target.c_str(), "w");
  ASSERT_NE(f, nullptr);
  vorn_fprintf_1s(f, "%s", "half of a new");
  EXPECT_EQ(read_file(target), "old") << "nothing reaches the target before the close";
  vorn_fdiscard(f);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"t.txt"});
  vorn_fdiscard(nullptr);
}

TEST(WholeFile, ModesOfNewAndReplacedFiles) {
  std::string dir = make_temp_dir("vexa_whole_file");
  // A fixed umask makes the expected mode certain: 0666 less 022 is 0644. It is put back before
  // the ASSERT lines, which could leave the test early.
  mode_t old_mask = umask(022);
  std::string fresh = dir + "/fresh", kept = dir + "/kept";
  EXPECT_EQ(vorn_write_file(fresh.c_str(), "a", 1), 0);
  put(kept, "old");
  // 0640 differs from the 0644 a new file would get, so the check can tell a kept mode from a
  // fresh one.
  chmod(kept.c_str(), 0640);
  EXPECT_EQ(vorn_write_file(kept.c_str(), "new", 3), 0);
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "0666 less the umask";
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(read_file(kept), "new");
}

TEST(WholeFile, LinksAreReplacedNotFollowed) {
  std::string dir = make_temp_dir("vexa_whole_file");
  std::string outside = make_temp_dir("vexa_whole_file_outside");
  put(outside + "/secret", "secret");
  // Following the first link would overwrite a file outside; following the dangling one would
  // create a file there.
  const struct {
    const char* name;
    std::string link_to;
  } cases[] = {
      {"to a file outside", outside + "/secret"},
      {"dangling, into the outside folder", outside + "/created"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string link = dir + "/link";
    // Clears away the plain file the previous round put in place of its link, as a symlink cannot
    // be created over an existing name.
    fs::remove(link);
    fs::create_symlink(c.link_to, link);
    EXPECT_EQ(vorn_write_file(link.c_str(), "mine", 4), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "mine");
    EXPECT_EQ(read_file(outside + "/secret"), "secret");
    EXPECT_FALSE(fs::exists(outside + "/created"));
  }
  // appending opens in place, and never through a link
  std::string app = dir + "/append";
  fs::create_symlink(outside + "/secret", app);
  // Appending needs the old contents and cannot swap in a new file, so a link is refused outright.
  EXPECT_EQ(vorn_fopen(app.c_str(), "a"), nullptr);
  EXPECT_EQ(read_file(outside + "/secret"), "secret");
}

TEST(WholeFile, DevicesAreWrittenInPlace) {
  // /dev/full answers writes with a no-space error, so its result of 1 shows that failures are
  // reported for in-place writes too.
  const struct {
    const char* path;
    int result;
  } cases[] = {{"/dev/null", 0}, {"/dev/full", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Skips a device that this system does not have or does not let the test write.
    if (access(c.path, W_OK) != 0) continue;
    EXPECT_EQ(vorn_write_file(c.path, "abc", 3), c.result);
    struct stat st;
    ASSERT_EQ(lstat(c.path, &st), 0);
    // Putting a new file in place of the device would have left a regular file under its name.
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is still there";
  }
  EXPECT_EQ(vorn_fopen(make_temp_dir("vexa_whole_file").c_str(), "w"), nullptr) << "a folder";
}

TEST(WholeFile, ReadsTakeRegularFilesOnly) {
  std::string dir = make_temp_dir("vexa_whole_file");
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // opening a FIFO without a writer would wait for ever; it counts as missing
  EXPECT_EQ(vorn_fopen(fifo.c_str(), "r"), nullptr);
  EXPECT_EQ(vorn_fopen(fifo.c_str(), "rb"), nullptr);
  EXPECT_EQ(vorn_fopen(dir.c_str(), "rb"), nullptr) << "a folder";
  // The unreadable source must be noticed before a target comes into being.
  EXPECT_EQ(vorn_copy_file(fifo.c_str(), (dir + "/copy").c_str()), 1);
  EXPECT_FALSE(fs::exists(dir + "/copy"));
  put(dir + "/plain", "plain");
  vorn_file* f = vorn_fopen((dir + "/plain").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {};
  // Seven bytes are asked for and five exist, so the count is short; the zeroed buffer keeps the
  // text terminated.
  EXPECT_EQ(vorn_fread(buf, 1, 7, f), 5);
  EXPECT_STREQ(buf, "plain");
  EXPECT_EQ(vorn_fclose(f), 0);
}

// A writer killed mid-write leaves its new file; the next write of the same target removes
// it, and only files of exactly that name pattern, never a folder, a link or a new file a
// live writer still holds.
TEST(WholeFile, LeftoversOfKilledWritersGoAtTheNextWrite) {
  std::string dir = make_temp_dir("vexa_whole_file");
  std::string outside = make_temp_dir("vexa_whole_file_outside");
  std::string target = dir + "/t.txt";
  put(outside + "/kept", "outside");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vorn_file* f = vorn_fopen(target.c_str(), "wb");
    // The flush moves the buffered bytes into the file, so the leftover has contents when the
    // process dies.
    if (f) vorn_fwrite("cut short", 1, 9, f), fflush(f->stream);
    // SIGKILL cannot be caught, so no clean-up code of the child gets to run.
    kill(getpid(), SIGKILL);
    // Should the signal fail, this keeps the child from going on into the rest of the tests.
    _exit(1);
  }
  int status = 0;
  // The child must be gone before the folder is read, since a new file still held by a live writer
  // is not a leftover.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left = entries(dir);
  ASSERT_EQ(left.size(), 1u) << "the killed writer left its new file";
  ASSERT_EQ(left[0].substr(0, 7), ".t.txt~");

  // Leftovers are named with a dot, the target's name, a tilde and exactly eight lower-case
  // hexadecimal digits. Each of these names breaks one part of that and must survive.
  const char* kept[] = {
      ".t.txt~0123ABCD",   // not the case the writer uses
      ".t.txt~0123abc",    // one digit short
      ".t.txt~0123abcde",  // one digit more
      ".t.txt~0123abcg",   // not hexadecimal
      ".t.tx~0123abcd",    // another target's
      ".t.txt.x~0123abcd",
      "t.txt~0123abcd",  // not hidden
      ".u.txt~0123abcd",
  };
  for (const char* k : kept) put(dir + "/" + k, "other");
  // Fits the pattern, is a plain file and is held by nobody, so the next write has to remove it
  // along with the killed child's file.
  put(dir + "/.t.txt~00c0ffee", "another leftover");
  // This folder and the link below fit the pattern by name alone and must stay; the inner file
  // would reveal a recursive delete.
  fs::create_directory(dir + "/.t.txt~deadbeef");
  put(dir + "/.t.txt~deadbeef/inner", "inner");
  fs::create_symlink(outside + "/kept", dir + "/.t.txt~feedf00d");
  // a write of the same target in progress keeps its new file
  vorn_file* live = vorn_fopen(target.c_str(), "wb");
  ASSERT_NE(live, nullptr);
  vorn_fwrite("live ", 1, 5, live);

  ASSERT_EQ(vorn_write_file(target.c_str(), "done", 4), 0);
  EXPECT_EQ(read_file(target), "done");
  // The killed writer's file and the one ending in 00c0ffee are left out on purpose, so the
  // comparison fails if either is still there.
  std::vector<std::string> want(std::begin(kept), std::end(kept));
  want.push_back("t.txt");
  want.push_back(".t.txt~deadbeef");
  want.push_back(".t.txt~feedf00d");
  // The digits in this name are not known beforehand, so it is taken from the open handle.
  want.push_back(fs::path(live->temp).filename().string());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(entries(dir), want);
  EXPECT_EQ(read_file(dir + "/.t.txt~deadbeef/inner"), "inner");
  EXPECT_TRUE(fs::is_symlink(dir + "/.t.txt~feedf00d"));
  EXPECT_EQ(read_file(outside + "/kept"), "outside");

  vorn_fwrite("writer", 1, 6, live);
  EXPECT_EQ(vorn_fclose(live), 0) << "the live writer still finishes";
  // The last close wins: the contents written earlier by the other call are replaced as a whole,
  // not mixed.
  EXPECT_EQ(read_file(target), "live writer");
}
