// The frame callback on its thread while the streaming thread delivers and
// the application removes it, suspends, unplugs or exits: meant to run
// under ThreadSanitizer. A callback on the streaming thread would hold the
// stream up; a removal that does not wait would let a call run after it; a
// change that waited for a callback calling the library would hang.
#include <gtest/gtest.h>
#include <lumenvista/hdcam_ext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "Lumenvista HD";

// The scene's signature in every row of a YUY2 frame (its luma samples),
// or -1 when a row differs or carries none: a torn frame.
int32_t Yuy2Signature(const uint8_t* bytes, int width, int height) {
  constexpr int kCells = 16;
  constexpr int kCellWidth = 8;
  int32_t first = -1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bytes + static_cast<size_t>(y) * static_cast<size_t>(width) * 2;
    int32_t signature = 0;
    for (int cell = 0; cell < kCells; ++cell) {
      const uint8_t luma = row[2 * (cell * kCellWidth + kCellWidth / 2)];
      if (luma > 96 && luma < 160) return -1;
      if (luma >= 160) signature |= 1 << cell;
    }
    if (y == 0) first = signature;
    if (signature != first) return -1;
  }
  return first;
}

// What the callback saw, shared with the test's thread.
struct Calls {
  std::mutex mutex;
  std::vector<LvFrameInfo> infos;
  std::vector<std::thread::id> threads;
  bool bytesWhole = true;
  std::atomic<int> count{0};
  std::atomic<bool> inside{false};
  // Run inside each call, after it is noted.
  std::function<void(int call)> then;
};

void HD_CALL Note(const void* bytes, int32_t length, int32_t width, int32_t height,
                  const LvFrameInfo* info, void* user) {
  auto* calls = static_cast<Calls*>(user);
  calls->inside = true;
  {
    std::lock_guard lock(calls->mutex);
    calls->infos.push_back(*info);
    calls->threads.push_back(std::this_thread::get_id());
    // YUY2: two bytes a pixel, the scene's frame number drawn in.
    if (length != width * height * 2 ||
        Yuy2Signature(static_cast<const uint8_t*>(bytes), width, height) !=
            static_cast<int32_t>(info->sequence & 0xFFFF)) {
      calls->bytesWhole = false;
    }
  }
  const int call = ++calls->count;
  if (calls->then) calls->then(call);
  calls->inside = false;
}

class FrameCallbackTest : public SimWorldTest {
 protected:
  void Start(bool realTime, int fps = 30, int queue = 1) {
    sim::SimConfig config;
    config.fps = fps;
    sim::WorldOptions options;
    options.virtualTime = !realTime;
    options.eventLog = false;
    ResetLibraryAndWorld(config, options);
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    ASSERT_EQ(HdSetResolution(1, kName), 0);  // the smaller frames
    ASSERT_EQ(LvSetQueueLength(queue, kName), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  // Waits up to 10 s for `done`.
  static bool Eventually(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// A callback that stops in its first call: the stream goes on meanwhile
// (it would stop dead with the callback on the streaming thread), the
// frames it missed are counted in the next call's `dropped`, every call is
// on one thread that is not the application's, the frames come in order,
// whole, and what each reports lost is exactly the gap in the device's
// numbers. A removal returns with no call under way.
TEST_F(FrameCallbackTest, ASlowCallbackDropsFramesAndNeverHoldsTheStreamUp) {
  Start(/*realTime=*/true, 100);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Calls calls;
  calls.then = [&](int call) {
    if (call == 1) released.wait();
    Pause(5);
  };
  ASSERT_EQ(LvSetFrameCallback(&Note, &calls, kName), 0);
  ASSERT_TRUE(Eventually([&] { return calls.count == 1; }));
  const int held = sim::DeliveredFrameCount();
  // The count goes up as the camera hands a frame over, before the record
  // has it: one more than the five the check below needs may still be on
  // its way when the callback is let go.
  EXPECT_TRUE(Eventually([&] { return sim::DeliveredFrameCount() >= held + 6; }))
      << "the stream waited for the callback";
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return calls.count >= 6; }));
  ASSERT_EQ(LvSetFrameCallback(nullptr, nullptr, kName), 0);
  EXPECT_FALSE(calls.inside) << "a call ran on after the removal returned";
  std::lock_guard lock(calls.mutex);
  EXPECT_GE(calls.infos[1].dropped, 4u) << "the frames missed while it stood were not counted";
  EXPECT_TRUE(calls.bytesWhole);
  for (size_t i = 0; i < calls.infos.size(); ++i) {
    EXPECT_EQ(calls.threads[i], calls.threads[0]);
    EXPECT_NE(calls.threads[i], std::this_thread::get_id());
    EXPECT_EQ(calls.infos[i].size, LV_FRAME_INFO_SIZE);
    EXPECT_EQ(calls.infos[i].fourcc, static_cast<uint32_t>(LV_FOURCC_YUY2));
    if (i == 0) continue;
    ASSERT_GT(calls.infos[i].sequence, calls.infos[i - 1].sequence);
    EXPECT_EQ(calls.infos[i].dropped, calls.infos[i].sequence - calls.infos[i - 1].sequence - 1);
  }
}

// Frames that wait behind a busy callback come to it in order with a
// queue, the oldest dropped once it is full, and a grab takes none of
// them twice (virtual time: the frames come when the test says).
TEST_F(FrameCallbackTest, TheCallbackTakesTheQueueInOrder) {
  Start(/*realTime=*/false, 30, /*queue=*/3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Calls calls;
  calls.then = [&](int call) {
    if (call == 1) released.wait();
  };
  ASSERT_EQ(LvSetFrameCallback(&Note, &calls, kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_TRUE(Eventually([&] { return calls.count == 1; }));
  const uint32_t first = sim::LastDeliveredFrame().number;
  ASSERT_EQ(sim::DeliverFrames(5), 5);  // first+1, first+2 dropped
  release.set_value();
  ASSERT_TRUE(Eventually([&] { return calls.count == 4; }));
  Pause(20);
  EXPECT_EQ(calls.count, 4);
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  EXPECT_EQ(LvGrabFrame(buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, kName),
            HD_E_NO_FRAME);
  ASSERT_EQ(LvSetFrameCallback(nullptr, nullptr, kName), 0);
  std::lock_guard lock(calls.mutex);
  const struct {
    uint32_t sequence;
    uint32_t dropped;
  } expected[] = {{first, 0}, {first + 3, 2}, {first + 4, 0}, {first + 5, 0}};
  ASSERT_EQ(calls.infos.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls.infos[i].sequence, expected[i].sequence) << i;
    EXPECT_EQ(calls.infos[i].dropped, expected[i].dropped) << i;
  }
}

// Removing the callback from inside it: no call follows, and a callback
// installed again afterwards is called.
TEST_F(FrameCallbackTest, RemovingItFromInsideEndsTheCalls) {
  Start(/*realTime=*/true, 200);
  Calls calls;
  calls.then = [](int call) {
    if (call == 3) {
      EXPECT_EQ(LvSetFrameCallback(nullptr, nullptr, kName), 0);
    }
  };
  ASSERT_EQ(LvSetFrameCallback(&Note, &calls, kName), 0);
  ASSERT_TRUE(Eventually([&] { return calls.count >= 3; }));
  Pause(100);
  EXPECT_EQ(calls.count, 3);
  Calls again;
  ASSERT_EQ(LvSetFrameCallback(&Note, &again, kName), 0);
  EXPECT_TRUE(Eventually([&] { return again.count >= 2; }));
  ASSERT_EQ(LvSetFrameCallback(nullptr, nullptr, kName), 0);
}

// A callback that calls the library through a suspend, an unplug and an
// exit on another thread: none of them waits for it (they would hang on a
// callback held back by the change), nothing breaks, and after an exit no
// call comes. Installing it for a camera that is not there is refused.
TEST_F(FrameCallbackTest, SuspendUnplugAndExitWhileItRunsAreSafe) {
  const struct {
    const char* what;
    std::function<void()> change;
    bool callsAfter;  // calls go on after the change and a resume
  } cases[] = {
      {"suspend", [] { EXPECT_EQ(HdSuspendDevice(kName), 0); }, true},
      {"unplug", [] { sim::UnplugCamera(); }, false},
      {"exit", [] { HdExitDevice(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(/*realTime=*/true, 200);
    Calls calls;
    calls.then = [](int) {
      std::vector<uint8_t> bytes(1 << 20);
      int32_t length = 0;
      (void)LvGetFrameBytes(bytes.data(), static_cast<int32_t>(bytes.size()), &length, kName);
      (void)HdGetAnaloggain(kName);
      Pause(5);
    };
    ASSERT_EQ(LvSetFrameCallback(&Note, &calls, kName), 0);
    ASSERT_TRUE(Eventually([&] { return calls.count >= 3; }));
    const auto before = Clock::now();
    c.change();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    Pause(50);
    const int after = calls.count;
    if (c.callsAfter) {
      ASSERT_EQ(HdResumeDevice(kName), 0);
      EXPECT_TRUE(Eventually([&] { return calls.count > after; })) << "no call after the resume";
      ASSERT_EQ(LvSetFrameCallback(nullptr, nullptr, kName), 0);
    } else {
      Pause(100);
      EXPECT_EQ(calls.count, after);
    }
    EXPECT_TRUE(calls.bytesWhole);
    if (std::string(c.what) == "exit") {
      EXPECT_EQ(LvSetFrameCallback(&Note, &calls, kName), HD_E_NOT_FOUND);
    } else {
      (void)LvSetFrameCallback(nullptr, nullptr, kName);
    }
    // The next reset waits for the thread before `calls` goes.
    ResetLibraryAndWorld();
  }
}

}  // namespace
}  // namespace lv::test
