// What every image writer promises, whatever its format: an image it cannot
// describe or read in full is refused before a file exists, a name that
// cannot be created fails, a write that fails half-way (a full disk)
// reports it and leaves no truncated file behind nor harms the file it
// was to replace, and a file gets the mode an ordinary create would give.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "ezimage/bmp_writer.h"
#include "ezimage/jpeg_writer.h"
#include "ezimage/png_writer.h"
#include "ezimage/test_image.h"
#include "ezimage/tiff_writer.h"

namespace lv::test {
namespace {

// What the contract needs to know of each format.
template <class W>
struct Format;
template <>
struct Format<BmpWriter> {
  static constexpr const char* kExtension = ".bmp";
  static constexpr bool kFourChannels = true;
};
template <>
struct Format<JpegWriter> {
  static constexpr const char* kExtension = ".jpg";
  static constexpr bool kFourChannels = false;
};
template <>
struct Format<PngWriter> {
  static constexpr const char* kExtension = ".png";
  static constexpr bool kFourChannels = true;
};
template <>
struct Format<TiffWriter> {
  static constexpr const char* kExtension = ".tif";
  static constexpr bool kFourChannels = false;
};

template <class W>
class WriterContractTest : public WriterTest<W> {
 protected:
  static std::string Name(const std::string& base) { return base + Format<W>::kExtension; }
};

struct WriterNames {
  template <class W>
  static std::string GetName(int) {
    if constexpr (std::is_same_v<W, BmpWriter>) return "Bmp";
    if constexpr (std::is_same_v<W, JpegWriter>) return "Jpeg";
    if constexpr (std::is_same_v<W, PngWriter>) return "Png";
    return "Tiff";
  }
};

using Writers = ::testing::Types<BmpWriter, JpegWriter, PngWriter, TiffWriter>;
TYPED_TEST_SUITE(WriterContractTest, Writers, WriterNames);

// Images a writer would misread: a channel count it does not take, depths
// other than 8 and 16 (the rows still long enough), no pixels across or
// down, and memory rows shorter than their samples. Each is refused and
// leaves no file: a writer that took one would write a file of the wrong
// picture or read past the image's rows.
TYPED_TEST(WriterContractTest, RefusesImagesItCannotRead) {
  std::vector<TestImage> refused;
  refused.emplace_back(8, 8, 2, 8);
  if (!Format<TypeParam>::kFourChannels) refused.emplace_back(8, 8, 4, 8);
  for (const int bits : {1, 4, 12, 32}) {
    TestImage image(8, 8, 4, 8);  // rows of 32 bytes hold any of these
    image.Header().channels = 1;
    image.Header().bitsPerSample = static_cast<uint8_t>(bits);
    refused.push_back(image);
  }
  TestImage noWidth(8, 8, 3, 8);
  noWidth.Header().width = 0;
  refused.push_back(noWidth);
  TestImage noHeight(8, 8, 3, 8);
  noHeight.Header().height = 0;
  refused.push_back(noHeight);
  TestImage shortRows(8, 8, 3, 8);
  shortRows.Header().lineBytes = 23;
  refused.push_back(shortRows);
  TestImage shortDeepRows(8, 8, 3, 16);
  shortDeepRows.Header().lineBytes = 47;
  refused.push_back(shortDeepRows);
  if (Format<TypeParam>::kFourChannels) {
    TestImage shortFourRows(8, 8, 4, 16);
    shortFourRows.Header().lineBytes = 63;
    refused.push_back(shortFourRows);
  }

  for (TestImage& image : refused) {
    const HdFrameHeader& h = image.Header();
    SCOPED_TRACE(testing::Message() << h.width << "x" << h.height << " c" << +h.channels << " d"
                                    << +h.bitsPerSample << " line " << h.lineBytes);
    EXPECT_FALSE(this->Write(image, this->Name("refused")));
    EXPECT_FALSE(FileExists(this->path));
  }
}

// Catches a name that cannot be created reported as a written file.
TYPED_TEST(WriterContractTest, NamesThatCannotBeCreatedFail) {
  TestImage fine(8, 8, 3, 8);
  EXPECT_FALSE(this->Write(fine, this->Name("no/such/dir")));
  this->writer.SetFileName("");
  EXPECT_FALSE(this->writer.WriteToFile(fine.Ref()));
  EXPECT_TRUE(this->Write(fine, this->Name("fine")));  // the same image, where it can go
}

// Catches a full disk reported as success or leaving the truncated file
// looking like a good one, and a writer left unusable by the failure.
TYPED_TEST(WriterContractTest, FullDiskFailsAndRemovesTheFile) {
  TestImage image(640, 480, 3, 8);
  {
    FileSizeLimit limit(2000);
    EXPECT_FALSE(this->Write(image, this->Name("full")));
  }
  EXPECT_FALSE(FileExists(this->path));
  EXPECT_TRUE(this->Write(image, this->Name("roomy")));
  EXPECT_TRUE(FileExists(this->path));
}

size_t EntriesBeside(const std::string& path) {
  size_t count = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    (void)e;
    ++count;
  }
  return count;
}

// Catches a failed save that destroys the file it was to replace, or one
// that leaves its new file behind: a full disk half-way through a new
// version of a file leaves the earlier one byte for byte, and nothing else.
TYPED_TEST(WriterContractTest, FailedReplacementKeepsTheEarlierFile) {
  TestImage small(64, 48, 3, 8);
  TestImage big(640, 480, 3, 8, Fill::kNoise, 0, 9);
  ASSERT_TRUE(this->Write(small, this->Name("kept")));
  const std::vector<uint8_t> before = ReadFile(this->path);
  {
    FileSizeLimit limit(2000);
    EXPECT_FALSE(this->Write(big, this->Name("kept")));
  }
  EXPECT_EQ(ReadFile(this->path), before);
  EXPECT_EQ(EntriesBeside(this->path), 1u);
}

// Catches the new file's own mode (a temporary's 0600) reaching the name,
// and a replaced file losing the permissions its owner gave it.
TYPED_TEST(WriterContractTest, FilesGetTheModeOfAnOrdinaryCreate) {
  TestImage image(16, 8, 3, 8);
  const mode_t previous = umask(027);
  struct stat st {};
  EXPECT_TRUE(this->Write(image, this->Name("new")));
  EXPECT_EQ(stat(this->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(chmod(this->path.c_str(), 0604), 0);
  EXPECT_TRUE(this->Write(image, this->Name("new")));
  EXPECT_EQ(stat(this->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  umask(previous);
}

}  // namespace
}  // namespace lv::test
