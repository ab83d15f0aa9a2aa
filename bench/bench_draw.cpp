// Drawing API frame costs: a frame of cls, 1000 spr() calls, a full-screen map(), a
// patterned rectfill and print, called from a script as a cart would, and each part alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "console/api.h"
#include "console/cart.h"
#include "console/run.h"
#include "console/vexa.h"
#include "console/vexa_hooks.h"
#include "engine/gfx.h"
#include "engine/text.h"
#include "vm/lua1.h"
#include "vm/lua1_aux.h"

namespace {

// Times drawing calls made from a script, so the cost of the VM and of the API binding is
// included. Console builds a fresh machine, runs this setup script to fill the sprite sheet and
// the map, and then runs one entry of parts, which defines a global function named part. The timed
// loop just calls that function through run.
const char* const setup =
    "for y = 0, 127 do for x = 0, 127 do sset(x, y, (x + y) % 16) end end "
    "for y = 0, 31 do for x = 0, 127 do mset(x, y, 1 + (x + y) % 200) end end ";

// The BM_ functions below pick entries by position, so a new part belongs at the end or their
// indices must change with it. Entry 5 is the whole frame, made of the five before it.
const char* const parts[] = {
    "function part() cls(1) end",
    "function part() for i = 0, 999 do spr(i % 64, (i * 7) % 120, (i * 13) % 120) end end",
    "function part() map(0, 0, 0, 0, 16, 16) end",
    "function part() fillp(0x5a5a) rectfill(0, 0, 127, 127, 0x7c) fillp() end",
    "function part() print('the quick brown fox jumps', 0, 60, 7) end",
    "function part() cls(1) for i = 0, 999 do spr(i % 64, (i * 7) % 120, (i * 13) % 120) end "
    "map(0, 0, 0, 0, 16, 16) fillp(0x5a5a) rectfill(0, 0, 127, 127, 0x7c) fillp() "
    "print('the quick brown fox jumps', 0, 60, 7) end",
};

// Works on the globals pstate and app, so only one Console may exist at a time.
struct Console {
  lua_State* L;
  explicit Console(const char* part) {
    memset(&pstate, 0, sizeof pstate);
    memset(&app, 0, sizeof app);
    vorn_text_init();
    pstate.console_screen = vorn_create_bitmap(128, 128, 8);
    pstate.ram_cart = vorn_create_vexa_cart();
    vexa_reset_draw_state();
    // The clear above left all sixteen entries at 0, which would map every colour to 0; this makes
    // each colour map to itself.
    for (int i = 0; i < 16; i++) pstate.screen_pal[i] = i;
    pstate.pen_colour = 6;
    L = luaL_newstate();
    add_c_functions(L);
    // The API functions must be registered before setup runs, as it calls sset and mset. A failing
    // script aborts, so an error path is never timed.
    if (luaL_dostring(L, setup) || luaL_dostring(L, part)) abort();
  }
  ~Console() {
    lua_close(L);
    vorn_destroy_vexa_cart(pstate.ram_cart);
    vorn_destroy_bitmap(pstate.console_screen);
    vorn_text_exit();
  }
  void call() {
    lua_getglobal(L, "part");
    // Asks for no results and pops the function, so the Lua stack does not grow over the
    // iterations.
    if (lua_pcall(L, 0, 0, 0)) abort();
  }
};

void run(benchmark::State& state, int part) {
  Console c(parts[part]);
  for (auto _ : state) c.call();  // Time = host time per call (BM_Frame: per frame)
}

void BM_Cls(benchmark::State& s) { run(s, 0); }
void BM_Spr1000(benchmark::State& s) { run(s, 1); }
void BM_MapFullScreen(benchmark::State& s) { run(s, 2); }
void BM_RectfillPattern(benchmark::State& s) { run(s, 3); }
void BM_Print(benchmark::State& s) { run(s, 4); }
void BM_Frame(benchmark::State& s) { run(s, 5); }
BENCHMARK(BM_Cls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Spr1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapFullScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RectfillPattern)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Print)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
