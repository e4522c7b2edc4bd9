// Frame information and waiting for a frame, through the extension's
// functions against the simulated camera in virtual time.
#include <lumenvista/hdcam_ext.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "capture/newest_frame.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

class ExtensionFramesTest : public SimWorldTest {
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
  // The frame number the scene wrote into the grabbed rows.
  uint32_t Signature() const {
    const auto& h = *reinterpret_cast<const HdFrameHeader*>(buffer_.data());
    uint32_t signature = 0;
    EXPECT_TRUE(sim::FrameIsWhole(buffer_.data() + 512, h.width, h.height, &signature));
    return signature;
  }
  // Hands a frame with chosen facts to the library's grabber callback, as
  // a device with its own sequence numbers would.
  static void DeliverWithFacts(uint32_t sequence, bool damaged = false) {
    const sim::DeliveredFrame last = sim::LastDeliveredFrame();
    platform::FrameFacts facts;
    facts.sequence = sequence;
    facts.timestampNs = 1000 + sequence;
    facts.subtype = last.subtype;
    facts.damaged = damaged;
    std::vector<uint8_t> bytes = last.bytes;
    ASSERT_FALSE(bytes.empty());
    (void)Capture().Record().Deliver(facts, bytes.data(), bytes.size());
  }
  std::vector<uint8_t> buffer_;
};

// Each stream format: the sequence is the device's frame number (the one
// the scene drew into the frame), the time is the monotonic clock's, the
// code is the subtype's.
TEST_F(ExtensionFramesTest, EachFrameCarriesTheDevicesSequenceTimeAndFormat) {
  const struct {
    const char* format;
    uint32_t fourcc;
  } cases[] = {{"yuy2", LV_FOURCC_YUY2},
               {"uyvy", LV_FOURCC_UYVY},
               {"rgb24", LV_FOURCC_BGR3},
               {"mjpg", LV_FOURCC_MJPG}};
  for (const auto& c : cases) {
    sim::SimConfig config;
    config.format = c.format;
    config.quality = 95;
    Start(config);
    int64_t previousTime = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
      ASSERT_EQ(sim::DeliverFrames(1), 1);
      LvFrameInfo info;
      std::memset(&info, 0xFF, sizeof info);
      ASSERT_EQ(Grab(&info), 0) << c.format;
      EXPECT_EQ(info.sequence, sim::LastDeliveredFrame().number) << c.format;
      EXPECT_EQ(info.sequence & 0xFFFF, Signature()) << c.format;
      EXPECT_EQ(info.fourcc, c.fourcc) << c.format;
      EXPECT_EQ(info.dropped, 0u) << c.format;
      EXPECT_EQ(info.size, 0u);
      EXPECT_GE(info.timestampNs, before) << c.format;
      EXPECT_GT(info.timestampNs, previousTime) << c.format;
      previousTime = info.timestampNs;
    }
  }
}

// Frames replaced before anyone took them count for the next one taken,
// and no more: the count starts again after each frame taken.
TEST_F(ExtensionFramesTest, FramesReplacedBeforeTheGrabAreCountedOnce) {
  Start();
  LvFrameInfo info{};
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(&info), 0);
  const uint32_t first = info.sequence;
  sim::DeliverFrames(4);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.sequence, first + 4);
  EXPECT_EQ(info.dropped, 3u);
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME);
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 0u);
}

// The device's own gaps, a frame it marks as damaged, and an MJPG frame
// that does not decode are all lost frames of the next one taken; a
// sequence that starts again is no gap.
TEST_F(ExtensionFramesTest, SequenceGapsDamagedAndUndecodableFramesAreLost) {
  sim::SimConfig config;
  config.format = "mjpg";
  config.corrupt = 2;  // frames 2, 4, ... are damaged
  Start(config);
  LvFrameInfo info{};
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.sequence, 1u);
  ASSERT_EQ(sim::DeliverFrames(1), 1);  // frame 2: does not decode
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.sequence, 3u);
  EXPECT_EQ(info.dropped, 1u);

  DeliverWithFacts(10);  // 4..9 never came
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.sequence, 10u);
  EXPECT_EQ(info.dropped, 6u);
  DeliverWithFacts(11, /*damaged=*/true);
  EXPECT_EQ(Grab(&info), HD_E_NO_FRAME) << "a damaged frame must not be handed out";
  DeliverWithFacts(12);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 1u);
  DeliverWithFacts(1);  // the device counts from the start again
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 0u);
}

// After a resolution change (and a resume) the first frame reports no
// losses, whatever went by before.
TEST_F(ExtensionFramesTest, CountingStartsAgainWithEachStream) {
  Start();
  LvFrameInfo info{};
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(&info), 0);
  sim::DeliverFrames(3);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(&info), 0);
  EXPECT_EQ(info.dropped, 0u);
  EXPECT_EQ(reinterpret_cast<const HdFrameHeader*>(buffer_.data())->width, 1280);
}

// The grab's header bytes stay exactly those of HdGetRawData.
TEST_F(ExtensionFramesTest, GrabWithInfoWritesWhatHdGetRawDataWrites) {
  Start();
  sim::DeliverFrames(1);
  const std::vector<uint8_t> bytes = sim::LastDeliveredFrame().bytes;
  ASSERT_EQ(Grab(nullptr), 0);
  const std::vector<uint8_t> viaExtension = buffer_;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  (void)Capture().Callback()->BufferCB(0, const_cast<uint8_t*>(bytes.data()),
                                       static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName), 0);
  EXPECT_TRUE(viaExtension == buffer_);
}

TEST_F(ExtensionFramesTest, WaitTakesAWaitingFrameAtOnceAndTimesOutWithoutOne) {
  Start();
  LvFrameInfo info{};
  sim::DeliverFrames(1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(5000, &info), 0);
  EXPECT_EQ(info.sequence, sim::LastDeliveredFrame().number);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The frame was taken: the next wait finds nothing newer.
  EXPECT_EQ(Wait(30, &info), HD_E_NO_FRAME);
  EXPECT_EQ(Wait(0, &info), HD_E_NO_FRAME);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // No fixed wait: the waits leave no sleep in the log.
  EXPECT_TRUE(Events({"sleep 10"}).empty());
}

TEST_F(ExtensionFramesTest, WaitRefusesWhatGetRawDataRefusesAndStoppedCameras) {
  Start();
  LvFrameInfo info{};
  EXPECT_EQ(LvWaitFrame(nullptr, 6225440, 10, &info, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvWaitFrame(buffer_.data(), 6222847, 10, &info, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvWaitFrame(buffer_.data(), 6225440, 10, &info, "Other"), HD_E_NOT_FOUND);
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(-1, &info), LV_E_STOPPED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The frame's bytes as delivered: the very JPEG of an MJPG frame (what a
// recorder muxes without decoding), the whole frame under a region of
// interest, nothing after a frame that did not decode, and a buffer too
// small gets the size it needs and no bytes.
TEST_F(ExtensionFramesTest, FrameBytesAreTheDeliveredFrame) {
  sim::SimConfig config;
  config.format = "mjpg";
  config.corrupt = 3;  // frame 3 does not decode
  Start(config);
  int32_t length = -1;
  std::vector<uint8_t> bytes(4 << 20, 0xEE);
  const auto size = static_cast<int32_t>(bytes.size());
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, &length, kName), HD_E_NO_FRAME)
      << "nothing taken yet";
  ASSERT_EQ(HdSetRoi(64, 32, 320, 240, kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(nullptr), 0);
  const std::vector<uint8_t> delivered = sim::LastDeliveredFrame().bytes;
  ASSERT_GT(delivered.size(), 2u);
  ASSERT_EQ(LvGetFrameBytes(bytes.data(), size, &length, kName), 0);
  ASSERT_EQ(static_cast<size_t>(length), delivered.size());
  EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), bytes.begin()));
  EXPECT_EQ(bytes[delivered.size()], 0xEE) << "written past the frame";
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8) << "a JPEG starts with SOI";

  std::vector<uint8_t> small(16, 0xEE);
  length = -1;
  EXPECT_EQ(LvGetFrameBytes(small.data(), 16, &length, kName), HD_E_ARGUMENT);
  EXPECT_EQ(static_cast<size_t>(length), delivered.size());
  EXPECT_EQ(small, std::vector<uint8_t>(16, 0xEE));
  EXPECT_EQ(LvGetFrameBytes(nullptr, 0, &length, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, nullptr, kName), HD_E_ARGUMENT);
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, &length, "Other"), HD_E_NOT_FOUND);

  // An empty grab keeps the frame taken before it.
  EXPECT_EQ(Grab(nullptr), HD_E_NO_FRAME);
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, &length, kName), 0);
  ASSERT_EQ(sim::DeliverFrames(2), 2);  // frames 2 and 3; 3 is damaged
  EXPECT_EQ(Grab(nullptr), HD_E_NO_FRAME);
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, &length, kName), HD_E_NO_FRAME)
      << "the bytes of a frame that did not decode must not pass for a frame";
  // A new stream starts without a frame taken.
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(nullptr), 0);
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  EXPECT_EQ(LvGetFrameBytes(bytes.data(), size, &length, kName), HD_E_NO_FRAME);
}

}  // namespace
}  // namespace lv::test
