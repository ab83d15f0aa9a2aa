// Host CPU time of the player running carts headless: an idle 60 fps cart and a cart
// that spends its whole CPU budget every frame. Each run plays 120 cart frames.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Carts and HOME of the runs: a folder of this process alone, removed at exit.
const std::string& bench_dir() {
  // A static local, so the folder is made on the first call and shared by all later ones.
  static const std::string dir = make_temp_dir("vexa_bench");
  return dir;
}

std::string player_path() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vexa";
  // readlink does not terminate its result; the buffer was offered one byte short to leave room
  // for this zero.
  self[n] = 0;
  std::string s(self);
  s = s.substr(0, s.rfind('/'));  // bench/
  return s.substr(0, s.rfind('/')) + "/vexa";
}

std::string write_cart(const char* name, const char* code) {
  std::string path = bench_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return path;
  fprintf(f, "vexa cartridge // bench\nversion 16\n__lua__\n%s\n", code);
  fclose(f);
  return path;
}

double child_cpu_seconds() {
  rusage u{};
  // RUSAGE_CHILDREN covers just those children that have been waited for, so run_player takes its
  // second reading after waitpid.
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run_player(benchmark::State& state, const std::string& cart) {
  std::string vexa = player_path();
  std::string home = bench_dir();
  double total = 0;
  for (auto _ : state) {
    double before = child_cpu_seconds();
    pid_t pid = fork();
    if (pid == 0) {
      // Set in the child after the fork, so the benchmark's own environment stays unchanged.
      setenv("HOME", home.c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      freopen("/dev/null", "w", stdout);
      execl(vexa.c_str(), vexa.c_str(), "-x", cart.c_str(), (char*)nullptr);
      // Reached only if execl fails. _exit skips the exit handlers inherited from the parent,
      // which remain the parent's to run.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double spent = child_cpu_seconds() - before;
    total += spent;
    state.SetIterationTime(spent);
  }
  // Three runs using 0.36 s in total give 360 ms over 360 frames, or 1 ms per frame. The 120 must
  // match the count at which both carts stop.
  if (state.iterations())
    state.counters["cpu_ms_per_frame"] = total * 1000.0 / (120.0 * (double)state.iterations());
}

void BM_IdleCart60(benchmark::State& state) {
  // Static, so the cart is written once even if the library calls this function again.
  static std::string cart = write_cart(
      "idle60.vx", "n=0\nfunction _update60() n+=1 if n>=120 then stop() end end\nfunction _draw() end");
  run_player(state, cart);
}
BENCHMARK(BM_IdleCart60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BusyCart30(benchmark::State& state) {
  // Each update spins until stat(1) reaches 0.95, then leaves the rest of the frame to finish.
  static std::string cart = write_cart("busy30.vx",
                                       "n=0\nfunction _update() n+=1 if n>=120 then stop() end\n"
                                       " while stat(1)<0.95 do end end\nfunction _draw() end");
  run_player(state, cart);
}
BENCHMARK(BM_BusyCart30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
