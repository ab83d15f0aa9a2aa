// Pods to and from bytes in memory, for the pod file tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/disk.h"
#include "engine/disk_pod.h"
#include "engine/pod.h"

// Reads one pod from exactly these bytes (no slack after them, so reads past the end are caught);
// end_pos receives where the reader stopped.
inline cpod* load_bytes(const std::string& s, int* end_pos = nullptr) {
  std::vector<char> exact(s.begin(), s.end());
  vorn_file* f = vorn_fopen_memory(exact.data(), (int)exact.size());
  cpod* p = vorn_load_pod_file("test", f);
  if (end_pos) *end_pos = f->pos;
  vorn_fclose(f);
  return p;
}

inline std::string save_bytes(cpod* p) {
  vorn_file* b = vorn_create_buffer(0);
  EXPECT_EQ(vorn_save_pod_file("test", p, b), 0);
  std::string s((const char*)b->data, (size_t)b->size);
  vorn_destroy_buffer(b);
  return s;
}
