// The pixel routines of the decode: flip, histograms, channel tables and
// flat-field division.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_helpers.h"
#include "imaging/channel_tables.h"
#include "imaging/flat_field_division.h"
#include "imaging/flip.h"
#include "imaging/histograms.h"

namespace lv {
namespace {

using test::FillRandom;
using test::TestImage;

std::vector<SimdLevel> Levels() {
  return test::MachineLevels();
}

// ---- FlipImage -------------------------------------------------------------

// Pixel (x, y) of the flipped image from the original, by the two mode bits.
std::vector<uint8_t> ExpectedFlip(TestImage& original, int mode) {
  const int w = original.header.width, h = original.header.height;
  const int bytes = original.header.channels * original.header.bitsPerSample / 8;
  std::vector<uint8_t> out(original.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int sy = (mode & 2) ? y : h - 1 - y;
      const int sx = (mode & 1) ? w - 1 - x : x;
      std::memcpy(&out[(static_cast<size_t>(y) * w + x) * bytes],
                  &original.pixels[(static_cast<size_t>(sy) * w + sx) * bytes], bytes);
    }
  }
  return out;
}

// Modes 0..3 (and a mode with extra bits) for odd and even sizes and for
// 1-, 3- and 6-byte pixels; widths around the five- and sixteen-pixel steps
// of the vector path. Catches a swapped bit meaning, a middle row or column
// handled twice or not at all, and a vector mirror that differs from the
// plain one.
TEST(FlipImage, ModesReverseRowsAndMirrorPixels) {
  struct Shape {
    int width, height, channels, bits;
  };
  const Shape shapes[] = {{1, 1, 3, 8},  {2, 3, 3, 8},    {5, 4, 3, 8},  {6, 5, 3, 8},
                          {7, 2, 1, 8},  {16, 3, 1, 8},   {17, 4, 1, 8}, {33, 3, 3, 8},
                          {37, 5, 3, 8}, {1920, 3, 3, 8}, {9, 3, 3, 16}, {4, 4, 2, 8}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    for (int mode : {0, 1, 2, 3, 0x7D}) {
      for (SimdLevel level : Levels()) {
        TestImage image(s.width, s.height, s.channels, s.bits);
        FillRandom(image.pixels, seed++);
        TestImage original = image;
        const std::vector<uint8_t> expected = ExpectedFlip(original, mode);
        FlipImage(image.Ref(), mode, level);
        EXPECT_EQ(image.pixels, expected)
            << s.width << "x" << s.height << "x" << s.channels << " mode " << mode;
      }
    }
  }
}

// ---- ComputeHistograms -----------------------------------------------------

// A frame of (10, 20, 30) pixels, 100 of them: per-channel bins of 100, the
// combined histogram (1 B + 6 G + 3 R) / 10 = 10 / 60 / 30, its lowest 10
// and highest 30. Written unaligned behind the pixels. Catches a wrong
// weight, histogram order or counter position.
TEST(ComputeHistograms, ColourExample) {
  TestImage image(25, 4, 3);
  for (size_t i = 0; i < 100; ++i) {
    image.pixels[3 * i] = 10;
    image.pixels[3 * i + 1] = 20;
    image.pixels[3 * i + 2] = 30;
  }
  std::vector<uint8_t> block(1 + sizeof(HdFrameStatistics), 0xEE);
  ComputeHistograms(image.Ref(), block.data() + 1);
  HdFrameStatistics s;
  std::memcpy(&s, block.data() + 1, sizeof s);
  EXPECT_EQ(block[0], 0xEE);
  for (int c = 0; c < 3; ++c) {
    const int level = 10 * (c + 1);
    EXPECT_EQ(s.channel[c].count[level], 100) << c;
    EXPECT_EQ(s.channel[c].lowest, level);
    EXPECT_EQ(s.channel[c].highest, level);
    int total = 0;
    for (int v = 0; v < 256; ++v) total += s.channel[c].count[v];
    EXPECT_EQ(total, 100);
  }
  EXPECT_EQ(s.combined.count[10], 10);
  EXPECT_EQ(s.combined.count[20], 60);
  EXPECT_EQ(s.combined.count[30], 30);
  EXPECT_EQ(s.combined.lowest, 10);
  EXPECT_EQ(s.combined.highest, 30);
}

// A level whose weighted count is below 10 is empty in the combined
// histogram and does not become its lowest; level 0 never counts as the
// highest, so an all-black frame ends with 0 and 0.
TEST(ComputeHistograms, CombinedLimitsFollowTheTruncatedCounts) {
  TestImage image(10, 1, 3);
  for (int i = 0; i < 10; ++i) {
    image.pixels[3 * i] = i == 0 ? 5 : 50;  // one blue 5: weight 1, 1 / 10 = 0
    image.pixels[3 * i + 1] = 50;
    image.pixels[3 * i + 2] = 200;
  }
  HdFrameStatistics s;
  ComputeHistograms(image.Ref(), reinterpret_cast<uint8_t*>(&s));
  EXPECT_EQ(s.combined.count[5], 0);
  EXPECT_EQ(s.combined.lowest, 50);
  EXPECT_EQ(s.combined.highest, 200);
  EXPECT_EQ(s.channel[0].lowest, 5);

  TestImage black(4, 4, 3);
  std::memset(&s, 0x55, sizeof s);
  ComputeHistograms(black.Ref(), reinterpret_cast<uint8_t*>(&s));
  EXPECT_EQ(s.combined.count[0], 16);
  EXPECT_EQ(s.combined.lowest, 0);
  EXPECT_EQ(s.combined.highest, 0);
}

// One channel: a single histogram, written at the image's dataEnd and
// nothing beyond it.
TEST(ComputeHistograms, OneChannelWritesOneHistogramBehindThePixels) {
  TestImage image(3, 3, 1);
  const uint8_t levels[9] = {7, 7, 9, 255, 0, 7, 9, 9, 9};
  std::memcpy(image.pixels.data(), levels, 9);
  image.pixels.resize(9 + sizeof(HdHistogram) + 4, 0xEE);
  ComputeHistograms(image.Ref());
  HdHistogram h;
  std::memcpy(&h, image.pixels.data() + 9, sizeof h);
  EXPECT_EQ(h.count[0], 1);
  EXPECT_EQ(h.count[7], 3);
  EXPECT_EQ(h.count[9], 4);
  EXPECT_EQ(h.count[255], 1);
  EXPECT_EQ(h.lowest, 0);
  EXPECT_EQ(h.highest, 255);
  for (size_t i = 9 + sizeof h; i < image.pixels.size(); ++i) EXPECT_EQ(image.pixels[i], 0xEE);
}

// Counting with partial histograms must still count every sample once,
// whatever the pixel count's remainder.
TEST(ComputeHistograms, CountsEverySampleOfOddSizes) {
  for (int width : {1, 2, 3, 5, 7}) {
    TestImage image(width, 3, 3);
    FillRandom(image.pixels, static_cast<uint32_t>(width));
    HdFrameStatistics s;
    ComputeHistograms(image.Ref(), reinterpret_cast<uint8_t*>(&s));
    for (int c = 0; c < 3; ++c) {
      int counts[256] = {};
      for (int i = 0; i < width * 3; ++i) ++counts[image.pixels[3 * i + c]];
      for (int v = 0; v < 256; ++v) ASSERT_EQ(s.channel[c].count[v], counts[v]) << width;
    }
  }
}

// ---- ApplyChannelTables ----------------------------------------------------

// Channel c of a colour image goes through table c, a one-channel image
// through table 0, and other channel counts are left alone.
TEST(ApplyChannelTables, MapsEachChannelThroughItsTable) {
  uint8_t tables[3][256];
  for (int v = 0; v < 256; ++v) {
    tables[0][v] = static_cast<uint8_t>(255 - v);
    tables[1][v] = static_cast<uint8_t>(v / 2);
    tables[2][v] = static_cast<uint8_t>(v + 1);
  }
  const uint8_t* const list[3] = {tables[0], tables[1], tables[2]};
  for (int width : {1, 2, 5}) {
    TestImage colour(width, 3, 3);
    FillRandom(colour.pixels, 4);
    const std::vector<uint8_t> before = colour.pixels;
    ApplyChannelTables(colour.Ref(), list);
    for (size_t i = 0; i < before.size(); ++i) {
      ASSERT_EQ(colour.pixels[i], tables[i % 3][before[i]]) << width << " " << i;
    }
    TestImage mono(width, 3, 1);
    FillRandom(mono.pixels, 5);
    const std::vector<uint8_t> monoBefore = mono.pixels;
    ApplyChannelTables(mono.Ref(), list);
    for (size_t i = 0; i < monoBefore.size(); ++i) {
      ASSERT_EQ(mono.pixels[i], tables[0][monoBefore[i]]);
    }
  }
  TestImage two(3, 3, 2);
  FillRandom(two.pixels, 6);
  const std::vector<uint8_t> before = two.pixels;
  ApplyChannelTables(two.Ref(), list);
  EXPECT_EQ(two.pixels, before);
}

// ---- DivideByReference -----------------------------------------------------

// Reference 200 (left) | 100 (right), mean 150; a frame of 100 becomes
// 75 | 150. Channels 1 and 2 divide by their own means.
TEST(DivideByReference, ScalesByTheReferenceMean) {
  for (SimdLevel level : Levels()) {
    TestImage reference(40, 2, 3);
    TestImage image(40, 2, 3);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 40; ++x) {
        reference.At(x, y, 0) = x < 20 ? 200 : 100;
        reference.At(x, y, 1) = 50;
        reference.At(x, y, 2) = 40;
        image.At(x, y, 0) = 100;
        image.At(x, y, 1) = 30;
        image.At(x, y, 2) = 250;
      }
    }
    reference.header.mean0 = 150;
    reference.header.mean1 = 100;
    reference.header.mean2 = 20;
    ASSERT_TRUE(DivideByReference(image.Ref(), reference.Ref(), level));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(image.At(x, y, 0), x < 20 ? 75 : 150) << x;
        ASSERT_EQ(image.At(x, y, 1), 60) << x;
        ASSERT_EQ(image.At(x, y, 2), 125) << x;
      }
    }
  }
}

// A reference sample of 0 divides as 1: the sample times the mean, capped
// at 255. One-channel images use mean1.
TEST(DivideByReference, ZeroReferenceSampleAndOneChannel) {
  TestImage reference(2, 1, 1);
  reference.pixels = {0, 10};
  reference.header.mean0 = 1;  // must not be used for one channel
  reference.header.mean1 = 3;
  TestImage image(2, 1, 1);
  image.pixels = {2, 40};
  ASSERT_TRUE(DivideByReference(image.Ref(), reference.Ref()));
  EXPECT_EQ(image.pixels[0], 6);   // 2 * 3 / 1
  EXPECT_EQ(image.pixels[1], 12);  // 40 * 3 / 10
  image.pixels = {100, 40};
  ASSERT_TRUE(DivideByReference(image.Ref(), reference.Ref()));
  EXPECT_EQ(image.pixels[0], 255);
}

// The quotient is formed in floating point for speed; every (sample,
// reference, mean) combination of 8-bit values, and a spread of large means,
// must give exactly the integer quotient on every level.
TEST(DivideByReference, EqualsIntegerDivisionForEveryInput) {
  TestImage image(256, 256, 1);
  TestImage reference(256, 256, 1);
  std::vector<uint32_t> means;
  for (uint32_t m = 0; m < 256; ++m) means.push_back(m);
  for (uint32_t m : {300u, 1000u, 4097u, 30000u, 65279u, 65535u}) means.push_back(m);
  for (SimdLevel level : Levels()) {
    for (uint32_t mean : means) {
      for (int s = 0; s < 256; ++s) {
        for (int r = 0; r < 256; ++r) {
          image.At(r, s) = static_cast<uint8_t>(s);
          reference.At(r, s) = static_cast<uint8_t>(r);
        }
      }
      reference.header.mean1 = static_cast<uint16_t>(mean);
      ASSERT_TRUE(DivideByReference(image.Ref(), reference.Ref(), level));
      for (int s = 0; s < 256; ++s) {
        for (int r = 0; r < 256; ++r) {
          const int32_t value = static_cast<int32_t>(s * mean) / (r == 0 ? 1 : r);
          const int expected = value >= 255 ? 255 : value;
          ASSERT_EQ(image.At(r, s), expected) << "s " << s << " r " << r << " mean " << mean;
        }
      }
    }
  }
}

// Colour frames of odd pixel counts: each channel's mean must reach its own
// lanes of the vector path, and the tail after the last whole block must
// be done too.
TEST(DivideByReference, ColourChannelsKeepTheirMeansOnEveryLevel) {
  for (int width : {1, 15, 16, 17, 37}) {
    for (SimdLevel level : Levels()) {
      TestImage image(width, 5, 3), reference(width, 5, 3);
      FillRandom(image.pixels, 9);
      FillRandom(reference.pixels, 10);
      reference.header.mean0 = 150;
      reference.header.mean1 = 90;
      reference.header.mean2 = 200;
      const uint32_t means[3] = {150, 90, 200};
      const std::vector<uint8_t> before = image.pixels;
      ASSERT_TRUE(DivideByReference(image.Ref(), reference.Ref(), level));
      for (size_t i = 0; i < before.size(); ++i) {
        const int r = reference.pixels[i] == 0 ? 1 : reference.pixels[i];
        const int value = static_cast<int>(before[i] * means[i % 3]) / r;
        ASSERT_EQ(image.pixels[i], value >= 255 ? 255 : value) << width << " sample " << i;
      }
    }
  }
}

// Images it cannot pair with the reference are left unchanged.
TEST(DivideByReference, RefusesMismatchedImages) {
  TestImage image(4, 4, 3);
  FillRandom(image.pixels, 8);
  const std::vector<uint8_t> before = image.pixels;
  TestImage smaller(4, 3, 3), mono(4, 4, 1), wide(4, 4, 3, 16);
  EXPECT_FALSE(DivideByReference(image.Ref(), smaller.Ref()));
  EXPECT_FALSE(DivideByReference(image.Ref(), mono.Ref()));
  EXPECT_FALSE(DivideByReference(image.Ref(), wide.Ref()));
  EXPECT_EQ(image.pixels, before);
}

}  // namespace
}  // namespace lv
