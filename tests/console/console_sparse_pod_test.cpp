// A data.pod that lacks items (no UI pod, no font pod, empty pods, no carts) must not crash
// the player: headless runs still run a cart, and a window boots and keeps running.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/pod.h"

namespace fs = std::filesystem;

namespace {

vorn_file* text_item(const std::string& text) {
  vorn_file* f = vorn_create_buffer((int)text.size() + 1);
  if (!text.empty()) vorn_fwrite(text.data(), 1, (int)text.size(), f);
  f->pos = 0;
  f->name[0] = 0;
  return f;
}

vorn_file* empty_pod_item() {
  cpod* p = vorn_create_pod(4);
  vorn_file* f = vorn_create_buffer(4096);
  vorn_save_pod_file("", p, f);
  f->pos = 0;
  f->name[0] = 0;
  vorn_destroy_pod(p);
  return f;
}

const char* kSystemCart = "vexa cartridge // kelvane.example/vexa\nversion 16\n__lua__\n\n";

struct Player {
  fs::path dir;
  Player() {
    char tmpl[] = "/tmp/vexa_sparse_XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "home");
    fs::copy_file(getenv("VEXA_BIN"), dir / "bin" / "vexa");
    fs::permissions(dir / "bin" / "vexa", fs::perms::owner_all);
  }
  ~Player() { fs::remove_all(dir); }
  void write_pod(cpod* pod) {
    ASSERT_EQ(vorn_save_pod((dir / "bin" / "data.pod").c_str(), pod), 0);
    vorn_destroy_pod(pod);
  }
  // exit status, or 128 + signal
  int run(const std::string& args, int seconds) {
    std::string cmd = "cd '" + dir.string() + "' && HOME='" + (dir / "home").string() +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL " +
                      std::to_string(seconds) + " ./bin/vexa " + args + " >/dev/null 2>&1";
    int st = system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

std::string cart_path(const char* name) {
  return std::string(getenv("VEXA_SOURCE")) + "/tests/carts/" + name;
}

TEST(SparseDataPod, MissingItemsAreNotACrash) {
  if (!getenv("VEXA_BIN") || !getenv("VEXA_SOURCE"))
    GTEST_SKIP() << "VEXA_BIN and VEXA_SOURCE are set by ctest";
  struct Case {
    const char* what;
    int items;  // 1: system cart only; 3: with empty UI and font pods
  } cases[] = {{"system cart only", 1}, {"empty UI and font pods", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p;
    cpod* pod = vorn_create_pod(8);
    cpod_add_item(pod, CPOD_FILE, text_item(kSystemCart));
    if (c.items == 3) {
      cpod_add_item(pod, CPOD_FILE, empty_pod_item());
      cpod_add_item(pod, CPOD_FILE, empty_pod_item());
    }
    p.write_pod(pod);
    EXPECT_EQ(p.run("-x '" + cart_path("stop_ok.vx") + "'", 30), 0);
    EXPECT_EQ(p.run("-x '" + cart_path("assert_report.vx") + "'", 30), 1);
    // the window keeps running until it is killed (128 + 9)
    EXPECT_EQ(p.run("", 2), 137);
  }
}

}  // namespace
