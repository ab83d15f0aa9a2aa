// Pod files, growable buffers, PNG decoding and SHA-1.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/config.h"
#include "engine/disk.h"
#include "engine/disk_image.h"
#include "engine/disk_pod.h"
#include "engine/gfx.h"
#include "engine/model.h"
#include "engine/pod.h"
#include "engine/sha1.h"

namespace {

// Times pods being saved and loaded, growable buffers, PNG decoding and SHA-1. The pod benchmarks
// share one path: a pod is built in memory, saved turns it into a byte string through a temporary
// buffer, and the load loops reopen that string as a file for each pass. Items added to a pod are
// not freed separately here; destroying the pod is the only clean-up its users do.
cpod* sample_pod() {
  cpod* p = vorn_create_pod(0);
  vorn_bitmap* b = vorn_create_bitmap(128, 128, 8);
  // Gives runs of seven equal pixels with values 0 to 15: pixels 0 to 6 are 0, pixel 7 is 1, and
  // pixel 112 starts again at 0.
  for (int i = 0; i < 128 * 128; i++) b->data[i] = (uint8_t)((i / 7) & 15);
  cpod_add_item(p, CPOD_BITMAP, b);
  vorn_file* f = vorn_create_buffer(0);
  for (int i = 0; i < 2000; i++) vorn_fprintf_1d(f, "print(%d)\n", i);
  cpod_add_item(p, CPOD_FILE, f);
  return p;
}

// The compression setting travels through the global cconfig, so it is set just for this save and
// then put back to 0, whatever it held before.
std::string saved(cpod* p, int compression) {
  cconfig.pod_compression = compression;
  vorn_file* b = vorn_create_buffer(0);
  vorn_save_pod_file("bench", p, b);
  // Built from an explicit size because pod bytes may include zeros, which would end a C string
  // early.
  std::string s((const char*)b->data, (size_t)b->size);
  vorn_destroy_buffer(b);
  cconfig.pod_compression = 0;
  return s;
}

void BM_PodSave(benchmark::State& state) {
  cpod* p = sample_pod();
  for (auto _ : state) benchmark::DoNotOptimize(saved(p, (int)state.range(0)));
  vorn_destroy_pod(p);
}
BENCHMARK(BM_PodSave)->Arg(0)->Arg(1);

void BM_PodLoad(benchmark::State& state) {
  cpod* p = sample_pod();
  std::string s = saved(p, (int)state.range(0));
  vorn_destroy_pod(p);
  for (auto _ : state) {
    vorn_file* f = vorn_fopen_memory(s.data(), (int)s.size());
    vorn_destroy_pod(vorn_load_pod_file("bench", f));
    vorn_fclose(f);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
}
BENCHMARK(BM_PodLoad)->Arg(0)->Arg(1);

void BM_BufferByteWrites(benchmark::State& state) {
  for (auto _ : state) {
    vorn_file* b = vorn_create_buffer(0);
    for (int i = 0; i < 65536; i++) vorn_fwrite_uint8(b, (uint8_t)i);
    vorn_destroy_buffer(b);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * 65536);
}
BENCHMARK(BM_BufferByteWrites);

void BM_PngDecode(benchmark::State& state) {
  vorn_bitmap* b = vorn_create_bitmap(160, 205, 32);
  // The product wraps at 32 bits and the shift leaves 24, so the alpha byte stays 0xff. For i = 1
  // the product is 0x9e3779b1 and the pixel 0xff9e3779.
  for (int i = 0; i < 160 * 205; i++)
    ((uint32_t*)b->data)[i] = 0xff000000u | (uint32_t)(i * 2654435761u >> 8);
  std::string path = "/tmp/vexa_bench_disk.png";
  vorn_save_png(path.c_str(), b);
  vorn_destroy_bitmap(b);
  for (auto _ : state) vorn_destroy_bitmap(vorn_load_png(path.c_str()));
}
BENCHMARK(BM_PngDecode);

void BM_Sha1(benchmark::State& state) {
  std::vector<uint8_t> data(32768, 0x5a);
  char out[41];
  for (auto _ : state) vorn_sha1(data.data(), (uint32_t)data.size(), out);
  state.SetBytesProcessed((int64_t)state.iterations() * 32768);
}
BENCHMARK(BM_Sha1);

// A pod holding one model whose bones form a chain of state.range(0) bones.
std::string skeleton_pod(int bones) {
  cpod* p = vorn_create_pod(0);
  cmodel* m = vorn_create_model();
  // A chain of n bones needs n + 1 vertices: with two bones, bone 0 joins vertices 0 and 1, and
  // bone 1 joins 1 and 2.
  for (int v = 0; v <= bones; v++) cmodel_new_vertex(m, (float)v, 0, 0);
  cmodel_max_polygons(m, bones);
  for (int b = 0; b < bones; b++) {
    int i = cmodel_new_polygon(m, 2);
    m->polygons[i].index[0] = (uint32_t)b;
    m->polygons[i].index[1] = (uint32_t)b + 1;
  }
  cpod_add_item(p, CPOD_MODEL, m);
  std::string s = saved(p, 0);
  vorn_destroy_pod(p);
  return s;
}

void BM_PodLoadSkeleton(benchmark::State& state) {
  std::string s = skeleton_pod((int)state.range(0));
  for (auto _ : state) {
    vorn_file* f = vorn_fopen_memory(s.data(), (int)s.size());
    vorn_destroy_pod(vorn_load_pod_file("bench", f));
    vorn_fclose(f);
  }
  // Passes the bone count as N, which Complexity() needs to fit a growth curve over 1024, 4096,
  // 16384 and 65536 bones.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PodLoadSkeleton)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
