// The device search, the stream's start and the grabs each on a thread of
// its own, as an application does that takes the system's device notices
// on one thread and grabs on another: meant to run under ThreadSanitizer.
// A stream started on a thread the capture graph cannot be built on gives
// no frame at all here.
#include <gtest/gtest.h>
#include <lumenvista/hdcam_ext.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr int32_t kBufferSize = 6225440;

template <class F>
auto OnItsOwnThread(F f) {
  return std::async(std::launch::async, f).get();
}

class NoticeThreadTest : public SimWorldTest {
 protected:
  void SetUp() override {
    sim::WorldOptions options;
    options.eventLog = true;
    ResetLibraryAndWorld(WorldConfig(), options);
  }
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBufferSize);
};

// The camera found on one thread, its stream started and grabbed on
// another, then suspended and resumed on yet others while a worker waits:
// frames come every time, and no build failed.
TEST_F(NoticeThreadTest, EveryThreadTheDeviceCallsMayUseStreams) {
  ASSERT_EQ(OnItsOwnThread([this] { return HdInitDevice(scratch_.File("cfg").c_str()); }), 0);

  // Started and grabbed on one thread, with no frame before the start.
  EXPECT_EQ(OnItsOwnThread([this] {
              if (HdResumeDevice(kName) != 0) return std::string("resume failed");
              if (sim::DeliverFrames(2) == 0) return std::string("no stream runs");
              const int32_t r = HdGetRawData(buffer_.data(), kBufferSize, kName);
              return r == 0 ? std::string() : "HdGetRawData gave " + std::to_string(r);
            }),
            "");

  // A worker waits while a third thread suspends and resumes the camera:
  // the suspension ends its wait, the next wait gets a frame.
  auto worker = std::async(std::launch::async, [this] {
    LvFrameInfo info{};
    return LvWaitFrame(buffer_.data(), kBufferSize, 60000, &info, kName);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(OnItsOwnThread([] { return HdSuspendDevice(kName); }), 0);
  EXPECT_EQ(worker.get(), LV_E_STOPPED);
  EXPECT_EQ(OnItsOwnThread([] { return HdResumeDevice(kName); }), 0);
  worker = std::async(std::launch::async, [this] {
    LvFrameInfo info{};
    return LvWaitFrame(buffer_.data(), kBufferSize, 60000, &info, kName);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(sim::DeliverFrames(1), 0) << "no stream runs after the resume";
  if (worker.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    (void)HdSuspendDevice(kName);  // ends the wait, so that the test goes on
    ADD_FAILURE() << "no frame reached the worker";
  }
  EXPECT_EQ(worker.get(), 0);
  EXPECT_EQ(Events({"message"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace lv::test
