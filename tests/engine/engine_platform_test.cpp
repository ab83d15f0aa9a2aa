// Platform services: data/desktop folder rules, directory search, launching and fetching
// without a shell, URL encoding.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/config.h"
#include "engine/p_common.h"
#include "engine/vorn.h"
#include "tests/support/read_file.h"

namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every test here changes process-wide state (HOME, PATH, the current folder, cconfig), so SetUp
// saves what it can before the first change and TearDown puts it back. Each test gets its own
// folder in tmp, which is removed at the end.
struct EnginePlatform : ::testing::Test {
  std::string tmp, old_home, old_path, old_cwd;
  bool had_home = false;
  void SetUp() override {
    char t[] = "/tmp/vorn_platform_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    tmp = t;
    // An unset HOME and an empty one are different starting points, so had_home records which it
    // was. TearDown then unsets the variable instead of leaving it set to nothing.
    if (const char* h = getenv("HOME")) {
      had_home = true;
      old_home = h;
    }
    old_path = getenv("PATH") ? getenv("PATH") : "";
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    vorn_config_default();
    // The title becomes the last folder of the default data path: appdata("log.txt") gives tmp +
    // "/.kelvane/vexa/log.txt".
    strcpy(vorn_state.application_title, "vexa");
  }
  void TearDown() override {
    if (had_home)
      setenv("HOME", old_home.c_str(), 1);
    else
      unsetenv("HOME");
    setenv("PATH", old_path.c_str(), 1);
    // A test may have moved into tmp, so the old folder is restored before tmp is deleted. FAIL
    // returns at once, so a failed chdir leaves tmp on disk.
    if (chdir(old_cwd.c_str()) != 0) FAIL();
    std::string cmd = "rm -rf '" + tmp + "'";
    if (system(cmd.c_str()) != 0) FAIL();
  }
  std::string appdata(const char* name) {
    char out[VORN_PATH_MAX];
    vorn_prefix_with_appdata_path(name, out);
    return out;
  }
  std::string desktop(const char* name) {
    char out[VORN_PATH_MAX];
    vorn_prefix_with_desktop_path(name, out);
    return out;
  }
  // a stand-in program on PATH that writes each argument on its own line into `log`
  void fake_program(const char* name, const std::string& log) {
    std::string bin = tmp + "/bin";
    mkdir(bin.c_str(), 0755);
    std::string path = bin + "/" + name;
    std::ofstream f(path);
    // The script writes to a .part file and renames it when complete. A launched program may still
    // be running when the test looks, and the rename means that a log which exists is a finished
    // one.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log << ".part'\nmv '" << log
      << ".part' '" << log << "'\n";
    // The file must be closed before it is run: the text has to be flushed, and Linux refuses to
    // execute a file that is still open for writing.
    f.close();
    chmod(path.c_str(), 0755);
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
  }
};

TEST_F(EnginePlatform, DataFolderUnderHomeIsCreated) {
  setenv("HOME", tmp.c_str(), 1);
  EXPECT_EQ(appdata("log.txt"), tmp + "/.kelvane/vexa/log.txt");
  EXPECT_TRUE(is_dir(tmp + "/.kelvane/vexa"));
}

TEST_F(EnginePlatform, HomeOptionNamesTheFolderItself) {
  setenv("HOME", tmp.c_str(), 1);
  std::string x = tmp + "/x";
  strcpy(cconfig.home_path, x.c_str());
  EXPECT_EQ(appdata("log.txt"), x + "/log.txt");
  EXPECT_TRUE(is_dir(x));
  EXPECT_FALSE(is_dir(tmp + "/.kelvane"));
  strcpy(cconfig.home_path, (x + "/").c_str());  // no doubled slash
  EXPECT_EQ(appdata("a"), x + "/a");
  strcpy(cconfig.home_path, " blank");  // a leading blank counts as unset
  EXPECT_EQ(appdata("a"), tmp + "/.kelvane/vexa/a");
}

TEST_F(EnginePlatform, WithoutHomeFilesGoToCurrentFolder) {
  unsetenv("HOME");
  EXPECT_EQ(appdata("log.txt"), "log.txt");
  EXPECT_EQ(desktop("shot.png"), "shot.png");
  setenv("HOME", "", 1);
  EXPECT_EQ(appdata("log.txt"), "log.txt");
}

TEST_F(EnginePlatform, DesktopFolder) {
  setenv("HOME", tmp.c_str(), 1);
  EXPECT_EQ(desktop("a.png"), tmp + "/Desktop/a.png");
  // The default folder is only named, while a folder set in desktop_path is created on request, as
  // the last check shows.
  EXPECT_FALSE(is_dir(tmp + "/Desktop"));  // not created
  std::string d = tmp + "/shots";
  strcpy(cconfig.desktop_path, d.c_str());
  EXPECT_EQ(desktop("a.png"), d + "/a.png");
  EXPECT_TRUE(is_dir(d));
}

TEST_F(EnginePlatform, ProgramFolderIsTheExecutablesFolder) {
  char out[VORN_PATH_MAX];
  vorn_prefix_with_program_path("data.pod", out);
  char exe[4096];
  // readlink does not end its result with a zero, so one byte is kept free for the terminator
  // written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string folder(exe);
  folder = folder.substr(0, folder.rfind('/') + 1);
  EXPECT_EQ(std::string(out), folder + "data.pod");
}

TEST_F(EnginePlatform, FindBySuffixIgnoresCase) {
  // The file called "png" has no dot and must not match "*.PNG", although it ends in the same
  // letters.
  for (const char* f : {"a.png", "b.Png", "png", "c.txt"}) std::ofstream(tmp + "/" + f) << "x";
  mkdir((tmp + "/sub.png").c_str(), 0755);
  vorn_find find;
  std::set<std::string> files, folders;
  for (int r = vorn_find_first(tmp.c_str(), "*.PNG", &find, VORN_FIND_ANY); r == 0; r = vorn_find_next(&find))
    files.insert(find.name);
  vorn_find_close(&find);
  EXPECT_EQ(files, (std::set<std::string>{"a.png", "b.Png", "sub.png"}));
  for (int r = vorn_find_first(tmp.c_str(), "", &find, VORN_FIND_FOLDERS); r == 0; r = vorn_find_next(&find))
    folders.insert(find.name);
  vorn_find_close(&find);
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "sub.png"}));
  // A failed search still leaves find in a state that the next two calls accept: next reports the
  // end with 1, and close returns 0.
  EXPECT_EQ(vorn_find_first((tmp + "/missing").c_str(), "*", &find, VORN_FIND_ANY), 1);
  EXPECT_EQ(vorn_find_next(&find), 1);
  EXPECT_EQ(vorn_find_close(&find), 0);
}

TEST(EngineUrl, EncodingTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://a.b/c d", "http://a.b/c%20d"},
      {"http://x/?q=1&r=_-.", "http://x/?q=1&r=_-."},
      {"http://x/'$(rm)'", "http://x/%27%24%28rm%29%27"},
      {"http://x/\xc3\xa9", "http://x/%c3%a9"},
  };
  for (const Case& c : cases) {
    char out[1024];
    vorn_encode_url(c.in, out);
    EXPECT_STREQ(out, c.out);
  }
  // Encoded in full, this would take 7 + 2000 * 3 = 6007 characters, so the encoder has to stop
  // early to stay inside the 1024-byte buffer.
  std::string long_url = "http://" + std::string(2000, ' ');
  char out[1024];
  vorn_encode_url(long_url.c_str(), out);
  EXPECT_LE(strlen(out), 1010u);
}

// Polls up to 500 times at 10 ms, about five seconds in all, because the opener runs on its own
// after vorn_launch_html has returned.
bool wait_for(const std::string& path) {
  for (int i = 0; i < 500; i++) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(EnginePlatform, OpenerGetsThePathAsOneUnchangedArgument) {
  std::string log = tmp + "/opener.log";
  fake_program("xdg-open", log);
  const char* target = "/tmp/my folder/it's \"quoted\"; $(touch pwned) `x`";
  // If a shell did run the touch in the target, the file would land in the current folder. Moving
  // into tmp makes that visible as tmp/pwned, which is checked below.
  ASSERT_EQ(chdir(tmp.c_str()), 0);
  EXPECT_EQ(vorn_launch_html(target), 0);
  ASSERT_TRUE(wait_for(log));
  EXPECT_EQ(read_file(log), std::string(target) + "\n");
  EXPECT_NE(access((tmp + "/pwned").c_str(), F_OK), 0);
  // not waited for, yet no child is left behind to reap
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(EnginePlatform, OpenerGetsAnEncodedHttpUrl) {
  std::string log = tmp + "/opener.log";
  fake_program("xdg-open", log);
  EXPECT_EQ(vorn_launch_html("http://example.org/a b"), 0);
  ASSERT_TRUE(wait_for(log));
  EXPECT_EQ(read_file(log), "http://example.org/a%20b\n");
}

TEST_F(EnginePlatform, WgetRunsWithoutShellAndWaits) {
  std::string log = tmp + "/wget.log";
  fake_program("wget", log);
  std::string out = tmp + "/out file;x";
  // The output name holds a space and a semicolon, and the URL an ampersand, all of which a shell
  // would act on. The expected log also has "--" before the URL, which ends wget's options.
  EXPECT_EQ(vorn_wget("https://example.org/p?a=1&b=2", out.c_str()), 0);
  // waited for: the log is complete when vorn_wget returns
  EXPECT_EQ(read_file(log), "-q\n-O\n" + out + "\n--\nhttps://example.org/p?a=1&b=2\n");
}

TEST_F(EnginePlatform, WgetRefusesOtherSchemesAndLongPairs) {
  std::string log = tmp + "/wget.log";
  fake_program("wget", log);
  std::string out = tmp + "/o";
  for (const char* url : {"-O/etc/passwd", "file:///etc/passwd", "ftp://x/y", "--execute=x"}) {
    vorn_wget(url, out.c_str());
    EXPECT_NE(access(log.c_str(), F_OK), 0) << url;
  }
  // The URL is 9 + 495 = 504 characters, and the output path adds 27 more. The scheme is accepted,
  // so length is what must stop this call.
  std::string long_url = "http://x/" + std::string(495, 'a');
  vorn_wget(long_url.c_str(), out.c_str());
  EXPECT_NE(access(log.c_str(), F_OK), 0);
}

TEST_F(EnginePlatform, DateTimeIsPlausible) {
  vorn_datetime t;
  // These two fields belong to the caller: they are set first to show that vorn_get_datetime
  // leaves them alone.
  t.user0 = 7;
  t.user1 = 8;
  vorn_get_datetime(&t, 0);
  EXPECT_EQ(t.user0, 7);
  EXPECT_EQ(t.user1, 8);
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_LE(t.second, 60);
}

}  // namespace
