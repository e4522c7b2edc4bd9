#include "ezimage/writer_list.h"

#include <gtest/gtest.h>

#include "ezimage/recording_sink.h"
#include "ezimage/test_image.h"

namespace lv::test {
namespace {

class WriterListTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterImageWriters(); }
  void TearDown() override { ReleaseImageWriters(); }
  ScratchDir dir;
};

std::string DescriptionFor(const std::string& name) {
  ImageWriter* writer = FindImageWriter(name);
  return writer != nullptr ? writer->Description() : "none";
}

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

// Catches a second registration that replaces or doubles the writers, and
// a release that leaves writers behind for saves to use.
TEST_F(WriterListTest, RegistrationIsOnceAndReleaseEmptiesTheList) {
  ImageWriter* bmp = FindImageWriter("a.bmp");
  RegisterImageWriters();
  EXPECT_EQ(FindImageWriter("a.bmp"), bmp);
  ReleaseImageWriters();
  EXPECT_EQ(FindImageWriter("a.bmp"), nullptr);
  TestImage image(4, 2, 3, 8);
  EXPECT_FALSE(SaveImageFile(dir.File("gone.bmp"), image.Ref()));
  EXPECT_FALSE(FileExists(dir.File("gone.bmp")));
}

// Catches saves that write something for names or images they must refuse.
TEST_F(WriterListTest, RefusedSavesWriteNothing) {
  TestImage colour(4, 2, 3, 8);
  TestImage two(4, 2, 2, 8);
  TestImage five(4, 2, 5, 8);
  EXPECT_FALSE(SaveImageFile(static_cast<const char*>(nullptr), colour.Ref()));
  EXPECT_FALSE(SaveImageFile("", colour.Ref()));
  EXPECT_FALSE(SaveImageFile(std::string(), colour.Ref()));
  EXPECT_FALSE(SaveImageFile(dir.File("x.raw"), colour.Ref()));
  EXPECT_FALSE(SaveImageFile(dir.File("two.png"), two.Ref()));
  EXPECT_FALSE(SaveImageFile(dir.File("five.bmp"), five.Ref()));
  EXPECT_FALSE(SaveImageFile(dir.File("none.bmp"), ImageRef{}));
  EXPECT_FALSE(FileExists(dir.File("two.png")));
  EXPECT_FALSE(FileExists(dir.File("five.bmp")));
  EXPECT_TRUE(SaveImageFile(dir.File("good.bmp").c_str(), colour.Ref()));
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
  EXPECT_EQ(SaveForFormatBits(base, 0x1E, image.Ref()), 4);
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
  EXPECT_EQ(SaveForFormatBits(other, 0, image.Ref()), 0);
  EXPECT_EQ(SaveForFormatBits(other, 1 | 32 | 64, image.Ref()), 0);
  EXPECT_EQ(SaveForFormatBits(other, kFormatPng, image.Ref()), 1);
  EXPECT_TRUE(FileExists(other + ".png"));
  EXPECT_FALSE(FileExists(other + ".jpg"));
}

}  // namespace
}  // namespace lv::test
