// The callback object, the newest-frame record and the grab by subtype,
// fed directly through the callback so each case controls the exact bytes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/yuv_convert.h"
#include "support/sim_fixture.h"

namespace lv::capture {
namespace {

using platform::Guid;
using test::Capture;

class FrameHandoffTest : public test::SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    char name[1024];
    ASSERT_EQ(Capture().Open(name, 1023), 0);  // the grab needs a capture object
  }

  static platform::HRESULT Deliver(const Guid& subtype, int width, int height,
                                   std::vector<uint8_t> bytes) {
    Capture().Record().SetFormat(FrameFormat{subtype, width, height});
    return Capture().Callback()->BufferCB(0.0, bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  }

  static int UyvyMessages() {
    int n = 0;
    for (const auto& e : Events({"message "})) n += e == "message MEDIASUBTYPE_UYVY";
    return n;
  }
};

// The callback's object rules: it answers for its own interface, the
// frame-facts one (as the same object) and the base interface only, and its
// fixed reference counts never let anyone destroy it.
TEST_F(FrameHandoffTest, CallbackAnswersItsInterfacesWithFixedCounts) {
  platform::ISampleGrabberCB* cb = Capture().Callback();
  void* object = nullptr;
  EXPECT_EQ(cb->QueryInterface(platform::ISampleGrabberCB::kIid, &object), platform::S_OK);
  EXPECT_EQ(object, cb);
  object = nullptr;
  EXPECT_EQ(cb->QueryInterface(platform::IUnknown::kIid, &object), platform::S_OK);
  EXPECT_EQ(object, cb);
  object = nullptr;
  EXPECT_EQ(cb->QueryInterface(platform::ISampleGrabberFrameCB::kIid, &object), platform::S_OK);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(static_cast<platform::ISampleGrabberFrameCB*>(object)->AddRef(), 2u);
  object = cb;
  EXPECT_EQ(cb->QueryInterface(platform::IBaseFilter::kIid, &object), platform::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(cb->QueryInterface(platform::IUnknown::kIid, nullptr), platform::E_POINTER);
  EXPECT_EQ(cb->AddRef(), 2u);
  EXPECT_EQ(cb->Release(), 1u);
  EXPECT_EQ(cb->Release(), 1u);
  EXPECT_EQ(cb->SampleCB(1.0, nullptr), platform::S_OK);
  EXPECT_FALSE(Capture().Record().HasNewFrame());
}

// A null buffer is refused and leaves a waiting frame as it was.
TEST_F(FrameHandoffTest, NullBufferIsRefusedAndChangesNothing) {
  const auto bytes = Pattern(4 * 2 * 3, 1);
  ASSERT_EQ(Deliver(platform::kSubtypeRgb24, 4, 2, bytes), platform::S_FALSE);
  EXPECT_EQ(Capture().Callback()->BufferCB(0.0, nullptr, 24), platform::E_POINTER);
  uint8_t dummy = 0;
  EXPECT_EQ(Capture().Callback()->BufferCB(0.0, &dummy, -1), platform::E_INVALIDARG);
  std::vector<uint8_t> out(bytes.size());
  ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_EQ(out, bytes);
}

// With the delivery flag off frames are dropped (and the flag stays 0);
// once it is on again they are taken.
TEST_F(FrameHandoffTest, DeliveryFlagOffDropsFrames) {
  Capture().Record().StopDelivery();
  EXPECT_EQ(Deliver(platform::kSubtypeRgb24, 2, 2, Pattern(12, 3)), platform::S_OK);
  EXPECT_EQ(Capture().Record().DeliveryFlag(), 0);
  std::vector<uint8_t> out(12, 0xEE);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(12, 0xEE));

  Capture().Record().StartDelivery();
  EXPECT_EQ(Deliver(platform::kSubtypeRgb24, 2, 2, Pattern(12, 3)), platform::S_FALSE);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_EQ(out, Pattern(12, 3));
}

// A frame is taken once: the second grab with nothing new in between
// reports no frame and leaves the destination alone.
TEST_F(FrameHandoffTest, SecondGrabWithoutNewFrameReportsNone) {
  ASSERT_EQ(Deliver(platform::kSubtypeRgb24, 2, 2, Pattern(12, 9)), platform::S_FALSE);
  std::vector<uint8_t> out(12);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 0);
  std::vector<uint8_t> again(12, 0x42);
  EXPECT_EQ(Capture().Grab(again.data(), again.size()), 1);
  EXPECT_EQ(again, std::vector<uint8_t>(12, 0x42));
}

// Each subtype's grab: RGB24 as delivered, YUY2 and UYVY exactly the
// conversion of the delivered bytes, an unknown subtype refused (and
// consumed) without touching the destination.
TEST_F(FrameHandoffTest, GrabConvertsBySubtype) {
  const int w = 32, h = 6;
  const auto raw = Pattern(static_cast<size_t>(w) * h * 2, 17);
  std::vector<uint8_t> yuy2(static_cast<size_t>(w) * h * 3), uyvy(yuy2.size());
  ConvertYuv422ToBgr(raw.data(), yuy2.data(), w, h, Yuv422Order::kYuy2);
  ConvertYuv422ToBgr(raw.data(), uyvy.data(), w, h, Yuv422Order::kUyvy);
  const auto rgb = Pattern(static_cast<size_t>(w) * h * 3, 5);
  const Guid other = platform::MakeGuid(0x30323449, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B,
                                        0x71);  // I420
  const struct {
    const char* name;
    Guid subtype;
    std::vector<uint8_t> bytes;
    int32_t result;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"RGB24", platform::kSubtypeRgb24, rgb, 0, rgb},
      {"YUY2", platform::kSubtypeYuy2, raw, 0, yuy2},
      {"UYVY", platform::kSubtypeUyvy, raw, 0, uyvy},
      {"other", other, rgb, 1, std::vector<uint8_t>(rgb.size(), 0xCD)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Deliver(c.subtype, w, h, c.bytes), platform::S_FALSE) << c.name;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3, 0xCD);
    EXPECT_EQ(Capture().Grab(out.data(), out.size()), c.result) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_FALSE(Capture().Record().HasNewFrame()) << c.name;
  }
}

// Frames with fewer bytes than their format needs are not converted
// (nothing read past their end, nothing written) and are consumed.
TEST_F(FrameHandoffTest, FramesShorterThanTheirFormatAreRefused) {
  const struct {
    const char* name;
    Guid subtype;
    int width;
    size_t bytes;
  } cases[] = {
      {"RGB24 one byte short", platform::kSubtypeRgb24, 8, 8 * 4 * 3 - 1},
      {"YUY2 one pair short", platform::kSubtypeYuy2, 8, 8 * 4 * 2 - 4},
      {"UYVY empty", platform::kSubtypeUyvy, 8, 0},
      {"YUY2 odd width one byte short", platform::kSubtypeYuy2, 7, 7 * 4 * 2 - 1},
  };
  for (const auto& c : cases) {
    Deliver(c.subtype, c.width, 4, Pattern(c.bytes, 1));
    std::vector<uint8_t> out(8 * 4 * 3, 0x3C);
    EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1) << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(8 * 4 * 3, 0x3C)) << c.name;
    EXPECT_FALSE(Capture().Record().HasNewFrame()) << c.name;
  }
}

// A 4:2:2 frame of odd width is converted like any other, its pairs
// running on through the row ends.
TEST_F(FrameHandoffTest, OddWidthYuvFramesAreConverted) {
  const int w = 5, h = 3;
  const auto raw = Pattern(static_cast<size_t>(w) * h * 2, 40);
  for (const auto& [subtype, order] : {std::pair{platform::kSubtypeYuy2, Yuv422Order::kYuy2},
                                       std::pair{platform::kSubtypeUyvy, Yuv422Order::kUyvy}}) {
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3);
    ConvertYuv422ToBgr(raw.data(), expected.data(), w, h, order);
    ASSERT_EQ(Deliver(subtype, w, h, raw), platform::S_FALSE);
    std::vector<uint8_t> out(expected.size(), 0xCD);
    ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
    EXPECT_EQ(out, expected);
  }
}

// A destination smaller than the frame's output is never written; the
// frame waits for a grab that can hold it.
TEST_F(FrameHandoffTest, DestinationTooSmallKeepsTheFrame) {
  const auto bytes = Pattern(6 * 2 * 3, 11);
  ASSERT_EQ(Deliver(platform::kSubtypeRgb24, 6, 2, bytes), platform::S_FALSE);
  std::vector<uint8_t> small(bytes.size() - 1, 0x99);
  EXPECT_EQ(Capture().Grab(small.data(), small.size()), 1);
  EXPECT_EQ(small, std::vector<uint8_t>(bytes.size() - 1, 0x99));
  EXPECT_EQ(Capture().Grab(nullptr, 1 << 20), 1);
  std::vector<uint8_t> out(bytes.size());
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_EQ(out, bytes);
}

// The UYVY notice is shown at the first UYVY grab of a capture object only,
// and again for a new object.
TEST_F(FrameHandoffTest, UyvyNoticeOncePerCaptureObject) {
  const auto raw = Pattern(4 * 2 * 2, 2);
  std::vector<uint8_t> out(4 * 2 * 3);
  for (int i = 0; i < 3; ++i) {
    Deliver(platform::kSubtypeUyvy, 4, 2, raw);
    ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
  }
  EXPECT_EQ(UyvyMessages(), 1);
  Capture().Stop();
  char name[1024];
  ASSERT_EQ(Capture().Open(name, 1023), 0);
  Deliver(platform::kSubtypeUyvy, 4, 2, raw);
  ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_EQ(UyvyMessages(), 2);
}

// The record outlives the capture object: a frame not taken before a stop
// is still there for the next object; with no object the grab takes
// nothing (and the frame keeps waiting).
TEST_F(FrameHandoffTest, NewestFrameOutlivesTheCaptureObject) {
  const auto bytes = Pattern(12, 21);
  Deliver(platform::kSubtypeRgb24, 2, 2, bytes);
  Capture().Stop();
  std::vector<uint8_t> out(12, 0);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 1);
  EXPECT_TRUE(Capture().Record().HasNewFrame());
  char name[1024];
  ASSERT_EQ(Capture().Open(name, 1023), 0);
  EXPECT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_EQ(out, bytes);
}

// A newer frame replaces an older one not yet taken, also when the two
// differ in size: the grab sees only the newest, whole.
TEST_F(FrameHandoffTest, NewerFrameReplacesOlder) {
  Deliver(platform::kSubtypeRgb24, 4, 4, Pattern(48, 1));
  const auto newest = Pattern(12, 200);
  Deliver(platform::kSubtypeRgb24, 2, 2, newest);
  std::vector<uint8_t> out(48, 0);
  ASSERT_EQ(Capture().Grab(out.data(), out.size()), 0);
  EXPECT_TRUE(std::equal(newest.begin(), newest.end(), out.begin()));
  EXPECT_EQ(out[12], 0);
}

}  // namespace
}  // namespace lv::capture
