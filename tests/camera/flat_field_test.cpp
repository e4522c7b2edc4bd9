// White balance in the device, and the flat-field reference, its working
// copy and the division of decoded frames.
#include <gtest/gtest.h>

#include "bridge/bridge_control.h"
#include "camera/frames.h"
#include "imaging/channel_means.h"
#include "imaging/flat_field_division.h"
#include "imaging/resize.h"
#include "sim/bridge_world.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

class FlatFieldTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    camera.SetFlip(2);  // keep the row order so positions compare directly
  }
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

// A reference of 200 on the left and 100 on the right has channel-0 mean
// 150: a frame of 100 comes out 75 on the left and 150 on the right.
TEST_F(FlatFieldTest, DividesByTheReferenceAndScalesByItsMean) {
  RawFrame reference(8, 4);
  reference.Fill(100, 100, 100);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) reference.Pixel(x, y)[0] = 200;
  }
  ASSERT_EQ(camera.CalcFlatfield(reference.block.data(), 0), 0);
  camera.SetFlatfieldState(1);
  uint8_t on = 0;
  camera.GetFlatfieldState(&on);
  EXPECT_EQ(on, 1);
  RawFrame frame(8, 4);
  frame.Fill(100, 100, 100);
  Decoded out;
  ASSERT_EQ(camera.DecodeFrame(frame.block.data(), out.block.data()), 0);
  EXPECT_EQ(out.Pixel(0, 0)[0], 75);
  EXPECT_EQ(out.Pixel(7, 3)[0], 150);
  EXPECT_EQ(out.Pixel(0, 0)[1], 100);  // a uniform channel leaves the frame
}

// A 0 in the reference is stored as 1 but counted as 0 in the mean: the
// corrected sample there is sample x mean, capped at 255.
TEST_F(FlatFieldTest, ZeroReferenceSample) {
  RawFrame reference(2, 1);
  reference.Fill(0, 4, 4);
  reference.Pixel(1, 0)[0] = 4;  // channel 0: samples 0 and 4, mean 2
  camera.CalcFlatfield(reference.block.data(), 0);
  camera.SetFlatfieldState(1);
  RawFrame frame(2, 1);
  frame.Fill(100, 10, 10);
  Decoded out;
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(out.Pixel(0, 0)[0], 200);  // 100 * 2 / 1
  EXPECT_EQ(out.Pixel(1, 0)[0], 50);   // 100 * 2 / 4
  frame.Fill(200, 10, 10);
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(out.Pixel(0, 0)[0], 255);
}

TEST_F(FlatFieldTest, NoReferenceLeavesFramesUnchanged) {
  camera.SetFlatfieldState(1);
  std::mt19937 rng(4);
  RawFrame frame(16, 8);
  frame.FillRandom(rng);
  Decoded out;
  camera.DecodeFrame(frame.block.data(), out.block.data());
  EXPECT_EQ(std::memcmp(out.Pixel(0, 0), frame.Pixel(0, 0), 16 * 8 * 3), 0);
}

// A reference taken at 1280 x 720 is resized (and its means recomputed)
// for 1920 x 1080 frames; when the frames return to 1280 x 720 the working
// copy is resized again from the size it had.
TEST_F(FlatFieldTest, WorkingCopyFollowsTheFrameSize) {
  std::mt19937 rng(9);
  RawFrame reference(1280, 720);
  reference.FillRandom(rng);
  ASSERT_EQ(camera.CalcFlatfield(reference.block.data(), 0), 0);
  camera.SetFlatfieldState(1);

  // The reference as the camera keeps it: means computed, zeros raised.
  LibraryImage* kept = CreateImage(1280, 720, 8, 3, 48, 1);
  std::memcpy(kept->pixels, reference.Pixel(0, 0), 1280 * 720 * 3);
  ComputeChannelMeans(Ref(kept));

  struct Step {
    int w, h;
  };
  for (const Step s : {Step{1920, 1080}, Step{1280, 720}, Step{1920, 1080}}) {
    RawFrame frame(s.w, s.h);
    frame.FillRandom(rng);
    Decoded out;
    ASSERT_EQ(camera.DecodeFrame(frame.block.data(), out.block.data()), 0);
    // Expected: the previous working copy resized to this size, with its
    // means recomputed, dividing the frame.
    LibraryImage* working = CreateImage(s.w, s.h, 8, 3, 48, 1);
    ResizeBilinear(Ref(kept), Ref(working));
    ComputeChannelMeans(Ref(working));
    LibraryImage* expected = CreateImage(s.w, s.h, 8, 3, 48, 0);
    std::memcpy(expected->pixels, frame.Pixel(0, 0), static_cast<size_t>(s.w) * s.h * 3);
    ASSERT_TRUE(DivideByReference(Ref(expected), Ref(working)));
    const size_t n = static_cast<size_t>(s.w) * s.h * 3;
    size_t first = n, count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (out.Pixel(0, 0)[i] != expected->pixels[i]) {
        if (first == n) first = i;
        ++count;
      }
    }
    EXPECT_EQ(count, 0u) << s.w << " first at " << first << ": " << +out.Pixel(0, 0)[first]
                         << " vs " << +expected->pixels[first] << " ref "
                         << +working->pixels[first];
    DestroyImage(&kept);
    kept = working;
    DestroyImage(&expected);
  }
  DestroyImage(&kept);
}

TEST_F(FlatFieldTest, DisablingKeepsTheReference) {
  RawFrame reference(4, 4);
  reference.Fill(50, 50, 50);
  reference.Pixel(0, 0)[0] = 25;
  camera.CalcFlatfield(reference.block.data(), 0);
  RawFrame frame(4, 4);
  frame.Fill(100, 100, 100);
  Decoded plain, corrected;
  camera.DecodeFrame(frame.block.data(), plain.block.data());
  EXPECT_EQ(plain.Pixel(0, 0)[0], 100);
  camera.SetFlatfieldState(1);
  camera.DecodeFrame(frame.block.data(), corrected.block.data());
  EXPECT_NE(corrected.Pixel(0, 0)[0], 100);
}

TEST_F(FlatFieldTest, CalculationRefusals) {
  RawFrame reference(4, 4);
  reference.Fill(50, 50, 50);
  ASSERT_EQ(camera.CalcFlatfield(reference.block.data(), 0), 0);
  camera.SetFlatfieldState(1);
  RawFrame frame(4, 4);
  frame.Fill(100, 100, 100);
  Decoded before;
  camera.DecodeFrame(frame.block.data(), before.block.data());

  struct Case {
    const char* what;
    uint8_t flag;
    void (*spoil)(HdFrameHeader*);
    int32_t result;
  };
  const Case cases[] = {
      {"non-zero flag", 1, [](HdFrameHeader*) {}, -4},
      {"magic", 0, [](HdFrameHeader* h) { h->magic[0] = 'X'; }, -2},
      {"four channels", 0, [](HdFrameHeader* h) { h->channels = 4; }, -2},
      {"one channel", 0, [](HdFrameHeader* h) { h->channels = 1; }, -2},
      {"12 bits", 0, [](HdFrameHeader* h) { h->bitsPerSample = 12; }, -2},
      {"zero width", 0, [](HdFrameHeader* h) { h->width = 0; }, -2},
      // Twice the bytes of the block: the copy would read past its end.
      {"full-size 16-bit frame", 0,
       [](HdFrameHeader* h) {
         h->width = 1920;
         h->height = 1080;
         h->bitsPerSample = 16;
         h->lineBytes = static_cast<uint16_t>(1920 * 6);
       },
       -2},
      {"header length past the block", 0,
       [](HdFrameHeader* h) {
         h->width = 1920;
         h->height = 1080;
         h->lineBytes = 1920 * 3;
         h->headerLength = 512 + sizeof(HdFrameStatistics) + 1;
       },
       -2},
  };
  for (const Case& c : cases) {
    RawFrame bad(4, 4);
    bad.Fill(9, 9, 9);
    c.spoil(reinterpret_cast<HdFrameHeader*>(bad.block.data()));
    EXPECT_EQ(camera.CalcFlatfield(bad.block.data(), c.flag), c.result) << c.what;
  }
  EXPECT_EQ(camera.CalcFlatfield(nullptr, 0), -2);
  Decoded after;
  camera.DecodeFrame(frame.block.data(), after.block.data());
  EXPECT_EQ(std::memcmp(after.Pixel(0, 0), before.Pixel(0, 0), 4 * 4 * 3), 0);
}

// 16-bit frames give their high bytes to the reference.
TEST_F(FlatFieldTest, SixteenBitFramesUseTheHighByte) {
  std::vector<uint8_t> block(kBlock, 0);
  FillBlockHeader(block.data(), 2, 1, 3, 16, 512, block.data() + 512, 0, 0);
  const uint8_t samples[12] = {0xFF, 10, 0xFF, 20, 0xFF, 30, 0, 40, 0, 50, 0, 60};
  std::memcpy(block.data() + 512, samples, sizeof samples);
  ASSERT_EQ(camera.CalcFlatfield(block.data(), 0), 0);
  camera.SetFlatfieldState(1);
  RawFrame frame(2, 1);
  frame.Fill(100, 100, 100);
  Decoded out;
  camera.DecodeFrame(frame.block.data(), out.block.data());
  // Channel 0: reference 10 and 40, mean 25.
  EXPECT_EQ(out.Pixel(0, 0)[0], 250);
  EXPECT_EQ(out.Pixel(1, 0)[0], 62);
}

class WhiteBalanceTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    ASSERT_EQ(library.Bridge().Open(), 1);
    sim::Log().Clear();
  }
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

// The device's gains are adopted as they come, even outside 0..99.
TEST_F(WhiteBalanceTest, AdoptsTheDevicesGains) {
  sim::SetWhiteBalanceResult(120, 7);
  EXPECT_EQ(camera.CalcWhiteBalance(1, 2), 0);
  EXPECT_EQ(Events({"sensor.write", "sensor.read", "sleep"}),
            (std::vector<std::string>{"sensor.write 08 01", "sleep 200", "sensor.read 47 78",
                                      "sensor.read 45 07"}));
  int32_t g1 = 0, g2 = 0, g3 = 0;
  EXPECT_EQ(camera.GetChannelGain(&g1, &g2, &g3), 0);
  EXPECT_EQ((std::vector<int32_t>{g1, g2, g3}), (std::vector<int32_t>{120, 50, 7}));
}

TEST_F(WhiteBalanceTest, StateReadsRegister8) {
  uint8_t on = 9;
  EXPECT_EQ(camera.GetWhiteBalance(&on), 0);
  EXPECT_EQ(on, 0);
  sim::SetSensorRegister(0x08, 1);
  camera.GetWhiteBalance(&on);
  EXPECT_EQ(on, 1);
  sim::SetSensorRegister(0x08, 3);
  camera.GetWhiteBalance(&on);
  EXPECT_EQ(on, 0);
}

}  // namespace
}  // namespace lv::test
