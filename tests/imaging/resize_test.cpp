#include <gtest/gtest.h>
#include <lumenvista/hdcam.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "imaging/resize.h"
#include "parallel/row_workers.h"

namespace lv {
namespace {

using test::FillRandom;
using test::FrameBuffer;
using test::TestImage;

// A plain transcription of the resize, one sample at a time, with
// out-of-array neighbours replaced by the nearest source pixel. The library
// builds tables and vector kernels; this recomputes everything per sample.
template <typename T>
std::vector<T> ReferenceResize(const std::vector<T>& s, int sw, int sh, int channels, int tw,
                               int th) {
  const float ry = static_cast<float>(sh) / static_cast<float>(th);
  const float rx = static_cast<float>(sw) / static_cast<float>(tw);
  const long total = static_cast<long>(sw) * sh * channels;
  std::vector<T> out;
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      const float fy = static_cast<float>(y) * ry;
      const int iy = static_cast<int>(fy);
      const float ty = fy - static_cast<float>(iy);
      const float fx = static_cast<float>(x) * rx;
      const int ix = static_cast<int>(fx);
      const float tx = fx - static_cast<float>(ix);
      const long c = channels;
      const long a = (static_cast<long>(iy) * sw + ix) * c;
      const bool last = y >= th - 3;
      const int step = last ? -1 : 1;
      // Position of the neighbour (dr, dc) away, or the clamped pixel.
      auto at = [&](int dr, int dc) {
        const long plain = a + (static_cast<long>(dr) * sw + dc) * c;
        if (plain >= 0 && plain < total) return plain;
        const long r = std::clamp(iy + dr, 0, sh - 1);
        const long col = std::clamp(ix + dc, 0, sw - 1);
        return (r * sw + col) * c;
      };
      const long b = at(0, step), cc = at(step, 0), d = at(step, step);
      for (int k = 0; k < channels; ++k) {
        const float v = static_cast<float>(s[a + k]) * (1 - ty) * (1 - tx) +
                        static_cast<float>(s[b + k]) * (1 - ty) * tx +
                        static_cast<float>(s[cc + k]) * ty * (1 - tx) +
                        static_cast<float>(s[d + k]) * ty * tx;
        out.push_back(static_cast<T>(static_cast<int>(v)));
      }
    }
  }
  return out;
}

std::vector<SimdLevel> Levels() {
  return test::MachineLevels();
}

const char* Name(SimdLevel level) {
  return test::LevelName(level);
}

// "" when equal, else where the first difference lies (vectors of
// millions of samples are not worth printing whole).
template <typename T>
std::string Difference(const std::vector<T>& got, const std::vector<T>& expected) {
  if (got.size() != expected.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      return "sample " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
             std::to_string(expected[i]);
    }
  }
  return "";
}

struct ResizeCase {
  int sw, sh, channels, tw, th;
};

// Tiny sources (every neighbour near an edge), destinations under four rows,
// 5x vertical enlargement, downscales, odd widths, the save enlargement and
// identity sizes. Catches reads outside the source (under AddressSanitizer,
// the buffers being exact-size), a vector kernel that differs from the
// scalar arithmetic by a single rounding, and a wrong edge rule.
const ResizeCase kCases[] = {
    {1, 1, 1, 5, 7},      {1, 1, 3, 4, 4},     {2, 3, 1, 9, 4},     {2, 3, 3, 7, 11},
    {3, 2, 3, 1, 1},      {13, 9, 3, 2, 1},    {13, 9, 1, 1, 3},    {16, 8, 3, 16, 40},
    {16, 8, 1, 80, 40},   {37, 23, 3, 11, 5},  {64, 16, 3, 64, 16}, {100, 10, 3, 173, 17},
    {101, 7, 1, 203, 29}, {50, 50, 3, 13, 97}, {5, 40, 3, 300, 4},  {640, 360, 3, 1088, 612},
    {96, 54, 3, 65, 31},  {1, 9, 3, 40, 45},   {9, 1, 3, 45, 40},   {257, 3, 1, 1000, 2},
};

// Every level, and rows shared between workers.
TEST(ResizeBilinear, EightBitMatchesReferenceOnEveryLevel) {
  RowWorkers workers;
  ASSERT_TRUE(workers.SetCount(3));
  uint32_t seed = 1;
  for (const ResizeCase& c : kCases) {
    TestImage source(c.sw, c.sh, c.channels);
    FillRandom(source.pixels, seed++);
    const std::vector<uint8_t> expected =
        ReferenceResize(source.pixels, c.sw, c.sh, c.channels, c.tw, c.th);
    for (SimdLevel level : Levels()) {
      TestImage target(c.tw, c.th, c.channels);
      ResizeBilinear(source.Ref(), target.Ref(), level);
      EXPECT_EQ(Difference(target.pixels, expected), "")
          << c.sw << "x" << c.sh << "x" << c.channels << " -> " << c.tw << "x" << c.th << " "
          << Name(level);
    }
    TestImage shared(c.tw, c.th, c.channels);
    ResizeBilinear(source.Ref(), shared.Ref(), BestSimdLevel(), &workers);
    EXPECT_EQ(Difference(shared.pixels, expected), "")
        << c.sw << "x" << c.sh << "x" << c.channels << " -> " << c.tw << "x" << c.th
        << " with workers";
  }
}

TEST(ResizeBilinear, SixteenBitMatchesReference) {
  uint32_t seed = 100;
  for (const ResizeCase& c : kCases) {
    TestImage source(c.sw, c.sh, c.channels, 16);
    FillRandom(source.pixels, seed++);
    std::vector<uint16_t> samples(source.pixels.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = source.Sample16(i);
    const std::vector<uint16_t> expected =
        ReferenceResize(samples, c.sw, c.sh, c.channels, c.tw, c.th);
    for (SimdLevel level : Levels()) {
      TestImage target(c.tw, c.th, c.channels, 16);
      ResizeBilinear(source.Ref(), target.Ref(), level);
      std::vector<uint16_t> got(expected.size());
      for (size_t i = 0; i < got.size(); ++i) got[i] = target.Sample16(i);
      EXPECT_EQ(Difference(got, expected), "")
          << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    }
  }
}

// The frame size of the save path, where the vector kernel does nearly all
// the work; catches a block or row that the kernel gets wrong only at full
// width.
TEST(ResizeBilinear, FullFrameEnlargementMatchesReference) {
  TestImage source(1920, 1080, 3);
  FillRandom(source.pixels, 7);
  const std::vector<uint8_t> expected = ReferenceResize(source.pixels, 1920, 1080, 3, 3264, 1836);
  for (SimdLevel level : Levels()) {
    TestImage target(3264, 1836, 3);
    ResizeBilinear(source.Ref(), target.Ref(), level);
    EXPECT_EQ(Difference(target.pixels, expected), "") << Name(level);
  }
  RowWorkers workers;
  ASSERT_TRUE(workers.SetCount(4));
  TestImage shared(3264, 1836, 3);
  ResizeBilinear(source.Ref(), shared.Ref(), BestSimdLevel(), &workers);
  EXPECT_EQ(Difference(shared.pixels, expected), "") << "4 workers";
}

// The worked 4x4 -> 8x8 example: at (1, 1) the four neighbours weigh 0.25
// each; rows 5, 6 and 7 take their neighbours to the left and above. Catches
// a wrong weight formula and a missing last-rows rule.
TEST(ResizeBilinear, FourByFourToEightByEight) {
  TestImage source(4, 4, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) source.At(x, y) = static_cast<uint8_t>(40 * y + 10 * x);
  }
  struct Expect {
    int x, y, value;
  };
  const Expect expects[] = {
      {0, 0, 0},                         // exactly source (0, 0)
      {1, 1, (0 + 10 + 40 + 50) / 4},    // a, right, below, below-right
      {2, 2, 50},                        // exactly source (1, 1)
      {3, 3, (50 + 60 + 90 + 100) / 4},  // row 3 still looks forward
      {3, 5, (90 + 80 + 50 + 40) / 4},   // row 5: left, above, above-left
      {2, 6, 130},                       // exactly source (1, 3)
      {3, 7, (130 + 120 + 90 + 80) / 4},
  };
  for (SimdLevel level : Levels()) {
    TestImage target(8, 8, 1);
    ResizeBilinear(source.Ref(), target.Ref(), level);
    for (const Expect& e : expects) {
      EXPECT_EQ(target.At(e.x, e.y), e.value) << e.x << "," << e.y << " " << Name(level);
    }
  }
}

// The right neighbour of a row's last pixel is the first pixel of the next
// row (plain array offsets), not the last pixel again.
TEST(ResizeBilinear, NextPixelOfRowEndIsStartOfNextRow) {
  TestImage source(3, 5, 1);
  source.At(2, 0) = 0;
  source.At(0, 1) = 200;
  TestImage target(4, 10, 1);
  ResizeBilinear(source.Ref(), target.Ref());
  // x = 3: source column 2.25, so 0.75 * 0 + 0.25 * 200.
  EXPECT_EQ(target.At(3, 0), 50);
}

// An image at least four rows high resized to its own size comes back
// unchanged: all fractions are zero.
TEST(ResizeBilinear, OwnSizeReproducesTheImage) {
  const ResizeCase sizes[] = {{7, 4, 3, 7, 4}, {64, 33, 1, 64, 33}, {333, 5, 3, 333, 5}};
  for (const ResizeCase& c : sizes) {
    TestImage source(c.sw, c.sh, c.channels);
    FillRandom(source.pixels, 11);
    for (SimdLevel level : Levels()) {
      TestImage target(c.tw, c.th, c.channels);
      ResizeBilinear(source.Ref(), target.Ref(), level);
      EXPECT_EQ(target.pixels, source.pixels) << c.sw << "x" << c.sh << " " << Name(level);
    }
  }
}

// ---- HdResizeImage ---------------------------------------------------------

// The destination header takes the requested size and the source's format,
// the source's data is re-derived from its headerLength, and the pixels are
// those of the resize.
TEST(HdResizeImage, FillsTheDestinationHeaderAndPixels) {
  FrameBuffer source(6, 5, 3);
  FillRandom(source.bytes, 3, source.headerLength);
  source.Header()->resolutionIndex = 1;
  source.Header()->processed = 1;
  source.Header()->data = 12345;  // stale: the resize must not follow it
  FrameBuffer destination(11, 7, 3);
  std::memset(destination.Block(), 0, 512);

  ASSERT_EQ(HdResizeImage(source.Block(), destination.Block(), 11, 7), 0);
  EXPECT_EQ(source.Header()->data, 512u);
  const HdFrameHeader& h = *destination.Header();
  EXPECT_EQ(std::memcmp(h.magic, "QRFM", 4), 0);
  EXPECT_EQ(h.width, 11);
  EXPECT_EQ(h.height, 7);
  EXPECT_EQ(h.channels, 3);
  EXPECT_EQ(h.bitsPerSample, 8);
  EXPECT_EQ(h.headerLength, 512);
  EXPECT_EQ(h.lineBytes, 33);
  EXPECT_EQ(h.data, 512u);
  EXPECT_EQ(h.dataEnd, 512u + 7 * 33);
  EXPECT_EQ(h.resolutionIndex, 1);
  EXPECT_EQ(h.processed, 1);
  const std::vector<uint8_t> pixels(source.bytes.begin() + 512, source.bytes.end());
  const std::vector<uint8_t> expected = ReferenceResize(pixels, 6, 5, 3, 11, 7);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.Pixels()));
}

// Requests the resize cannot honour are refused with -2 and neither buffer
// changes: a non-positive size, a size the header cannot hold, a source
// without the magic or with an unusable header.
TEST(HdResizeImage, RefusesBadRequestsWithoutWriting) {
  struct Case {
    const char* what;
    int width, height;
    void (*spoil)(HdFrameHeader*);
  };
  const Case cases[] = {
      {"zero width", 0, 4, nullptr},
      {"negative height", 4, -1, nullptr},
      {"width above 16 bits", 70000, 1, nullptr},
      {"rows too long for lineBytes", 30000, 1, nullptr},
      {"no magic", 4, 4, [](HdFrameHeader* h) { h->magic[3] = 'X'; }},
      {"12-bit samples", 4, 4, [](HdFrameHeader* h) { h->bitsPerSample = 12; }},
      {"no channels", 4, 4, [](HdFrameHeader* h) { h->channels = 0; }},
      {"empty source", 4, 4, [](HdFrameHeader* h) { h->height = 0; }},
      {"pixels inside the header", 4, 4, [](HdFrameHeader* h) { h->headerLength = 16; }},
  };
  for (const Case& c : cases) {
    FrameBuffer source(4, 4, 3);
    FillRandom(source.bytes, 5, source.headerLength);
    if (c.spoil) c.spoil(source.Header());
    const std::vector<uint8_t> sourceBefore = source.bytes;
    std::vector<uint8_t> destination(600, 0xAB);
    EXPECT_EQ(HdResizeImage(source.Block(), destination.data(), c.width, c.height), -2) << c.what;
    EXPECT_EQ(source.bytes, sourceBefore) << c.what;
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](uint8_t b) {
      return b == 0xAB;
    })) << c.what;
  }
  FrameBuffer source(4, 4, 3);
  EXPECT_EQ(HdResizeImage(nullptr, source.Block(), 4, 4), -2);
  EXPECT_EQ(HdResizeImage(source.Block(), nullptr, 4, 4), -2);
}

// A destination that overlaps the source would overwrite pixels before they
// are read; the resize is refused instead of producing garbage.
TEST(HdResizeImage, RefusesOverlappingBuffers) {
  FrameBuffer source(8, 8, 1, 8, 512, 1024);
  const std::vector<uint8_t> before = source.bytes;
  EXPECT_EQ(HdResizeImage(source.Block(), source.Block(), 8, 8), -2);
  EXPECT_EQ(HdResizeImage(source.Block(), source.Pixels() + 10, 8, 8), -2);
  EXPECT_EQ(source.bytes, before);
}

// The exported path under exact-size buffers: a 1x1 source enlarged, a
// 2x3 source, and a 5x vertical enlargement, for 8- and 16-bit samples.
TEST(HdResizeImage, TinyAndTallEnlargementsStayInsideTheSource) {
  const ResizeCase cases[] = {{1, 1, 3, 6, 5}, {2, 3, 3, 5, 9}, {12, 6, 3, 12, 30}};
  for (int bits : {8, 16}) {
    for (const ResizeCase& c : cases) {
      FrameBuffer source(c.sw, c.sh, c.channels, bits);
      FillRandom(source.bytes, 9, source.headerLength);
      FrameBuffer destination(c.tw, c.th, c.channels, bits);
      ASSERT_EQ(HdResizeImage(source.Block(), destination.Block(), c.tw, c.th), 0);
      if (bits == 8) {
        const std::vector<uint8_t> pixels(source.bytes.begin() + 512, source.bytes.end());
        const auto expected = ReferenceResize(pixels, c.sw, c.sh, c.channels, c.tw, c.th);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.Pixels()));
      }
    }
  }
}

}  // namespace
}  // namespace lv
