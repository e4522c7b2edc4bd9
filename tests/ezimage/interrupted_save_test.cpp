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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ezimage/readers.h"
#include "ezimage/test_image.h"
#include "ezimage/writer_list.h"
#include "posix/replacement_file.h"

namespace lv::test {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kAllFormats = kFormatJpeg | kFormatBmp | kFormatPng | kFormatTiff;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The files among `files` that do not read whole, each with what is
// wrong. The JPEG, PNG and TIFF files go to their readers in one shell, as
// starting a process from a large one (under the sanitizers) is slow.
std::vector<std::string> Damaged(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> damaged;
  std::string script;
  for (const auto& file : files) {
    const std::string name = file.string();
    const std::string extension = file.extension().string();
    std::string reader;
    if (extension == ".jpg") reader = std::string(kDjpeg) + " -outfile /dev/null";
    if (extension == ".png") reader = kPngFix;
    if (extension == ".tif") reader = std::string(kTiffInfo) + " -D";
    if (!reader.empty()) {
      script += reader + " '" + name + "' >/dev/null 2>&1 || echo '" + name + ": unreadable';";
    } else if (extension == ".bmp") {
      const std::vector<uint8_t> bytes = ReadFile(name);
      const size_t whole = 54 + static_cast<size_t>(kWidth) * 3 * kHeight;
      if (bytes.size() != whole || Le32(bytes, 2) != whole) damaged.push_back(name + ": truncated");
    } else {
      damaged.push_back(name + ": not an image of the test");
    }
  }
  if (!script.empty()) {
    const CommandResult r = RunCommand(script);
    for (const std::string& line : Lines(r.output)) damaged.push_back(line);
  }
  return damaged;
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
    platform::posix::AllowUnnamedFiles(GetParam());
  }
  void TearDown() override { platform::posix::AllowUnnamedFiles(true); }
  ScratchDir dir;
  ImageWriters writers;
};

std::string WayName(const testing::TestParamInfo<bool>& way) {
  return way.param ? "Unnamed" : "Named";
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptedSaveTest, testing::Bool(), WayName);

// Catches a writer that opens the final name and writes into it: a child
// saves the four formats over and over, each both over the files of the
// round before and under names it has just removed, and is killed at
// random moments.
TEST_P(InterruptedSaveTest, KilledSavesLeaveOnlyWholeImages) {
  TestImage image(kWidth, kHeight, 3, 8, Fill::kSmooth);
  const std::filesystem::path directory = std::filesystem::path(dir.File("x")).parent_path();
  std::mt19937 random(5);
  int images = 0;
  for (int kill = 0; kill < 15; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)writers.SaveForFormatBits(dir.File("latest"), kAllFormats, image.Ref());
        for (const char* extension : {".jpg", ".bmp", ".png", ".tif"}) {
          std::filesystem::remove(dir.File(std::string("fresh") + extension));
        }
        (void)writers.SaveForFormatBits(dir.File("fresh"), kAllFormats, image.Ref());
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(500, 25000)(random)));
    ::kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (!IsTemporary(entry.path().filename().string())) files.push_back(entry.path());
    }
    EXPECT_EQ(Damaged(files), std::vector<std::string>{}) << "after kill " << kill;
    images += static_cast<int>(files.size());
  }
  EXPECT_GT(images, 15);  // the children got as far as whole files

  ASSERT_EQ(writers.SaveForFormatBits(dir.File("after"), kFormatBmp, image.Ref()), 1);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    EXPECT_FALSE(IsTemporary(entry.path().filename().string())) << entry.path();
  }
}

}  // namespace
}  // namespace lv::test
