// A fresh simulated world for every test: virtual time, an empty event log,
// no faults, and the library's process-wide state put back where a new
// process would have it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/world.h"

namespace lv::test {

// Resets the library's process-wide objects (registry, capture object,
// bridge connection) and rebuilds the simulated world with `config`.
void ResetLibraryAndWorld(const sim::SimConfig& config = {}, const sim::WorldOptions& options = {});

// A fresh empty directory that is the working directory while it lives,
// so that files a test writes (or a configuration set saved under an empty
// path) never meet another test's.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

class SimWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibraryAndWorld(WorldConfig()); }
  void TearDown() override { ResetLibraryAndWorld(WorldConfig()); }

  ScratchDirectory scratch_;
  // Suites override this to start with another simulated camera.
  virtual sim::SimConfig WorldConfig() const { return {}; }

  static std::vector<std::string> Events(std::initializer_list<std::string_view> prefixes) {
    return sim::Log().Matching(prefixes);
  }
};

}  // namespace lv::test
