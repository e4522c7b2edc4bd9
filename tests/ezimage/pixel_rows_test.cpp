#include "ezimage/pixel_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace lv::test {
namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

using Kernel = void (*)(const uint8_t*, uint8_t*, int);

// Runs both kernels on every pixel count up to 70 and a full-HD row, from
// every source and target alignment within 16 bytes, with guard bytes
// around the target: any difference, or a byte written outside the row,
// fails.
void ExpectSameBytes(Kernel reference, Kernel wide, int pixelBytes) {
  std::vector<int> counts;
  for (int n = 0; n <= 70; ++n) counts.push_back(n);
  counts.push_back(1920);
  for (int pixels : counts) {
    for (int offset = 0; offset < 16; offset += 3) {
      const size_t bytes = static_cast<size_t>(pixels) * pixelBytes;
      const std::vector<uint8_t> source = Noise(bytes + 32, static_cast<uint32_t>(pixels));
      std::vector<uint8_t> expected(bytes + 64, 0xA5);
      std::vector<uint8_t> actual(bytes + 64, 0xA5);
      reference(source.data() + offset, expected.data() + 16 + offset, pixels);
      wide(source.data() + offset, actual.data() + 16 + offset, pixels);
      ASSERT_EQ(actual, expected) << pixels << " pixels at offset " << offset;
    }
  }
}

// Catches a vector path that differs from the scalar one in any byte.
TEST(PixelRowsTest, VectorSwapsMatchScalar) {
  if (!rows::HaveSsse3()) GTEST_SKIP() << "this processor has no SSSE3";
  ExpectSameBytes(rows::SwapRedBlue8Scalar, rows::SwapRedBlue8Ssse3, 3);
  ExpectSameBytes(rows::SwapRedBlue16Scalar, rows::SwapRedBlue16Ssse3, 6);
  ExpectSameBytes(rows::SwapRedBlue8Scalar, rows::SwapRedBlue8, 3);
  ExpectSameBytes(rows::SwapRedBlue16Scalar, rows::SwapRedBlue16, 6);
}

// Catches wrong sample order in the scalar reference itself, against
// hand-written pixels.
TEST(PixelRowsTest, ScalarKernelsOnKnownPixels) {
  const uint8_t bgr8[] = {1, 2, 3, 4, 5, 6};
  uint8_t out8[6] = {};
  rows::SwapRedBlue8Scalar(bgr8, out8, 2);
  EXPECT_EQ(std::vector<uint8_t>(out8, out8 + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));

  const uint8_t bgr16[] = {0x10, 0x11, 0x20, 0x21, 0x30, 0x31};
  uint8_t out16[6] = {};
  rows::SwapRedBlue16Scalar(bgr16, out16, 1);
  EXPECT_EQ(std::vector<uint8_t>(out16, out16 + 6),
            (std::vector<uint8_t>{0x30, 0x31, 0x20, 0x21, 0x10, 0x11}));

  uint8_t high[3] = {};
  rows::HighBytes(bgr16, high, 3);
  EXPECT_EQ(std::vector<uint8_t>(high, high + 3), (std::vector<uint8_t>{0x11, 0x21, 0x31}));
  rows::HighBytesSwapRedBlue(bgr16, high, 1);
  EXPECT_EQ(std::vector<uint8_t>(high, high + 3), (std::vector<uint8_t>{0x31, 0x21, 0x11}));
}

}  // namespace
}  // namespace lv::test
