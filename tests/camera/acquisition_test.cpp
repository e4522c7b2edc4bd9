// Frames through the public functions, end to end against the simulated
// camera: the stream's lifecycle, raw frames with their header for every
// stream format, the region of interest, and the waits and register traffic
// of resume.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "capture/capture.h"
#include "capture/yuv_convert.h"
#include "sim/video.h"
#include "support/image_compare.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr int32_t kThreshold = 6222848;

class AcquisitionTest : public SimWorldTest {
 protected:
  void Start() {
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    ASSERT_STREQ(HdDeviceName(0), kName);
    buffer_.assign(static_cast<size_t>(HdRecvMemSize(kName)), 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  int32_t Grab() {
    return HdGetRawData(buffer_.data(), static_cast<int32_t>(buffer_.size()), kName);
  }
  const HdFrameHeader& Header() const {
    return *reinterpret_cast<const HdFrameHeader*>(buffer_.data());
  }
  std::vector<uint8_t> Pixels(size_t bytes) const {
    return std::vector<uint8_t>(buffer_.begin() + 512, buffer_.begin() + 512 + bytes);
  }
  std::vector<uint8_t> buffer_;
};

class AcquisitionFormatTest : public AcquisitionTest,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  sim::SimConfig WorldConfig() const override {
    sim::SimConfig c;
    c.format = GetParam();
    c.quality = 95;
    return c;
  }
};

// The whole road for each stream format: a 1920 x 1080 frame whose pixels
// are exactly the conversion of the bytes the camera delivered (within the
// JPEG bound for MJPG), then 1280 x 720 after the switch.
TEST_P(AcquisitionFormatTest, FramesMatchWhatTheCameraDelivered) {
  Start();
  for (const int index : {0, 1}) {
    if (index == 1) {
      ASSERT_EQ(HdSetResolution(1, kName), 0);
    }
    const int w = index == 0 ? 1920 : 1280;
    const int h = index == 0 ? 1080 : 720;
    EXPECT_EQ(Grab(), -3);  // nothing new yet
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    ASSERT_EQ(Grab(), 0);
    const HdFrameHeader& hd = Header();
    EXPECT_EQ(std::memcmp(hd.magic, "QRFM", 4), 0);
    EXPECT_EQ(hd.width, w);
    EXPECT_EQ(hd.height, h);
    EXPECT_EQ(hd.channels, 3);
    EXPECT_EQ(hd.bitsPerSample, 8);
    EXPECT_EQ(hd.headerLength, 512);
    EXPECT_EQ(hd.lineBytes, w * 3);
    EXPECT_EQ(hd.dataEnd - hd.data, static_cast<uint32_t>(w * h * 3));
    EXPECT_EQ(hd.resolutionIndex, index);
    EXPECT_EQ(hd.processed, 0);

    const sim::DeliveredFrame f = sim::LastDeliveredFrame();
    ASSERT_EQ(f.width, w);
    const size_t bytes = static_cast<size_t>(w) * h * 3;
    const std::vector<uint8_t> got = Pixels(bytes);
    std::vector<uint8_t> expected(bytes);
    const std::string format = GetParam();
    if (format == "rgb24") {
      expected = f.bytes;
      EXPECT_EQ(got, expected);
    } else if (format == "yuy2" || format == "uyvy") {
      capture::ConvertYuv422ToBgr(
          f.bytes.data(), expected.data(), w, h,
          format == "yuy2" ? capture::Yuv422Order::kYuy2 : capture::Yuv422Order::kUyvy);
      EXPECT_EQ(got, expected);
    } else {
      sim::RenderScene(f.number, w, h, f.sensor, expected.data());
      EXPECT_GE(Psnr(got, expected), 40.0);
    }
  }
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  EXPECT_FALSE(Capture().Exists());
  HdExitDevice();
  EXPECT_EQ(HdDeviceCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, AcquisitionFormatTest,
                         ::testing::Values("rgb24", "yuy2", "uyvy", "mjpg"));

// Resume starts the stream, waits 300 ms, sends the analog gain again and
// sets the resolution.
TEST_F(AcquisitionTest, ResumeTrafficAndWaits) {
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  sim::Log().Clear();
  ASSERT_EQ(HdResumeDevice(kName), 0);
  EXPECT_EQ(HdDeviceState(kName), 1);
  const auto lines = Events({"sleep", "sensor.write", "graph.run", "video.format"});
  const std::vector<std::string> expected = {"graph.run",          "sleep 300",
                                             "sensor.write 0e 00", "sensor.write 0f 14",
                                             "sleep 20",           "video.format 0 YUY2 1920x1080",
                                             "graph.run"};
  EXPECT_EQ(lines, expected);
  // A second resume of a streaming camera does nothing.
  sim::Log().Clear();
  EXPECT_EQ(HdResumeDevice(kName), 0);
  EXPECT_TRUE(Events({"sleep", "sensor.", "graph."}).empty());
}

TEST_F(AcquisitionTest, BufferSizeIsCheckedBeforeAnyWait) {
  Start();
  sim::DeliverFrames(1);
  sim::Log().Clear();
  EXPECT_EQ(HdGetRawData(buffer_.data(), kThreshold - 1, kName), -2);
  EXPECT_TRUE(Events({"sleep"}).empty());
  EXPECT_EQ(std::memcmp(buffer_.data(), std::vector<uint8_t>(512, 0).data(), 512), 0);
  EXPECT_EQ(HdGetRawData(nullptr, kThreshold, kName), -2);
  EXPECT_EQ(HdGetRawData(buffer_.data(), kThreshold, kName), 0);
  EXPECT_EQ(Events({"sleep"}), (std::vector<std::string>{"sleep 10"}));
}

LumenvistaCamera* TheCamera() {
  return dynamic_cast<LumenvistaCamera*>(HdCameraRegistry::Instance()->Find(kName));
}

// The camera's own waits before a grab and a decode can be switched off,
// and on again; they are on unless switched off.
TEST_F(AcquisitionTest, FixedWaitsCanBeSwitchedOff) {
  Start();
  LumenvistaCamera* camera = TheCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->FixedWaits());
  std::vector<uint8_t> decoded(buffer_.size());
  for (const bool on : {false, true}) {
    camera->SetFixedWaits(on);
    sim::DeliverFrames(1);
    sim::Log().Clear();
    ASSERT_EQ(Grab(), 0);
    ASSERT_EQ(HdDecodeRaw2Image(buffer_.data(), decoded.data(), kName), 0);
    const auto expected =
        on ? std::vector<std::string>{"sleep 10", "sleep 10"} : std::vector<std::string>{};
    EXPECT_EQ(Events({"sleep"}), expected) << "waits " << on;
  }
}

// With workers sharing a grab's rows the frame is exactly the one-thread
// conversion of what the camera delivered, and the decode of it too.
TEST_F(AcquisitionTest, WorkersGiveTheSameFrame) {
  Start();
  LumenvistaCamera* camera = TheCamera();
  ASSERT_NE(camera, nullptr);
  std::vector<uint8_t> alone(buffer_.size());
  for (const int workers : {1, 3}) {
    ASSERT_TRUE(camera->SetWorkers(workers));
    EXPECT_EQ(camera->WorkerCount(), workers);
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    ASSERT_EQ(Grab(), 0);
    const sim::DeliveredFrame f = sim::LastDeliveredFrame();
    const size_t bytes = static_cast<size_t>(f.width) * f.height * 3;
    std::vector<uint8_t> expected(bytes);
    capture::ConvertYuv422ToBgr(f.bytes.data(), expected.data(), f.width, f.height,
                                capture::Yuv422Order::kYuy2);
    EXPECT_EQ(Pixels(bytes), expected) << workers << " workers";
    std::vector<uint8_t> decoded(buffer_.size());
    ASSERT_EQ(HdDecodeRaw2Image(buffer_.data(), decoded.data(), kName), 0);
    std::vector<uint8_t> again(buffer_.size());
    ASSERT_TRUE(camera->SetWorkers(1));
    ASSERT_EQ(HdDecodeRaw2Image(buffer_.data(), again.data(), kName), 0);
    EXPECT_EQ(decoded, again) << workers << " workers";
  }
  EXPECT_FALSE(camera->SetWorkers(0));
  EXPECT_EQ(camera->WorkerCount(), 1);
}

// Two grabs in a row: the second has nothing new and leaves the header.
TEST_F(AcquisitionTest, SecondGrabWithoutANewFrame) {
  Start();
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(), 0);
  std::memset(buffer_.data(), 0x5A, 48);
  EXPECT_EQ(Grab(), -3);
  EXPECT_EQ(buffer_[0], 0x5A);
  sim::DeliverFrames(1);
  EXPECT_EQ(Grab(), 0);
}

struct RoiCase {
  int x, y, w, h;
  int ex, ey, ew, eh;
};

TEST_F(AcquisitionTest, RoiIsFittedToTheFrame) {
  Start();
  const RoiCase cases[] = {
      {3, 5, 101, 51, 0, 4, 100, 50},
      {-10, -10, 4, 4, 0, 0, 8, 8},
      {1900, 0, 100, 100, 1900, 0, 20, 100},
      {0, 0, 5000, 5000, 0, 0, 1920, 1080},
      // Origins at or past the edge are held 8 pixels inside.
      {1920, 1080, 64, 64, 1912, 1072, 8, 8},
      {5000, 7, 10, 10, 1912, 6, 8, 10},
      {1915, 1075, 8, 8, 1912, 1072, 8, 8},
  };
  for (const RoiCase& c : cases) {
    ASSERT_EQ(HdSetRoi(c.x, c.y, c.w, c.h, kName), 0);
    int32_t x, y, w, h;
    ASSERT_EQ(HdGetRoi(&x, &y, &w, &h, kName), 0);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{c.ex, c.ey, c.ew, c.eh}))
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
    uint8_t on = 0;
    HdGetRoiState(&on, kName);
    EXPECT_EQ(on, 1);
    EXPECT_LE(x + w, 1920);
    EXPECT_LE(y + h, 1080);
  }
}

// The crop keeps the region's rows, moved to the start of the pixels, and
// the header describes the region.
class RoiCropTest : public AcquisitionTest {
 protected:
  sim::SimConfig WorldConfig() const override {
    sim::SimConfig c;
    c.format = "rgb24";
    return c;
  }
};

TEST_F(RoiCropTest, GrabCropsToTheRegion) {
  Start();
  ASSERT_EQ(HdSetRoi(100, 50, 640, 480, kName), 0);
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(), 0);
  EXPECT_EQ(Header().width, 640);
  EXPECT_EQ(Header().height, 480);
  EXPECT_EQ(Header().lineBytes, 1920);
  EXPECT_EQ(Header().dataEnd - Header().data, 640u * 480 * 3);
  const std::vector<uint8_t>& full = sim::LastDeliveredFrame().bytes;
  for (int y = 0; y < 480; ++y) {
    ASSERT_EQ(std::memcmp(buffer_.data() + 512 + y * 1920,
                          full.data() + (static_cast<size_t>(50 + y) * 1920 + 100) * 3, 1920),
              0)
        << y;
  }
  // The whole frame as a region leaves frame and header as they are.
  ASSERT_EQ(HdSetRoi(0, 0, 5000, 5000, kName), 0);
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(), 0);
  EXPECT_EQ(Header().width, 1920);
  EXPECT_EQ(Pixels(1920u * 1080 * 3), sim::LastDeliveredFrame().bytes);
}

// A rectangle set at 1920 x 1080 and enabled again at 1280 x 720 is held
// inside the smaller frame by the rules of HdSetRoi: the queries, the grab
// and a still armed for the region all agree on 280 x 220.
TEST_F(RoiCropTest, ReenabledRegionIsHeldInsideTheNewFrame) {
  Start();
  HdSetImageFormat(HD_FORMAT_BMP, kName);
  ASSERT_EQ(HdSetRoi(1000, 500, 800, 500, kName), 0);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  ASSERT_EQ(HdSetRoiState(1, kName), 0);
  uint8_t on = 0;
  HdGetRoiState(&on, kName);
  EXPECT_EQ(on, 1);
  int32_t x, y, w, h;
  HdGetRoi(&x, &y, &w, &h, kName);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{1000, 500, 280, 220}));

  const std::string still = scratch_.File("still");
  ASSERT_EQ(HdSaveImage(still.c_str(), 1, kName), 0);
  sim::DeliverFrames(1);
  ASSERT_EQ(Grab(), 0);
  EXPECT_EQ(Header().width, 280);
  EXPECT_EQ(Header().height, 220);
  const std::vector<uint8_t>& full = sim::LastDeliveredFrame().bytes;
  EXPECT_EQ(std::memcmp(buffer_.data() + 512, full.data() + (500u * 1280 + 1000) * 3, 280 * 3), 0);
  std::vector<uint8_t> image(buffer_.size());
  ASSERT_EQ(HdDecodeRaw2Image(buffer_.data(), image.data(), kName), 0);
  EXPECT_TRUE(std::filesystem::exists(still + ".bmp"));
}

TEST_F(AcquisitionTest, ResolutionSwitchDisablesTheRoi) {
  Start();
  HdSetRoi(16, 16, 64, 64, kName);
  ASSERT_EQ(HdSetResolution(1, kName), 0);
  uint8_t on = 1;
  HdGetRoiState(&on, kName);
  EXPECT_EQ(on, 0);
  int32_t x, y, w, h;
  HdGetRoi(&x, &y, &w, &h, kName);
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{16, 16, 64, 64}));
  EXPECT_EQ(HdSetResolution(2, kName), -2);
  EXPECT_EQ(HdSetResolution(-1, kName), -2);
  EXPECT_EQ(HdGetResolution(kName), 1);
}

// While suspended there is no capture object: the index is still stored,
// the region disabled, raw data reports no frame, and the next resume
// streams at the stored size.
TEST_F(AcquisitionTest, ResolutionWhileSuspended) {
  Start();
  ASSERT_EQ(HdSuspendDevice(kName), 0);
  EXPECT_FALSE(Capture().Exists());
  HdSetRoi(0, 0, 64, 64, kName);
  EXPECT_EQ(HdSetResolution(1, kName), 0);
  EXPECT_FALSE(Capture().Exists());
  uint8_t on = 1;
  HdGetRoiState(&on, kName);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(Grab(), -3);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  ASSERT_EQ(Grab(), 0);
  EXPECT_EQ(Header().width, 1280);
}

// Exit with the camera streaming: the destructor stops the stream and the
// capture object goes.
TEST_F(AcquisitionTest, DestroyingAStreamingCameraStopsTheStream) {
  Start();
  EXPECT_NE(sim::StreamingDevice(), -1);
  HdExitDevice();
  EXPECT_FALSE(Capture().Exists());
  EXPECT_EQ(sim::StreamingDevice(), -1);
  EXPECT_EQ(sim::DeliverFrames(1), 0);
}

TEST_F(AcquisitionTest, DisplayWindowReachesTheNextGraph) {
  ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
  auto* window = reinterpret_cast<HdWindowHandle>(0x1234);
  EXPECT_EQ(HdSetDisplayHWND(window, kName), 0);
  ASSERT_EQ(HdResumeDevice(kName), 0);
  const sim::RendererWindow r = sim::LastRendererWindow();
  EXPECT_EQ(r.owner, window);
  EXPECT_EQ(r.style, 0x80);
  EXPECT_FALSE(r.visible);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.width, r.height}),
            (std::vector<int32_t>{0, 0, 1, 1}));
}

}  // namespace
}  // namespace lv::test
