// Helpers of the bridge suite: a world with chosen endpoints, a camera
// video device whose filter answers the bridge's control interfaces, and
// expected event lines built from bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_control.h"
#include "bridge/transport.h"
#include "sim/bridge_world.h"
#include "support/sim_fixture.h"

namespace lv::test {

// A video input device that stands for the camera: its filter answers the
// bridge's control interfaces through sim::CaptureFilterControl.
void AddCameraVideoDevice(const std::string& instance = "6&1a2b3c4d&0&0000");
// A video input device of another maker with no control interface.
void AddForeignVideoDevice();
// Adds the camera's video device unless the video part of the world
// already lists one.
void EnsureCameraVideoDevice();

// Bytes as the event log writes them: "[ba 02 01 0c 7d]", trailing zero
// bytes kept unless `trim`.
std::string Bytes(const std::vector<uint8_t>& bytes, bool trim = false);

class BridgeTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    EnsureCameraVideoDevice();
  }
  // Rebuilds the bridge part with `options`, opens the bridge and clears
  // the event log. Returns the open flag.
  int32_t OpenWith(const sim::BridgeWorldOptions& options);
  int32_t OpenChannel(const std::string& channel) {
    return OpenWith(sim::BridgeOptionsForChannel(channel));
  }
  static bridge::TransportKind Kind() { return Bridge().State().kind; }
};

}  // namespace lv::test
