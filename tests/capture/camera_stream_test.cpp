// The whole road of a frame through the public functions: the camera is
// found, streams, and its settings reach the picture the application gets.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <vector>

#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr int kHeader = 512;
constexpr int kWidth = 1920, kHeight = 1080;

class CameraStreamTest : public test::SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_EQ(HdInitDevice(scratch_.File("camera.cfg").c_str()), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
    buffer_.resize(static_cast<size_t>(HdRecvMemSize(kName)));
  }

  // A new frame through HdGetRawData; its mean level right of the
  // signature cells.
  double NextFrameMean() {
    EXPECT_EQ(sim::DeliverFrames(1), 1);
    EXPECT_EQ(HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName), 0);
    EXPECT_TRUE(sim::FrameIsWhole(Pixels(), kWidth, kHeight));
    double sum = 0;
    for (int y = 0; y < kHeight; y += 4) {
      const uint8_t* row = Pixels() + static_cast<size_t>(y) * kWidth * 3;
      for (int x = 3 * 128; x < kWidth * 3; ++x) sum += row[x];
    }
    return sum / ((kHeight / 4) * (kWidth - 128) * 3.0);
  }
  const uint8_t* Pixels() const { return buffer_.data() + kHeader; }

  std::vector<uint8_t> buffer_;
};

// Exposure and analog gain brighten the frames the application receives,
// and monochrome turns them grey: a setting that never reached the sensor,
// or a picture not made from the sensor's state, fails here.
TEST_F(CameraStreamTest, SettingsReachThePicture) {
  const double base = NextFrameMean();
  EXPECT_EQ(HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName), -3);

  ASSERT_EQ(HdSetExposure(3.0f, kName), 0);
  const double exposed = NextFrameMean();
  EXPECT_GT(exposed, base + 10);

  ASSERT_EQ(HdSetAnaloggain(40, kName), 0);
  EXPECT_GT(NextFrameMean(), exposed + 10);

  HdSetMonochrome(1, kName);
  NextFrameMean();
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight * 3; i += 3 * 97) {
    const uint8_t* p = Pixels() + i;
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << i / 3;
  }
}

// A resolution change through the camera brings frames of the new size;
// after suspend no frame is delivered.
TEST_F(CameraStreamTest, ResolutionAndSuspendFollowTheCamera) {
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(sim::LastDeliveredFrame().width, 1280);
  ASSERT_EQ(HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName), 0);
  EXPECT_TRUE(sim::FrameIsWhole(Pixels(), 1280, 720));
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  EXPECT_EQ(sim::DeliverFrames(1), 0);
  EXPECT_EQ(HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName), -3);
}

}  // namespace
}  // namespace lv::capture
