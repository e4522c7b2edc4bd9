// The decode pipeline on hand-made frames: order of the steps, the flip
// modes, the statistics block, the three stretch cases, the guards against
// buffers it cannot decode.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "camera/frames.h"
#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"
#include "support/sim_fixture.h"

namespace lv::test {
namespace {

class DecodeTest : public SimWorldTest {
 protected:
  // The camera's own library object, which outlives it.
  Library library;
  LumenvistaCamera camera{library.Services()};
};

// Defaults: identity tables, flip 0 (rows reversed), no flat field, no
// automatic stretch.
TEST_F(DecodeTest, DefaultsReverseTheRows) {
  std::mt19937 rng(1);
  RawFrame raw(64, 48);
  raw.FillRandom(rng);
  Decoded out;
  sim::Log().Clear();
  ASSERT_EQ(camera.DecodeFrame(raw.block.data(), out.block.data()), 0);
  EXPECT_EQ(sim::Log().Matching({"sleep"}), (std::vector<std::string>{"sleep 10"}));
  const HdFrameHeader& h = out.Header();
  EXPECT_EQ(std::memcmp(h.magic, "QRFM", 4), 0);
  EXPECT_EQ(h.width, 64);
  EXPECT_EQ(h.height, 48);
  EXPECT_EQ(h.channels, 3);
  EXPECT_EQ(h.processed, 1);
  EXPECT_EQ(h.headerLength, 512);
  EXPECT_EQ(h.lineBytes, 192);
  EXPECT_EQ(BlockImage(out.block.data()).pixels, out.block.data() + 512);
  for (int y = 0; y < 48; ++y) {
    ASSERT_EQ(std::memcmp(out.Pixel(0, y), raw.Pixel(0, 47 - y), 192), 0) << y;
  }
  // The source keeps its pixels.
  RawFrame again(64, 48);
  std::mt19937 rng2(1);
  again.FillRandom(rng2);
  EXPECT_EQ(std::memcmp(raw.Pixel(0, 0), again.Pixel(0, 0), 64 * 48 * 3), 0);
}

TEST_F(DecodeTest, FlipModes) {
  RawFrame raw(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) raw.Pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x);
  }
  struct Case {
    int mode;
    std::vector<int> blue;  // output rows top to bottom in memory order
  };
  for (const Case& c : {Case{0, {10, 11, 12, 0, 1, 2}}, Case{1, {12, 11, 10, 2, 1, 0}},
                        Case{2, {0, 1, 2, 10, 11, 12}}, Case{3, {2, 1, 0, 12, 11, 10}},
                        Case{4, {10, 11, 12, 0, 1, 2}}}) {
    camera.SetFlip(c.mode);
    Decoded out;
    camera.DecodeFrame(raw.block.data(), out.block.data());
    std::vector<int> blue;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) blue.push_back(out.Pixel(x, y)[0]);
    }
    EXPECT_EQ(blue, c.blue) << "mode " << c.mode;
  }
}

TEST_F(DecodeTest, StatisticsBlockBehindThePixels) {
  RawFrame raw(10, 10);
  raw.Fill(10, 20, 30);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  const HdFrameStatistics s = out.Stats();
  EXPECT_EQ(s.channel[0].count[10], 100);
  EXPECT_EQ(s.channel[1].count[20], 100);
  EXPECT_EQ(s.channel[2].count[30], 100);
  EXPECT_EQ(s.combined.count[10], 10);
  EXPECT_EQ(s.combined.count[20], 60);
  EXPECT_EQ(s.combined.count[30], 30);
  EXPECT_EQ(s.combined.lowest, 10);
  EXPECT_EQ(s.combined.highest, 30);
  EXPECT_EQ(s.channel[1].lowest, 20);
  EXPECT_EQ(s.channel[1].highest, 20);
  EXPECT_EQ(camera.StretchLowLimit(), 10);
  EXPECT_EQ(camera.StretchHighLimit(), 30);
  // Nothing beyond the block is written.
  EXPECT_EQ(out.block[512 + 300 + 4128], 0xEE);
}

// A value whose weighted count is below 10 does not occupy the combined
// histogram.
TEST_F(DecodeTest, SparseValuesLeaveTheCombinedLimits) {
  RawFrame raw(10, 1);
  raw.Fill(100, 100, 100);
  raw.Pixel(0, 0)[0] = 5;  // one blue sample: weight 1 / 10 -> 0
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  const HdFrameStatistics s = out.Stats();
  EXPECT_EQ(s.channel[0].lowest, 5);
  EXPECT_EQ(s.combined.count[5], 0);
  EXPECT_EQ(s.combined.lowest, 100);
}

TEST_F(DecodeTest, GammaCurvesApplyFromTheNextDecode) {
  RawFrame raw(4, 4);
  raw.Fill(128, 128, 128);
  camera.SetGammaEx(50, 0);
  camera.SetGammaEx(150, 2);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  EXPECT_EQ(out.Pixel(0, 0)[0], 64);
  EXPECT_EQ(out.Pixel(0, 0)[1], 128);
  EXPECT_EQ(out.Pixel(0, 0)[2], 161);
}

// An all-black frame with automatic stretch: limits 0 and 0, every table
// becomes 255, the image comes out white.
TEST_F(DecodeTest, AutomaticStretchOfABlackFrameIsWhite) {
  for (int c = 0; c < 3; ++c) camera.SetStretchEx(0, 0, 1, c);
  RawFrame raw(8, 8);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  for (int i = 0; i < 8 * 8 * 3; ++i) ASSERT_EQ(out.block[512 + i], 255) << i;
  EXPECT_EQ(camera.StretchLowLimit(), 0);
  EXPECT_EQ(camera.StretchHighLimit(), 0);
  // The statistics describe the image before the stretch.
  EXPECT_EQ(out.Stats().channel[0].count[0], 64);
}

TEST_F(DecodeTest, AutomaticStretchSpreadsTheCombinedRange) {
  for (int c = 0; c < 3; ++c) camera.SetStretchEx(0, 0, 1, c);
  RawFrame raw(10, 10);
  raw.Fill(10, 20, 30);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  uint8_t t[256];
  BuildStretchCurve(10, 30, t, 256);
  EXPECT_EQ(out.Pixel(0, 0)[0], t[10]);
  EXPECT_EQ(out.Pixel(0, 0)[1], t[20]);
  EXPECT_EQ(out.Pixel(0, 0)[2], t[30]);
}

// Manual limits at 0/255 everywhere: no stretch, even after switching auto
// exposure rebuilt the active tables from the last frame's upper level.
TEST_F(DecodeTest, NoStretchWithFullManualLimits) {
  RawFrame raw(10, 10);
  raw.Fill(10, 20, 30);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());  // high limit 30
  camera.SetAutoExposure(1);                               // tables 0..30
  EXPECT_EQ(camera.StretchControl(0).Active()[15], 15 * 255 / 30);
  camera.DecodeFrame(raw.block.data(), out.block.data());
  EXPECT_EQ(out.Pixel(0, 0)[0], 10);
  EXPECT_EQ(out.Pixel(0, 0)[1], 20);
  EXPECT_EQ(out.Pixel(0, 0)[2], 30);
}

TEST_F(DecodeTest, ManualLimitsStretch) {
  camera.SetStretchEx(16, 235, 0, 1);
  RawFrame raw(4, 4);
  raw.Fill(128, 128, 128);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  EXPECT_EQ(out.Pixel(0, 0)[0], 128);
  EXPECT_EQ(out.Pixel(0, 0)[1], 130);
  EXPECT_EQ(out.Pixel(0, 0)[2], 128);
}

// Channel 0 automatic, 1 and 2 manual at 0/255: channel 0 is stretched from
// its own histogram, the others pass, and the camera's limits end as those
// of the last channel (histogram 3).
TEST_F(DecodeTest, SomeChannelsAutomatic) {
  camera.SetStretchEx(0, 0, 1, 0);
  RawFrame raw(10, 10);
  raw.Fill(10, 20, 30);
  raw.Pixel(0, 0)[0] = 50;
  raw.Pixel(1, 1)[2] = 40;
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  uint8_t t[256];
  BuildStretchCurve(10, 50, t, 256);
  EXPECT_EQ(out.Pixel(5, 5)[0], t[10]);
  EXPECT_EQ(out.Pixel(5, 5)[1], 20);
  EXPECT_EQ(out.Pixel(5, 5)[2], 30);
  EXPECT_EQ(camera.StretchLowLimit(), 30);
  EXPECT_EQ(camera.StretchHighLimit(), 40);
}

// A block the decode cannot follow is refused and nothing is written.
TEST_F(DecodeTest, UndecodableSourcesAreRefused) {
  struct Case {
    const char* what;
    void (*spoil)(HdFrameHeader*);
  };
  const Case cases[] = {
      {"magic", [](HdFrameHeader* h) { h->magic[3] = 'X'; }},
      {"16-bit", [](HdFrameHeader* h) { h->bitsPerSample = 16; }},
      {"zero width", [](HdFrameHeader* h) { h->width = 0; }},
      {"zero height", [](HdFrameHeader* h) { h->height = 0; }},
      {"short header", [](HdFrameHeader* h) { h->headerLength = 40; }},
      {"too large",
       [](HdFrameHeader* h) {
         h->width = 1920;
         h->height = 1081;
       }},
      {"header too long",
       [](HdFrameHeader* h) {
         h->width = 1920;
         h->height = 1080;
         h->headerLength = 513;
       }},
      // Rows of 65,538 bytes: the header's lineBytes would wrap and the
      // statistics would land in the pixel rows.
      {"row over 16 bits",
       [](HdFrameHeader* h) {
         h->width = 21846;
         h->height = 1;
         h->lineBytes = static_cast<uint16_t>(21846 * 3);
       }},
      {"one channel", [](HdFrameHeader* h) { h->channels = 1; }},
      {"no channels", [](HdFrameHeader* h) { h->channels = 0; }},
  };
  for (const Case& c : cases) {
    RawFrame raw(16, 16);
    c.spoil(reinterpret_cast<HdFrameHeader*>(raw.block.data()));
    const std::vector<uint8_t> before = raw.block;
    Decoded out;
    sim::Log().Clear();
    EXPECT_EQ(camera.DecodeFrame(raw.block.data(), out.block.data()), -2) << c.what;
    EXPECT_EQ(raw.block, before) << c.what;
    EXPECT_TRUE(std::all_of(out.block.begin(), out.block.end(), [](uint8_t v) {
      return v == 0xEE;
    })) << c.what;
  }
  RawFrame raw(16, 16);
  EXPECT_EQ(camera.DecodeFrame(raw.block.data(), nullptr), -2);
  EXPECT_EQ(camera.DecodeFrame(nullptr, raw.block.data()), -2);
}

// A full-size frame with its statistics fits the reported block exactly.
TEST_F(DecodeTest, FullSizeFrameFitsTheReportedBlock) {
  RawFrame raw(1920, 1080);
  raw.Fill(1, 2, 3);
  Decoded out;
  ASSERT_EQ(camera.DecodeFrame(raw.block.data(), out.block.data()), 0);
  EXPECT_EQ(out.Stats().channel[2].count[3], 1920 * 1080);
}

// The widest row the header can describe (65,535 bytes) decodes, with the
// statistics right behind it.
TEST_F(DecodeTest, WidestRowKeepsItsStatisticsBehindIt) {
  RawFrame raw(21845, 1);
  raw.Fill(7, 7, 7);
  Decoded out;
  ASSERT_EQ(camera.DecodeFrame(raw.block.data(), out.block.data()), 0);
  EXPECT_EQ(out.Header().lineBytes, 65535);
  EXPECT_EQ(out.Stats().channel[0].count[7], 21845);
  EXPECT_EQ(out.block[512 + 65534], 7);
}

// Decoding a block into itself gives the same image as into another block.
TEST_F(DecodeTest, InPlaceDecodeMatches) {
  std::mt19937 rng(3);
  RawFrame raw(33, 17);
  raw.FillRandom(rng);
  camera.SetGammaEx(70, 1);
  camera.SetFlip(1);
  Decoded out;
  camera.DecodeFrame(raw.block.data(), out.block.data());
  ASSERT_EQ(camera.DecodeFrame(raw.block.data(), raw.block.data()), 0);
  // The header fields the decode writes (data is an offset in both), pixels and
  // statistics; the reserved bytes of the header are never written.
  EXPECT_EQ(std::memcmp(raw.block.data() + 14, out.block.data() + 14, 25 - 14), 0);
  EXPECT_EQ(std::memcmp(raw.block.data() + 512, out.block.data() + 512, 33 * 17 * 3 + 4128), 0);
}

// The decode into another block fuses its steps (the source counted and
// written once through gamma and stretch made into one table, or gamma,
// flat field and flip in one pass); the decode of a block into itself runs
// them one after another. Both must leave the same pixels, statistics,
// stretch limits and active stretch tables, for every combination of gamma,
// stretch, flat field, flip and worker count, on frames with detail, with
// one colour throughout, and half clipped to white (runs of equal pixels).
TEST_F(DecodeTest, FusedStepsMatchTheStepsOneAfterAnother) {
  struct Stretch {
    const char* name;
    int low[3], high[3];
    bool automatic[3];
  };
  const Stretch stretches[] = {
      {"none", {0, 0, 0}, {255, 255, 255}, {false, false, false}},
      {"manual", {16, 0, 40}, {235, 255, 200}, {false, false, false}},
      {"automatic", {0, 0, 0}, {255, 255, 255}, {true, true, true}},
      {"channel 0 automatic", {0, 0, 0}, {255, 255, 255}, {true, false, false}},
      {"channel 1 automatic, 2 manual", {0, 0, 30}, {255, 255, 200}, {false, true, false}},
  };
  struct Size {
    int w, h;
  };
  std::mt19937 rng(11);
  std::vector<RawFrame> frames;
  for (const Size size : {Size{37, 29}, Size{64, 48}}) {
    RawFrame detail(size.w, size.h), plain(size.w, size.h), clipped(size.w, size.h);
    detail.FillRandom(rng);
    plain.Fill(77, 88, 99);
    clipped.FillRandom(rng);
    for (int y = 0; y < size.h / 2; ++y) {
      std::memset(clipped.Pixel(0, y), 255, static_cast<size_t>(size.w) * 3);
    }
    frames.insert(frames.end(), {detail, plain, clipped});
  }
  RawFrame reference(64, 48);
  reference.FillRandom(rng);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) reference.Pixel(x, y)[1] |= 0x40;
  }

  for (const bool gamma : {false, true}) {
    for (const Stretch& stretch : stretches) {
      for (const bool flat : {false, true}) {
        for (int flip = 0; flip < 4; ++flip) {
          for (const int workers : {1, 3}) {
            LumenvistaCamera fused{library.Services()};
            LumenvistaCamera steps{library.Services()};
            for (LumenvistaCamera* c : {&fused, &steps}) {
              ASSERT_TRUE(c->SetWorkers(workers));
              c->SetFixedWaits(false);
              c->SetFlip(flip);
              for (int ch = 0; ch < 3; ++ch) {
                if (gamma) c->SetGammaEx(60 + 30 * ch, ch);
                c->SetStretchEx(stretch.low[ch], stretch.high[ch], 0, ch);
                if (stretch.automatic[ch]) c->SetStretchEx(0, 0, 1, ch);
              }
              if (flat) {
                ASSERT_EQ(c->CalcFlatfield(reference.block.data(), 0), 0);
                c->SetFlatfieldState(1);
              }
            }
            const std::string name =
                std::string(gamma ? "gamma, " : "") + stretch.name + (flat ? ", flat field" : "") +
                ", flip " + std::to_string(flip) + ", " + std::to_string(workers) + " workers";
            for (size_t f = 0; f < frames.size(); ++f) {
              RawFrame source = frames[f];
              RawFrame inPlace = frames[f];
              Decoded out;
              ASSERT_EQ(fused.DecodeFrame(source.block.data(), out.block.data()), 0);
              ASSERT_EQ(steps.DecodeFrame(inPlace.block.data(), inPlace.block.data()), 0);
              const size_t bytes = static_cast<size_t>(source.w) * source.h * 3 + 4128;
              ASSERT_EQ(std::memcmp(out.block.data() + 512, inPlace.block.data() + 512, bytes), 0)
                  << name << ", frame " << f;
              ASSERT_EQ(fused.StretchLowLimit(), steps.StretchLowLimit()) << name;
              ASSERT_EQ(fused.StretchHighLimit(), steps.StretchHighLimit()) << name;
              for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(std::memcmp(fused.StretchControl(ch).Active(),
                                      steps.StretchControl(ch).Active(), 256),
                          0)
                    << name << ", channel " << ch;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(DecodeTest, OverlappingBlocksAreRefused) {
  RawFrame raw(16, 16);
  EXPECT_EQ(camera.DecodeFrame(raw.block.data(), raw.block.data() + 100), -2);
}

}  // namespace
}  // namespace lv::test
