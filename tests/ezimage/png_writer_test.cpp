#include "ezimage/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "ezimage/readers.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) << 24 | static_cast<uint32_t>(b.at(at + 1)) << 16 |
         static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

struct PngParts {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = -1;
  std::vector<uint8_t> compressed;  // the IDAT data joined
};

PngParts Parts(const std::vector<uint8_t>& file) {
  PngParts parts;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = Be32(file, at);
    const std::string kind(file.begin() + static_cast<long>(at) + 4,
                           file.begin() + static_cast<long>(at) + 8);
    const size_t data = at + 8;
    if (kind == "IHDR") {
      parts.width = Be32(file, data);
      parts.height = Be32(file, data + 4);
      parts.depth = file[data + 8];
      parts.colourType = file[data + 9];
      parts.interlace = file[data + 12];
    } else if (kind == "IDAT") {
      parts.compressed.insert(parts.compressed.end(), file.begin() + static_cast<long>(data),
                              file.begin() + static_cast<long>(data + length));
    }
    at = data + length + 4;
  }
  return parts;
}

using PngWriterTest = WriterTest<PngWriter>;

// Catches a wrong header, a filter other than Sub on some row, and a lost
// compression setting: each row starts with filter type 1, and a picture
// of one colour stays near one bit per byte, as only Huffman coding (no
// string matching) gives.
TEST_F(PngWriterTest, HeaderFilterAndCompressionSettings) {
  const struct {
    int channels, bits, colourType;
  } kinds[] = {{1, 8, 0}, {3, 8, 2}, {4, 8, 6}, {1, 16, 0}, {3, 16, 2}, {4, 16, 6}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(testing::Message() << "c" << k.channels << " d" << k.bits);
    TestImage image(300, 200, k.channels, k.bits);
    std::fill(image.Pixels(), image.Pixels() + 300 * 200 * k.channels * k.bits / 8, 0x40);
    ASSERT_TRUE(Write(image, "flat.png"));
    const PngParts parts = Parts(ReadFile(path));
    EXPECT_EQ(parts.width, 300u);
    EXPECT_EQ(parts.height, 200u);
    EXPECT_EQ(parts.depth, k.bits);
    EXPECT_EQ(parts.colourType, k.colourType);
    EXPECT_EQ(parts.interlace, 0);
    ASSERT_GE(parts.compressed.size(), 2u);
    EXPECT_EQ(parts.compressed[1] >> 6, 0) << "zlib header names the fastest level";
    const size_t rowBytes = 300u * k.channels * k.bits / 8;
    std::vector<uint8_t> raw((rowBytes + 1) * 200);
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &rawSize, parts.compressed.data(), parts.compressed.size()),
              Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    for (size_t y = 0; y < 200; ++y) ASSERT_EQ(raw[y * (rowBytes + 1)], 1) << "row " << y;
    EXPECT_GT(parts.compressed.size(), raw.size() / 8 * 9 / 10);
  }
}

// Pillow reads the files back with the exact samples (16-bit colour also
// through zlib directly, since Pillow narrows it), and pngfix finds them
// sound: grey, colour and four channels, 8 and 16 bits (most significant
// byte first in the file), odd widths and padded memory rows.
TEST_F(PngWriterTest, IndependentReadersGetThePixelsBack) {
  const bool havePillow = HavePillow();
  const bool havePngFix = HaveTool(kPngFix);
  if (!havePillow && !havePngFix) GTEST_SKIP() << "neither Pillow nor pngfix is installed";
  const struct {
    int width, height, channels, bits, memoryPadding;
    const char* mode;
  } shapes[] = {{5, 3, 1, 8, 0, "L"},        {64, 48, 3, 8, 0, "RGB"},
                {37, 29, 4, 8, 3, "RGBA"},   {1, 1, 3, 8, 0, "RGB"},
                {41, 13, 1, 16, 2, "I;16"},  {19, 11, 3, 16, 0, "RGB;16"},
                {13, 7, 4, 16, 6, "RGBA;16"}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " c" << s.channels << " d"
                                    << s.bits << " pad" << s.memoryPadding);
    TestImage image(s.width, s.height, s.channels, s.bits, Fill::kNoise, s.memoryPadding);
    ASSERT_TRUE(Write(image, "shape.png"));
    if (havePngFix) {
      const CommandResult fix = RunCommand(std::string(kPngFix) + " '" + path + "'");
      EXPECT_EQ(fix.status, 0) << fix.output;
    }
    if (havePillow) {
      const Decoded decoded = ReadWithPillow(path);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.mode, s.mode);
      EXPECT_EQ(decoded.width, s.width);
      EXPECT_EQ(decoded.height, s.height);
      EXPECT_EQ(decoded.samples, image.Expected(false));
    }
  }
}

}  // namespace
}  // namespace lv::test
