// The working cart: name variants, legacy fix-ups, backups, the cart store and its
// overlay, quick load of external changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/cart.h"
#include "console/compress.h"
#include "console/disk.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/vexa.h"
#include "engine/ctext.h"
#include "engine/p_common.h"
#include "tests/support/state_reset.h"

namespace {

// One folder serves all tests of the run and stays empty as a name until the first SetUp. Files
// left by one test are visible to the next, so the tests use different cart names.
std::string home;

struct RemoveHome : testing::Environment {
  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home);
  }
};
// Registered before main runs, and its TearDown comes after the last test. The test library takes
// ownership of the object.
const testing::Environment* const remove_home = testing::AddGlobalTestEnvironment(new RemoveHome);

struct Disk : testing::Test {
  void SetUp() override {
    if (home.empty()) {
      char t[] = "/tmp/vexa_disk_test_XXXXXX";
      home = mkdtemp(t);
      // HOME is redirected before a path in the application data folder is asked for, so backups
      // and stores do not land in the user's own folder.
      setenv("HOME", home.c_str(), 1);
    }
    // The reset comes before the tabs and carts are created, so it cannot wipe the pointers set
    // below.
    reset_console_state();
    pstate.headless = 1;
    for (auto& t : pstate.code_tab) t = vorn_create_ctext(nullptr, 65538);
    pstate.current_tab = pstate.code_tab[0];
    pstate.working_cart = vorn_create_vexa_cart();
    pstate.ram_cart = vorn_create_vexa_cart();
    char d[VORN_PATH_MAX];
    // Both folders are made up front, since the tests expect backups and store files to be written
    // there.
    for (const char* f : {"backup/", "cstore/"}) {
      vorn_prefix_with_appdata_path(f, d);
      vorn_mkdir(d);
    }
  }
  void TearDown() override {
    for (auto& t : pstate.code_tab) vorn_destroy_ctext(t);
    vorn_destroy_vexa_cart(pstate.working_cart);
    vorn_destroy_vexa_cart(pstate.ram_cart);
    // The list of files written by cstore has a limit of 256 and is global, so entries left over
    // would count against the next test.
    vexa_clear_cstore_names();
    // Runs last, once the tabs and carts are freed, so that no stale pointers to them stay in the
    // global state.
    reset_pstate();
  }
  static std::string path(const char* name) { return home + "/" + name; }
  // Writes the smallest text cart. Version 16 is the one the legacy fix-ups end at, so loading it
  // leaves the data alone. The newline added after the code is not part of the loaded program.
  static void write_cart(const std::string& p, const char* code) {
    FILE* f = fopen(p.c_str(), "w");
    fprintf(f, "vexa cartridge\nversion 16\n__lua__\n%s\n", code);
    fclose(f);
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
};

TEST_F(Disk, NameVariantsFindTheFile) {
  write_cart(path("plain.vx"), "a=1");
  ASSERT_EQ(load_working_cart(path("plain").c_str()), 0);
  // The name that was found is kept, with its extension, and not the name that was asked for.
  EXPECT_EQ(std::string(pstate.cart_filename), path("plain.vx"));
  EXPECT_STREQ(pstate.working_cart->code, "a=1");
  EXPECT_STREQ(pstate.code_tab[0]->text, "a=1");
  EXPECT_EQ(strlen(pstate.cart_hash), 40u);
  EXPECT_EQ(load_working_cart(path("missing").c_str()), 1);
  EXPECT_STREQ(pstate.working_cart->code, "a=1");  // a failed load changes nothing
}

sfx_record& sfx(vexa_cart* c, int i) { return c->sfx[i]; }

TEST_F(Disk, OldPatternsPutTheLongestChannelFirst) {
  struct Case {
    int version;
    int ids[4];
    int speed[4];
    bool loop[4];
    // Channel 0 starts with sfx 0 in each case, so an expected 0 means that nothing was exchanged.
    int first_after;
  } cases[] = {
      // channel 0 loops (speed 16), channel 1 does not (speed 20): first is 1, longest: no change
      {4, {0, 1, 64, 64}, {16, 20, 0, 0}, {true, false}, 0},
      // channels 0 (speed 8) and 2 (speed 16) do not loop: they exchange their ids
      {4, {0, 64, 2, 64}, {8, 0, 16, 0}, {false, false, false}, 2},
      // the same in a version 5 cart is left alone
      {5, {0, 64, 2, 64}, {8, 0, 16, 0}, {false, false, false}, 0},
  };
  for (auto& c : cases) {
    vexa_cart* cart = vorn_create_vexa_cart();
    cart->version = c.version;
    for (int ch = 0; ch < 4; ch++) {
      cart->pattern_channel[0][ch] = c.ids[ch];
      // Ids of 64 and above stand for a silent channel and have no sound effect to set up.
      if (c.ids[ch] < 64) {
        sfx(cart, c.ids[ch]).speed = c.speed[ch];
        sfx(cart, c.ids[ch]).loop_start = 0;
        // A loop end of 0 means that the sound effect does not loop. Looping channels are passed
        // over when the longest one is looked for.
        sfx(cart, c.ids[ch]).loop_end = c.loop[ch] ? 8 : 0;
      }
    }
    testing::internal::CaptureStdout();
    apply_legacy_changes(cart);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cart->pattern_channel[0][0], c.first_after) << "version " << c.version;
    // A message is printed just when ids were exchanged. In the second case channel 0 is the first
    // one without a loop, but speed 16 on channel 2 lasts longer than 8, so sfx 2 moves to the
    // front.
    EXPECT_EQ(out.empty(), c.first_after == 0);
    // The version is raised even when nothing had to change, so a second pass finds a current
    // cart.
    EXPECT_EQ(cart->version, 16);
    vorn_destroy_vexa_cart(cart);
  }
}

TEST_F(Disk, OldSlideNotesLoseTheirEffectUnlessNewerFeaturesAreUsed) {
  for (int custom = 0; custom < 2; custom++) {
    for (int version : {10, 11}) {
      vexa_cart* cart = vorn_create_vexa_cart();
      cart->version = version;
      cart->sfx[3].notes[5].effect = 1;
      cart->sfx[3].notes[5].volume = 0;
      // The custom flag sits on another sound effect than the slide note, which shows that one
      // such note protects the whole cart.
      if (custom) cart->sfx[9].notes[0].custom = 0x80;
      apply_legacy_changes(cart);
      // Version 10 is the last one that gets this fix-up. It removes effect 1 from a note with
      // volume 0.
      bool cleared = version <= 10 && !custom;
      EXPECT_EQ(cart->sfx[3].notes[5].effect, cleared ? 0 : 1) << version << " " << custom;
      vorn_destroy_vexa_cart(cart);
    }
  }
}

TEST_F(Disk, OldNoiseIsQuieter) {
  vexa_cart* cart = vorn_create_vexa_cart();
  cart->version = 2;
  // Two equally loud notes differ by waveform alone: the noise, waveform 6, drops from 7 to 5 and
  // the other keeps its 7.
  cart->sfx[1].notes[0].waveform = 6;
  cart->sfx[1].notes[0].volume = 7;
  cart->sfx[1].notes[1].waveform = 5;
  cart->sfx[1].notes[1].volume = 7;
  apply_legacy_changes(cart);
  EXPECT_EQ(cart->sfx[1].notes[0].volume, 5);
  EXPECT_EQ(cart->sfx[1].notes[1].volume, 7);
  vorn_destroy_vexa_cart(cart);
}

TEST_F(Disk, TheOldTunnelCartGetsItsApiBack) {
  vexa_cart* cart = vorn_create_vexa_cart();
  cart->version = 4;
  const char* code = "cls()\nprint(\"kelvane tunnel\",98,34,7)\n";
  strcpy(cart->code, code);
  testing::internal::CaptureStdout();
  apply_legacy_changes(cart);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "** legacy: 0.1.1 api injected\n");
  // The injected text is 1270 characters long and goes in front, so the original program follows
  // it unchanged.
  EXPECT_EQ(strlen(cart->code), 1270 + strlen(code));
  // 62 covers the first two lines with their newlines: 33 characters of dashes and 29 of title.
  EXPECT_EQ(strncmp(cart->code, "--------------------------------\n-- legacy 0.1.1 api injected\n", 62), 0);
  EXPECT_STREQ(cart->code + 1270, code);
  // a newer cart with the same line is left alone
  vexa_cart* newer = vorn_create_vexa_cart();
  newer->version = 5;
  strcpy(newer->code, code);
  apply_legacy_changes(newer);
  EXPECT_STREQ(newer->code, code);
  vorn_destroy_vexa_cart(cart);
  vorn_destroy_vexa_cart(newer);
}

TEST_F(Disk, SavingOverAnotherFileBacksItUp) {
  write_cart(path("other.vx"), "old=1");
  // The edited program lives in the code tabs, and saving takes it from there.
  strcpy(pstate.code_tab[0]->text, "new=2");
  // No file name is set for the working cart yet, so other.vx counts as a different file although
  // it is given without its extension.
  ASSERT_EQ(save_working_cart(path("other").c_str()), 0);
  char backup[VORN_PATH_MAX];
  vorn_prefix_with_appdata_path("backup/other.vx", backup);
  ASSERT_TRUE(exists(backup));
  FILE* f = fopen(backup, "r");
  char buf[256] = {0};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_NE(strstr(buf, "old=1"), nullptr);
  EXPECT_EQ(std::string(pstate.cart_filename), path("other.vx"));
  // Removing the first backup makes a second one noticeable. The working cart is now named
  // other.vx, so the next save is a plain one.
  unlink(backup);
  ASSERT_EQ(save_working_cart(path("other.vx").c_str()), 0);  // same file: no backup
  EXPECT_FALSE(exists(backup));
}

TEST_F(Disk, CstoreRefusesThe257thFile) {
  for (int i = 0; i < 256; i++) {
    std::string p = path(("store/" + std::to_string(i) + ".vx").c_str());
    // Repeating this is harmless: from the second round on the folder exists and the call just
    // fails.
    mkdir(path("store").c_str(), 0755);
    ASSERT_EQ(cstore_cart_partial(p.c_str(), 0, 0, 16, 0), 0) << i;
  }
  // The limit counts different files, so one that is already listed can be written again when the
  // list is full.
  EXPECT_EQ(cstore_cart_partial(path("store/0.vx").c_str(), 0, 0, 16, 0), 0);  // listed already
  EXPECT_EQ(cstore_cart_partial(path("store/new.vx").c_str(), 0, 0, 16, 0), 3);
  // The refusal comes before the file is created, so not even an empty one is left behind.
  EXPECT_FALSE(exists(path("store/new.vx")));
}

TEST_F(Disk, CartStoreOverlaysTheCartWhenLoaded) {
  write_cart(path("stored.vx"), "s=1");
  ASSERT_EQ(load_working_cart(path("stored.vx").c_str()), 0);
  // A copy is needed because loading the cart again writes the global hash anew.
  std::string hash = pstate.cart_hash;
  // the cart writes its own store: bytes of its sprite sheet
  vexa_poke(&pstate, pstate.ram_cart, 0x10, 0x77);
  const char* store = get_sandboxed_cstore_filename(pstate.cart_hash);
  // One byte goes from address 0x10 of the running cart to the same address in the store file. The
  // cart file itself is not touched.
  ASSERT_EQ(cstore_cart_partial(store, 0x10, 0x10, 1, 1), 0);
  ASSERT_EQ(load_working_cart(path("stored.vx").c_str()), 0);
  EXPECT_EQ(vexa_peek(nullptr, pstate.working_cart, 0x10), 0x77);
  // The hash has to describe the cart without its overlay. If the stored byte counted, the name
  // would change and the next load would look for another store.
  EXPECT_EQ(hash, pstate.cart_hash);  // the store keeps its name
}

TEST_F(Disk, QuickLoadTakesOnlyExternalChanges) {
  write_cart(path("edit.vx"), "v=1");
  ASSERT_EQ(load_working_cart(path("edit.vx").c_str()), 0);
  EXPECT_EQ(detect_external_changes(), 0);
  do_quick_load();
  EXPECT_STREQ(pstate.working_cart->code, "v=1");
  // The new code is as long as the old, so comparing file sizes would not reveal this change.
  write_cart(path("edit.vx"), "v=2");
  EXPECT_EQ(detect_external_changes(), 1);
  do_quick_load();
  EXPECT_STREQ(pstate.working_cart->code, "v=2");
  EXPECT_STREQ(app.message, "loaded external changes");
}

TEST_F(Disk, EmbeddedNamesMatchTheirVariants) {
  vexa_embedded.embedded_carts = 1;
  snprintf(vexa_embedded.hash_to_filename[0].filename, 256, "demo.vx");
  // Padding the 7 with zeros gives 40 characters, which fill the 41-byte field together with the
  // terminator.
  snprintf(vexa_embedded.hash_to_filename[0].hash, 41, "%040d", 7);
  EXPECT_NE(get_embedded_cart_hash_for_filename("demo.vx", 0), nullptr);
  EXPECT_EQ(get_embedded_cart_hash_for_filename("demo", 0), nullptr);
  // The second argument allows a missing extension to be added. The whole base name must still
  // match, so "dem" finds nothing.
  EXPECT_NE(get_embedded_cart_hash_for_filename("demo", 1), nullptr);
  EXPECT_EQ(get_embedded_cart_hash_for_filename("dem", 1), nullptr);
  EXPECT_STREQ(get_embedded_cart_filename_for_hash(vexa_embedded.hash_to_filename[0].hash), "demo.vx");
  // The table is global, so the handmade entry is removed before other tests see it.
  clear_embedded_carts();
}

}  // namespace

// data.pod item names reach the virtual disk only as plain base names.
TEST_F(Disk, EmbeddedCartNamesMustBePlain) {
  vexa_cart* c = vorn_create_vexa_cart();
  ASSERT_NE(c, nullptr);
  // The counts below are absolute, so the table has to start empty.
  clear_embedded_carts();
  // Path separators of both kinds are refused anywhere in the name, as are the empty name and the
  // two dot names. The count stays 0 after each one, so a refused cart takes no entry.
  for (const char* bad : {"", ".", "..", "../up.vx", "a/b.vx", "/abs.vx", "a\\b.vx"}) {
    mount_embedded_cart(c, bad);
    EXPECT_EQ(vexa_embedded.embedded_carts, 0) << bad;
  }
  mount_embedded_cart(c, nullptr);
  EXPECT_EQ(vexa_embedded.embedded_carts, 0);
  // The same cart object is mounted now, so the name alone decided the refusals above.
  mount_embedded_cart(c, "plain.vx");
  EXPECT_EQ(vexa_embedded.embedded_carts, 1);
  EXPECT_STREQ(vexa_embedded.hash_to_filename[0].filename, "plain.vx");
  clear_embedded_carts();
  vorn_destroy_vexa_cart(c);
}
