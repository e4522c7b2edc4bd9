#include "ezimage/tiff_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "ezimage/readers.h"
#include "ezimage/recording_sink.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

struct Tag {
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  bool operator==(const Tag&) const = default;
};

// The directory of a little-endian TIFF, read here byte by byte.
std::map<int, Tag> Directory(const std::vector<uint8_t>& file, uint32_t* at) {
  *at = Le32(file, 4);
  std::map<int, Tag> tags;
  const int entries = Le16(file, *at);
  for (int i = 0; i < entries; ++i) {
    const size_t e = *at + 2 + 12 * static_cast<size_t>(i);
    tags[Le16(file, e)] = Tag{Le16(file, e + 2), Le32(file, e + 4), Le32(file, e + 8)};
  }
  EXPECT_EQ(Le32(file, *at + 2 + 12 * static_cast<size_t>(entries)), 0u) << "next directory";
  return tags;
}

using TiffWriterTest = WriterTest<TiffWriter>;

constexpr uint16_t kShort = 3, kLong = 4;

// Catches wrong strip arithmetic, tables, types and pixel order for the
// one-row strips of a full-HD colour picture: 1080 strips with their
// offsets and 16-bit counts in arrays, the bits-per-sample array 8, 8, 8,
// red-green-blue rows from the last memory row up.
TEST_F(TiffWriterTest, FullHdColourHasOneRowPerStrip) {
  TestImage image(1920, 1080, 3, 8);
  const std::vector<uint8_t> file = WriteAndRead(image, "hd.tif");
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4),
            (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0x00}));
  uint32_t directoryAt = 0;
  const auto tags = Directory(file, &directoryAt);
  const uint32_t pixelsEnd = 8 + 5760 * 1080;
  const uint32_t countsAt = pixelsEnd + 4 * 1080;
  const uint32_t bitsAt = countsAt + 2 * 1080;
  EXPECT_EQ(directoryAt, bitsAt + 6);
  EXPECT_EQ(file.size(), directoryAt + 2 + 9 * 12 + 4u);
  const std::map<int, Tag> expected = {
      {256, {kLong, 1, 1920}}, {257, {kLong, 1, 1080}}, {258, {kShort, 3, bitsAt}},
      {259, {kLong, 1, 1}},    {262, {kShort, 1, 2}},   {273, {kLong, 1080, pixelsEnd}},
      {277, {kShort, 1, 3}},   {278, {kLong, 1, 1}},    {279, {kShort, 1080, countsAt}},
  };
  EXPECT_EQ(tags, expected);
  for (int k : {0, 1, 539, 1079}) {
    EXPECT_EQ(Le32(file, pixelsEnd + 4 * k), 8u + 5760u * k) << k;
    EXPECT_EQ(Le16(file, countsAt + 2 * k), 5760u) << k;
  }
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Le16(file, bitsAt + 2 * c), 8u);
  const std::vector<uint8_t> pixels = image.Expected(false);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 8));
}

// Catches a wrong rows-per-strip division and grey images that get a
// bits-per-sample array or an RGB photometric: 640 x 480 grey is 40 strips
// of 12 rows (7680 bytes), 8 bits inline, black is zero.
TEST_F(TiffWriterTest, VgaGreyHasFortyStrips) {
  TestImage image(640, 480, 1, 8);
  const std::vector<uint8_t> file = WriteAndRead(image, "vga.tif");
  uint32_t directoryAt = 0;
  const auto tags = Directory(file, &directoryAt);
  const uint32_t pixelsEnd = 8 + 640 * 480;
  const uint32_t countsAt = pixelsEnd + 4 * 40;
  EXPECT_EQ(directoryAt, countsAt + 2 * 40);
  EXPECT_EQ(tags.at(258), (Tag{kShort, 1, 8}));
  EXPECT_EQ(tags.at(262), (Tag{kShort, 1, 1}));
  EXPECT_EQ(tags.at(273), (Tag{kLong, 40, pixelsEnd}));
  EXPECT_EQ(tags.at(277), (Tag{kShort, 1, 1}));
  EXPECT_EQ(tags.at(278), (Tag{kLong, 1, 12}));
  EXPECT_EQ(tags.at(279), (Tag{kShort, 40, countsAt}));
  for (int k = 0; k < 40; ++k) {
    EXPECT_EQ(Le32(file, pixelsEnd + 4 * k), 8u + 7680u * k) << k;
    EXPECT_EQ(Le16(file, countsAt + 2 * k), 7680u) << k;
  }
  const std::vector<uint8_t> pixels = image.Expected(false);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + 8));
}

// Catches strip tables written for one or two strips, where the values
// belong inline: one strip holds its offset and LONG byte count in the
// entries; two strips get an offsets array but both 16-bit counts inline.
TEST_F(TiffWriterTest, OneAndTwoStripsKeepTheirValuesInline) {
  TestImage one(100, 10, 1, 8);
  std::vector<uint8_t> file = WriteAndRead(one, "one.tif");
  uint32_t directoryAt = 0;
  auto tags = Directory(file, &directoryAt);
  EXPECT_EQ(directoryAt, 8u + 1000);
  EXPECT_EQ(tags.at(273), (Tag{kLong, 1, 8}));
  EXPECT_EQ(tags.at(278), (Tag{kLong, 1, 10}));
  EXPECT_EQ(tags.at(279), (Tag{kLong, 1, 1000}));

  // 8192 / 1000 = 8 rows per strip: 8 rows, then the last 4.
  TestImage two(1000, 12, 1, 8);
  file = WriteAndRead(two, "two.tif");
  tags = Directory(file, &directoryAt);
  const uint32_t pixelsEnd = 8 + 12000;
  EXPECT_EQ(directoryAt, pixelsEnd + 8);
  EXPECT_EQ(tags.at(273), (Tag{kLong, 2, pixelsEnd}));
  EXPECT_EQ(Le32(file, pixelsEnd), 8u);
  EXPECT_EQ(Le32(file, pixelsEnd + 4), 8u + 8000);
  EXPECT_EQ(tags.at(278), (Tag{kLong, 1, 8}));
  EXPECT_EQ(tags.at(279), (Tag{kShort, 2, 8000u + 4000u * 65536u}));
}

// Catches 16-bit samples swapped byte-wise instead of sample-wise and a
// wrong bits-per-sample array.
TEST_F(TiffWriterTest, SixteenBitColourSwapsWholeSamples) {
  TestImage image(3, 2, 3, 16);
  const std::vector<uint8_t> file = WriteAndRead(image, "deep.tif");
  uint32_t directoryAt = 0;
  const auto tags = Directory(file, &directoryAt);
  EXPECT_EQ(tags.at(258).count, 3u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Le16(file, tags.at(258).value + 2 * c), 16u);
  const uint8_t* lastRow = image.Pixels() + 18;
  // First file pixel: red (stored bytes 4, 5), green (2, 3), blue (0, 1).
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 14),
            (std::vector<uint8_t>{lastRow[4], lastRow[5], lastRow[2], lastRow[3], lastRow[0],
                                  lastRow[1]}));
}

struct Shape {
  int width, height, channels, bits, memoryPadding;
};

// libtiff and Pillow read the files back with the exact samples: grey and
// colour, 8 and 16 bits, one, two and many strips, padded memory rows, and
// a 16-bit colour row of 32772 bytes (still within the 16-bit counts).
TEST_F(TiffWriterTest, IndependentReadersGetThePixelsBack) {
  const bool haveTiffInfo = HaveTool(kTiffInfo);
  const bool havePillow = HavePillow();
  if (!haveTiffInfo && !havePillow) GTEST_SKIP() << "neither tiffinfo nor Pillow is installed";
  const Shape shapes[] = {{5, 3, 1, 8, 0},     {7, 5, 3, 8, 0},     {100, 10, 1, 8, 0},
                          {1000, 12, 1, 8, 0}, {640, 40, 1, 8, 0},  {61, 300, 3, 8, 3},
                          {9, 4, 3, 16, 2},    {300, 20, 1, 16, 0}, {5462, 3, 3, 16, 0}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " c" << s.channels << " d"
                                    << s.bits << " pad" << s.memoryPadding);
    TestImage image(s.width, s.height, s.channels, s.bits, Fill::kNoise, s.memoryPadding);
    WriteAndRead(image, "shape.tif");
    if (haveTiffInfo) {
      const CommandResult info = RunCommand(std::string(kTiffInfo) + " '" + path + "'");
      EXPECT_EQ(info.status, 0) << info.output;
      EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
      EXPECT_EQ(info.output.find("arning"), std::string::npos) << info.output;
      EXPECT_EQ(TiffStripBytes(path), image.Expected(false));
    }
    if (havePillow) {
      const Decoded decoded = ReadWithPillow(path);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      EXPECT_EQ(decoded.width, s.width);
      EXPECT_EQ(decoded.height, s.height);
      // Pillow narrows 16-bit colour to its high bytes.
      const bool narrowed = s.bits == 16 && s.channels == 3;
      EXPECT_EQ(decoded.samples, image.Expected(narrowed));
    }
  }
}

// Catches images past the format's own counts producing a file anyway: a
// row of 65536 bytes or more (its header's 16-bit row length then falls
// short of the samples), and a file past the 32-bit offsets, which is
// refused before a pixel is read. (What every writer refuses is in the
// writers' common contract.)
TEST_F(TiffWriterTest, RefusesImagesPastItsCounts) {
  TestImage wide(21846, 2, 3, 8);  // 65538-byte rows
  EXPECT_LT(wide.Header().lineBytes, 21846 * 3);
  TestImage huge(1, 1, 1, 8);
  huge.Header().width = 65535;
  huge.Header().height = 65535;
  huge.Header().lineBytes = 65535;
  for (TestImage* image : {&wide, &huge}) {
    writer.SetFileName(dir.File("refused.tif"));
    EXPECT_FALSE(writer.WriteToFile(image->Ref()));
    EXPECT_FALSE(FileExists(dir.File("refused.tif")));
  }
  TiffStrips plan;
  EXPECT_FALSE(PlanTiffStrips(21846, 1, 3, 8, &plan));
  EXPECT_TRUE(PlanTiffStrips(21845, 1, 3, 8, &plan));
  EXPECT_EQ(plan.rowBytes, 65535);
  EXPECT_FALSE(PlanTiffStrips(65535, 65535, 1, 8, &plan));
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// Catches any byte of a file that moves: the hashes are of the files the
// earlier writer made (which wrote the directory offset as 0 and filled it
// in by opening the file again), for one strip, two strips, many strips,
// rows wider and narrower than a strip, grey and colour, 8 and 16 bits,
// and rows padded in memory. The files are now written in one go.
TEST_F(TiffWriterTest, FileBytesAreThoseOfTheEarlierWriter) {
  const struct {
    int width, height, channels, bits, padding;
    uint64_t hash;
  } cases[] = {
      {1920, 1080, 3, 8, 0, 13197361239488470182ull}, {640, 480, 1, 8, 0, 13152078052382172267ull},
      {100, 10, 1, 8, 0, 3564384004361020808ull},     {30, 300, 1, 8, 0, 649563819705328475ull},
      {37, 19, 3, 16, 0, 12201701476352329118ull},    {5, 2, 3, 8, 3, 4357889251004155983ull},
      {3000, 7, 3, 16, 0, 4466220892324637281ull},    {4096, 3, 1, 16, 5, 9342054284023727816ull},
  };
  for (const auto& c : cases) {
    TestImage image(c.width, c.height, c.channels, c.bits, Fill::kNoise, c.padding, 7);
    const std::vector<uint8_t> file = WriteAndRead(image, "golden.tif");
    EXPECT_EQ(Fnv1a(file), c.hash)
        << c.width << "x" << c.height << "x" << c.channels << " " << c.bits << " bits";
  }
}

// Catches a TIFF left on disk when it could not be completed (a full
// disk), and a file opened a second time: the directory offset is known
// before the first byte is written.
TEST_F(TiffWriterTest, FailuresAfterOpeningRemoveTheFile) {
  TestImage image(64, 64, 3, 8);
  {
    RecordingSink sink;
    sink.writeLimit = 5000;
    writer.SetFileName(dir.File("full.tif"));
    EXPECT_FALSE(writer.WriteToFile(image.Ref()));
    EXPECT_FALSE(FileExists(dir.File("full.tif")));
  }
  {
    RecordingSink sink;
    writer.SetFileName(dir.File("once.tif"));
    EXPECT_TRUE(writer.WriteToFile(image.Ref()));
    EXPECT_EQ(sink.opens, std::vector<std::string>{dir.File("once.tif")});
  }
}

}  // namespace
}  // namespace lv::test
