// A fresh simulated world for every test: virtual time, an empty event log,
// no faults, and the library's process-wide state put back where a new
// process would have it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/world.h"

namespace lv::testing {

// Resets the library's process-wide objects (registry, capture object,
// bridge connection) and rebuilds the simulated world with `config`.
void ResetLibraryAndWorld(const sim::SimConfig& config = {},
                          const sim::WorldOptions& options = {});

class SimWorldTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLibraryAndWorld(WorldConfig()); }
  void TearDown() override { ResetLibraryAndWorld(WorldConfig()); }
  // Suites override this to start with another simulated camera.
  virtual sim::SimConfig WorldConfig() const { return {}; }

  static std::vector<std::string> Events(std::initializer_list<std::string_view> prefixes) {
    return sim::Log().Matching(prefixes);
  }
};

}  // namespace lv::testing
