// File-name rules of the cart commands: names a cart may give, paths that stay inside a
// folder once links are resolved, and files a cart may overwrite.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/api_cart.h"
#include "console/cart.h"

namespace {

// Two dots in a row are refused wherever they stand, so "x..y" fails although it climbs nowhere,
// while the single dots of "a.b.vx.png" pass. A tilde or a backslash is refused at any position in
// these cases too.
TEST(CartNames, OnlyPlainRelativeNamesAreAccepted) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"game", true},         {"sub/game.vx", true}, {"a.b.vx.png", true},   {"", false},
      {"..", false},          {"../x", false},       {"sub/../../x", false}, {"x..y", false},
      {"/etc/passwd", false}, {"~", false},          {"~/x", false},         {"a~b", false},
      {"a\\..\\b", false},    {"bad\nname", false},
  };
  for (auto& t : cases) EXPECT_EQ(vexa_cart_name_is_safe(t.name), t.ok) << t.name;
  // 511 characters pass and 512 do not, so an accepted name with its terminator takes at most 512
  // bytes.
  EXPECT_TRUE(vexa_cart_name_is_safe(std::string(511, 'a').c_str()));
  EXPECT_FALSE(vexa_cart_name_is_safe(std::string(512, 'a').c_str()));
  EXPECT_FALSE(vexa_cart_name_is_safe(nullptr));
}

struct Folders : testing::Test {
  std::string top, in, out;
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so the template must be a
    // writable array and not a literal.
    char t[] = "/tmp/vexa_cartcmd_test_XXXXXX";
    top = mkdtemp(t);
    in = top + "/carts";
    out = top + "/outside";
    std::filesystem::create_directories(in + "/sub");
    std::filesystem::create_directories(top + "/carts2");
    std::filesystem::create_directories(out);
    std::ofstream(out + "/secret.vx") << "secret";
    std::ofstream(in + "/notes.txt") << "not a cart";
    std::filesystem::create_directory_symlink(out, in + "/link");
    std::filesystem::create_directory_symlink(in + "/sub", in + "/inner");
    // Creating a link does not need its target: new.vx is absent from the outside folder, yet
    // opening the link for writing would create it there.
    std::filesystem::create_symlink(out + "/new.vx", in + "/dangling.vx");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { std::filesystem::remove_all(top); }
};

TEST_F(Folders, PathsResolveInsideTheFolderOnly) {
  // Most of these targets do not exist, so the check must give an answer for files still to be
  // created, even below a missing folder.
  struct {
    std::string path;
    bool inside;
  } cases[] = {
      {in + "/new.vx", true},
      {in + "/sub/new.vx", true},
      {in + "/inner/new.vx", true},  // a link that stays inside
      {in, true},
      {in + "/", true},
      {in + "/link/new.vx", false},  // a link out of the folder
      {in + "/link", false},
      {in + "/dangling.vx", false},  // a dangling link
      {in + "/missing/deeper/x.vx", true},
      {in + "/../outside/x.vx", false},
      {in + "/sub/../../outside/x.vx", false},
      {top + "/carts2/x.vx", false},  // a sibling sharing the folder's name as a prefix
      {out + "/secret.vx", false},
      {"/dev/null", false},
  };
  for (auto& t : cases) EXPECT_EQ(vexa_path_inside_folder(t.path.c_str(), in.c_str()), t.inside) << t.path;
  EXPECT_FALSE(vexa_path_inside_folder((in + "/x.vx").c_str(), (top + "/nofolder").c_str()));
}

TEST_F(Folders, OnlyMissingFilesAndCartsMayBeOverwritten) {
  EXPECT_TRUE(vexa_may_overwrite((in + "/new.vx").c_str()));
  EXPECT_FALSE(vexa_may_overwrite((in + "/notes.txt").c_str()));
  EXPECT_FALSE(vexa_may_overwrite((in + "/sub").c_str()));
  // A check that follows the link finds nothing there and would take the name for a free one.
  EXPECT_FALSE(vexa_may_overwrite((in + "/dangling.vx").c_str()));
  vexa_cart* c = vorn_create_vexa_cart();
  // The cart comes from the real save function, so this existing file is accepted where notes.txt
  // was refused.
  ASSERT_EQ(vorn_save_vexa_cart(c, (in + "/real.vx").c_str()), 0);
  vorn_destroy_vexa_cart(c);
  EXPECT_TRUE(vexa_may_overwrite((in + "/real.vx").c_str()));
}

}  // namespace
