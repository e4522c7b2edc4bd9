// The benchmark program's own directory under the system's temporary
// directory: made on first use, removed with its files at exit, so that a
// run leaves nothing in the working directory or beside another run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lv::bench {

inline std::string Scratch(const std::string& name) {
  struct Directory {
    Directory() {
      path = (std::filesystem::temp_directory_path() / "lv_bench_XXXXXX").string();
      if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    ~Directory() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::string path;
  };
  static const Directory dir;
  return dir.path + "/" + name;
}

// A configuration path no earlier benchmark of the run has used, so that
// each starts from the camera's own settings rather than from the set the
// one before saved at exit.
inline std::string NewConfigPath() {
  static int used = 0;
  return Scratch("cfg" + std::to_string(used++));
}

}  // namespace lv::bench
