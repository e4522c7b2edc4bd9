// The streaming thread against the application's grabs, in real time and
// at full speed: meant to run under ThreadSanitizer (ctest --preset tsan).
// A race on the newest frame shows as a report there, and as a torn frame
// (rows of two frames, or a frame of the old size converted at the new
// one) in every build.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "capture/capture.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

using test::Capture;
using Clock = std::chrono::steady_clock;

class StreamingGrabTest : public test::SimWorldTest {
 protected:
  static void StartRealTime(const char* format) {
    sim::SimConfig config;
    config.format = format;
    config.fps = 1000;  // as fast as frames can be made
    sim::WorldOptions options;
    options.virtualTime = false;
    options.eventLog = false;
    test::ResetLibraryAndWorld(config, options);
    ASSERT_EQ(Capture().Start(), 0);
  }

  // Grabs until `frames` frames were taken (or the time runs out); every
  // one must be whole, and newer than the one before. Short random pauses
  // keep the grabs from falling into step with the deliveries, so a grab
  // that could overlap a delivery does so.
  static int GrabWhole(int width, int height, int frames) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pause(0, 4000);
    int taken = 0;
    int64_t previous = -1;
    while (taken < frames && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
      if (Capture().Grab(out.data(), out.size()) != 0) {
        std::this_thread::yield();
        continue;
      }
      uint32_t signature = 0;
      EXPECT_TRUE(sim::FrameIsWhole(out.data(), width, height, &signature))
          << "torn frame after " << taken << " whole ones";
      EXPECT_GT(static_cast<int64_t>(signature), previous);
      previous = signature;
      ++taken;
    }
    return taken;
  }
};

// Raw and compressed streams: the grab converts (or decodes) while the
// next frames keep arriving.
TEST_F(StreamingGrabTest, EveryGrabbedFrameIsWhole) {
  for (const char* format : {"yuy2", "mjpg", "rgb24"}) {
    StartRealTime(format);
    Capture().SetResolution(1280, 720);
    EXPECT_EQ(GrabWhole(1280, 720, 60), 60) << format;
    Capture().Stop();
  }
}

// Resolution changes while the stream runs: no frame of the old size may
// be converted as one of the new size.
TEST_F(StreamingGrabTest, ResolutionChangesNeverMixSizes) {
  StartRealTime("yuy2");
  const struct { int width, height; } sizes[] = {{1280, 720}, {1920, 1080}};
  for (int round = 0; round < 6; ++round) {
    const auto& size = sizes[round % 2];
    Capture().SetResolution(size.width, size.height);
    EXPECT_EQ(GrabWhole(size.width, size.height, 3), 3) << size.width;
  }
}

}  // namespace
}  // namespace lv::capture
