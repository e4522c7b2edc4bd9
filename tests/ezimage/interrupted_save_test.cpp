// Saves killed at random moments, as a program is when its user presses
// the power button of a script: every file under a final name must decode
// whole with a reader of its own, and the next save in the directory must
// leave no temporary behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ezimage/readers.h"
#include "ezimage/test_image.h"
#include "ezimage/writer_list.h"
#include "platform/posix/replacement_file.h"

namespace lv::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kAllFormats = kFormatJpeg | kFormatBmp | kFormatPng | kFormatTiff;

// What is wrong with the image file at `path`; empty when it reads whole.
std::string Problem(const std::filesystem::path& path) {
  const std::string name = path.string();
  const std::string extension = path.extension().string();
  if (extension == ".jpg") {
    const Decoded d = ReadWithDjpeg(name);
    if (!d.ok) return d.error;
    return d.width == kWidth && d.height == kHeight ? "" : "wrong size";
  }
  if (extension == ".png") {
    const CommandResult r = RunCommand(std::string(kPngFix) + " '" + name + "'");
    return r.status == 0 ? "" : r.output;
  }
  if (extension == ".tif") {
    const CommandResult r = RunCommand(std::string(kTiffInfo) + " -D '" + name + "'");
    return r.status == 0 ? "" : r.output;
  }
  if (extension == ".bmp") {
    const std::vector<uint8_t> bytes = ReadFile(name);
    const size_t whole = 54 + static_cast<size_t>(kWidth) * 3 * kHeight;
    return bytes.size() == whole && Le32(bytes, 2) == whole ? "" : "truncated";
  }
  return "not an image of the test";
}

bool IsTemporary(const std::string& name) {
  return name.rfind(".lumenvista-", 0) == 0;
}

class InterruptedSaveTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!HaveTool(kDjpeg) || !HaveTool(kPngFix) || !HaveTool(kTiffInfo)) {
      GTEST_SKIP() << "djpeg, pngfix or tiffinfo is missing";
    }
    RegisterImageWriters();
    platform::posix::AllowUnnamedFiles(GetParam());
  }
  void TearDown() override {
    platform::posix::AllowUnnamedFiles(true);
    ReleaseImageWriters();
  }
  ScratchDir dir;
};

std::string WayName(const testing::TestParamInfo<bool>& way) {
  return way.param ? "Unnamed" : "Named";
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptedSaveTest, testing::Bool(), WayName);

// Catches a writer that opens the final name and writes into it: a child
// saves the four formats over and over, each both under a new name and
// over the files of the round before, and is killed at random moments.
TEST_P(InterruptedSaveTest, KilledSavesLeaveOnlyWholeImages) {
  TestImage image(kWidth, kHeight, 3, 8, Fill::kSmooth);
  const std::filesystem::path directory = std::filesystem::path(dir.File("x")).parent_path();
  std::mt19937 random(5);
  int images = 0;
  for (int kill = 0; kill < 20; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0;; ++round) {
        (void)SaveForFormatBits(dir.File("latest"), kAllFormats, image.Ref());
        (void)SaveForFormatBits(dir.File("shot-" + std::to_string(round)), kAllFormats,
                                image.Ref());
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(500, 25000)(random)));
    ::kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // Listed first: a reader may put its own output beside the file.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (!IsTemporary(entry.path().filename().string())) files.push_back(entry.path());
    }
    for (const auto& file : files) {
      const std::string name = file.filename().string();
      EXPECT_EQ(Problem(file), "") << name << " after kill " << kill;
      ++images;
      if (name.rfind("shot-", 0) == 0) std::filesystem::remove(file);
    }
  }
  EXPECT_GT(images, 20);  // the children got as far as whole files

  ASSERT_EQ(SaveForFormatBits(dir.File("after"), kFormatBmp, image.Ref()), 1);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    EXPECT_FALSE(IsTemporary(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
}  // namespace lv::test
