// The table of the camera's stream formats: every spelling of a format
// leads to the same row, and the codes of subtypes outside the table keep
// the rule every four character code subtype follows.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/formats.h"
#include "platform/video.h"

namespace lv::platform {
namespace {

// Catches a row whose spelling is another row's (a lookup would then find
// the wrong format), or a lookup that does not search the field it names.
TEST(FormatsTest, EverySpellingFindsItsOwnRow) {
  std::set<std::string> names;
  std::set<uint32_t> fourccs, pixelFormats;
  for (const Format& f : kFormats) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name;
    EXPECT_TRUE(fourccs.insert(f.fourcc).second) << f.name;
    EXPECT_TRUE(pixelFormats.insert(f.v4l2PixelFormat).second) << f.name;
    EXPECT_EQ(FormatOfSubtype(f.subtype), &f) << f.name;
    EXPECT_EQ(FormatOfFourcc(f.fourcc), &f) << f.name;
    EXPECT_EQ(FormatOfPixelFormat(f.v4l2PixelFormat), &f) << f.name;
    EXPECT_EQ(FormatNamed(f.name), &f) << f.name;
    EXPECT_EQ(FormatOfFileExtension(f.fileExtensions[0]), &f) << f.name;
    EXPECT_EQ(SubtypeOfFourcc(f.fourcc), f.subtype) << f.name;
    EXPECT_EQ(FourccOfSubtype(f.subtype), f.fourcc) << f.name;
  }
  EXPECT_EQ(FormatNames(), "yuy2, uyvy, rgb24, mjpg");
}

// Catches a name or file taken that the simulated camera and
// LUMENVISTA_LINUX never took, or a recording it stops finding.
TEST(FormatsTest, NamesAndFileExtensions) {
  for (const char* name : {"YUY2", "yuyv", "mjpeg", "bgr3", "", "yuy2 ", "rgb"}) {
    EXPECT_EQ(FormatNamed(name), nullptr) << name;
  }
  const struct {
    const char* extension;
    FormatId id;
  } found[] = {{".jpg", FormatId::kMjpg},
               {".JPEG", FormatId::kMjpg},
               {".Yuy2", FormatId::kYuy2},
               {".uyvy", FormatId::kUyvy},
               {".RGB24", FormatId::kRgb24}};
  for (const auto& c : found) {
    const Format* f = FormatOfFileExtension(c.extension);
    ASSERT_NE(f, nullptr) << c.extension;
    EXPECT_EQ(f->id, c.id) << c.extension;
  }
  for (const char* extension : {".jpe", "jpg", ".yuy", ".rgb24x", ".mjpg", ""}) {
    EXPECT_EQ(FormatOfFileExtension(extension), nullptr) << extension;
  }
}

// Catches a device's format outside the table reported as no format (0)
// rather than by its code, or a code that does not come back as the
// subtype that carries it.
TEST(FormatsTest, CodesOutsideTheTable) {
  const uint32_t nv12 = FourCc('N', 'V', '1', '2');
  const Guid subtype = SubtypeOfFourcc(nv12);
  EXPECT_EQ(subtype.data1, nv12);
  EXPECT_EQ(FormatOfSubtype(subtype), nullptr);
  EXPECT_EQ(FourccOfSubtype(subtype), nv12);
  EXPECT_EQ(SubtypeOfFourcc(0), kNullGuid);
  EXPECT_EQ(FourccOfSubtype(kNullGuid), 0u);
  EXPECT_EQ(FourccOfSubtype(kFormatVideoInfo), 0u);  // no code in it
}

}  // namespace
}  // namespace lv::platform
