// A fresh simulated world for every test: virtual time, an empty event log,
// no faults, and a fresh library object on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/library.h"
#include "sim/world.h"

namespace lv::test {

// Ends the library object the exported functions use (as HdExitDevice
// does), rebuilds the simulated world with `config` and starts a fresh
// library object on it.
void ResetLibraryAndWorld(const sim::SimConfig& config = {}, const sim::WorldOptions& options = {});

// The library object the exported functions use. A test that makes a
// camera of its own, outside the registry, gives it a library object of its
// own instead (declared before the camera, so that it outlives it).
Library& TheLibrary();
// Its parts, for the tests of one layer.
inline bridge::BridgeControl& Bridge() {
  return TheLibrary().Bridge();
}
inline capture::CaptureService& Capture() {
  return TheLibrary().Capture();
}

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
