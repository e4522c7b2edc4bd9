// A stream that ends by itself (the simulated camera unplugged) as the
// extension and the Hd functions report it, in virtual time.
#include <lumenvista/hdcam_ext.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim/bridge_world.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "Lumenvista HD";

class StreamEndTest : public SimWorldTest {
 protected:
  void Start(const sim::SimConfig& config = {}) {
    ResetLibraryAndWorld(config);
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    buffer_.assign(static_cast<size_t>(HdRecvMemSize(kName)), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  int32_t Grab(LvFrameInfo* info) {
    return LvGrabFrame(buffer_.data(), static_cast<int32_t>(buffer_.size()), info, kName);
  }
  int32_t Wait(int timeoutMs, LvFrameInfo* info) {
    return LvWaitFrame(buffer_.data(), static_cast<int32_t>(buffer_.size()), timeoutMs, info,
                       kName);
  }
  int32_t RawData() {
    return HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName);
  }
  std::vector<uint8_t> buffer_;
};

// Catches an end that only the platform hears of (waits that sit out their
// time-out, or for ever with -1, and a camera that still counts as
// streaming): unplugged by another thread, or by itself after its second
// frame (unplug=2), the frame from before the end is still taken once;
// then every grab and wait says stopped at once, also after a resolution
// change, HdGetRawData keeps its -3, the camera is not streaming, and the
// platform tells why. It stays registered: nothing has looked for it.
TEST_F(StreamEndTest, AnEndedStreamAnswersStoppedToEveryLaterCall) {
  const struct {
    const char* what;
    int unplugAfter;
    std::function<void()> unplug;
  } cases[] = {
      {"unplugged", 0, [] { sim::UnplugCamera(); }},
      {"unplug=2", 2, [] { EXPECT_EQ(sim::DeliverFrames(3), 0) << "a frame after the last"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimConfig config;
    config.unplug = c.unplugAfter;
    Start(config);
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    LvFrameInfo info{};
    ASSERT_EQ(Grab(&info), 0);
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    c.unplug();
    EXPECT_FALSE(sim::CameraPluggedIn());
    EXPECT_EQ(HdDeviceState(kName), 0);
    ASSERT_EQ(Grab(&info), 0) << "the frame that came before the end";
    EXPECT_EQ(info.sequence, 2u);
    const auto start = Clock::now();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(Grab(&info), LV_E_STOPPED);
      EXPECT_EQ(Wait(5000, &info), LV_E_STOPPED);
      EXPECT_EQ(Wait(-1, &info), LV_E_STOPPED);
      EXPECT_EQ(RawData(), HD_E_NO_FRAME);
      EXPECT_EQ(HdSetResolution(1 - round, kName), 0);  // starts the stream again, in vain
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "a wait sat out its time-out";
    EXPECT_EQ(sim::DeliverFrames(1), 0);
    EXPECT_EQ(HdDeviceState(kName), 0);
    LvPlatformInfo platform{};
    ASSERT_EQ(LvGetPlatformInfo(&platform, kName), 0);
    EXPECT_EQ(platform.streamError, ENODEV);
    EXPECT_EQ(HdDeviceCount(), 1);
  }
}

// Catches a suspended camera that LvGrabFrame reports as merely without a
// frame: like LvWaitFrame it says stopped, while HdGetRawData keeps -3.
TEST_F(StreamEndTest, GrabbingASuspendedCameraSaysStopped) {
  Start();
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  LvFrameInfo info{};
  EXPECT_EQ(Grab(&info), LV_E_STOPPED);
  EXPECT_EQ(RawData(), HD_E_NO_FRAME);
}

// Catches a resume that waits for a stream to settle when there is none:
// with the camera gone before the resume, the stream ends as it starts,
// the wait is cut short, and the camera is reported gone.
TEST_F(StreamEndTest, AResumeOfAGoneCameraDoesNotWaitForItsStream) {
  Start();
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  sim::UnplugCamera();
  sim::Log().Clear();
  EXPECT_EQ(HdResumeDevice(kName), HD_E_NOT_FOUND);
  EXPECT_EQ(Events({"sleep 300"}), std::vector<std::string>{"sleep 300 cut short"});
  EXPECT_EQ(HdDeviceCount(), 0);
}

// Catches an ended stream that cannot be started again without a new
// HdInitDevice: the camera plugged in again and resumed streams, and its
// control channel is found anew (a setting reaches the new device).
TEST_F(StreamEndTest, ResumingAfterTheCameraIsBackStreamsAgain) {
  Start();
  sim::UnplugCamera();
  sim::PlugCameraIn();
  ASSERT_EQ(HdResumeDevice(kName), 0);
  EXPECT_EQ(HdDeviceState(kName), 1);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  LvFrameInfo info{};
  EXPECT_EQ(Wait(1000, &info), 0);
  EXPECT_EQ(info.sequence, 1u) << "the new device counts from 1";
  LvPlatformInfo platform{};
  ASSERT_EQ(LvGetPlatformInfo(&platform, kName), 0);
  EXPECT_EQ(platform.streamError, 0);
  int32_t contrast = 3;
  while (contrast == sim::SensorRegister(0x43) || contrast == HdGetContrast(kName)) ++contrast;
  HdSetContrast(contrast, kName);
  EXPECT_EQ(sim::SensorRegister(0x43), contrast);
}

}  // namespace
}  // namespace lv::test
