#include "ezimage/bmp_writer.h"

#include <gtest/gtest.h>

#include "ezimage/readers.h"
#include "ezimage/recording_sink.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

using BmpWriterTest = WriterTest<BmpWriter>;

// Catches wrong header fields and wrong row padding: 5 x 2 colour gives
// rows of 16 bytes with one zero byte each, 86 bytes in all, rows in
// memory order (bottom-up).
TEST_F(BmpWriterTest, ColourLayout) {
  TestImage image(5, 2, 3, 8);
  const std::vector<uint8_t> file = WriteAndRead(image, "small.bmp");
  ASSERT_EQ(file.size(), 86u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Le32(file, 2), 86u);
  EXPECT_EQ(Le32(file, 6), 0u);
  EXPECT_EQ(Le32(file, 10), 54u);
  EXPECT_EQ(Le32(file, 14), 40u);
  EXPECT_EQ(Le32(file, 18), 5u);
  EXPECT_EQ(Le32(file, 22), 2u);
  EXPECT_EQ(Le16(file, 26), 1u);
  EXPECT_EQ(Le16(file, 28), 24u);
  for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(Le32(file, at), 0u) << at;
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = image.Pixels() + y * 15;
    EXPECT_TRUE(std::equal(row, row + 15, file.begin() + 54 + y * 16)) << y;
    EXPECT_EQ(file[54 + y * 16 + 15], 0) << "padding of row " << y;
  }
}

// Catches a missing or wrong grey palette: 640-wide grey has 1078 bytes
// before the pixels and palette entry i = i, i, i, 0.
TEST_F(BmpWriterTest, GreyLayoutHasThePalette) {
  TestImage image(640, 3, 1, 8);
  const std::vector<uint8_t> file = WriteAndRead(image, "grey.bmp");
  ASSERT_EQ(file.size(), 640u * 3 + 1078);
  EXPECT_EQ(Le32(file, 2), 640u * 3 + 1078);
  EXPECT_EQ(Le32(file, 10), 1078u);
  EXPECT_EQ(Le16(file, 28), 8u);
  for (int i : {0, 1, 200, 255}) {
    EXPECT_EQ(Le32(file, 54 + 4 * i), static_cast<uint32_t>(i * 0x010101)) << i;
  }
  EXPECT_TRUE(std::equal(image.Pixels(), image.Pixels() + 640, file.begin() + 1078));
}

// Catches 16-bit images written with their low bytes or at twice the width:
// each sample becomes its high byte.
TEST_F(BmpWriterTest, SixteenBitKeepsTheHighBytes) {
  TestImage image(3, 2, 3, 16);
  const std::vector<uint8_t> file = WriteAndRead(image, "deep.bmp");
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(Le16(file, 28), 24u);
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(file[54 + y * 12 + i], image.Pixels()[y * 18 + 2 * i + 1]) << y << " " << i;
    }
    for (int i = 9; i < 12; ++i) EXPECT_EQ(file[54 + y * 12 + i], 0);
  }
}

// Pillow reads every shape back as the same picture: grey, colour and
// four channels, 8 and 16 bits, widths with and without padding in the
// file, and rows padded in memory.
TEST_F(BmpWriterTest, PillowReadsThePixelsBack) {
  if (!HavePillow()) GTEST_SKIP() << "python3 with PIL is not installed";
  const struct {
    int width, height, channels, bits, memoryPadding;
  } shapes[] = {{4, 3, 3, 8, 0},  {5, 3, 3, 8, 0}, {7, 5, 1, 8, 0},
                {8, 2, 1, 8, 0},  {6, 4, 4, 8, 0}, {5, 4, 3, 16, 0},
                {5, 3, 1, 16, 0}, {9, 4, 3, 8, 5}, {33, 17, 1, 8, 3}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " c" << s.channels << " d"
                                    << s.bits << " pad" << s.memoryPadding);
    TestImage image(s.width, s.height, s.channels, s.bits, Fill::kNoise, s.memoryPadding);
    WriteAndRead(image, "shape.bmp");
    const Decoded decoded = ReadWithPillow(path);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, s.width);
    EXPECT_EQ(decoded.height, s.height);
    std::vector<uint8_t> expected = image.Expected(true);
    if (s.channels == 4) {
      // Pillow reads 32-bit bitmaps as RGB and drops the fourth byte.
      ASSERT_EQ(decoded.mode, "RGB");
      std::vector<uint8_t> rgb;
      for (size_t i = 0; i < expected.size(); i += 4)
        rgb.insert(rgb.end(), &expected[i], &expected[i + 3]);
      expected = rgb;
    } else {
      EXPECT_EQ(decoded.mode, s.channels == 1 ? "L" : "RGB");
    }
    EXPECT_EQ(decoded.samples, expected);
  }
}

// Catches a full disk reported as success and the truncated file left
// behind looking like a bitmap.
TEST_F(BmpWriterTest, FailedWriteRemovesThePartialFile) {
  RecordingSink sink;
  sink.writeLimit = 40000;
  TestImage image(200, 100, 3, 8);
  writer.SetFileName(dir.File("full.bmp"));
  EXPECT_FALSE(writer.WriteToFile(image.Ref()));
  EXPECT_EQ(sink.written, 40000u);
  EXPECT_FALSE(FileExists(dir.File("full.bmp")));
}

}  // namespace
}  // namespace lv::test
