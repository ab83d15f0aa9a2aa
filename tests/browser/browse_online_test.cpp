// The online client in-process, with a stand-in wget first on PATH: list pages (fixture
// pictures made here) read into their lists, failures, time-outs, cancels, the one slot,
// the requests it makes, and the console's frames while it waits for a download.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "browser/browse.h"
#include "console/cart.h"
#include "console/disk_png.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/config.h"
#include "engine/disk_image.h"
#include "engine/gfx.h"
#include "engine/keys0.h"
#include "engine/p_common.h"
#include "engine/pod.h"
#include "engine/text.h"
#include "engine/video.h"
#include "engine/vorn.h"
#include "../support/read_file.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the browser's downloads for real, with a shell script named wget doing the fetching and a
// clock that moves when a test moves it. SetUpTestSuite puts the script first on PATH, and mode()
// picks its behaviour through environment variables. A test starts a download, waits in real time
// for the worker, moves the fake clock and lets update_browse_download, or a console frame in
// ConsoleDownload, take the result. There is one download slot, shared by all tests, so TearDown
// cancels what is left and waits for the worker before the next test starts.
std::string work, home, bin, wget_log, pid_file, gate_file;
// The clock counts milliseconds and stands still between steps, so the 500 ms wait and the
// time-out can be tested exactly and without delay. The waits for threads and processes use real
// time instead.
int32_t fake_now = 1000;
int32_t fake_clock() { return fake_now; }

// The third argument is the output file because the client calls wget with "-q -O file". Exit 8 is
// wget's code for an error answer from the server and 4 for a network failure. "gate" and "sleep"
// give up after about 60 seconds (1200 * 0.05 and 600 * 0.1), and their short sleeps let the
// script end soon after a signal.
const char* kWget = R"(#!/bin/sh
# stand-in wget: logs its arguments, then acts as WGET_MODE says
echo "$@" >> "$WGET_LOG"
out="$3"
case "$WGET_MODE" in
  copy) cp "$WGET_FIXTURE" "$out" ;;
  fail) exit 8 ;;
  net) exit 4 ;;
  garbage) echo junk > "$out" ;;
  gate)
    i=0
    while [ ! -e "$WGET_GATE" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done
    cp "$WGET_FIXTURE" "$out" ;;
  sleep)
    echo $$ > "$WGET_PID"
    i=0
    while [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done
    cp "$WGET_FIXTURE" "$out" ;;
esac
exit 0
)";

// One character goes into each pixel, in the green byte: "C" (0x43) becomes 0xff004300. A cell is
// 128 pixels wide, so longer texts are cut there. The cast to uint8_t keeps a character above 127
// from spreading sign bits into the other channels.
void put_text(vorn_bitmap* page, int x, int y, const std::string& text) {
  for (size_t i = 0; i < text.size() && i < 128; i++)
    vorn_row32(page, y)[x + (int)i] = 0xff000000u | (uint32_t)(uint8_t)text[i] << 8;
}

struct cell {
  int id;
  std::string title, author, lid, mid;
  int catsub;
};

// A list page with these cells (the rest empty) written to path.
void make_page(const std::string& path, const std::vector<cell>& cells, int w = 1024, int h = 544) {
  // The default size holds 8 * 4 cells of 128 x 136 pixels: 8 * 128 = 1024 and 4 * 136 = 544. The
  // first 128 rows of a cell are its label and the eight below are for text.
  vorn_bitmap* page = vorn_create_bitmap(w, h, 32);
  // Pixels start as opaque black, which reads as empty text, so cells that are not filled in count
  // as empty.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) vorn_row32(page, y)[x] = 0xff000000u;
  // Cell positions assume the full width, so a page of another size stays black. Cell 9, for
  // example, starts at x = 1 * 128 and y = 1 * 136.
  for (size_t c = 0; c < cells.size() && w == 1024; c++) {
    int x = (int)(c % 8) * 128, y = (int)(c / 8) * 136;
    for (int yy = 0; yy < 128; yy++)
      for (int xx = 0; xx < 128; xx++) {
        // The label is one flat palette colour, so the reader should turn it back into index 7,
        // which the first-page test checks in the middle of a label.
        const uint8_t* p = vorn_palette + 3 * 7;  // label in colour 7
        vorn_row32(page, y + yy)[x + xx] = 0xff000000u | p[0] << 16 | p[1] << 8 | p[2];
      }
    const cell& e = cells[c];
    // The first text row holds three numbers: the id, a second id fixed at 5 and the catsub.
    // Title, author, lid and mid follow, one row each.
    put_text(page, x, y + 128, std::to_string(e.id) + " 5 " + std::to_string(e.catsub));
    put_text(page, x, y + 129, e.title);
    put_text(page, x, y + 130, e.author);
    put_text(page, x, y + 131, e.lid);
    put_text(page, x, y + 132, e.mid);
  }
  // An ASSERT in a helper returns from the helper alone; the test records the failure and goes on.
  ASSERT_EQ(vorn_save_png(path.c_str(), page), 0);
  vorn_destroy_bitmap(page);
}

// A page whose 32 cells carry only these first text rows (id, second id, catsub).
void make_page_of_heads(const std::string& path, const std::vector<std::string>& heads) {
  vorn_bitmap* page = vorn_create_bitmap(1024, 544, 32);
  for (int y = 0; y < 544; y++)
    for (int x = 0; x < 1024; x++) vorn_row32(page, y)[x] = 0xff000000u;
  for (size_t c = 0; c < heads.size() && c < 32; c++)
    put_text(page, (int)(c % 8) * 128, (int)(c / 8) * 136 + 128, heads[c]);
  ASSERT_EQ(vorn_save_png(path.c_str(), page), 0);
  vorn_destroy_bitmap(page);
}

// lid and mid stay empty, so the reader has to fall back on the numbers in the first row.
// numbered(33, 8) gives carts 33 to 40.
std::vector<cell> numbered(int from, int n) {
  std::vector<cell> v;
  for (int i = 0; i < n; i++)
    v.push_back({from + i, "Cart " + std::to_string(from + i), "Maker X", "", "", 2});
  return v;
}

// Waits (generously) until the worker has left the running state.
bool wait_done() {
  // At most 4000 naps of 5 ms, some 20 seconds. It returns false at the limit, so a worker that
  // hangs fails the test and does not block the run.
  for (int i = 0; i < 4000 && download_status() == DOWNLOAD_RUNNING; i++) usleep(5000);
  return download_status() != DOWNLOAD_RUNNING;
}

bool wait_for(const std::string& path) {
  for (int i = 0; i < 4000 && !fs::exists(path); i++) usleep(5000);
  return fs::exists(path);
}

// Returns the last complete line of the log, without its newline, or "" if there is none. For
// "a\nbc\n" end is 4 and start 1, so two characters from position 2 are taken: "bc".
std::string last_log_line() {
  std::string all = read_file(wget_log), line;
  size_t end = all.find_last_of('\n');
  if (end == std::string::npos) return "";
  size_t start = all.find_last_of('\n', end - 1);
  return all.substr(start == std::string::npos ? 0 : start + 1,
                    end - (start == std::string::npos ? 0 : start + 1));
}

// Folders, PATH and settings are made once for the suite; lists, clock, message and the script's
// files are reset before each test. TearDown must leave the slot idle, since the next test would
// otherwise find it taken.
struct Online : ::testing::Test {
  static void SetUpTestSuite() {
    work = make_temp_dir("vexa_online");
    // the data folder's own name holds other lists' names and two underscores
    home = work + "/fav__top_data";
    bin = work + "/bin";
    fs::create_directories(home + "/bbs");
    fs::create_directories(bin);
    std::ofstream(bin + "/wget") << kWget;
    chmod((bin + "/wget").c_str(), 0755);
    wget_log = work + "/wget.log";
    pid_file = work + "/wget.pid";
    gate_file = work + "/wget.gate";
    // The old PATH stays behind the new folder, because the script itself needs cp and sleep.
    std::string path = bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("WGET_LOG", wget_log.c_str(), 1);
    setenv("WGET_PID", pid_file.c_str(), 1);
    setenv("WGET_GATE", gate_file.c_str(), 1);
    snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", home.c_str());
    snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", work.c_str());
    if (!vorn_palette) vorn_palette = vorn_create_palette();
    for (int i = 0; i < 16; i++) {
      vorn_palette[i * 3] = (uint8_t)(i * 16);
      vorn_palette[i * 3 + 1] = (uint8_t)(200 - i * 8);
      vorn_palette[i * 3 + 2] = (uint8_t)(i * 4);
    }
    set_console_defaults();
    // Set after the defaults, which could otherwise overwrite it. The value is in seconds: the
    // tests step the clock by 29000 and then 2000 ms to pass it.
    cconfig.download_timeout = 30;
    browse_init();
  }
  void SetUp() override {
    vorn_time_hook = fake_clock;
    fake_now = 1000;
    for (int i = 0; i < browse_lists; i++) clear_browse_list(i);
    list_index = 2;
    app.message[0] = 0;
    fs::remove(wget_log);
    // Tests wait for this file to appear as the sign that the script has started, so one left by
    // an earlier test would let them go on too soon.
    fs::remove(pid_file);
    fs::remove(gate_file);
  }
  void TearDown() override {
    // The worker is waited for after the cancel, since a script in "sleep" mode would otherwise
    // hold it for a minute. The clock hook is removed last, when no worker is left.
    cancel_download(nullptr);
    download_wait_idle_worker();
    vorn_time_hook = nullptr;
  }
  // A started script keeps the environment it was given, so a new mode applies to later downloads.
  // A test that changes the mode during a download first waits for pid_file.
  void mode(const char* m, const std::string& fixture = "") {
    setenv("WGET_MODE", m, 1);
    setenv("WGET_FIXTURE", fixture.c_str(), 1);
  }
  // The poll, once the result is old enough to be looked at.
  void poll_after(int ms) {
    fake_now += ms;
    update_browse_download();
  }
};

TEST_F(Online, FirstPageFillsTheListAndItsCache) {
  std::string fixture = work + "/page1.png";
  std::vector<cell> cells = numbered(1, 32);
  // This cell brings its own lid and mid, while the next one has neither and shows the fallback to
  // the numbers 2 and 5.
  cells[0].lid = "first-cart";
  cells[0].mid = "m1";
  cells[1].title = "Title|With Bar";
  make_page(fixture, cells);
  mode("copy", fixture);
  ASSERT_EQ(download_list("new", browse_list[2].query, 0), 0);
  EXPECT_EQ(download_list("top", browse_list[3].query, 0), 1);  // one download at a time
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(download_status(), DOWNLOAD_DONE);
  update_browse_download();  // too early: results wait 500 ms
  EXPECT_EQ(download_status(), DOWNLOAD_DONE);
  poll_after(500);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  struct browse_list& l = browse_list[2];
  // 34 entries are the [update] header, 32 carts and [load more], which is added because no cell
  // of the page was empty.
  ASSERT_EQ(l.count, 34);
  EXPECT_EQ(l.item[0].type, BROWSE_UPDATE);
  EXPECT_STREQ(l.item[0].title, "[update]");
  EXPECT_EQ(l.header, 1);
  EXPECT_STREQ(l.item[1].lid, "first-cart");
  EXPECT_STREQ(l.item[1].mid, "m1");
  EXPECT_STREQ(l.item[1].author, "maker_x");
  EXPECT_EQ(l.item[1].catsub, 2);
  EXPECT_STREQ(l.item[2].title, "title_with bar");
  EXPECT_STREQ(l.item[2].lid, "2");  // an empty lid is the cell's id
  EXPECT_STREQ(l.item[2].mid, "5");
  ASSERT_NE(l.item[2].label, nullptr);
  EXPECT_EQ(vorn_row8(l.item[2].label, 64)[64], 7);
  EXPECT_EQ(l.item[33].type, BROWSE_LOAD_MORE);
  // The cursor starts on the first cart, past the header.
  EXPECT_EQ(l.cursor, 1);
  EXPECT_TRUE(fs::exists(home + "/bbs/new.pip.png"));
  EXPECT_TRUE(fs::exists(home + "/bbs/temp_new.pip.png"));
  // No partial file may be left once the finished download has been moved to its final name.
  for (auto& e : fs::directory_iterator(home + "/bbs"))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
  std::string args = last_log_line();
  std::string url =
      "http://bbs.example.com/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000111gl&cfil=1";
  EXPECT_EQ(args.substr(0, 6), "-q -O ");
  EXPECT_NE(args.find(" -- " + url), std::string::npos) << args;
  // Position 6 is right after "-q -O ", and the name goes on after ".png.", so wget writes to a
  // file of its own and the cache name appears when the page is complete. The "--" before the
  // address ends wget's options.
  EXPECT_EQ(args.find(home + "/bbs/temp_new.pip.png."), 6u) << args;
}

TEST_F(Online, FurtherPageReplacesLoadMoreAndAppends) {
  std::string p1 = work + "/p1.png", p2 = work + "/p2.png";
  make_page(p1, numbered(1, 32));
  std::vector<cell> more = numbered(33, 8);
  make_page(p2, more);  // cells 8..31 are empty
  // The first page is read straight from its file, so the download tested here is the one that
  // starts at index 32.
  ASSERT_EQ(populate_browse_list_from_png_file(2, p1.c_str(), 0), 0);
  ASSERT_EQ(browse_list[2].count, 34);
  mode("copy", p2);
  ASSERT_EQ(download_list("new", browse_list[2].query, 32), 0);
  ASSERT_TRUE(wait_done());
  poll_after(600);
  struct browse_list& l = browse_list[2];
  // The [load more] entry gives way to the eight new carts: 34 - 1 + 8 = 41. Cart 33 therefore
  // takes index 33, right after cart 32.
  ASSERT_EQ(l.count, 41);
  EXPECT_STREQ(l.item[32].title, "cart 32");
  EXPECT_STREQ(l.item[33].title, "cart 33");
  EXPECT_STREQ(l.item[40].title, "cart 40");
  EXPECT_EQ(l.item[40].type, BROWSE_CART);  // a page with an empty cell ends the list
  EXPECT_NE(last_log_line().find("start_index=32&"), std::string::npos);
  EXPECT_TRUE(fs::exists(home + "/bbs/temp_new__.pip.png"));
}

TEST_F(Online, PagesThatAreNotListPages) {
  std::string wrong = work + "/wrong.png";
  make_page(wrong, {}, 64, 64);
  // 2 is the answer for a picture of the wrong size and 1 for a file that cannot be read. After
  // both calls the list has a single header, so repeated failures do not add more.
  EXPECT_EQ(populate_browse_list_from_png_file(3, wrong.c_str(), 0), 2);
  std::string missing = work + "/none.png";
  EXPECT_EQ(populate_browse_list_from_png_file(3, missing.c_str(), 0), 1);
  ASSERT_EQ(browse_list[3].count, 1);  // an empty list gets its header
  EXPECT_EQ(browse_list[3].item[0].type, BROWSE_UPDATE);
  EXPECT_EQ(populate_browse_list_from_png_file(7, missing.c_str(), 0), 1);
  EXPECT_STREQ(browse_list[7].item[0].title, "[search]");
  EXPECT_EQ(populate_browse_list_from_png_file(1, missing.c_str(), 0), 1);
  EXPECT_EQ(browse_list[1].count, 0);  // favourites get no header
  EXPECT_EQ(populate_browse_list_from_png_file(3, missing.c_str(), 1), 1);
  EXPECT_EQ(browse_list[3].count, 1);
}

// Numbers too large for an id are refused, never wrapped into another cart's id; an id
// of zeros, however many, is the empty cell.
TEST_F(Online, CellIdsThatDoNotFitAreRefused) {
  // Seven special rows and 25 ordinary ones fill the page. Of the seven only 2147483647, the
  // largest 32-bit signed value, and the 12 behind leading zeros fit, which makes 2 + 25 = 27
  // carts. An oversized second id or catsub refuses its cell as well.
  std::vector<std::string> heads = {
      "99999999999999 5 1",  // wraps to 276447231
      "2147483647 5 1",     "000000000000000000012 5 3", "12 99999999999999 1", "13 5 99999999999",
      "2147483648 5 1",     "-99999999999999 5 1",
  };
  while (heads.size() < 32) heads.push_back(std::to_string(100 + heads.size()) + " 5 1");
  std::string path = work + "/heads.png";
  make_page_of_heads(path, heads);
  ASSERT_EQ(populate_browse_list_from_png_file(2, path.c_str(), 0), 0);
  struct browse_list& l = browse_list[2];
  ASSERT_EQ(l.count, 1 + 27 + 1) << "the header, the cells that fit and [load more]";
  EXPECT_STREQ(l.item[1].lid, "2147483647");
  EXPECT_STREQ(l.item[2].lid, "12");
  EXPECT_STREQ(l.item[2].mid, "5");
  EXPECT_EQ(l.item[2].catsub, 3);
  // The first ordinary row is added when heads already has seven entries, so its id is 100 + 7.
  EXPECT_STREQ(l.item[3].lid, "107");
  for (int i = 1; i < l.count - 1; i++) EXPECT_STRNE(l.item[i].lid, "276447231");
  EXPECT_EQ(l.item[l.count - 1].type, BROWSE_LOAD_MORE) << "a refused cell does not end the list";

  for (const char* zero : {"0 5 1", "000000000 5 1", "0000000000000000000000000 5 1"}) {
    SCOPED_TRACE(zero);
    // The same cart fills 31 cells and gives 31 entries: a list page, unlike favourites.txt, is
    // not thinned of repeated carts. The last cell holds the zero id, so the page counts as the
    // final one.
    std::vector<std::string> page(31, "7 5 1");
    page.push_back(zero);
    make_page_of_heads(path, page);
    ASSERT_EQ(populate_browse_list_from_png_file(2, path.c_str(), 0), 0);
    EXPECT_EQ(l.count, 1 + 31) << "an empty cell: no entry and no [load more]";
    EXPECT_EQ(l.item[l.count - 1].type, BROWSE_CART);
  }
}

TEST_F(Online, FailedDownloadsReachNoFile) {
  std::string fixture = work + "/p.png";
  make_page(fixture, numbered(1, 3));
  struct {
    const char* mode;
    const char* message;
  } cases[] = {{"fail", "could not connect to bbs."}, {"garbage", "could not connect to bbs."}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(home + "/bbs/temp_wip.pip.png");
    app.message[0] = 0;
    mode(c.mode, fixture);
    ASSERT_EQ(download_list("wip", browse_list[4].query, 0), 0);
    ASSERT_TRUE(wait_done());
    // "garbage" ends with exit code 0 and still counts as failed, because the file it leaves is no
    // picture. The status is checked before the poll, which reports the failure and frees the
    // slot.
    EXPECT_EQ(download_status(), DOWNLOAD_FAILED);
    poll_after(600);
    EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
    EXPECT_STREQ(app.message, c.message);
    EXPECT_FALSE(fs::exists(home + "/bbs/temp_wip.pip.png"));
    EXPECT_EQ(browse_list[4].count, 0);
  }
}

TEST_F(Online, ADownloadThatNeverEndsTimesOutAndItsChildIsEnded) {
  std::string fixture = work + "/cart.png";
  make_page(fixture, numbered(1, 2));
  mode("sleep", fixture);
  pstate.freeze_countdown = 20;
  ASSERT_EQ(download_bbs_cart("31337"), 0);
  ASSERT_TRUE(wait_for(pid_file));
  int pid = 0;
  ASSERT_EQ(sscanf(read_file(pid_file).c_str(), "%d", &pid), 1);
  EXPECT_NE(last_log_line().find(" -- http://bbs.example.com/bbs/cposts/3/31337.vx.png"), std::string::npos);
  // 29 seconds after the start the download still runs; 31 seconds after it the limit of 30 has
  // passed. The poll then frees the slot, shows the message and clears the freeze that would hold
  // a waiting cart.
  poll_after(29000);
  EXPECT_EQ(download_status(), DOWNLOAD_RUNNING);
  poll_after(2000);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_STREQ(app.message, "timeout");
  EXPECT_EQ(pstate.freeze_countdown, 0);
  bool gone = false;
  for (int i = 0; i < 4000 && !gone; i++) {
    // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
    // has not been waited for still exists, so this also needs the client to collect it.
    gone = kill(pid, 0) != 0;
    if (!gone) usleep(5000);
  }
  EXPECT_TRUE(gone) << "the stand-in wget still runs";
  // the next download sees only its own result
  mode("fail");
  ASSERT_EQ(download_list("jam", browse_list[6].query, 0), 0);
  ASSERT_TRUE(wait_done());
  download_wait_idle_worker();
  EXPECT_EQ(download_status(), DOWNLOAD_FAILED);
  // The timed-out download must not leave its cart behind, even though its worker finished after
  // the slot had gone to another download.
  EXPECT_FALSE(fs::exists(home + "/bbs/3/31337.vx.png"));
}

TEST_F(Online, ANetworkFailureWaitsForTheTimeOut) {
  mode("net");
  ASSERT_EQ(download_list("wip", browse_list[4].query, 0), 0);
  // After exit 4 the status stays at running although the worker is done, so wait_done would use
  // up its whole limit here. The failure surfaces when the clock passes the time-out.
  download_wait_idle_worker();
  EXPECT_EQ(download_status(), DOWNLOAD_RUNNING);
  poll_after(31000);
  EXPECT_STREQ(app.message, "timeout");
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
}

TEST_F(Online, ACancelledDownloadLeavesTheSlotToTheNextOne) {
  std::string fixture = work + "/page.png";
  make_page(fixture, numbered(100, 4));
  mode("sleep", fixture);
  ASSERT_EQ(download_list("collab", browse_list[5].query, 0), 0);
  // The cancel has to hit a script that is running, and the mode may not change before that script
  // has read it; the pid file proves both.
  ASSERT_TRUE(wait_for(pid_file));
  cancel_download("download cancelled");
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_STREQ(app.message, "download cancelled");
  mode("copy", fixture);
  // The slot is free as soon as the cancel returns, while the old worker may still be winding up.
  // Its late result must not replace that of the new download.
  ASSERT_EQ(download_list("jam", browse_list[6].query, 0), 0);
  ASSERT_TRUE(wait_done());
  download_wait_idle_worker();  // the cancelled worker too
  EXPECT_EQ(download_status(), DOWNLOAD_DONE);
  poll_after(600);
  // "jam" lands in its list although the data folder's name holds "fav", "top" and "__"
  EXPECT_EQ(browse_list[6].count, 5);
  EXPECT_EQ(browse_list[5].count, 0);
  EXPECT_EQ(browse_list[1].count, 0);
  EXPECT_FALSE(fs::exists(home + "/bbs/temp_collab.pip.png"));
}

// The console's code tabs and carts, for the tests that install a downloaded cart.
struct WorkingCart {
  WorkingCart() {
    // The loop goes by reference so that the new texts land in pstate itself. The destructor sets
    // each pointer to null after freeing it, and current_tab too, because it points at the freed
    // first tab.
    for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, 65538);
    pstate.current_tab = pstate.code_tab[0];
    pstate.working_cart = vorn_create_vexa_cart();
    fs::create_directories(home + "/cstore");
  }
  ~WorkingCart() {
    for (auto& t : pstate.code_tab) {
      vorn_destroy_ctext(t);
      t = nullptr;
    }
    pstate.current_tab = nullptr;
    vorn_destroy_vexa_cart(pstate.working_cart);
    pstate.working_cart = nullptr;
  }
};

TEST_F(Online, ADownloadedCartBecomesTheWorkingCart) {
  WorkingCart carts;
  vexa_cart* c = vorn_create_vexa_cart();
  snprintf(c->code, 65536, "%s", "x=42");
  std::string picture = work + "/online.vx.png";
  ASSERT_EQ(save_vexa_cart_png(c, picture.c_str()), 0);
  vorn_destroy_vexa_cart(c);
  mode("copy", picture);
  ASSERT_EQ(download_bbs_cart("ab-cd"), 0);
  ASSERT_TRUE(wait_done());
  poll_after(600);
  std::string dest = home + "/bbs/carts/ab-cd.vx.png";
  EXPECT_EQ(std::string(pstate.cart_filename), dest);
  ASSERT_NE(pstate.working_cart, nullptr);
  EXPECT_STREQ(pstate.working_cart->code, "x=42");
  // a PNG that is no picture cart
  std::string page = work + "/not_a_cart.png";
  make_page(page, numbered(1, 1));
  mode("copy", page);
  ASSERT_EQ(download_bbs_cart("12345"), 0);
  ASSERT_TRUE(wait_done());
  poll_after(600);
  EXPECT_STREQ(app.message, "could not load");
  // The failed load leaves the name of the cart loaded before it, so name and working cart still
  // belong together.
  EXPECT_EQ(std::string(pstate.cart_filename), dest);
  // a cart already on the disk is loaded without a request
  fs::remove(wget_log);
  // Clearing the name makes sure that the check below sees what the action sets. The lists are
  // empty at this point, so the added entry is at index 0, where the cursor is put.
  pstate.cart_filename[0] = 0;
  browse_item* e = add_browse_item(2, 0);
  e->type = BROWSE_CART;
  snprintf(e->lid, sizeof e->lid, "ab-cd");
  list_index = 2;
  browse_list[2].cursor = 0;
  action_current_browse_item();
  EXPECT_EQ(std::string(pstate.cart_filename), dest);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_FALSE(fs::exists(wget_log));
}

TEST_F(Online, CartIdsThatMakeNoRequest) {
  struct {
    const char* lid;
    const char* url;  // after the server address, "" for none
  } cases[] = {
      {"31337", "/bbs/cposts/3/31337.vx.png"},
      {"ab-cd", "/bbs/cposts/ab/ab-cd.vx.png"},
      {"9", ""},
      {"", ""},
      {"Ab", ""},
      {"a.b", ""},
      {"../../x", ""},
      {"a%2f", ""},
  };
  // The server folder is the first digit for 31337 and the first two characters for a name like
  // "ab-cd". "9" has a place on the disk but no address here, so it cannot be fetched.
  for (auto& c : cases) {
    std::string want = c.url[0] ? std::string("http://bbs.example.com") + c.url : "";
    EXPECT_EQ(get_bbs_cart_url(c.lid), want) << c.lid;
  }
  mode("sleep", work + "/none");
  // A download is already running in this part, to show that the refused request clears the slot
  // and the freeze too. The second refusal finds the slot idle and ends in the same way.
  ASSERT_EQ(download_list("wip", browse_list[4].query, 0), 0);
  pstate.freeze_countdown = 20;
  EXPECT_EQ(download_bbs_cart("a"), 1);  // too short: the running download is cancelled
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_STREQ(app.message, "download failed");
  EXPECT_EQ(pstate.freeze_countdown, 0);
  app.message[0] = 0;
  EXPECT_EQ(download_bbs_cart("Bad.Id"), 1);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_STREQ(app.message, "download failed");
}

TEST_F(Online, SearchTextIsPercentEncodedIntoTheRequest) {
  list_index = 7;
  struct browse_list& l = browse_list[7];
  snprintf(l.search, sizeof l.search, "a b&c=d#?");
  l.text_entry = 1;
  mode("fail");
  initiate_search();
  // Each reserved character is encoded: a blank as %20, "&" as %26, "=" as %3D, "#" as %23 and "?"
  // as %3F. Unencoded, "&c=d" would be a parameter of its own and "#" would end the request. The
  // title keeps the text as typed.
  EXPECT_STREQ(l.query, "cat=7&search=a%20b%26c%3Dd%23%3F&max=32");
  EXPECT_STREQ(l.title, "a b&c=d#?");
  EXPECT_EQ(l.text_entry, 0);
  ASSERT_TRUE(wait_done());
  EXPECT_NE(last_log_line().find("start_index=0&cat=7&search=a%20b%26c%3Dd%23%3F&max=32&version=000111gl"),
            std::string::npos)
      << last_log_line();
}

TEST_F(Online, TheServerAddressIsASetting) {
  // The address is shared with the other tests, which expect bbs.example.com, so it is put back at
  // the end.
  char saved[256];
  snprintf(saved, sizeof saved, "%s", app.bbs_server);
  vexa_load_config("bbs_server https://mirror.example.org/");
  // The slash at the end of the setting is dropped, so the address does not get two in a row.
  EXPECT_STREQ(get_bbs_cart_url("12345"), "https://mirror.example.org/bbs/cposts/1/12345.vx.png");
  char prog[] = "vexa", opt[] = "-bbs_server", value[] = "http://other.example.net";
  char* argv[] = {prog, opt, value, nullptr};
  process_arguments(3, argv);
  EXPECT_STREQ(get_bbs_cart_url("ab"), "http://other.example.net/bbs/cposts/ab/ab.vx.png");
  EXPECT_EQ(app.auto_load_fn, nullptr);  // the address is no cart name
  snprintf(app.bbs_server, sizeof app.bbs_server, "%s", saved);
}

// ---- the console while it waits for a download ----------------------------------------

// The console of a running cart or command around the slot: its screens, a UI pod whose busy
// icon n is a 12 x 12 square of colour n - 200, and the console font.
struct ConsoleDownload : Online {
  // Made in SetUp and deleted by hand in TearDown, so that the runner can be reset before the code
  // tabs and the working cart go.
  WorkingCart* carts = nullptr;
  std::string cart_png;  // a picture cart titled "Beetle Hunt" that pokes 42 into 0x4300

  void SetUp() override {
    Online::SetUp();
    carts = new WorkingCart;
    pstate.ram_cart = vorn_create_vexa_cart();
    pstate.console_screen = vorn_create_bitmap(128, 128, 8);
    pstate.display_picture = vorn_create_bitmap(128, 128, 8);
    app.capture = vorn_create_bitmap(128, 128, 8);
    // Each colour maps to itself, so a pixel read from the final picture is the colour that was
    // drawn. The command-line test changes one entry on purpose.
    for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
    pstate.ui_pod = vorn_create_pod(0);
    for (int i = 0; i <= data_pod_layout::UI_MENU_POINTER; i++) {
      vorn_bitmap* b = vorn_create_bitmap(12, 12, 8);
      // Items below 200 are blank and item 205, for one, is full of colour 5, so the colour on the
      // screen tells icon() which item was drawn.
      memset(b->data, i >= 200 ? i - 200 : 0, 12 * 12);
      cpod_add_item(pstate.ui_pod, CPOD_BITMAP, b);
    }
    vorn_text_init();
    vexa_cart* c = vorn_create_vexa_cart();
    snprintf(c->code, 65536, "%s", "-- Beetle Hunt\nfunction _update() poke(0x4300, 42) end");
    cart_png = work + "/beetle.vx.png";
    ASSERT_EQ(save_vexa_cart_png(c, cart_png.c_str()), 0);
    vorn_destroy_vexa_cart(c);
  }
  void TearDown() override {
    // The download worker is stopped first and the runner reset next; after that nothing uses the
    // carts and bitmaps freed below.
    Online::TearDown();
    reset_run_chain();
    vexa_runner_reset();
    delete carts;
    vorn_destroy_vexa_cart(pstate.ram_cart);
    pstate.ram_cart = nullptr;
    vorn_destroy_bitmap(pstate.console_screen);
    vorn_destroy_bitmap(pstate.display_picture);
    vorn_destroy_bitmap(app.capture);
    pstate.console_screen = pstate.display_picture = app.capture = nullptr;
    vorn_destroy_pod(pstate.ui_pod);
    pstate.ui_pod = nullptr;
    vorn_text_exit();
    vorn_keys.vornkey[41] = 0;
    pstate.download_kind = pstate.download_cancel = 0;
    pstate.console_mode = VEXA_MODE_PROMPT;
    pstate.running_cart = pstate.freeze_countdown = pstate.pending_command = 0;
    pstate.cart_filename[0] = 0;
    app.frame_acc = 0;
    vorn_quit = 0;
  }

  // A cart that runs, as the one that asks for a download.
  void run_cart_code(const char* code) {
    // The code goes into the working cart, is spread over the tabs and is started by the pending
    // run command within one frame, so _update may already have run when this returns.
    snprintf(pstate.working_cart->code, 65536, "%s", code);
    split_code_to_tabs();
    pstate.pending_command = VEXA_CMD_RUN;
    frame();
    ASSERT_EQ(pstate.console_mode, VEXA_MODE_RUNNING);
    ASSERT_EQ(pstate.running_cart, 1);
  }
  // A command that has printed nothing yet.
  void run_command() {
    // Running mode with running_cart at 0 stands for a command at work. The blank screen and the
    // cursor at the top give expect_printed the same start as its own printing.
    pstate.console_mode = VEXA_MODE_RUNNING;
    pstate.running_cart = 0;
    pstate.fps_now = 30;
    vorn_clear_bitmap(pstate.console_screen);
    pstate.cursor_x = pstate.cursor_y = 0;
  }
  // What a load of "#lid" would do: the console waits for the cart's download.
  void wait_for(int kind) {
    pstate.download_kind = kind;
    if (kind == VEXA_DOWNLOAD_RUN_CHAIN) {
      pstate.freeze_countdown = 20;
      add_run_chain_item(pstate.cart_filename, "back", 1);
    }
  }
  // One console update (a frame at 30 per second) and its picture.
  void frame() {
    // 34 ms is just over a thirtieth of a second, so each call lets one console update at 30
    // frames per second fall due.
    fake_now += 34;
    vorn_main_update();
    vorn_main_draw();
  }
  // The busy icon item drawn at 3,3, or 0 for none.
  int icon() {
    // The icon covers pixels 3 to 14 both ways, so 8,8 lies inside it. Colour 0 counts as no icon,
    // which is why item 200 itself could not be recognised.
    int v = vorn_back_page ? vorn_row8(vorn_back_page, 8)[8] : 0;
    return v ? v + 200 : 0;
  }
  // The console screen equals these lines printed on a blank one.
  void expect_printed(const std::vector<std::pair<std::string, int>>& lines) {
    // The screen is copied first, then cleared and printed afresh with the expected lines, and all
    // 128 * 128 pixels are compared. Afterwards the console holds the expected lines.
    vorn_bitmap* got = vorn_create_bitmap(128, 128, 8);
    vorn_blit(pstate.console_screen, got, 0, 0, 0, 0, 128, 128);
    vorn_clear_bitmap(pstate.console_screen);
    pstate.cursor_x = pstate.cursor_y = 0;
    for (auto& l : lines) vexa_print_col(l.first.c_str(), l.second);
    EXPECT_EQ(memcmp(got->data, pstate.console_screen->data, 128 * 128), 0) << "printed lines differ";
    vorn_destroy_bitmap(got);
  }
};

TEST_F(ConsoleDownload, ARunChainCartRunsAfterItsFreeze) {
  run_cart_code("function _update() end");
  mode("gate", cart_png);
  ASSERT_EQ(download_bbs_cart("ab-cd"), 0);
  wait_for(VEXA_DOWNLOAD_RUN_CHAIN);
  std::set<int> icons;
  // 16 frames would bring the freeze from 20 down to 4 if nothing held it. They also give the
  // moving icon time to show more than one picture.
  for (int i = 0; i < 16; i++) {
    frame();
    EXPECT_GE(icon(), data_pod_layout::UI_DOWNLOAD0);
    EXPECT_LE(icon(), data_pod_layout::UI_DOWNLOAD0 + 15);
    icons.insert(icon());
  }
  EXPECT_GT(icons.size(), 1u) << "the download icon does not move";
  EXPECT_EQ(pstate.freeze_countdown, 10);  // held there while the download runs
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_RUN_CHAIN);
  std::ofstream(gate_file) << "go";
  ASSERT_TRUE(wait_done());
  frame();
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
  EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
  EXPECT_EQ(std::string(pstate.cart_filename), home + "/bbs/carts/ab-cd.vx.png");
  EXPECT_STREQ(pstate.working_cart->code, "-- Beetle Hunt\nfunction _update() poke(0x4300, 42) end");
  run_chain_cancel_pending();  // the entry was confirmed: it stays
  EXPECT_STREQ(get_run_chain_label(), "back");
  // the downloaded cart starts after 20 frozen frames under the plain busy icon
  int frames = 1;
  for (; frames < 40 && vexa_peek(&pstate, pstate.ram_cart, 0x4300) != 42; frames++) {
    frame();
    if (pstate.freeze_countdown > 0) {
      EXPECT_GE(icon(), data_pod_layout::UI_BUSY0);
      EXPECT_LE(icon(), data_pod_layout::UI_BUSY0 + 11);
    }
  }
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x4300), 42);
  EXPECT_GE(frames, 21);
  EXPECT_LE(frames, 23);
}

TEST_F(ConsoleDownload, ACommandLineLoadReportsTheCart) {
  run_command();
  // With colour 3 mapped to 9, a screen drawn through the palette would show 9; the check for 3
  // proves that the console screen is copied unchanged.
  pstate.screen_pal[3] = 9;
  mode("gate", cart_png);
  ASSERT_EQ(download_bbs_cart("ab-cd"), 0);
  wait_for(VEXA_DOWNLOAD_COMMAND);
  vorn_row8(pstate.console_screen, 100)[5] = 3;
  frame();
  // the console screen shows as it is, with no busy icon
  EXPECT_EQ(vorn_row8(pstate.display_picture, 100)[5], 3);
  EXPECT_EQ(icon(), 0);
  // The test pixel is taken away again, as expect_printed compares the whole screen.
  vorn_row8(pstate.console_screen, 100)[5] = 0;
  std::ofstream(gate_file) << "go";
  ASSERT_TRUE(wait_done());
  // Two frames are 68 ms on the fake clock, so a waiting console takes the result without the 500
  // ms that update_browse_download lets pass.
  frame();
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
  EXPECT_STREQ(pstate.working_cart->code, "-- Beetle Hunt\nfunction _update() poke(0x4300, 42) end");
  EXPECT_EQ(pstate.pending_command, VEXA_CMD_NONE);  // loaded, not run
  int chars = (int)strlen(pstate.working_cart->code);
  expect_printed({{"downloading.. ok", 6},
                  {"beetle hunt", 14},
                  {"loaded #ab-cd (" + std::to_string(chars) + " chars)", 6}});
}

TEST_F(ConsoleDownload, AnInformationFileNamesTheCartToFetch) {
  std::string nfo = work + "/cart.nfo";
  std::ofstream(nfo) << "title: Beetle Hunt\nauthor: someone\nlid: ab-cd\n";
  run_command();
  mode("copy", nfo);
  std::string url = std::string(app.bbs_server) + "/bbs/cposts/ab/ab-cd.nfo";
  ASSERT_EQ(download_file(url.c_str(), get_bbs_cart_filename_nfo("ab-cd")), 0);
  wait_for(VEXA_DOWNLOAD_COMMAND);
  ASSERT_TRUE(wait_done());
  // The next frame reads the information file and sends the second request itself, so the script
  // has to be told beforehand to deliver the cart.
  mode("copy", cart_png);
  frame();  // the information file is read and the cart requested
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_COMMAND);
  EXPECT_STREQ(running_item.title, "beetle hunt");
  ASSERT_TRUE(wait_done());
  EXPECT_NE(last_log_line().find("/bbs/cposts/ab/ab-cd.vx.png"), std::string::npos) << last_log_line();
  frame();
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
  EXPECT_EQ(std::string(pstate.cart_filename), home + "/bbs/carts/ab-cd.vx.png");
}

// A slot left idle by a refused or cancelled request ends the wait: the cart goes on.
TEST_F(ConsoleDownload, AWaitOnAnIdleSlotEnds) {
  run_cart_code("function _update() poke(0x4300, 7) end");
  wait_for(VEXA_DOWNLOAD_RUN_CHAIN);
  // The cart may have poked its 7 during its first frame. Clearing the byte means that a 7 seen
  // later was written after the wait ended.
  vexa_poke(&pstate, pstate.ram_cart, 0x4300, 0);
  EXPECT_EQ(download_bbs_cart("a"), 1);  // too short an id: nothing starts
  frame();
  EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
  // The entry added for the cart that did not come is dropped with the wait, so there is no "back"
  // to a cart that was not left.
  EXPECT_EQ(get_run_chain_label(), nullptr);
  EXPECT_STREQ(app.message, "download failed");
  for (int i = 0; i < 40 && vexa_peek(&pstate, pstate.ram_cart, 0x4300) != 7; i++) frame();
  EXPECT_EQ(vexa_peek(&pstate, pstate.ram_cart, 0x4300), 7);
}

// Every way a download can end without a cart: the console stops waiting, the slot is free,
// the working cart is kept and a run-chain entry that waited for the cart is dropped.
TEST_F(ConsoleDownload, DownloadsThatEndWithoutACart) {
  std::string nfo = work + "/nolid.nfo", page = work + "/page.png";
  std::ofstream(nfo) << "title: nothing here\n";
  make_page(page, numbered(1, 1));
  // END covers results that are in before the first frame. The others keep the console waiting for
  // a frame and then end by the clock, by the escape key or by the cancel flag.
  enum How { END, TIME_OUT, ESCAPE, CANCEL_REQUEST };
  struct {
    const char* name;
    int kind;
    const char* wget;
    std::string fixture;
    bool nfo;
    How how;
    const char* printed;  // on the console, "" for nothing
    const char* message;  // in the message bar, "" for nothing
  } cases[] = {
      {"failed command", VEXA_DOWNLOAD_COMMAND, "fail", "", false, END, "download failed", ""},
      {"failed run chain", VEXA_DOWNLOAD_RUN_CHAIN, "fail", "", false, END, "", "download failed"},
      {"timed-out command", VEXA_DOWNLOAD_COMMAND, "net", "", false, TIME_OUT, "download timed out", ""},
      {"timed-out run chain", VEXA_DOWNLOAD_RUN_CHAIN, "net", "", false, TIME_OUT, "", ""},
      {"escape", VEXA_DOWNLOAD_COMMAND, "gate", cart_png, false, ESCAPE, "", "downloading.. cancelled"},
      {"escape in a run chain", VEXA_DOWNLOAD_RUN_CHAIN, "gate", cart_png, false, ESCAPE, "",
       "downloading.. cancelled"},
      {"cancel request", VEXA_DOWNLOAD_RUN_CHAIN, "gate", cart_png, false, CANCEL_REQUEST, "",
       "downloading.. cancelled"},
      {"no picture cart", VEXA_DOWNLOAD_RUN_CHAIN, "copy", page, false, END, "", "could not load"},
      {"information without a cart", VEXA_DOWNLOAD_COMMAND, "copy", nfo, true, END, "could not fetch cart",
       ""},
      {"run chain information without a cart", VEXA_DOWNLOAD_RUN_CHAIN, "copy", nfo, true, END, "",
       "could not find cart"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == VEXA_DOWNLOAD_RUN_CHAIN) {
      run_cart_code("function _update() end");
    } else {
      run_command();
    }
    std::string before = pstate.working_cart->code;
    app.message[0] = 0;
    fs::remove(gate_file);
    mode(c.wget, c.fixture);
    if (c.nfo) {
      std::string url = std::string(app.bbs_server) + "/x.nfo";
      ASSERT_EQ(download_file(url.c_str(), get_bbs_cart_filename_nfo("zz")), 0);
    } else {
      ASSERT_EQ(download_bbs_cart("ab-cd"), 0);
    }
    wait_for(c.kind);
    // The gated downloads are left out, because their script waits for a file that this test does
    // not make and the call would block until it gave up.
    if (c.how == END || c.how == TIME_OUT) download_wait_idle_worker();
    frame();
    // Exactly one side may be true: either the case ends at once and the console has stopped
    // waiting, or it is still waiting for the same kind of download.
    EXPECT_NE(c.how == END, pstate.download_kind == c.kind)
        << "the first frame ends only a finished download";
    if (c.how == TIME_OUT) {
      // The full limit is added to time that has already passed since the start, so the next frame
      // is past it.
      fake_now += cconfig.download_timeout * 1000;
    } else if (c.how == ESCAPE) {
      vorn_keys.vornkey[41] = 1;
    } else if (c.how == CANCEL_REQUEST) {
      pstate.download_cancel = 1;
    }
    frame();
    // The key is let go before the next case, which would otherwise be cancelled in its first
    // frame.
    vorn_keys.vornkey[41] = 0;
    EXPECT_EQ(pstate.download_kind, VEXA_DOWNLOAD_NONE);
    EXPECT_EQ(download_status(), DOWNLOAD_IDLE);
    EXPECT_EQ(std::string(pstate.working_cart->code), before);
    EXPECT_EQ(pstate.pending_command, VEXA_CMD_NONE);
    // Commands that fail report on the console and run chains in the message bar, but a cancel
    // goes to the bar for both. A run chain that times out says nothing in either place.
    EXPECT_STREQ(app.message, c.message);
    EXPECT_EQ(get_run_chain_label(), nullptr);
    if (c.kind == VEXA_DOWNLOAD_COMMAND) {
      if (c.printed[0])
        expect_printed({{c.printed, 6}});
      else
        expect_printed({});
    } else if (c.how == END && !c.nfo && !strcmp(c.wget, "fail")) {
      // the cart still waits out its freeze, under the download icon
      ASSERT_GT(pstate.freeze_countdown, 0);
      EXPECT_GE(icon(), data_pod_layout::UI_DOWNLOAD0);
      EXPECT_LE(icon(), data_pod_layout::UI_DOWNLOAD0 + 15);
    } else if (c.how != END) {
      EXPECT_EQ(pstate.freeze_countdown, 0);  // a cancel lets the cart go on at once
    }
    // A worker left over from this case would overlap the next one, which sets another mode and
    // needs the slot, so it is ended and waited for here.
    cancel_download(nullptr);
    download_wait_idle_worker();
  }
}

}  // namespace
