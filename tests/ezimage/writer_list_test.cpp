#include "ezimage/writer_list.h"

#include <gtest/gtest.h>

#include "ezimage/recording_sink.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

class WriterListTest : public ::testing::Test {
 protected:
  std::string DescriptionFor(const std::string& name) const {
    ImageWriter* writer = writers.Find(name);
    return writer != nullptr ? writer->Description() : "none";
  }
  ScratchDir dir;
  ImageWriters writers;
};

constexpr const char* kBmp = "Windows bitmap (*.bmp;*.dib)";
constexpr const char* kJpeg = "JPEG files (*.jpeg;*.jpg;*.jpe)";
constexpr const char* kPng = "Portable Network Graphics files (*.png)";
constexpr const char* kTiff = "TIFF Files (*.tiff;*.tif)";

// Catches wrong matching of extensions against the descriptions: prefixes
// (jp), case, a dot at the end, unknown and missing extensions, and the
// dot of a directory name.
TEST_F(WriterListTest, ExtensionSelectsTheWriter) {
  const struct {
    const char* name;
    const char* description;
  } cases[] = {
      {"shot.jpg", kJpeg}, {"shot.JPG", kJpeg},     {"a.jpeg", kJpeg},  {"a.jpe", kJpeg},
      {"a.JpE", kJpeg},    {"x.bmp", kBmp},         {"x.dib", kBmp},    {"x.png", kPng},
      {"x.tiff", kTiff},   {"x.TIF", kTiff},        {"a.b.tif", kTiff}, {"x.tif;junk", kTiff},
      {"a", "none"},       {"noextension", "none"}, {"shot.", "none"},  {"shot.raw", "none"},
      {"x.jp", "none"},    {"x.jpgx", "none"},      {"x.ti", "none"},   {"dir.d/file", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescriptionFor(c.name), c.description) << c.name;
}

// Catches writers made per lookup, or shared between lists: each list
// makes its writers once and keeps them to itself, and saves through
// either list write.
TEST_F(WriterListTest, EachListHasWritersOfItsOwn) {
  ImageWriter* bmp = writers.Find("a.bmp");
  ASSERT_NE(bmp, nullptr);
  EXPECT_EQ(writers.Find("b.BMP"), bmp);
  ImageWriters other;
  EXPECT_NE(other.Find("a.bmp"), bmp);
  TestImage image(4, 2, 3, 8);
  EXPECT_TRUE(writers.Save(dir.File("one.bmp"), image.Ref()));
  EXPECT_TRUE(other.Save(dir.File("two.bmp"), image.Ref()));
  EXPECT_TRUE(FileExists(dir.File("one.bmp")));
  EXPECT_TRUE(FileExists(dir.File("two.bmp")));
}

// Catches saves that write something for names or images they must refuse.
TEST_F(WriterListTest, RefusedSavesWriteNothing) {
  TestImage colour(4, 2, 3, 8);
  TestImage two(4, 2, 2, 8);
  TestImage five(4, 2, 5, 8);
  EXPECT_FALSE(writers.Save(static_cast<const char*>(nullptr), colour.Ref()));
  EXPECT_FALSE(writers.Save("", colour.Ref()));
  EXPECT_FALSE(writers.Save(std::string(), colour.Ref()));
  EXPECT_FALSE(writers.Save(dir.File("x.raw"), colour.Ref()));
  EXPECT_FALSE(writers.Save(dir.File("two.png"), two.Ref()));
  EXPECT_FALSE(writers.Save(dir.File("five.bmp"), five.Ref()));
  EXPECT_FALSE(writers.Save(dir.File("none.bmp"), ImageRef{}));
  EXPECT_FALSE(FileExists(dir.File("two.png")));
  EXPECT_FALSE(FileExists(dir.File("five.bmp")));
  EXPECT_TRUE(writers.Save(dir.File("good.bmp").c_str(), colour.Ref()));
}

// Catches wrong extensions, a wrong order of the formats and bits that are
// not format bits writing files: 0x1E writes all four, JPEG first, then
// BMP, PNG and TIFF; the sink sees every open and checks what already
// exists at each.
TEST_F(WriterListTest, FormatBitsSaveInTheirOrder) {
  TestImage image(6, 4, 3, 8);
  const std::string base = dir.File("shot");
  RecordingSink sink;
  std::vector<std::string> seen;
  sink.onOpen = [&](const std::string& name) {
    std::string state = name;
    for (const char* extension : {".jpg", ".bmp", ".png", ".tif"}) {
      state += FileExists(base + extension) ? " +" : " -";
      state += extension;
    }
    seen.push_back(state);
  };
  EXPECT_EQ(writers.SaveForFormatBits(base, 0x1E, image.Ref()), 4);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      base + ".jpg -.jpg -.bmp -.png -.tif",
                      base + ".bmp +.jpg -.bmp -.png -.tif",
                      base + ".png +.jpg +.bmp -.png -.tif",
                      base + ".tif +.jpg +.bmp +.png -.tif",
                  }));
  for (const char* extension : {".jpg", ".bmp", ".png", ".tif"}) {
    EXPECT_TRUE(FileExists(base + extension)) << extension;
  }

  const std::string other = dir.File("other");
  EXPECT_EQ(writers.SaveForFormatBits(other, 0, image.Ref()), 0);
  EXPECT_EQ(writers.SaveForFormatBits(other, 1 | 32 | 64, image.Ref()), 0);
  EXPECT_EQ(writers.SaveForFormatBits(other, kFormatPng, image.Ref()), 1);
  EXPECT_TRUE(FileExists(other + ".png"));
  EXPECT_FALSE(FileExists(other + ".jpg"));
}

}  // namespace
}  // namespace lv::test
