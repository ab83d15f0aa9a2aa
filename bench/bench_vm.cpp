// Script workloads on the lua1 VM through the embedding interface. Each workload is compiled once
// and its function run per iteration; its checksum is checked so a broken VM cannot look fast.
// Values stay inside the 16.16 range (no literal or count above 32767).
#include <benchmark/benchmark.h>

#include <string>

#include "vm/lua1_aux.h"
#include "vm/lua1_lib.h"

namespace {

// Runs script workloads on the VM, and times the compiler on all of them joined together. Each
// workload is a chunk that returns a function; BM_Script runs the chunk once, keeps the function
// at stack index 1 and calls it in every iteration. The result is compared with the first one seen
// and, where checksum is not null, with that known value. Registration happens during static
// initialisation, from the workload table, so a new table entry needs no other change.
struct Workload {
  const char *name;
  const char *code;  // a chunk returning a function that returns the checksum
  const char *checksum;
};

// Known checksums can be worked out by hand: string_build_and_keys joins 3000 pieces of two
// characters, 6000 in all, and key7 is hit 10 times (i = 7, 307, up to 2707), giving 6010.
// Registered benchmarks keep pointers to these entries, so the table must live as long as the
// program.
const Workload kWorkloads[] = {
    {"fib_recursive",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "return function() return fib(20) end",
     "6765"},
    {"numeric_loop",
     "return function()\n"
     "  local s = 0\n"
     "  for j = 1, 20 do for i = 1, 10000 do s = (s + i * 3 / 7) % 1000 end end\n"
     "  return s\n"
     "end",
     nullptr},
    {"table_array",
     "return function()\n"
     "  local t = {}\n"
     "  for i = 1, 10000 do t[i] = i % 251 end\n"
     "  local s = 0\n"
     "  for r = 1, 5 do for i = 1, #t do s = (s + t[i]) % 30000 end end\n"
     "  return s\n"
     "end",
     nullptr},
    {"table_hash",
     "return function()\n"
     "  local t = {}\n"
     "  for i = 1, 5000 do t[i + 0.5] = i % 97 end\n"
     "  local s = 0\n"
     "  for k, v in pairs(t) do s = (s + v) % 30000 end\n"
     "  return s\n"
     "end",
     nullptr},
    {"string_build_and_keys",
     "return function()\n"
     "  local parts, keyed = {}, {}\n"
     "  for i = 1, 3000 do\n"
     "    local k = 'key' .. (i % 300)\n"
     "    keyed[k] = (keyed[k] or 0) + 1\n"
     "    parts[#parts + 1] = string.format('%d,', i % 10)\n"
     "  end\n"
     "  local s = table.concat(parts)\n"
     "  return #s + keyed.key7\n"
     "end",
     "6010"},
    {"closures",
     "return function()\n"
     "  local s = 0\n"
     "  for i = 1, 20000 do\n"
     "    local f = function(x) return x + i % 5 end\n"
     "    s = (s + f(1)) % 30000\n"
     "  end\n"
     "  return s\n"
     "end",
     nullptr},
    {"method_calls",
     "local P = {} P.__index = P\n"
     "function P.new(x, y) return setmetatable({x = x, y = y}, P) end\n"
     "function P:step(d) self.x = (self.x + d) % 1000 self.y = (self.y + self.x) % 1000 return self end\n"
     "return function()\n"
     "  local p = P.new(1, 2)\n"
     "  for j = 1, 5 do for i = 1, 10000 do p:step(3) end end\n"
     "  return p.x + p.y\n"
     "end",
     nullptr},
    {"coroutines",
     "return function()\n"
     "  local co = coroutine.wrap(function() for i = 1, 20000 do coroutine.yield(i % 13) end return -1 end)\n"
     "  local s = 0\n"
     "  while true do local v = co() if v < 0 then break end s = (s + v) % 30000 end\n"
     "  return s\n"
     "end",
     nullptr},
};

lua_State *new_state() {
  lua_State *L = luaL_newstate();
  static const luaL_Reg libs[] = {{"_G", luaopen_base},       {"coroutine", luaopen_coroutine},
                                  {"string", luaopen_string}, {"table", luaopen_table},
                                  {"math", luaopen_math},     {NULL, NULL}};
  for (const luaL_Reg *l = libs; l->func; l++) {
    luaL_requiref(L, l->name, l->func, 1);
    // luaL_requiref leaves the module on the stack. Popping it returns an empty stack, which
    // BM_Script relies on when it uses index 1.
    lua_pop(L, 1);
  }
  return L;
}

void BM_Script(benchmark::State &state, const Workload *w) {
  lua_State *L = new_state();
  if (luaL_loadstring(L, w->code) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    // The message belongs to the Lua state, so it has to be read before lua_close.
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  std::string first;
  for (auto _ : state) {
    // lua_pcall consumes the function it calls, so a copy is pushed and the original stays at
    // index 1.
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    // Copied into a std::string before the pop, as Lua keeps the characters valid only while the
    // value is reachable.
    std::string sum = lua_tostring(L, -1);
    lua_pop(L, 1);
    // The first result becomes the reference, so workloads with a null checksum are still checked
    // for giving the same answer each time.
    if (first.empty()) first = sum;
    if (sum != first || (w->checksum && sum != w->checksum)) {
      state.SkipWithError(("checksum " + sum).c_str());
      break;
    }
  }
  state.SetLabel("checksum " + first);
  lua_close(L);
}

void BM_Compile(benchmark::State &state) {
  lua_State *L = new_state();
  // Wraps each chunk in a function of its own, because return must be the last statement of a
  // block and the chunks cannot simply be placed end to end. The joined text is only compiled,
  // never run.
  std::string program;
  for (const Workload &w : kWorkloads)
    program += std::string("do local f = (function() ") + w.code + " end)() end\n";
  for (auto _ : state) {
    if (luaL_loadstring(L, program.c_str()) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)program.size());
  lua_close(L);
}

int register_all() {
  for (const Workload &w : kWorkloads)
    benchmark::RegisterBenchmark((std::string("BM_Script/") + w.name).c_str(), BM_Script, &w)
        ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Compile", BM_Compile)->Unit(benchmark::kMicrosecond);
  return 0;
}

// Exists for its initialiser, which registers the benchmarks before main starts. The returned 0
// has no other use.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
