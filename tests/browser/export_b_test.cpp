// The standalone player exporter: the folder it writes from a small runtime pod made here,
// the data.pod inside it, the icon (label, sprites, shadow), the ICNS bytes, the property
// list, the icon written into the Windows runtime, and the exports it refuses.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "browser/export_b.h"
#include "console/cart.h"
#include "console/compress.h"
#include "console/vexa.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/pod.h"
#include "engine/vorn.h"
#include "../support/pod_bytes.h"
#include "../support/state_reset.h"
#include "../support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The 16 bytes that inject_windows_icon looks for. fake_exe plants them at a chosen offset, and
// the icon tests work out from that offset where the icon block has to begin.
const uint8_t kMarker[16] = {0xE8, 0xF1, 0xFF, 0xFF, 0xE8, 0xF1, 0xFF, 0xFF,
                             0x9C, 0x76, 0x83, 0xFF, 0x9C, 0x76, 0x83, 0xFF};
// The icon block is 128 x 128 pixels of 4 bytes, 65536 in all, and it begins kBefore bytes ahead
// of the marker. With the marker at 30000 the block covers 15368 up to but not including 80904.
constexpr int kBefore = 14632, kBlock = 65536;

// A file that does not exist reads as an empty string, just as an empty one does. The boot test
// relies on this when it polls a log that is not there yet; use fs::exists where the difference
// matters.
std::string bytes_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The position goes back to 0 so that a reader starts at the first byte. The item is handed to a
// pod with cpod_add_item and is not released on its own; a name too long for the field is cut.
vorn_file* file_item(const std::string& bytes, const char* name = "") {
  vorn_file* f = vorn_create_buffer((int)bytes.size());
  if (!bytes.empty()) cbuffer_add_data(f, bytes.data(), (int)bytes.size());
  f->pos = 0;
  snprintf(f->name, sizeof f->name, "%s", name);
  return f;
}

std::string item_bytes(cpod* pod, int i) {
  vorn_file* f = (vorn_file*)cpod_get_item(pod, i, CPOD_FILE);
  return f ? std::string((const char*)f->data, (size_t)f->size) : std::string("<none>");
}

// A Windows runtime of n bytes with the placeholder marker at offset at (none when at < 0).
std::string fake_exe(int n, int at) {
  std::string s(n, 0);
  // Neighbouring bytes differ by 7 modulo 256, so a stray write or a shifted copy shows up in a
  // comparison. The marker's first two bytes differ by 9, so the filling can never contain the
  // marker by chance.
  for (int i = 0; i < n; i++) s[i] = (char)(i * 7 + 3);
  if (at >= 0) memcpy(&s[at], kMarker, sizeof kMarker);
  return s;
}

// Builds the saved form of a runtime pod from item number to contents. Gaps become empty file
// items so that later items keep their numbers: {0, 2} gives three items with an empty item 1. The
// map must not be empty, because its last key sets the length.
std::string runtime_bytes(const std::map<int, std::string>& items) {
  cpod* rt = vorn_create_pod(0);
  int last = items.rbegin()->first;
  for (int i = 0; i <= last; i++) {
    auto it = items.find(i);
    cpod_add_item(rt, CPOD_FILE, file_item(it == items.end() ? "" : it->second));
  }
  std::string s = save_bytes(rt);
  vorn_destroy_pod(rt);
  return s;
}

// Serves as a small font pod, and also as a runtime pod whose items are of the wrong kind, since
// it holds bitmaps where the exporter asks for files.
cpod* one_pixel_pod(int count) {
  cpod* p = vorn_create_pod(0);
  for (int i = 0; i < count; i++) cpod_add_item(p, CPOD_BITMAP, vorn_create_bitmap(1, 1, 8));
  return p;
}

// Sets up the global player state that export_bin reads: palette, system cart, UI and font pods, a
// working cart with a label, and a runtime pod. The carts folder root lies inside top, so a test
// can look in top for anything written outside root. The state is global, so SetUp and TearDown
// both reset it.
struct Export : testing::Test {
  std::string top, root;
  std::map<int, std::string> runtimes;

  void SetUp() override {
    top = make_temp_dir("vexa_export_test");
    root = top + "/carts";
    fs::create_directories(root + "/sub");
    setenv("HOME", top.c_str(), 1);
    reset_pstate();
    pstate.headless = 1;
    snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
    vorn_palette = vorn_create_palette();
    // The three channels rise at different rates, so swapped channels give a wrong colour. Entry 5
    // is 15, 26, 57, which Icon::colour expects as 0xff0f1a39.
    for (int i = 0; i < 256; i++) {
      vorn_palette[i * 3] = (uint8_t)(i * 3);
      vorn_palette[i * 3 + 1] = (uint8_t)(i * 5 + 1);
      vorn_palette[i * 3 + 2] = (uint8_t)(i * 11 + 2);
    }

    pstate.system_cart = vorn_create_vexa_cart();
    strcpy(pstate.system_cart->code, "-- system");
    pstate.ui_pod = vorn_create_pod(0);
    // The palette, title and icon sit at the indexes the exporter's layout names, each with its
    // proper type; the other slots only need something that can be saved. The icon is left blank
    // so that a test can tell whether an export drew into the player's own pod.
    for (int i = 0; i < 7; i++) {
      void* item;
      uint32_t type = CPOD_BITMAP;
      if (i == data_pod_layout::UI_PALETTE) {
        item = vorn_create_palette();
        type = CPOD_PALETTE;
      } else if (i == data_pod_layout::UI_TITLE) {
        item = file_item("vexa");
        type = CPOD_FILE;
      } else if (i == data_pod_layout::UI_ICON) {
        item = vorn_create_bitmap(128, 128, 32);
      } else {
        item = vorn_create_bitmap(1, 1, 8);
      }
      cpod_add_item(pstate.ui_pod, type, item);
    }
    pstate.font_pod = one_pixel_pod(3);

    vexa_cart* c = vorn_create_vexa_cart();
    strcpy(c->code, "print('hi')");
    // Each 8 x 8 sprite has a single colour, column plus row modulo 16. Sprite 17 is column 1, row
    // 1, and so has colour 2.
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) vorn_row8(c->sheet, y)[x] = (uint8_t)((x / 8 + y / 8) % 16);
    c->label = vorn_create_bitmap(128, 128, 8);
    // Diagonal stripes one pixel wide, unlike the sheet's solid squares, so a test can tell which
    // of the two an icon came from: pixel 5,0 is colour 5 here but colour 0 on the sheet.
    for (int y = 0; y < 128; y++)
      for (int x = 0; x < 128; x++) vorn_row8(c->label, y)[x] = (uint8_t)((x + y) % 16);
    pstate.working_cart = c;
    // No such file is written. The working cart is exported from memory, and this path only
    // supplies the name of its item in data.pod.
    snprintf(pstate.cart_filename, sizeof pstate.cart_filename, "%s/game.vx.png", root.c_str());

    // The key is the item number in the runtime pod: 0 and 1 go to the Windows folder, 2 to Linux,
    // 3 and 5 to the macOS bundle. The contents are short distinct texts, so a file written from
    // the wrong item is noticed.
    runtimes = {{0, fake_exe(100000, 30000)}, {1, "dll bytes"}, {2, "linux player"},
                {3, "macos player"},          {4, "unused"},    {5, "framework bytes"}};
    set_runtime(runtime_bytes(runtimes));
  }

  // Replaces the player's data pod with one that has the given bytes at EXPORT_RUNTIME_ITEM. Empty
  // file items fill the places before it, because the position is what identifies an item. It may
  // be called again within a test, also after data_pod was set to null.
  void set_runtime(const std::string& bytes) {
    vorn_destroy_pod(pstate.data_pod);
    pstate.data_pod = vorn_create_pod(0);
    for (int i = 0; i < EXPORT_RUNTIME_ITEM; i++) cpod_add_item(pstate.data_pod, CPOD_FILE, file_item(""));
    cpod_add_item(pstate.data_pod, CPOD_FILE, file_item(bytes));
  }

  // Releases whatever the pointers hold at the end of the test. A test that swaps a cart or pod
  // must therefore destroy the old one itself and leave either a valid object or null behind.
  void TearDown() override {
    vorn_destroy_pod(pstate.data_pod);
    vorn_destroy_pod(pstate.ui_pod);
    vorn_destroy_pod(pstate.font_pod);
    vorn_destroy_vexa_cart(pstate.system_cart);
    vorn_destroy_vexa_cart(pstate.working_cart);
    vorn_destroy_palette(vorn_palette);
    vorn_palette = nullptr;
    reset_pstate();
  }

  void write_cart(const std::string& rel, const std::string& code) {
    vexa_cart* c = vorn_create_vexa_cart();
    snprintf(c->code, VEXA_CODE_SIZE, "%s", code.c_str());
    ASSERT_EQ(vorn_save_vexa_cart(c, (root + "/" + rel).c_str()), 0);
    vorn_destroy_vexa_cart(c);
  }

  // Runs an export; its console lines ("** " dropped) land in printed.
  int run(const std::string& text, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    int r = export_bin(text.c_str());
    std::string out = testing::internal::GetCapturedStdout(), lines;
    size_t at = 0;
    while ((at = out.find("** ", at)) != std::string::npos) {
      size_t end = out.find('\n', at);
      // Skips the three characters of the prefix and ends each line with '|'. The search goes on
      // from the line's end, so a second "** " on the same line is kept: "** ** a" gives "** a|".
      lines += out.substr(at + 3, end - at - 3) + "|";
      at = end;
    }
    if (printed) *printed = lines;
    return r;
  }

  // Every path under dir, folders with a trailing '/'.
  static std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> v;
    // A missing folder gives the same empty list as an empty one, so comparing with an empty list
    // says only that nothing lies inside.
    if (!fs::exists(dir)) return v;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      std::string rel = fs::relative(e.path(), dir).string();
      v.push_back(e.is_directory() ? rel + "/" : rel);
    }
    // Directory iteration has no fixed order, so the list is sorted to make it comparable.
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Export, WritesTheThreePlayersInTheirLayout) {
  std::string printed;
  int live = vorn_items_created;
  ASSERT_EQ(run("mygame", &printed), 0) << printed;
  EXPECT_EQ(vorn_items_created, live);  // everything the export made is gone again
  EXPECT_EQ(printed, "mygame.bin|windows|linux|mygame.app|");
  EXPECT_EQ(pstate.pen_colour, 12);
  std::string out = root + "/mygame.bin/";
  // Has to be in the byte order that tree() sorts into, where capitals come before small letters:
  // windows/SDL2.dll stands ahead of windows/data.pod.
  std::vector<std::string> want = {
      "linux/",
      "linux/data.pod",
      "linux/mygame",
      "linux/mygame.png",
      "mygame.app/",
      "mygame.app/Contents/",
      "mygame.app/Contents/Frameworks/",
      "mygame.app/Contents/Frameworks/SDL2.framework/",
      "mygame.app/Contents/Frameworks/SDL2.framework/Versions/",
      "mygame.app/Contents/Frameworks/SDL2.framework/Versions/A/",
      "mygame.app/Contents/Frameworks/SDL2.framework/Versions/A/SDL2",
      "mygame.app/Contents/Info.plist",
      "mygame.app/Contents/MacOS/",
      "mygame.app/Contents/MacOS/data.pod",
      "mygame.app/Contents/MacOS/mygame",
      "mygame.app/Contents/Resources/",
      "mygame.app/Contents/Resources/mygame.icns",
      "windows/",
      "windows/SDL2.dll",
      "windows/data.pod",
      "windows/mygame.exe",
  };
  EXPECT_EQ(tree(out), want);
  std::vector<std::string> top_level;
  // Lists the carts folder itself, so a temporary file or second folder left beside the export
  // would fail the test.
  for (auto& e : fs::directory_iterator(root)) top_level.push_back(e.path().filename().string());
  std::sort(top_level.begin(), top_level.end());
  EXPECT_EQ(top_level, std::vector<std::string>({"mygame.bin", "sub"}));

  for (const char* exe : {"windows/mygame.exe", "linux/mygame", "mygame.app/Contents/MacOS/mygame"}) {
    struct stat st;
    ASSERT_EQ(stat((out + exe).c_str(), &st), 0) << exe;
    // The exact bits count, group write included. Under a umask of 022, creating the file with
    // mode 0775 and doing nothing more would leave 0755 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0775u) << exe;
  }
  EXPECT_EQ(bytes_of(out + "windows/SDL2.dll"), "dll bytes");
  EXPECT_EQ(bytes_of(out + "linux/mygame"), "linux player");
  EXPECT_EQ(bytes_of(out + "mygame.app/Contents/MacOS/mygame"), "macos player");
  EXPECT_EQ(bytes_of(out + "mygame.app/Contents/Frameworks/SDL2.framework/Versions/A/SDL2"),
            "framework bytes");
  std::string pod = bytes_of(out + "windows/data.pod");
  // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a failure from printing whole
  // binary files. The same form is used for the other large byte strings.
  EXPECT_TRUE(bytes_of(out + "linux/data.pod") == pod);
  EXPECT_TRUE(bytes_of(out + "mygame.app/Contents/MacOS/data.pod") == pod);

  // the Windows runtime changed only inside its icon block, where the PNG's icon is
  std::string exe = bytes_of(out + "windows/mygame.exe"), was = runtimes[0];
  ASSERT_EQ(exe.size(), was.size());
  int start = 30000 - kBefore;
  EXPECT_TRUE(exe.substr(0, start) == was.substr(0, start));
  EXPECT_TRUE(exe.substr(start + kBlock) == was.substr(start + kBlock));
  vorn_bitmap* png = vorn_load_png((out + "linux/mygame.png").c_str());
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->width, 128);
  EXPECT_EQ(memcmp(exe.data() + start, png->rows[127], 512), 0);  // bottom row first
  EXPECT_EQ(memcmp(exe.data() + start + kBlock - 512, png->rows[0], 512), 0);
  std::string icns = bytes_of(out + "mygame.app/Contents/Resources/mygame.icns");
  // The ICNS made from the saved PNG must match the one in the bundle byte for byte, so both have
  // to come from the same pixels and the PNG has to keep them exactly.
  vorn_file* want_icns = make_icns(png);
  ASSERT_NE(want_icns, nullptr);
  EXPECT_TRUE(icns == std::string((const char*)want_icns->data, (size_t)want_icns->size));
  vorn_destroy_buffer(want_icns);
  vorn_destroy_bitmap(png);
}

TEST_F(Export, PropertyListNamesThePlayer) {
  ASSERT_EQ(run("mygame"), 0);
  // The whole file is compared, so tabs, line ends and key order count too. The backslashes in the
  // signature keep the question marks from being read as trigraphs; the text is four plain
  // question marks.
  const char* want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>CFBundleExecutable</key>\n\t<string>mygame</string>\n"
      "\t<key>CFBundleGetInfoString</key>\n\t<string>mygame</string>\n"
      "\t<key>CFBundleIconFile</key>\n\t<string>mygame.icns</string>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.vexa_author.mygame</string>\n"
      "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
      "\t<key>CFBundleName</key>\n\t<string>mygame</string>\n"
      "\t<key>CFBundlePackageType</key>\n\t<string>APPL</string>\n"
      "\t<key>CFBundleShortVersionString</key>\n\t<string>mygame</string>\n"
      "\t<key>CFBundleSignature</key>\n\t<string>?\?\?\?</string>\n"
      "\t<key>CFBundleVersion</key>\n\t<string>mygame</string>\n"
      "\t<key>LSMinimumSystemVersion</key>\n\t<string>10.5</string>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(bytes_of(root + "/mygame.bin/mygame.app/Contents/Info.plist"), want);

  // a name that XML would read as markup is escaped
  vorn_file* f = make_plist("a&b<c>");
  std::string text((const char*)f->data, (size_t)f->size);
  vorn_destroy_buffer(f);
  EXPECT_NE(text.find("<string>a&amp;b&lt;c&gt;</string>"), std::string::npos);
  // The name goes into several keys, and this finds a raw copy in any of them. The escaped form
  // does not match, since "a&amp;b" has no 'b' right after the '&'.
  EXPECT_EQ(text.find("a&b"), std::string::npos);
}

TEST_F(Export, DataPodHoldsTheSystemUiFontAndCarts) {
  write_cart("a.vx", "a=1");
  write_cart("sub/b.vx", "b=2");
  std::string printed;
  ASSERT_EQ(run("mygame a.vx sub/b.vx", &printed), 0) << printed;
  EXPECT_EQ(printed.substr(0, 17), "exporting 3 carts");
  cpod* pod = vorn_load_pod((root + "/mygame.bin/linux/data.pod").c_str());
  ASSERT_NE(pod, nullptr);
  // Items 0 to 2 are the system cart, the UI pod and the font pod. The carts follow from item 3
  // with the working cart first, so three carts make six items.
  ASSERT_EQ(pod->count, 6);
  for (int i = 0; i < pod->count; i++) EXPECT_NE(cpod_get_item(pod, i, CPOD_FILE), nullptr) << i;

  vorn_file* sys = (vorn_file*)cpod_get_item(pod, 0, CPOD_FILE);
  vexa_cart* s = vorn_load_vexa_cart_from_file(sys);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->code, "-- system");
  vorn_destroy_vexa_cart(s);

  // the UI pod carries the export's title and icon; the player's own is unchanged
  vorn_file* ui_file = (vorn_file*)cpod_get_item(pod, 1, CPOD_FILE);
  // The UI item is a saved pod inside a file item, so it has to be loaded as a pod before its own
  // items can be read.
  cpod* ui = vorn_load_pod_file("", ui_file);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(item_bytes(ui, data_pod_layout::UI_TITLE), "mygame");
  EXPECT_EQ(item_bytes(pstate.ui_pod, data_pod_layout::UI_TITLE), "vexa");
  vorn_bitmap* icon = (vorn_bitmap*)cpod_get_item(ui, data_pod_layout::UI_ICON, CPOD_BITMAP);
  vorn_bitmap* png = vorn_load_png((root + "/mygame.bin/linux/mygame.png").c_str());
  ASSERT_TRUE(icon && png);
  EXPECT_EQ(memcmp(icon->data, png->data, 128 * 128 * 4), 0);
  // The exporter has to put its title and icon into a copy of the UI pod. If it changed the
  // player's own, this pixel would be opaque and the running player would show the exported cart's
  // icon.
  vorn_bitmap* own = (vorn_bitmap*)cpod_get_item(pstate.ui_pod, data_pod_layout::UI_ICON, CPOD_BITMAP);
  EXPECT_EQ(vorn_row32(own, 64)[64], 0u);
  vorn_destroy_bitmap(png);
  vorn_destroy_pod(ui);
  EXPECT_TRUE(item_bytes(pod, 2) == save_bytes(pstate.font_pod));

  struct {
    int item;
    const char* name;
    const char* code;
  } carts[] = {{3, "game.vx", "print('hi')"}, {4, "a.vx", "a=1"}, {5, "b.vx", "b=2"}};
  for (auto& c : carts) {
    vorn_file* f = (vorn_file*)cpod_get_item(pod, c.item, CPOD_FILE);
    // The item name is the file name without its folder, so sub/b.vx is stored as b.vx.
    EXPECT_STREQ(f->name, c.name);
    ASSERT_EQ(f->size, VEXA_CART_IMAGE_SIZE);
    vexa_cart* back = vorn_create_vexa_cart();
    load_vexa_cart_32k(back, f->data);
    EXPECT_STREQ(back->code, c.code) << c.name;
    vorn_destroy_vexa_cart(back);
  }
  vorn_destroy_pod(pod);
}

TEST_F(Export, HeadCartNameKeepsItsTextExtension) {
  struct {
    const char* file;
    const char* item;
  } cases[] = {{"/game.vx.png", "game.vx"},
               {"/game.vx", "game.vx"},
               {"/game.png", "game"},
               {"/sub/deep.vx", "deep.vx"},
               {"", ""}};
  // Only a final .png is dropped: game.vx.png becomes game.vx, while game.png becomes game. A cart
  // that was never saved has an empty file name and gives an empty item name. Passing no icon to
  // generate_dat_file is allowed.
  for (auto& c : cases) {
    snprintf(pstate.cart_filename, sizeof pstate.cart_filename, "%s%s", c.file[0] ? root.c_str() : "",
             c.file);
    export_parameters p;
    extract_parameters("x", &p);
    cpod* pod = generate_dat_file(&p, nullptr);
    ASSERT_NE(pod, nullptr);
    vorn_file* f = (vorn_file*)cpod_get_item(pod, 3, CPOD_FILE);
    EXPECT_STREQ(f->name, c.item) << c.file;
    vorn_destroy_pod(pod);
  }
}

TEST_F(Export, ParametersSplitIntoOptionsAndNames) {
  export_parameters p;
  // Spaces and commas both separate, even between an option and its value. The word after an
  // option belongs to it whether or not it is a number, so "-c x" leaves c at -1 and x is not
  // counted as a name.
  ASSERT_EQ(extract_parameters("  out,a.vx -i 17 -s,3   b.vx -c x", &p), 0);
  EXPECT_EQ(p.name_count, 3);
  EXPECT_STREQ(p.name[0], "out");
  EXPECT_STREQ(p.name[1], "a.vx");
  EXPECT_STREQ(p.name[2], "b.vx");
  EXPECT_EQ(p.option['i' - 'a'], 17);
  EXPECT_EQ(p.option['s' - 'a'], 3);
  EXPECT_EQ(p.option['c' - 'a'], -1);  // "x" is no number
  EXPECT_EQ(p.option['z' - 'a'], -1);

  std::string many;
  for (int i = 0; i < 40; i++) many += "n" + std::to_string(i) + " ";
  ASSERT_EQ(extract_parameters(many.c_str(), &p), 0);
  // The splitter takes more names than an export allows; the limit of 16 carts is checked later by
  // export_bin.
  EXPECT_EQ(p.name_count, 40);
  EXPECT_STREQ(p.name[30], "n30");
  // A name is cut to 1023 characters plus its terminator. An option at the very end, with no value
  // after it, stays at -1.
  ASSERT_EQ(extract_parameters((std::string(3000, 'a') + " -i").c_str(), &p), 0);
  EXPECT_EQ(strlen(p.name[0]), 1023u);
  EXPECT_EQ(p.option['i' - 'a'], -1);

  testing::internal::CaptureStdout();
  // Options are single small letters, so a capital, a digit or a bare dash is refused wherever it
  // stands. Stdout is captured to keep the messages out of the test log.
  for (const char* bad : {"x -I 1", "x -5", "x -", "-1 x"}) EXPECT_EQ(extract_parameters(bad, &p), 1) << bad;
  testing::internal::GetCapturedStdout();
}

TEST_F(Export, RefusedExportsWriteNothing) {
  struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "no output file|"},
      {" , ", "no output file|"},
      {"x -Q 1", "bad argument|"},
      {"a b c d e f g h i j k l m n o p q", "too many carts! max: 16|"},
      {".hidden", "export: not allowed here|"},
      {"a~b", "export: not allowed here|"},
      {std::string(64, 'n'), "export: not allowed here|"},
      {"x ../outside.vx", "exporting 2 carts|export: not allowed here|"},
      {"x /etc/passwd", "exporting 2 carts|export: not allowed here|"},
      {"x sub/../../outside.vx", "exporting 2 carts|export: not allowed here|"},
  };
  // Each case must leave the carts folder as SetUp made it. The list of 17 names is one over the
  // limit, since the output name counts as the working cart. For the cart paths outside the folder
  // the count is printed first and the refusal follows.
  for (auto& c : cases) {
    std::string printed;
    EXPECT_EQ(run(c.text, &printed), 1) << c.text;
    EXPECT_EQ(printed, c.message) << c.text;
    EXPECT_EQ(tree(root), std::vector<std::string>{"sub/"}) << c.text;
    EXPECT_EQ(tree(top + "/outside.vx.bin"), std::vector<std::string>{});
  }

  vorn_destroy_bitmap(pstate.working_cart->label);
  // Cleared because TearDown destroys the working cart, which would otherwise release the label a
  // second time.
  pstate.working_cart->label = nullptr;
  for (const char* text : {"x", "x -s 2", "x -i 3 -s 0"}) {
    std::string printed;
    EXPECT_EQ(run(text, &printed), 1);
    EXPECT_EQ(printed, "no icon found|please capture a label or use -i|") << text;
  }
  EXPECT_EQ(tree(root), std::vector<std::string>{"sub/"});
  std::string printed;
  // A size that is not given differs from a size of 0: "-i 3" alone draws from the sheet, while
  // "-i 3 -s 0" above falls back to the label, which is gone.
  EXPECT_EQ(run("x -i 3", &printed), 0) << printed;  // the sheet gives the icon
}

TEST_F(Export, AnExportNameWithFoldersStaysInTheCurrentFolder) {
  strcpy(pstate.current_folder, "sub/");
  // The folders and the extension in the output name are dropped, so "../../away.vx" becomes
  // away.bin inside the current folder, sub/.
  ASSERT_EQ(run("../../away.vx"), 0);
  EXPECT_TRUE(fs::is_directory(root + "/sub/away.bin/linux"));
  EXPECT_FALSE(fs::exists(top + "/away.bin"));
}

TEST_F(Export, MissingAndOversizedCartsEndTheExport) {
  std::string printed;
  EXPECT_EQ(run("x missing.vx", &printed), 1);
  // The message itself starts with "** ", so the console line has that prefix twice and run()
  // removes only the first.
  EXPECT_EQ(printed, "exporting 2 carts|x.bin|** missing.vx not found|");
  EXPECT_EQ(tree(root + "/x.bin"), std::vector<std::string>{});

  // a program of unrelated characters does not compress into the code area
  std::string noise;
  uint32_t r = 1;
  for (int i = 0; i < 40000; i++) {
    // A fixed seed gives the same program on every run. The characters are taken from the
    // generator's upper bits and spread over 90 values, about 6.5 bits each, so 40000 of them need
    // some 32000 bytes however they are packed.
    r = r * 1103515245u + 12345u;
    noise += (char)('!' + (r >> 16) % 90);
  }
  write_cart("big.vx", noise);
  EXPECT_EQ(run("y big.vx", &printed), 1);
  // Carts are numbered from 0 with the working cart first, so big.vx is cart #1. When the working
  // cart itself is too large, as below, no cart line is printed.
  EXPECT_EQ(printed, "exporting 2 carts|y.bin|failed: code block too large|  (cart #1)|");
  snprintf(pstate.working_cart->code, VEXA_CODE_SIZE, "%s", noise.c_str());
  EXPECT_EQ(run("z", &printed), 1);
  EXPECT_EQ(printed, "z.bin|failed: code block too large|");
  EXPECT_EQ(tree(root + "/z.bin"), std::vector<std::string>{});
}

TEST_F(Export, HostileRuntimePodsFailWithAMessage) {
  // no runtime pod, or bytes that are not one: refused before the folder is made
  for (std::string bytes :
       {std::string(), std::string("CPOD\x44\0\0\0garbage", 15), std::string("CNOP\0\0\0\0", 8)}) {
    set_runtime(bytes);
    std::string printed;
    EXPECT_EQ(run("x", &printed), 1);
    EXPECT_EQ(printed, "export: no player runtimes in data.pod|");
    EXPECT_FALSE(fs::exists(root + "/x.bin"));
  }
  vorn_destroy_pod(pstate.data_pod);
  pstate.data_pod = nullptr;
  EXPECT_EQ(run("x"), 1);

  // runtimes missing after the Linux one and a truncated exe: the rest is written
  set_runtime(runtime_bytes({{0, fake_exe(20000, 19990 - 16)}, {2, "linux player"}}));
  std::string printed;
  // The result is 1 although most of the folder is written: a missing runtime is reported and the
  // export goes on with the next file.
  EXPECT_EQ(run("x", &printed), 1);
  EXPECT_EQ(bytes_of(root + "/x.bin/windows/SDL2.dll"), "");  // an empty item is an empty file
  EXPECT_NE(printed.find("could not write x|"), std::string::npos) << printed;  // macOS player
  EXPECT_NE(printed.find("could not write SDL2|"), std::string::npos) << printed;
  // The marker is at 19974, so its block would run from 5342 to 70878, far past the file's 20000
  // bytes. The runtime is then written without an icon, byte for byte as it was.
  EXPECT_TRUE(bytes_of(root + "/x.bin/windows/x.exe") == fake_exe(20000, 19990 - 16));
  EXPECT_EQ(bytes_of(root + "/x.bin/linux/x"), "linux player");
  EXPECT_TRUE(fs::exists(root + "/x.bin/x.app/Contents/Info.plist"));

  // runtimes that are pictures instead of files are missing too, and nothing is left behind
  cpod* odd = one_pixel_pod(6);
  set_runtime(save_bytes(odd));
  vorn_destroy_pod(odd);
  // Taken after set_runtime, so the difference counts only what the export itself creates and
  // fails to release.
  int live = vorn_items_created;
  EXPECT_EQ(run("w", &printed), 1);
  EXPECT_NE(printed.find("could not write w.exe|could not write SDL2.dll|"), std::string::npos) << printed;
  EXPECT_TRUE(fs::exists(root + "/w.bin/linux/w.png"));
  EXPECT_EQ(vorn_items_created, live);
}

TEST_F(Export, LinksInAnOldExportFolderAreNotFollowed) {
  std::string away = top + "/away";
  fs::create_directories(away);
  fs::create_directories(root + "/x.bin");
  fs::create_directory_symlink(away, root + "/x.bin/windows");
  // This link points at a path that does not exist, so following it would create something in
  // away. The windows link above points at a real folder, where following it would add files.
  fs::create_symlink(away + "/stolen", root + "/x.bin/x.app");
  std::string printed;
  EXPECT_EQ(run("x", &printed), 1);
  EXPECT_NE(printed.find("could not write windows|"), std::string::npos) << printed;
  EXPECT_NE(printed.find("could not write x.exe|"), std::string::npos) << printed;
  EXPECT_EQ(tree(away), std::vector<std::string>{});
  // Only the players behind links fail; the Linux one is still written. When the export folder
  // itself is a link, as below, nothing is written and one message is printed.
  EXPECT_EQ(bytes_of(root + "/x.bin/linux/x"), "linux player");

  // an export folder that is itself a link out
  fs::create_directory_symlink(away, root + "/y.bin");
  EXPECT_EQ(run("y", &printed), 1);
  EXPECT_EQ(printed, "could not write y.bin|");
  EXPECT_EQ(tree(away), std::vector<std::string>{});
}

// The exported data.pod is one the player boots: the build's player as the Linux runtime,
// the build's system cart, UI and font pods as the exporting player holds them.
TEST_F(Export, ExportedLinuxPlayerBootsItsCarts) {
  const char* bin = getenv("VEXA_BIN");
  const char* build = getenv("VEXA_BUILD");
  ASSERT_TRUE(bin && build) << "VEXA_BIN and VEXA_BUILD are set by the test launcher";
  cpod* real = vorn_load_pod((std::string(build) + "/data.pod").c_str());
  ASSERT_NE(real, nullptr);
  // The position is set to 0 so that the loaders read each item from its start. The returned file
  // still belongs to real, so all three items must be loaded before real is destroyed.
  auto item = [&](int i) {
    vorn_file* f = (vorn_file*)cpod_get_item(real, i, CPOD_FILE);
    f->pos = 0;
    return f;
  };
  vorn_destroy_vexa_cart(pstate.system_cart);
  vorn_destroy_pod(pstate.ui_pod);
  vorn_destroy_pod(pstate.font_pod);
  pstate.system_cart = vorn_load_vexa_cart_from_file(item(0));
  pstate.ui_pod = vorn_load_pod_file("", item(1));
  pstate.font_pod = vorn_load_pod_file("", item(2));
  vorn_destroy_pod(real);
  ASSERT_TRUE(pstate.system_cart && pstate.ui_pod && pstate.font_pod);
  // Item 2 is the Linux runtime, so the exported player is the program under test itself, started
  // with the data.pod that the export wrote beside it.
  runtimes[2] = bytes_of(bin);
  set_runtime(runtime_bytes(runtimes));
  strcpy(pstate.working_cart->code, "function _update() end");
  write_cart("a.vx", "a=1");
  ASSERT_EQ(run("booted a.vx"), 0);

  std::string player = root + "/booted.bin/linux/booted", home = top + "/player_home";
  std::string log = home + "/.kelvane/vexa/log.txt";
  fs::create_directories(home);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child gets a home folder of its own, so its log is separate from any other, and SDL's
    // dummy drivers let it run without a screen or sound device.
    setenv("HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    freopen("/dev/null", "w", stdout);
    execl(player.c_str(), player.c_str(), (char*)nullptr);
    // Reached only when execl fails. _exit ends the child at once, without running the test
    // program's exit handlers or flushing output buffers copied from the parent.
    _exit(127);
  }
  // the boot sequence takes about 3.5 s; a busy machine gets a generous deadline
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    text = bytes_of(log);
    if (text.find("mount_embedded_cart: a.vx") != std::string::npos) break;
    // A player that ends early stops the wait at once. This call has already reaped it, so pid is
    // set to -1 to keep the code below from signalling a process number that may belong to another
    // process.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (pid > 0) {
    // The player would keep running after it has mounted its carts, so it is killed, and then
    // waited for so that no zombie remains.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_NE(text.find("@ mount_embedded_cart: game.vx "), std::string::npos) << text;
  EXPECT_NE(text.find("@ mount_embedded_cart: a.vx "), std::string::npos) << text;
}

// ---- icon ---------------------------------------------------------------------------------

struct Icon : Export {
  vorn_bitmap* icon = nullptr;
  void SetUp() override {
    Export::SetUp();
    icon = vorn_create_bitmap(128, 128, 32);
  }
  void TearDown() override {
    vorn_destroy_bitmap(icon);
    Export::TearDown();
  }
  // Draws over the same bitmap each time, so a drawing must also clear what the last one left: the
  // three-sprite case expects empty margins right after an icon that filled them.
  int draw(const char* text) {
    export_parameters p;
    extract_parameters(text, &p);
    return draw_export_icon(icon, &p);
  }
  static uint32_t colour(int c) {
    return 0xff000000u | (uint32_t)(c * 3 & 255) << 16 | (uint32_t)((c * 5 + 1) & 255) << 8 |
           ((c * 11 + 2) & 255);
  }
  uint32_t at(int x, int y) const { return vorn_row32(icon, y)[x]; }
  int sheet(int x, int y) const { return vorn_row8(pstate.working_cart->sheet, y)[x]; }
};

TEST_F(Icon, LabelColoursWithOneTransparent) {
  ASSERT_EQ(draw("x -c 5"), 0);
  for (int y = 0; y < 128; y += 9)
    for (int x = 0; x < 128; x += 7) {
      int c = (x + y) % 16;
      EXPECT_EQ(at(x, y), c == 5 ? 0u : colour(c)) << x << "," << y;
    }
  ASSERT_EQ(draw("x -i 0 -s 0"), 0);  // a size below 1 uses the label too
  EXPECT_EQ(at(5, 0), colour(5));
  EXPECT_EQ(at(0, 0), colour(0));  // without -c nothing is transparent
}

TEST_F(Icon, SpritesScaleIntoTheirSquare) {
  // two sprites square: 16 x 16 pixels to 112 x 112 at 8,8, so each pixel covers 7 x 7
  ASSERT_EQ(draw("x -i 0 -s 2"), 0);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) {
      bool in = x >= 8 && x < 120 && y >= 8 && y < 120;
      // Output pixel 15,8 is 7 to the right of the corner at 8,8 and so shows sheet pixel 1,0.
      int c = in ? sheet((x - 8) / 7, (y - 8) / 7) : -1;
      // For sprites colour 0 is transparent when -c is not given, whereas an icon taken from the
      // label is then fully opaque.
      uint32_t want = !in || c == 0 ? 0u : colour(c);
      ASSERT_EQ(at(x, y), want) << x << "," << y;
    }
  // four sprites fill the icon; sprite 17 starts at sheet 8,8
  ASSERT_EQ(draw("x -i 17 -s 4 -c 3"), 0);
  for (int y = 0; y < 128; y += 5)
    for (int x = 0; x < 128; x += 3) {
      int c = sheet(8 + x / 4, 8 + y / 4);
      ASSERT_EQ(at(x, y), c == 3 ? 0u : colour(c)) << x << "," << y;
    }
  // Three sprites are 24 pixels, drawn 5 times as large: 120 pixels with a margin of 4, so columns
  // 4 to 123 are filled.
  ASSERT_EQ(draw("x -i 0 -s 3"), 0);
  EXPECT_EQ(at(3, 64), 0u);
  EXPECT_EQ(at(4, 64) >> 24, 0xffu);
  EXPECT_EQ(at(123, 64) >> 24, 0xffu);
  EXPECT_EQ(at(124, 64), 0u);
  // far outside the sheet, or huge: nothing but transparency, and no fault
  for (const char* t : {"x -i 4000 -s 2", "x -i -37 -s 9", "x -i 0 -s 2000000000"}) {
    ASSERT_EQ(draw(t), 0) << t;
  }
  // Drawn again because the loop ended with another case. Sprite 4000 would be in row 250 of a
  // sheet that has 16 rows.
  ASSERT_EQ(draw("x -i 4000 -s 2"), 0);
  EXPECT_EQ(at(64, 64), 0u);
}

TEST_F(Icon, ShadowFallsDownAndRight) {
  int total = 0;
  // Sums the weights a pixel would get if everything within 5 pixels cast a shadow on it, 30660 in
  // all. Such a pixel reaches alpha 80; a single caster at full weight gives 80 * 2048 / 30660,
  // which is 5.
  for (int dy = -5; dy <= 5; dy++)
    for (int dx = -5; dx <= 5; dx++) total += 2048 / std::max(dx * dx + dy * dy, 1);
  vorn_row32(icon, 40)[40] = 0xff123456u;
  vorn_row32(icon, 42)[42] = 0x00ffffffu;  // transparent, with colour bits
  generate_shadow(icon);
  EXPECT_EQ(at(40, 40), 0xff123456u);
  // The shadow is shifted by 2,2, so the pixel at 40,40 has its full weight here. The colour bits
  // a transparent pixel still held are masked with 0x100820, which keeps the shadow dark.
  EXPECT_EQ(at(42, 42), (uint32_t)(80 * 2048 / total) << 24 | (0xffffffu & 0x100820u));
  EXPECT_EQ(at(43, 42), (uint32_t)(80 * (2048 / 1) / total) << 24);  // 1 away
  EXPECT_EQ(at(47, 47), (uint32_t)(80 * (2048 / 50) / total) << 24);
  EXPECT_EQ(at(38, 38), (uint32_t)(80 * (2048 / 8) / total) << 24);
  // The shadow's centre is 42,42 and it reaches 5 pixels, so column 48 is the first one outside.
  EXPECT_EQ(at(48, 42), 0u);  // beyond the reach
  EXPECT_EQ(at(34, 40), 0u);
  // shadow cast is not itself a caster
  EXPECT_EQ(at(52, 52), 0u);
}

// ---- platform files -------------------------------------------------------------------

TEST_F(Icon, IcnsBytes) {
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      vorn_row32(icon, y)[x] =
          (uint32_t)((x + y) % 3 ? 0x80 : 0) << 24 | (uint32_t)x << 16 | (uint32_t)y << 8 | (x ^ y);
  std::string path = top + "/i.icns";
  ASSERT_EQ(save_icns(icon, path.c_str()), 0);
  std::string b = bytes_of(path);
  // 8 bytes of file header, 49548 for the colour block and 16392 for the mask.
  ASSERT_EQ(b.size(), 65948u);
  // The casts to uint8_t come first because char may be signed, and a byte of 0x80 or more would
  // then fill the upper bits with ones.
  auto be32 = [&](size_t at) {
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
  };
  EXPECT_EQ(b.substr(0, 4), "icns");
  EXPECT_EQ(be32(4), 65948u);
  EXPECT_EQ(b.substr(8, 4), "it32");
  // 8 bytes of block header, 4 zero bytes and 3 planes of 128 rows, each row 129 bytes: 12 +
  // 49536.
  EXPECT_EQ(be32(12), 49548u);
  EXPECT_EQ(be32(16), 0u);
  size_t at = 20;
  for (int plane = 0; plane < 3; plane++)
    for (int y = 0; y < 128; y++) {
      // A count byte of 127 announces 128 plain bytes, so every row is one uncompressed run.
      ASSERT_EQ((uint8_t)b[at++], 127) << plane << " " << y;
      for (int x = 0; x < 128; x++) {
        int want = plane == 0 ? x : plane == 1 ? y : (x ^ y);
        ASSERT_EQ((uint8_t)b[at++], want) << plane << " " << x << "," << y;
      }
    }
  EXPECT_EQ(at, 8u + 49548u);
  EXPECT_EQ(b.substr(at, 4), "t8mk");
  EXPECT_EQ(be32(at + 4), 16392u);
  at += 8;
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) ASSERT_EQ((uint8_t)b[at++], (x + y) % 3 ? 255 : 0) << x << "," << y;

  vorn_bitmap* small = vorn_create_bitmap(64, 64, 32);
  testing::internal::CaptureStdout();
  EXPECT_EQ(save_icns(small, (top + "/s.icns").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "** could not write s.icns\n");
  EXPECT_FALSE(fs::exists(top + "/s.icns"));
  vorn_destroy_bitmap(small);
}

TEST_F(Icon, WindowsIconGoesOverThePlaceholder) {
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++)
      vorn_row32(icon, y)[x] = 0x01000000u * (uint32_t)y | (uint32_t)x << 8 | 0x33;
  // The whole block must fit: the marker at 14632 or later, and marker - 14632 + 65536 no more
  // than the size. In 100000 bytes the last marker that works is at 49096. The smallest files
  // cannot hold a block, or even the marker.
  struct {
    int size, marker;
    bool written;
  } cases[] = {
      {100000, 30000, true},
      {kBlock, kBefore, true},       // the block fills the file
      {kBlock - 1, kBefore, false},  // one byte short at the end
      {100000, kBefore - 1, false},  // too near the start
      {100000, 100000 - kBlock + kBefore, true},
      {100000, 100000 - kBlock + kBefore + 1, false},  // too near the end
      {100000, -1, false},                             // no marker
      {20, 4, false},
      {16, 0, false},
      {3, -1, false},
  };
  for (auto& c : cases) {
    std::string was = fake_exe(c.size, c.marker);
    // A copy of exactly the file's size, so a memory checker can catch an access one byte past the
    // end.
    std::vector<uint8_t> exact(was.begin(), was.end());
    vorn_file* f = vorn_fopen_memory(exact.data(), (int)exact.size());
    EXPECT_EQ(inject_windows_icon(icon, f), c.written ? 0 : 1) << c.size << " " << c.marker;
    std::string now((const char*)exact.data(), exact.size());
    // The memory file works directly on the vector and does not own it, which is why the bytes can
    // still be read after closing.
    vorn_fclose(f);
    if (!c.written) {
      EXPECT_TRUE(now == was) << c.size << " " << c.marker;
      continue;
    }
    size_t start = (size_t)(c.marker - kBefore);
    EXPECT_TRUE(now.substr(0, start) == was.substr(0, start));
    EXPECT_TRUE(now.substr(start + kBlock) == was.substr(start + kBlock));
    for (int r = 0; r < 128; r += 3)
      for (int x = 0; x < 128; x += 5) {
        const uint8_t* p = exact.data() + start + (size_t)(r * 128 + x) * 4;
        // Windows stores the bottom row first, so file row r is picture row 127 - r. Each pixel
        // holds its own x and y, and its lowest byte, 0x33, comes first in the file.
        int y = 127 - r;
        ASSERT_EQ(p[0], 0x33);
        ASSERT_EQ(p[1], x);
        ASSERT_EQ(p[2], 0);
        ASSERT_EQ(p[3], y);
      }
  }
  EXPECT_EQ(inject_windows_icon(nullptr, nullptr), 1);
}

}  // namespace
