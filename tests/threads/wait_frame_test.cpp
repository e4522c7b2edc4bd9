// LvWaitFrame on one thread while the streaming thread delivers and another
// thread starts, stops, replaces or exits the camera: meant to run under
// ThreadSanitizer. A change that waited for the waiter would hang here (up
// to the waiter's time-out, far beyond the bounds below); a lost wake-up
// would leave a waiter sleeping with a frame there.
#include <gtest/gtest.h>
#include <lumenvista/hdcam_ext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "capture/newest_frame.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "Lumenvista HD";
constexpr int kLongWaitMs = 60000;

class WaitFrameThreadsTest : public SimWorldTest {
 protected:
  void Start(bool realTime, int fps = 30) {
    sim::SimConfig config;
    config.fps = fps;
    sim::WorldOptions options;
    options.virtualTime = !realTime;
    options.eventLog = false;
    ResetLibraryAndWorld(config, options);
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  // A waiter on its own thread; the result and how long it waited.
  struct Waiter {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(6225440);
    LvFrameInfo info{};
    std::future<int32_t> result;
    Clock::time_point start = Clock::now();
    void Begin(int timeoutMs = kLongWaitMs) {
      start = Clock::now();
      result = std::async(std::launch::async, [this, timeoutMs] {
        return LvWaitFrame(buffer.data(), static_cast<int32_t>(buffer.size()), timeoutMs, &info,
                           kName);
      });
    }
    // The result, failing when it does not come within 10 s.
    int32_t End() {
      if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the waiter did not return";
        return 99;
      }
      return result.get();
    }
  };
  // Gives a waiter time to be asleep inside the library.
  static void LetItSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

// The camera model, but one that claims its device path, so that a removal
// notice finds it.
class ClaimingCamera : public LumenvistaCamera {
 public:
  ClaimingCamera() : LumenvistaCamera(TheLibrary().Services()) {}
  int32_t MatchDevicePath(std::string) override { return 0; }
};

// No frame comes (virtual time): only the change can end the wait, and it
// must not itself wait for the waiter.
TEST_F(WaitFrameThreadsTest, SuspendRemovalAndExitWakeTheWaiter) {
  constexpr const char* kPath = "usb#vid_eb1a&pid_7585&mi_00";
  const struct {
    const char* what;
    std::function<void()> change;
    int32_t expected;
  } cases[] = {
      {"suspend", [] { EXPECT_EQ(HdSuspendDevice(kName), 0); }, LV_E_STOPPED},
      {"removal", [=] { EXPECT_STREQ(HdDeviceChange(kPath, 0), kName); }, HD_E_NOT_FOUND},
      {"exit", [] { HdExitDevice(); }, HD_E_NOT_FOUND},
  };
  for (const auto& c : cases) {
    Start(/*realTime=*/false);
    auto camera = std::make_unique<ClaimingCamera>();
    camera->Attach(kPath);
    HdCameraRegistry::Instance()->Register(std::move(camera));
    ASSERT_EQ(HdResumeDevice(kName), 0);
    Waiter waiter;
    waiter.Begin();
    LetItSleep();
    const auto before = Clock::now();
    c.change();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5)) << c.what << " waited for the waiter";
    EXPECT_EQ(waiter.End(), c.expected) << c.what;
    EXPECT_LT(Clock::now() - waiter.start, std::chrono::seconds(10)) << c.what;
  }
}

// Catches an end of the stream that wakes no waiter (one without a limit
// that never returns, one with a limit that sits out its time) or only one
// of them: two threads wait in a loop, one without a limit, one a minute
// at a time, while the camera is unplugged by a third thread (virtual
// time, no frame comes), or unplugs itself on its streaming thread after
// its 60th frame (real time at 100 a second, well after the resume; the
// frames go to either waiter): both end with the stop, promptly, and no
// frame after the 60th is handed out.
TEST_F(WaitFrameThreadsTest, AnUnplugWakesEveryWaiterWithTheStop) {
  for (const bool realTime : {false, true}) {
    SCOPED_TRACE(realTime ? "unplug=60 on the streaming thread" : "unplugged by another thread");
    sim::SimConfig config;
    config.fps = 100;
    config.unplug = realTime ? 60 : 0;
    sim::WorldOptions options;
    options.virtualTime = !realTime;
    options.eventLog = false;
    ResetLibraryAndWorld(config, options);
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    ASSERT_EQ(HdSetResolution(1, kName), 0);  // the smaller frames, converted sooner
    std::atomic<uint32_t> lastSequence{0};
    const auto loop = [&](int timeoutMs) {
      std::vector<uint8_t> buffer(6225440);
      for (;;) {
        LvFrameInfo info{};
        const int32_t r = LvWaitFrame(buffer.data(), 6225440, timeoutMs, &info, kName);
        if (r != 0) return r;
        uint32_t seen = lastSequence.load();
        while (info.sequence > seen && !lastSequence.compare_exchange_weak(seen, info.sequence)) {
        }
      }
    };
    ASSERT_EQ(HdResumeDevice(kName), 0);
    const auto start = Clock::now();
    auto unlimited = std::async(std::launch::async, loop, -1);
    auto limited = std::async(std::launch::async, loop, kLongWaitMs);
    LetItSleep();
    if (!realTime) sim::UnplugCamera();
    const bool ended = unlimited.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                       limited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "a waiter slept on after the stream ended";
    // A change wakes whoever still sleeps, so that the test can go on.
    if (!ended) {
      EXPECT_EQ(HdSuspendDevice(kName), 0);
    }
    EXPECT_EQ(unlimited.get(), LV_E_STOPPED);
    EXPECT_EQ(limited.get(), LV_E_STOPPED);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_LE(lastSequence.load(), 60u);
    if (realTime) {
      EXPECT_GT(lastSequence.load(), 0u) << "no frame came before the end";
    }
    EXPECT_EQ(HdDeviceState(kName), 0);
  }
}

// A change that leaves the camera streaming (a notice for another device,
// a resume of a streaming camera) does not end the wait: the frame that
// comes after it is the one returned.
TEST_F(WaitFrameThreadsTest, AChangeThatKeepsTheStreamLetsTheWaitGoOn) {
  Start(/*realTime=*/false);
  Waiter waiter;
  waiter.Begin();
  LetItSleep();
  EXPECT_EQ(HdDeviceChange("usb#vid_1234&pid_5678", 1), nullptr);
  EXPECT_EQ(HdResumeDevice(kName), 0);
  LetItSleep();
  EXPECT_EQ(waiter.result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the wait ended without a frame";
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(waiter.End(), 0);
  EXPECT_EQ(waiter.info.sequence, sim::LastDeliveredFrame().number);
}

// The streaming thread at full speed against a waiting loop: every frame
// whole and newer than the last, and what each reports lost is exactly the
// gap in the device's numbers (nothing counted twice or missed).
TEST_F(WaitFrameThreadsTest, WaitedFramesAreWholeAndTheirLossesAddUp) {
  Start(/*realTime=*/true, 1000);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  Waiter waiter;
  uint32_t previous = 0;
  int taken = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (taken < 60 && Clock::now() < deadline) {
    const int32_t result = LvWaitFrame(waiter.buffer.data(), 6225440, 5000, &waiter.info, kName);
    ASSERT_EQ(result, 0);
    uint32_t signature = 0;
    ASSERT_TRUE(sim::FrameIsWhole(waiter.buffer.data() + 512, 1280, 720, &signature));
    EXPECT_EQ(waiter.info.sequence & 0xFFFF, signature);
    if (taken > 0) {
      EXPECT_GT(waiter.info.sequence, previous);
      EXPECT_EQ(waiter.info.dropped, waiter.info.sequence - previous - 1);
    }
    previous = waiter.info.sequence;
    ++taken;
    // Now and then the waiter is slow, so that frames are replaced unseen.
    if (taken % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(taken, 60);
}

// A waiting loop while another thread suspends and resumes over and over:
// each wait ends with a frame, the time-out, or the stop, and neither
// side hangs.
TEST_F(WaitFrameThreadsTest, ResumeAndSuspendWhileAThreadWaits) {
  Start(/*realTime=*/true, 200);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::atomic<int> unexpected{0};
  std::thread waiter([&] {
    std::vector<uint8_t> buffer(6225440);
    while (!stop) {
      LvFrameInfo info{};
      const int32_t r = LvWaitFrame(buffer.data(), 6225440, 200, &info, kName);
      if (r == 0) {
        ++frames;
      } else if (r == LV_E_STOPPED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else if (r != HD_E_NO_FRAME) {
        ++unexpected;
      }
    }
  });
  for (int round = 0; round < 8; ++round) {
    const int before = frames;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (frames == before && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(frames, before) << "round " << round;
    EXPECT_EQ(HdSuspendDevice(kName), 0);
    EXPECT_EQ(HdResumeDevice(kName), 0);
  }
  stop = true;
  waiter.join();
  EXPECT_EQ(unexpected, 0);
}

// Frames that never convert, arriving faster than the decoder gives up on
// each (MJPG frames cut short, handed over without pause): a newer one is
// always there when the last failed, and the wait must still end at its
// time-out rather than go on for as long as bad frames come.
TEST_F(WaitFrameThreadsTest, BadFramesWithoutPauseStillLetTheWaitTimeOut) {
  sim::SimConfig config;
  config.format = "mjpg";
  sim::WorldOptions options;
  options.eventLog = false;
  ResetLibraryAndWorld(config, options);
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  Waiter waiter;
  waiter.Begin(/*timeoutMs=*/100);
  ASSERT_EQ(waiter.End(), 0);  // the whole frame taken: what comes now is cut
  std::vector<uint8_t> cut = sim::LastDeliveredFrame().bytes;
  cut.resize(cut.size() * 3 / 4);
  std::atomic<bool> stop{false};
  std::atomic<bool> deliveredToTheEnd{false};
  std::thread device([&] {
    platform::FrameFacts facts;
    facts.subtype = sim::LastDeliveredFrame().subtype;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (!stop.load()) {
      if (Clock::now() > end) {
        deliveredToTheEnd = true;
        return;
      }
      ++facts.sequence;
      (void)Capture().Record().Deliver(facts, cut.data(), cut.size());
    }
  });
  waiter.Begin(/*timeoutMs=*/100);
  const std::future_status status = waiter.result.wait_for(std::chrono::seconds(15));
  stop = true;
  device.join();
  ASSERT_EQ(status, std::future_status::ready) << "the wait went on while bad frames came";
  EXPECT_EQ(waiter.result.get(), HD_E_NO_FRAME);
  EXPECT_FALSE(deliveredToTheEnd.load());
}

}  // namespace
}  // namespace lv::test
