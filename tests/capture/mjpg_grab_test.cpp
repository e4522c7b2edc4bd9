// MJPG frames from the camera through the grab: pictures close to the
// scene for every encoder setting, and damaged frames never reaching the
// caller.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "capture/capture.h"
#include "mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"
#include "sim/video.h"
#include "support/image_compare.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

using test::Capture;
using test::Psnr;

class MjpgGrabTest : public test::SimWorldTest {
 protected:
  // Streams MJPG at the size (the preview graph, then a resolution change
  // that takes the camera's current subtype).
  static void StreamMjpg(const sim::SimConfig& config, int width, int height) {
    test::ResetLibraryAndWorld(config);
    ASSERT_EQ(Capture().Start(), 0);
    Capture().SetResolution(width, height);
  }
};

// Each encoder setting the camera has decodes to within 40 dB of the scene
// at quality 90: a decoder or a grab that mishandles subsampling, restart
// intervals, tables in the stream or the default tables fails here.
TEST_F(MjpgGrabTest, FramesDecodeCloseToTheScene) {
  const struct {
    const char* name;
    const char* subsampling;
    int restart;
    bool dht;
    int width, height;
  } cases[] = {
      {"4:2:2 default tables", "422", 0, false, 1920, 1080},
      {"4:2:0", "420", 0, false, 1920, 1080},
      {"restart interval 4", "422", 4, false, 1280, 720},
      {"tables in the stream", "420", 7, true, 1280, 720},
  };
  for (const auto& c : cases) {
    sim::SimConfig config;
    config.format = "mjpg";
    config.quality = 90;
    config.subsampling = c.subsampling;
    config.restart = c.restart;
    config.dht = c.dht;
    StreamMjpg(config, c.width, c.height);
    ASSERT_EQ(sim::DeliverFrames(1), 1) << c.name;
    const sim::DeliveredFrame delivered = sim::LastDeliveredFrame();
    ASSERT_EQ(delivered.subtype, platform::kSubtypeMjpg) << c.name;
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 3);
    ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0) << c.name;
    std::vector<uint8_t> scene(out.size());
    sim::RenderScene(delivered.number, c.width, c.height, delivered.sensor, scene.data());
    EXPECT_GE(Psnr(out, scene), 40.0) << c.name;
    uint32_t signature = 0;
    EXPECT_TRUE(sim::FrameIsWhole(out.data(), c.width, c.height, &signature)) << c.name;
    EXPECT_EQ(signature, delivered.number) << c.name;
  }
}

// A one-component stream gives grey pixels.
TEST_F(MjpgGrabTest, GreyFramesAreGrey) {
  sim::SimConfig config;
  config.format = "mjpg";
  config.subsampling = "gray";
  StreamMjpg(config, 1280, 720);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  std::vector<uint8_t> out(1280 * 720 * 3);
  ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
  for (size_t i = 0; i < out.size(); i += 3) {
    ASSERT_TRUE(out[i] == out[i + 1] && out[i] == out[i + 2]) << "pixel " << i / 3;
  }
  EXPECT_TRUE(sim::FrameIsWhole(out.data(), 1280, 720));
}

// With every third frame damaged (cut short or hit by bit errors), the
// damaged frames are reported as no frame and consumed, and every frame the
// caller does get is whole; with workers sharing the frames at their restart
// markers too, each grabbed frame then being exactly the one-thread decode
// of the delivered bytes.
TEST_F(MjpgGrabTest, DamagedFramesNeverReachTheCaller) {
  for (const int threads : {1, 3}) {
    RowWorkers workers;
    ASSERT_TRUE(workers.SetCount(threads));
    sim::SimConfig config;
    config.format = "mjpg";
    config.corrupt = 3;
    config.restart = 5;
    StreamMjpg(config, 1280, 720);
    std::vector<uint8_t> out(1280 * 720 * 3);
    int damaged = 0;
    for (int frame = 0; frame < 12; ++frame) {
      ASSERT_EQ(sim::DeliverFrames(1), 1);
      const sim::DeliveredFrame delivered = sim::LastDeliveredFrame();
      const int32_t result = Capture().Grab(out.data(), out.size(), &workers);
      if (!delivered.damage.empty()) {
        ++damaged;
        EXPECT_EQ(result, 1) << "frame " << delivered.number << " " << delivered.damage;
      } else {
        ASSERT_EQ(result, 0) << "frame " << delivered.number;
        uint32_t signature = 0;
        EXPECT_TRUE(sim::FrameIsWhole(out.data(), 1280, 720, &signature));
        EXPECT_EQ(signature, delivered.number);
        mjpg::MjpgDecoder alone;
        std::vector<uint8_t> expected(out.size());
        ASSERT_EQ(alone.Decode(delivered.bytes.data(), delivered.bytes.size(), 1280, 720,
                               expected.data(), expected.size()),
                  mjpg::DecodeStatus::kComplete);
        EXPECT_TRUE(out == expected) << threads << " threads, frame " << delivered.number;
      }
      EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1);  // consumed either way
    }
    EXPECT_EQ(damaged, 4);
  }
}

// Catches damaged frames going unmentioned (the caller sees only that no
// frame came) or flooding the debug output with one line each: a run of
// them is reported by its first frame, then counted, and the count goes
// out when the stream ends.
TEST_F(MjpgGrabTest, DamagedFramesAreReportedOnceThenCounted) {
  sim::SimConfig config;
  config.format = "mjpg";
  config.corrupt = 1;
  StreamMjpg(config, 1280, 720);
  sim::Log().Clear();
  std::vector<uint8_t> out(1280 * 720 * 3);
  sim::DeliveredFrame first;
  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    if (frame == 0) first = sim::LastDeliveredFrame();
    ASSERT_EQ(Capture().Grab(out.data(), out.size()), 1);
  }
  const std::vector<std::string> lines = Events({"debug"});
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(first.damage, "cut");
  EXPECT_EQ(lines[0],
            "debug lumenvista-hd: frame " + std::to_string(first.number) + " (mjpg 1280x720, " +
                std::to_string(first.bytes.size()) +
                " bytes) could not be converted: the MJPG frame ends before its last MCU");
  EXPECT_EQ(lines[1], lines[0] + " (10 more so far)");
  Capture().Stop();
  EXPECT_EQ(Events({"debug"}).back(), lines[0] + " (11 more)");
}

// A destination too small for the decoded picture is not written.
TEST_F(MjpgGrabTest, DestinationTooSmallIsNotWritten) {
  sim::SimConfig config;
  config.format = "mjpg";
  StreamMjpg(config, 1280, 720);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  std::vector<uint8_t> out(1280 * 720 * 3 - 1, 0x5A);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x5A));
  out.resize(out.size() + 1);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 0);
}

}  // namespace
}  // namespace lv::capture
