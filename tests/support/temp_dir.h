// Temporary folders for tests: made under /tmp, removed when the test program ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

inline std::string make_temp_dir(const char* prefix) {
  static std::vector<std::string> dirs;
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit([] {
      for (auto& d : dirs) std::filesystem::remove_all(d);
    });
  }
  std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  std::string dir = mkdtemp(buf.data());
  dirs.push_back(dir);
  return dir;
}
