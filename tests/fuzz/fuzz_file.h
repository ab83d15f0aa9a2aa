// A private folder for the fuzzers that read files (removed at exit), and the input
// written whole to a named file in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string &fuzz_private_folder() {
  static std::string folder;
  if (folder.empty()) {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/vexa_fuzz_XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    folder = tmpl;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
  }
  return folder;
}

inline std::string fuzz_write_input(const char *name, const uint8_t *data, size_t size) {
  std::string path = fuzz_private_folder() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  return path;
}
