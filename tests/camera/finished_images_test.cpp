// Finished images end to end: frames from the simulated camera through
// HdGetRawData and HdDecodeRaw2Image with the library's settings, white
// balance and monochrome changing what the camera delivers, and stills
// written by a pending save.
#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "imaging/tone_curves.h"
#include "sim/bridge_world.h"
#include "sim/video.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

constexpr const char* kName = "Lumenvista HD";

class FinishedImagesTest : public SimWorldTest {
 protected:
  sim::SimConfig WorldConfig() const override {
    sim::SimConfig c;
    c.format = "rgb24";  // delivered bytes are the raw pixels exactly
    return c;
  }
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_EQ(HdInitDevice(scratch_.File("cfg").c_str()), 0);
    const size_t size = static_cast<size_t>(HdRecvMemSize(kName));
    raw_.assign(size, 0);
    image_.assign(size, 0);
    ASSERT_EQ(HdResumeDevice(kName), 0);
  }
  // A new frame, grabbed and decoded.
  void Next() {
    ASSERT_EQ(sim::DeliverFrames(1), 1);
    ASSERT_EQ(HdGetRawData(raw_.data(), static_cast<int32_t>(raw_.size()), kName), 0);
    ASSERT_EQ(HdDecodeRaw2Image(raw_.data(), image_.data(), kName), 0);
  }
  const uint8_t* RawPixel(int x, int y) const {
    return raw_.data() + 512 + (static_cast<size_t>(y) * Width() + x) * 3;
  }
  const uint8_t* Pixel(int x, int y) const {
    return image_.data() + 512 + (static_cast<size_t>(y) * Width() + x) * 3;
  }
  int Width() const { return reinterpret_cast<const HdFrameHeader*>(raw_.data())->width; }
  int Height() const { return reinterpret_cast<const HdFrameHeader*>(raw_.data())->height; }

  std::vector<uint8_t> raw_, image_;
};

TEST_F(FinishedImagesTest, DefaultsReverseTheRowsOnly) {
  Next();
  const int w = Width(), h = Height();
  const auto* hd = reinterpret_cast<const HdFrameHeader*>(image_.data());
  EXPECT_EQ(hd->processed, 1);
  EXPECT_EQ(hd->channels, 3);
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(std::memcmp(Pixel(0, y), RawPixel(0, h - 1 - y), static_cast<size_t>(w) * 3), 0);
  }
}

TEST_F(FinishedImagesTest, GammaCurvesPerChannel) {
  HdSetFlip(2, kName);
  HdSetGammaEx(50, 0, kName);
  HdSetGammaEx(150, 2, kName);
  Next();
  uint8_t g50[256], g150[256];
  BuildGammaCurve(50, g50, 256);
  BuildGammaCurve(150, g150, 256);
  for (int i = 0; i < Width() * Height(); i += 997) {
    const uint8_t* r = raw_.data() + 512 + i * 3;
    const uint8_t* d = image_.data() + 512 + i * 3;
    ASSERT_EQ(d[0], g50[r[0]]);
    ASSERT_EQ(d[1], r[1]);
    ASSERT_EQ(d[2], g150[r[2]]);
  }
}

// Automatic stretch maps the frame's combined range onto 0..255.
TEST_F(FinishedImagesTest, AutomaticStretchSpreadsTheRange) {
  HdSetFlip(2, kName);
  for (int c = 0; c < 3; ++c) ASSERT_EQ(HdSetStretchEx(0, 0, 1, c, kName), 0);
  Next();
  HdFrameStatistics stats;
  std::memcpy(&stats, image_.data() + 512 + static_cast<size_t>(Width()) * Height() * 3,
              sizeof stats);
  uint8_t table[256];
  BuildStretchCurve(stats.combined.lowest, stats.combined.highest, table, 256);
  for (int i = 0; i < Width() * Height() * 3; i += 1013) {
    ASSERT_EQ(image_[512 + i], table[raw_[512 + i]]) << i;
  }
  int32_t lo = -1, hi = -1;
  uint8_t automatic = 0;
  HdGetStretchEx(&lo, &hi, &automatic, 0, kName);
  EXPECT_EQ(automatic, 1);
}

// A flat field captured from a frame of the stream, applied to that same
// frame: every sample divided by itself and scaled by its channel's mean
// comes out as that mean (or 0 where the frame was 0).
TEST_F(FinishedImagesTest, FlatFieldFromAFrame) {
  Next();
  ASSERT_EQ(HdCalcFlatfield(raw_.data(), 0, kName), 0);
  HdSetFlatfieldState(1, kName);
  ASSERT_EQ(HdDecodeRaw2Image(raw_.data(), image_.data(), kName), 0);
  HdFrameStatistics stats;
  std::memcpy(&stats, image_.data() + 512 + static_cast<size_t>(Width()) * Height() * 3,
              sizeof stats);
  for (int c = 0; c < 3; ++c) {
    std::vector<int> levels;
    for (int v = 1; v < 256; ++v) {
      if (stats.channel[c].count[v] != 0) levels.push_back(v);
    }
    EXPECT_EQ(levels.size(), 1u) << "channel " << c;
  }
}

TEST_F(FinishedImagesTest, PendingSaveWritesTheNextFrameOfTheTargetSize) {
  HdSetImageFormat(HD_FORMAT_BMP | HD_FORMAT_JPEG, kName);
  const std::string base = scratch_.File("still");
  ASSERT_EQ(HdSaveImage(base.c_str(), 0, kName), 0);
  Next();
  EXPECT_TRUE(std::filesystem::exists(base + ".bmp"));
  EXPECT_TRUE(std::filesystem::exists(base + ".jpg"));
  EXPECT_EQ(std::filesystem::file_size(base + ".bmp"), 54u + 1920u * 1080 * 3);
  // Index 2: enlarged to 3264 x 1836.
  const std::string big = scratch_.File("big");
  HdSetImageFormat(HD_FORMAT_BMP, kName);
  ASSERT_EQ(HdSaveImage(big.c_str(), 2, kName), 0);
  Next();
  EXPECT_EQ(std::filesystem::file_size(big + ".bmp"), 54u + 3264u * 1836 * 3);
}

// White balance settles new gains in the camera, which the next frames show
// and the model reports.
TEST_F(FinishedImagesTest, WhiteBalanceChangesTheCamerasGains) {
  sim::SetWhiteBalanceResult(80, 20);
  ASSERT_EQ(HdCalcWhiteBalance(0, 0, kName), 0);
  int32_t g1 = 0, g2 = 0, g3 = 0;
  HdGetChannelGain(&g1, &g2, &g3, kName);
  EXPECT_EQ((std::vector<int32_t>{g1, g2, g3}), (std::vector<int32_t>{80, 50, 20}));
  ASSERT_EQ(sim::DeliverFrames(1), 1);
  EXPECT_EQ(sim::LastDeliveredFrame().sensor.gain1, 80);
  EXPECT_EQ(sim::LastDeliveredFrame().sensor.gain3, 20);
}

TEST_F(FinishedImagesTest, MonochromeMakesTheSceneGrey) {
  HdSetMonochrome(1, kName);
  uint8_t on = 0;
  HdGetMonochrome(&on, kName);
  EXPECT_EQ(on, 1);
  Next();
  for (int i = 0; i < Width() * Height(); i += 101) {
    const uint8_t* p = image_.data() + 512 + i * 3;
    ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << i;
  }
}

}  // namespace
}  // namespace lv::test
