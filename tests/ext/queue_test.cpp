// The queue of frames and the settings each frame was taken with, through
// the extension's functions against the simulated camera in virtual time.
#include <lumenvista/hdcam_ext.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "capture/newest_frame.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

// Allocations counted while `counting` is on, for the test that the
// frames' way through the queue allocates nothing. The replaced operators
// pair malloc with free throughout, which g++ cannot see where it inlines
// them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
}  // namespace

void* operator new(size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class FrameQueueTest : public SimWorldTest {
 protected:
  void Start(int queue = 1) {
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    buffer_.assign(static_cast<size_t>(HdRecvMemSize(kName)), 0);
    ASSERT_EQ(LvSetFixedWaits(0, kName), 0);
    ASSERT_EQ(LvSetQueueLength(queue, kName), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  int32_t Grab(LvFrameInfo* info) {
    return LvGrabFrame(buffer_.data(), static_cast<int32_t>(buffer_.size()), info, kName);
  }
  int32_t RawData() {
    return HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName);
  }
  // The frame number the scene drew into the grabbed rows.
  uint32_t Signature() const {
    const auto& h = *reinterpret_cast<const HdFrameHeader*>(buffer_.data());
    uint32_t signature = 0;
    EXPECT_TRUE(sim::FrameIsWhole(buffer_.data() + 512, h.width, h.height, &signature));
    return signature;
  }
  // The last frame delivered again, with a chosen sequence and finish time.
  static void DeliverAt(uint32_t sequence, int64_t timestampNs) {
    const sim::DeliveredFrame last = sim::LastDeliveredFrame();
    platform::FrameFacts facts;
    facts.sequence = sequence;
    facts.timestampNs = timestampNs;
    facts.subtype = last.subtype;
    std::vector<uint8_t> bytes = last.bytes;
    ASSERT_FALSE(bytes.empty());
    (void)Capture().Record().Deliver(facts, bytes.data(), bytes.size());
  }
  std::vector<uint8_t> buffer_;
};

// The burst a camera user meets: 30 frames a second, a consumer that
// takes what waits at every frame but pauses 100 ms (three frames) once
// every ten. A queue of 8 absorbs every pause; the newest frame alone
// loses frames, and the losses add up in `dropped` to exactly the frames
// never taken. Catches a queue that drops or reorders frames, and counts
// that do not match what went missing.
TEST_F(FrameQueueTest, AQueueAbsorbsAConsumersPausesAndTheDefaultCountsWhatItLoses) {
  for (const int queue : {8, 1}) {
    SCOPED_TRACE("queue " + std::to_string(queue));
    ResetLibraryAndWorld();
    Start(queue);
    ASSERT_EQ(HdSetResolution(1, kName), 0);  // smaller frames: quicker under the sanitizers
    constexpr int kFrames = 60;
    constexpr int kPauseFrames = 3;  // 100 ms at 30 frames a second
    int taken = 0;
    int pausedFor = 0;
    uint32_t dropped = 0;
    uint32_t previous = 0;
    for (int tick = 0; tick < kFrames; ++tick) {
      ASSERT_EQ(sim::DeliverFrames(1), 1);
      if (pausedFor > 0) {
        --pausedFor;
        continue;
      }
      LvFrameInfo info{};
      while (Grab(&info) == 0) {
        EXPECT_GT(info.sequence, previous) << "frames out of order";
        EXPECT_EQ(info.sequence & 0xFFFF, Signature());
        previous = info.sequence;
        dropped += info.dropped;
        if (++taken % 10 == 0) pausedFor = kPauseFrames;
        if (pausedFor > 0) break;
      }
    }
    // What waits at the end is taken too.
    LvFrameInfo info{};
    while (Grab(&info) == 0) {
      dropped += info.dropped;
      ++taken;
    }
    if (queue == 8) {
      EXPECT_EQ(taken, kFrames);
      EXPECT_EQ(dropped, 0u);
    } else {
      EXPECT_LT(taken, kFrames);
      EXPECT_EQ(static_cast<int>(dropped), kFrames - taken);
    }
  }
}

// A full queue drops its oldest frame and counts it for the frame after
// it; a frame that waited behind it reports only its own losses.
TEST_F(FrameQueueTest, AFullQueueDropsTheOldestAndCountsItOnce) {
  Start(3);
  LvFrameInfo info{};
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(&info), 0);
  const uint32_t first = info.sequence;
  ASSERT_EQ(sim::DeliverFrames(5), 5);  // first+1 and first+2 are dropped
  const struct {
    uint32_t sequence;
    uint32_t dropped;
  } expected[] = {{first + 3, 2}, {first + 4, 0}, {first + 5, 0}};
  for (const auto& e : expected) {
    ASSERT_EQ(Grab(&info), 0);
    EXPECT_EQ(info.sequence, e.sequence);
    EXPECT_EQ(info.dropped, e.dropped);
  }
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME);
}

// HdGetRawData keeps taking the newest frame: it empties the queue, and
// the frames it passed over are not counted again by the next frame.
TEST_F(FrameQueueTest, HdGetRawDataTakesTheNewestAndEmptiesTheQueue) {
  Start(4);
  LvFrameInfo info{};
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(&info), 0);
  ASSERT_EQ(sim::DeliverFrames(3), 3);
  ASSERT_EQ(RawData(), 0);
  EXPECT_EQ(Signature(), sim::LastDeliveredFrame().number & 0xFFFF);
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 0u);
}

// Frames of the old size go with their stream at a resolution change, and
// the new stream counts afresh; a suspend discards them as well.
TEST_F(FrameQueueTest, AResolutionChangeOrASuspendDiscardsTheFramesWaiting) {
  Start(8);
  LvFrameInfo info{};
  ASSERT_EQ(sim::DeliverFrames(3), 3);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME);
  ASSERT_EQ(sim::DeliverFrames(2), 2);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 0u);
  EXPECT_EQ(reinterpret_cast<const HdFrameHeader*>(buffer_.data())->width, 1280);
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME) << "a frame of the stream before the suspend";
}

// Once the buffers are made (the length set, the stream's format known),
// frames go into the queue and out to the grab without an allocation:
// the streaming thread's delivery and the grab only trade buffers.
TEST_F(FrameQueueTest, FramesThroughTheQueueAllocateNothing) {
  Start(4);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(nullptr), 0);
  const sim::DeliveredFrame last = sim::LastDeliveredFrame();
  platform::FrameFacts facts;
  facts.subtype = last.subtype;
  LvFrameInfo info{};
  allocations = 0;
  counting = true;
  for (uint32_t round = 0; round < 6; ++round) {
    for (uint32_t i = 0; i < 6; ++i) {  // one more than fits: the oldest drops
      facts.sequence = 100 + round * 6 + i;
      facts.timestampNs = NowNs();
      (void)Capture().Record().Deliver(facts, last.bytes.data(), last.bytes.size());
    }
    while (Grab(&info) == 0) {
    }
  }
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  EXPECT_EQ(info.sequence, 135u);
}

// Lengths outside 1..64 and a null output are refused and change nothing
// (unknown names: the extension's table of them);
// the length holds across a suspend and is 1 again for the next camera.
TEST_F(FrameQueueTest, LengthsAreCheckedAndBelongToTheCamera) {
  Start(5);
  for (const int bad : {0, -1, LV_MAX_QUEUE_LENGTH + 1}) {
    EXPECT_EQ(LvSetQueueLength(bad, kName), HD_E_ARGUMENT) << bad;
  }
  int32_t frames = 0;
  ASSERT_EQ(LvGetQueueLength(&frames, kName), 0);
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(LvGetQueueLength(nullptr, kName), HD_E_ARGUMENT);
  ASSERT_EQ(LvSetQueueLength(LV_MAX_QUEUE_LENGTH, kName), 0);
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(LvGetQueueLength(&frames, kName), 0);
  EXPECT_EQ(frames, LV_MAX_QUEUE_LENGTH);
  HdExitDevice();
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  ASSERT_EQ(LvGetQueueLength(&frames, kName), 0);
  EXPECT_EQ(frames, 1);
}

// A frame reports the exposure, gain and size written before it began
// (its finish less one interval), not what came during it; a caller of
// the earlier, smaller structure gets its fields and not a byte more.
TEST_F(FrameQueueTest, EachFrameTellsTheSettingsWrittenBeforeItBegan) {
  Start(8);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(nullptr), 0);
  const int64_t interval = Capture().Record().Format().intervalNs;
  ASSERT_GT(interval, 0);
  ASSERT_EQ(HdSetAnaloggain(40, kName), 0);
  ASSERT_EQ(HdSetExposure(12.5f, kName), 0);
  const int64_t before = NowNs();
  ASSERT_EQ(HdSetAnaloggain(70, kName), 0);
  const int64_t after = NowNs();
  DeliverAt(100, before + interval - 1);  // began before the write
  DeliverAt(101, after + interval);       // began after it
  const struct { int32_t gain; } expected[] = {{40}, {70}};
  LvFrameInfo info;
  for (const auto& e : expected) {
    std::memset(&info, 0xEE, sizeof info);
    info.size = LV_FRAME_INFO_SIZE;
    ASSERT_EQ(Grab(&info), 0);
    EXPECT_EQ(info.size, LV_FRAME_INFO_SIZE);
    EXPECT_EQ(info.settingsKnown, 1);
    EXPECT_EQ(info.analogGain, e.gain);
    EXPECT_EQ(info.exposure, 125);
    EXPECT_EQ(info.sensorWidth, 1280);
    EXPECT_EQ(info.sensorHeight, 720);
    EXPECT_EQ(info.resolution, 1);
  }

  // Nothing written that the library knows of (as when a camera went).
  Capture().Record().ForgetSensorSettings();
  DeliverAt(200, NowNs());
  std::memset(&info, 0xEE, sizeof info);
  info.size = LV_FRAME_INFO_SIZE;
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.settingsKnown, 0);
  EXPECT_EQ(info.analogGain, 0);
  EXPECT_EQ(info.resolution, -1);

  // The earlier structure, and whatever lies behind it.
  struct {
    unsigned char earlier[24];
    unsigned char behind[sizeof(LvFrameInfo)];
  } old;
  std::memset(&old, 0xEE, sizeof old);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(reinterpret_cast<LvFrameInfo*>(&old)), 0);
  LvFrameInfo front{};
  std::memcpy(&front, old.earlier, sizeof old.earlier);
  EXPECT_EQ(front.sequence, sim::LastDeliveredFrame().number);
  EXPECT_EQ(front.size, 0u);
  for (const unsigned char b : old.behind) ASSERT_EQ(b, 0xEE) << "written past the earlier size";
}

}  // namespace
}  // namespace lv::test
