/*
 * Checks how settings travel between config.txt and the global cconfig: defaults, range limits,
 * unknown lines, saving and write failures. Tests get a clean start from fresh_home, which resets
 * cconfig, points it at a new folder and installs the two hooks. On load, lines the engine does
 * not know go to load_hook, which gathers them in hooked; on save, save_hook adds its line after
 * the engine's own. Some settings are saved from the values held by vorn_config_snapshot, others
 * from the live ones, so the round-trip tests take the snapshot after setting their values and
 * before saving.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/disk.h"
#include "engine/p_common.h"
#include "engine/vdisk.h"
#include "engine/vorn.h"
#include "tests/support/fail_writes.h"
#include "tests/support/temp_dir.h"

namespace {

// Emptied only by fresh_home, so a second load in the same test appends to the lines of the first.
std::vector<std::string> hooked;
void load_hook(const char* line) { hooked.push_back(line); }
// Stands in for the console's own settings with one fixed line that tests can look for.
void save_hook(vorn_file* f) { vorn_fprintf_1d(f, "console_key %d\n", 77); }

// A fresh data folder per test; returns its config.txt path.
std::string fresh_home() {
  std::string dir = make_temp_dir("vexa_config_test");
  vorn_config_default();
  // Set after the defaults, the same order in which the round-trip tests put the folder back once
  // they have reset cconfig.
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", dir.c_str());
  snprintf(vorn_state.application_title, sizeof vorn_state.application_title, "vexa");
  hooked.clear();
  vorn_set_load_config_func(load_hook);
  vorn_set_save_config_func(save_hook);
  return dir + "/config.txt";
}

void write_text(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // test loads it. Binary mode keeps \r\n as written.
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Config, Defaults) {
  fresh_home();
  EXPECT_EQ(cconfig.sound_volume, 256);
  EXPECT_EQ(cconfig.music_volume, 256);
  EXPECT_EQ(cconfig.foreground_sleep_ms, 5);
  EXPECT_EQ(cconfig.background_sleep_ms, 20);
  EXPECT_EQ(cconfig.window_x, -1);
  EXPECT_EQ(cconfig.window_y, -1);
  EXPECT_EQ(cconfig.mix_buffer_size, 1024);
  EXPECT_EQ(cconfig.windib, -1);
  EXPECT_EQ(cconfig.fullscreen_method, 1);
  EXPECT_EQ(cconfig.pixel_perfect, -1);
  EXPECT_EQ(cconfig.keep_aspect, 1);
  EXPECT_EQ(cconfig.download_timeout, 30);
  EXPECT_EQ(cconfig.file_read, 0);
  vorn_config_load();  // no file anywhere: defaults stay
  EXPECT_EQ(cconfig.file_read, 0);
}

TEST(Config, KeysClampsAndHook) {
  std::string path = fresh_home();
  write_text(path,
             "foreground_sleep_ms 300\n"
             "background_sleep_ms -4\n"
             "mix_buffer_size 256\n"
             "video_mode 800 600\n"
             "windowed_x 1\n"
             "// a comment\n"
             "\n"
             "sound_volume 999\r\n"
             "music_volume -5\n"
             "window_position 10 20\n"
             "sessions 41\n"
             "rmb_key 226\n"
             "desktop_path   /tmp/my desk  \n"
             "fullscreen_method 2\n"
             "emulate_textinput 1\n"
             "show_fps 1\n"
             "frameless 1\n"
             "screen_size 128 abc\n"
             "vexa_key 5\n");
  vorn_config_load();
  EXPECT_EQ(cconfig.file_read, 1);
  // Sleep times and volumes are pulled to the nearest limit: 300 becomes 200, and -4 becomes 0.
  EXPECT_EQ(cconfig.foreground_sleep_ms, 200);
  EXPECT_EQ(cconfig.background_sleep_ms, 0);
  // An out-of-range buffer size is not pulled to a limit. It gives the default 1024, even though
  // 256 is closer to 512.
  EXPECT_EQ(cconfig.mix_buffer_size, 1024);
  EXPECT_EQ(cconfig.window_w, 800);
  EXPECT_EQ(cconfig.window_h, 600);
  EXPECT_EQ(cconfig.screen_w, 128) << "screen_size came later and set its first value";
  EXPECT_EQ(cconfig.screen_h, 600) << "the unparsable second value is left alone";
  // The windowed_x line does not turn windowed on, and it is absent from the hooked lines below,
  // so the engine takes it for itself.
  EXPECT_EQ(cconfig.windowed, 0);
  EXPECT_EQ(cconfig.sound_volume, 256);
  EXPECT_EQ(cconfig.music_volume, 0);
  EXPECT_EQ(cconfig.window_x, 10);
  EXPECT_EQ(cconfig.window_y, 20);
  EXPECT_EQ(cconfig.sessions, 41);
  EXPECT_EQ(cconfig.rmb_key, 226);
  // Spaces around the path are dropped, while the one inside it stays.
  EXPECT_STREQ(cconfig.desktop_path, "/tmp/my desk");
  EXPECT_EQ(cconfig.fullscreen_method, 2);
  EXPECT_EQ(cconfig.emulate_textinput, 1);
  EXPECT_EQ(cconfig.show_fps, 1);
  EXPECT_EQ(cconfig.frameless, 1);
  // Comments and blank lines count as unknown too, and lines arrive without their line ending.
  std::vector<std::string> want = {"// a comment", "", "vexa_key 5"};
  EXPECT_EQ(hooked, want) << "only lines matching no engine key reach the hook";
}

// Both limits are inclusive: 512 and 8192 are kept, while 511 and 9000 fall back to 1024.
TEST(Config, MixBufferRange) {
  struct {
    const char* line;
    int value;
  } cases[] = {{"mix_buffer_size 9000\n", 1024},
               {"mix_buffer_size 8192\n", 8192},
               {"mix_buffer_size 512\n", 512},
               {"mix_buffer_size 511\n", 1024}};
  for (auto& c : cases) {
    // Starting again from the defaults keeps one case's value from passing for the next one's
    // result.
    std::string path = fresh_home();
    write_text(path, c.line);
    vorn_config_load();
    EXPECT_EQ(cconfig.mix_buffer_size, c.value) << c.line;
  }
}

TEST(Config, SaveUsesLoadedOrExitValues) {
  std::string path = fresh_home();
  write_text(path, "show_fps 0\nsound_volume 100\nforeground_sleep_ms 9\nwindowed 1\n");
  vorn_config_load();
  // Holds the loaded show_fps 0 and foreground_sleep_ms 9, which the save writes in place of the
  // live values set below.
  vorn_config_snapshot();
  cconfig.show_fps = 1;             // ctrl+1 during the run: not kept
  cconfig.sound_volume = 40;        // changed while running: kept
  cconfig.foreground_sleep_ms = 1;  // option for one run: not kept
  cconfig.sessions = 3;
  cconfig.windowed = 0;
  vorn_config_save();
  std::string text = read_text(path);
  EXPECT_EQ(text.rfind("// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n"
                       "// Configuration for vexa\n// \n",
                       0),
            0u);
  EXPECT_NE(text.find("show_fps 0 // Draw frames per second in the corner\n"), std::string::npos);
  EXPECT_NE(text.find("sound_volume 40 // 0..256\n"), std::string::npos);
  EXPECT_NE(text.find("foreground_sleep_ms 9 //"), std::string::npos);
  EXPECT_NE(text.find("sessions 3 // number of times program has been run\n\n"), std::string::npos);
  EXPECT_NE(text.find("windowed 0 //"), std::string::npos);
  EXPECT_NE(text.find("emulate_textinput 0 \n\n"), std::string::npos);
  // The video_mode key is understood on load but is not written back.
  EXPECT_EQ(text.find("video_mode"), std::string::npos);
  EXPECT_EQ(text.find("windib"), std::string::npos);
  std::string tail = "\n\n// :: \n\nconsole_key 77\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "the console's keys come last";
}

// Where the Defaults test names a default, the value here differs from it, such as a
// mix_buffer_size of 2048 against 1024. A key lost on the way would therefore show up after the
// reset.
TEST(Config, RoundTripKeepsEverySavedValue) {
  std::string path = fresh_home();
  vorn_config& c = cconfig;
  c.window_w = 640, c.window_h = 480, c.screen_w = 128, c.screen_h = 128, c.show_fps = 1;
  c.windowed = 1, c.window_x = 5, c.window_y = 6, c.frameless = 1, c.fullscreen_method = 0;
  c.foreground_sleep_ms = 11, c.background_sleep_ms = 33, c.sessions = 12, c.rmb_key = 226;
  c.emulate_textinput = 1, c.sound_volume = 100, c.music_volume = 200, c.mix_buffer_size = 2048;
  snprintf(c.desktop_path, sizeof c.desktop_path, "/tmp/desk top");
  vorn_config_snapshot();
  // A full copy, because the reset before the reload overwrites cconfig.
  vorn_config saved = cconfig;
  vorn_config_save();
  // The folder has to be remembered across the reset, or the reload would not look where the file
  // was saved.
  std::string home = cconfig.home_path;
  vorn_config_default();
  snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.c_str());
  vorn_config_load();
  vorn_config& r = cconfig;
  EXPECT_EQ(r.window_w, saved.window_w);
  EXPECT_EQ(r.window_h, saved.window_h);
  EXPECT_EQ(r.screen_w, saved.screen_w);
  EXPECT_EQ(r.screen_h, saved.screen_h);
  EXPECT_EQ(r.show_fps, saved.show_fps);
  EXPECT_EQ(r.windowed, saved.windowed);
  EXPECT_EQ(r.window_x, saved.window_x);
  EXPECT_EQ(r.window_y, saved.window_y);
  EXPECT_EQ(r.frameless, saved.frameless);
  EXPECT_EQ(r.fullscreen_method, saved.fullscreen_method);
  EXPECT_EQ(r.foreground_sleep_ms, saved.foreground_sleep_ms);
  EXPECT_EQ(r.background_sleep_ms, saved.background_sleep_ms);
  EXPECT_EQ(r.sessions, saved.sessions);
  EXPECT_EQ(r.rmb_key, saved.rmb_key);
  EXPECT_EQ(r.emulate_textinput, saved.emulate_textinput);
  EXPECT_EQ(r.sound_volume, saved.sound_volume);
  EXPECT_EQ(r.music_volume, saved.music_volume);
  EXPECT_EQ(r.mix_buffer_size, saved.mix_buffer_size);
  EXPECT_STREQ(r.desktop_path, saved.desktop_path);
  // The reload also hands the file's comment and blank lines to the hook, so only the last entry
  // is compared.
  EXPECT_EQ(hooked.back(), "console_key 77");
}

// Desktop folders that exist come back from config.txt byte for byte: a last letter outside
// ASCII is kept, and a path as long as the field holds is not cut at the line length.
TEST(Config, DesktopPathSurvivesTheRoundTrip) {
  std::string base = make_temp_dir("vexa_desk");
  std::string deep = base;
  while (deep.size() < 1023 - 60) deep += "/" + std::string(50, 'd');
  // Fills the path up to exactly 1023 characters. From a base of 30, nineteen segments of 51 give
  // 999, and a slash with 23 letters adds the other 24.
  deep += "/" + std::string(1023 - deep.size() - 1, 'e');
  // The first two paths end in UTF-8 bytes above 0x7f. Trimming the two spaces added below has to
  // stop before those bytes.
  const std::string paths[] = {base + "/Bureau\xc3\xa9", base + "/\xe6\xa1\x8c\xe9\x9d\xa2", deep};
  for (const std::string& want : paths) {
    ASSERT_LE(want.size(), 1023u);
    std::filesystem::create_directories(want);
    std::string cfg = fresh_home();
    write_text(cfg, "desktop_path " + want + "  \n");
    vorn_config_load();
    EXPECT_EQ(std::string(cconfig.desktop_path), want);
    vorn_config_snapshot();
    vorn_config_save();
    std::string home = cconfig.home_path;
    vorn_config_default();
    snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.c_str());
    vorn_config_load();
    EXPECT_EQ(std::string(cconfig.desktop_path), want) << "after a save and a reload";
  }
}

// A config.txt that cannot be written keeps what it held, and the log says so: on a full
// disk, and in a data folder that cannot hold files (its path runs through a file).
TEST(Config, UnwritableConfigKeepsTheOldFileAndLogs) {
  const std::string old_text = "sound_volume 12\n";
  for (bool full_disk : {true, false}) {
    SCOPED_TRACE(full_disk ? "full disk" : "folder under a file");
    std::string path = fresh_home();
    write_text(path, old_text);
    if (!full_disk) {
      // Appends to the folder path in place, so the data folder would lie beneath config.txt, a
      // regular file. The variable path still names the real file.
      snprintf(cconfig.home_path + strlen(cconfig.home_path),
               sizeof cconfig.home_path - strlen(cconfig.home_path), "/config.txt/data");
    }
    char* log_text = nullptr;
    size_t log_size = 0;
    FILE* old_log = vorn_state.log;
    vorn_state.log = open_memstream(&log_text, &log_size);  // in memory: writes to files fail
    {
      // Writes fail only while this object exists. The inner scope ends that before the log is
      // closed and the file read back, and the other case never creates it.
      std::optional<fail_writes> full;
      if (full_disk) full.emplace();
      vorn_config_save();
    }
    // Closing comes before reading, because open_memstream guarantees the buffer pointer and size
    // only after a flush or close. The buffer then belongs to the caller, who frees it.
    fclose(vorn_state.log);
    vorn_state.log = old_log;
    std::string log(log_text, log_size);
    free(log_text);
    EXPECT_EQ(read_text(path), old_text);
    char target[VORN_PATH_MAX];
    // Resolved from the current home_path, so in the second case the log must name the path
    // beneath config.txt.
    vorn_prefix_with_appdata_path("config.txt", target);
    EXPECT_NE(log.find(std::string("vorn_config_save: ") + target + " failed\n"), std::string::npos) << log;
    // A failed save must not leave a partly written or temporary file in the folder.
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
      EXPECT_EQ(e.path(), std::filesystem::path(path)) << "left beside config.txt";
  }
}

// Mounts config.txt on the virtual disk: keep last.
TEST(Config, VirtualDiskFallback) {
  fresh_home();
  // The new folder has no config.txt, so the load can only find this one. It stays mounted after
  // the test, whereas the Defaults test expects a load to find no file.
  vorn_file* f = vorn_fopen_vdisk("config.txt", "w");
  std::string text = "sound_volume 12\nfoo bar\n";
  vorn_fwrite(text.data(), 1, (int)text.size(), f);
  vorn_fclose(f);
  vorn_config_load();
  EXPECT_EQ(cconfig.file_read, 1);
  EXPECT_EQ(cconfig.sound_volume, 12);
  EXPECT_EQ(hooked, std::vector<std::string>{"foo bar"});
}

}  // namespace
