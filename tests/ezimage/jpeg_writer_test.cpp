#include "ezimage/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include "ezimage/readers.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

using JpegWriterTest = WriterTest<JpegWriter>;

// The same picture compressed the plainest way: red-green-blue (or grey)
// scanlines, top row first, quality 95 with baseline forced.
std::vector<uint8_t> PlainCompress(const TestImage& image, const std::string& path) {
  const std::vector<uint8_t> samples = image.Expected(true);
  const int components = image.Channels();
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.Width());
  info.image_height = static_cast<JDIMENSION>(image.Height());
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < image.Height(); ++y) {
    JSAMPROW row =
        const_cast<uint8_t*>(samples.data()) + static_cast<size_t>(y) * image.Width() * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return ReadFile(path);
}

// Catches any setting, colour order, orientation or depth reduction that
// differs from the plain library calls: the files are byte for byte the
// same, also where the writer hands blue-green-red rows over unswapped.
TEST_F(JpegWriterTest, SameFileAsThePlainLibraryCalls) {
  const struct {
    int width, height, channels, bits, memoryPadding;
  } shapes[] = {{64, 48, 3, 8, 0},
                {37, 23, 3, 8, 5},
                {40, 30, 1, 8, 0},
                {33, 17, 3, 16, 0},
                {21, 19, 1, 16, 2}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " c" << s.channels << " d"
                                    << s.bits << " pad" << s.memoryPadding);
    TestImage image(s.width, s.height, s.channels, s.bits, Fill::kNoise, s.memoryPadding);
    ASSERT_TRUE(Write(image, "writer.jpg"));
    EXPECT_EQ(ReadFile(path), PlainCompress(image, dir.File("plain.jpg")));
  }
}

// djpeg and Pillow decode the files close to the picture (PSNR >= 40 dB):
// colour order, orientation (top row = last memory row) and the high
// bytes of 16-bit samples all show in the comparison.
TEST_F(JpegWriterTest, IndependentDecodersSeeThePicture) {
  const bool haveDjpeg = HaveTool(kDjpeg);
  const bool havePillow = HavePillow();
  if (!haveDjpeg && !havePillow) GTEST_SKIP() << "neither djpeg nor Pillow is installed";
  const struct {
    int width, height, channels, bits, memoryPadding;
  } shapes[] = {{160, 120, 3, 8, 0},
                {99, 61, 3, 8, 3},
                {128, 96, 1, 8, 0},
                {77, 45, 3, 16, 0},
                {64, 64, 1, 16, 4}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " c" << s.channels << " d"
                                    << s.bits << " pad" << s.memoryPadding);
    TestImage image(s.width, s.height, s.channels, s.bits, Fill::kSmooth, s.memoryPadding);
    ASSERT_TRUE(Write(image, "smooth.jpg"));
    const std::vector<uint8_t> expected = image.Expected(true);
    if (haveDjpeg) {
      const Decoded decoded = ReadWithDjpeg(path);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.mode, s.channels == 1 ? "P5" : "P6");
      EXPECT_EQ(decoded.width, s.width);
      EXPECT_EQ(decoded.height, s.height);
      EXPECT_GE(Psnr(decoded.samples, expected), 40.0);
    }
    if (havePillow) {
      const Decoded decoded = ReadWithPillow(path);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_GE(Psnr(decoded.samples, expected), 40.0);
    }
  }
}

// Catches a library error ending the process or leaving a file: a width
// past the library's limit fails inside it (a full disk, the other error
// the library reports, is in the writers' common contract).
TEST_F(JpegWriterTest, LibraryErrorReturnsFalseAndRemovesTheFile) {
  TestImage tooWide(65535, 1, 1, 8);
  EXPECT_FALSE(Write(tooWide, "wide.jpg"));
  EXPECT_FALSE(FileExists(path));
  TestImage fine(64, 48, 3, 8);
  EXPECT_TRUE(Write(fine, "fine.jpg"));  // the writer is fine afterwards
}

}  // namespace
}  // namespace lv::test
