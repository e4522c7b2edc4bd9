// Images for the writer tests: a header and its own pixel block, rows
// optionally padded in memory, filled with a pattern that tells every
// channel, row and column apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/frame_header.h"

namespace lv::test {

enum class Fill {
  kNoise,   // seeded bytes: any swapped, shifted or dropped byte shows
  kSmooth,  // gentle gradients per channel, for the lossy format
};

class TestImage {
 public:
  // `padding` extra bytes at the end of every memory row.
  TestImage(int width, int height, int channels, int bits, Fill fill = Fill::kNoise,
            int padding = 0, uint32_t seed = 1);
  ImageRef Ref() { return ImageRef{&m_header, m_pixels.data()}; }
  HdFrameHeader& Header() { return m_header; }
  uint8_t* Pixels() { return m_pixels.data(); }
  int Width() const { return m_header.width; }
  int Height() const { return m_header.height; }
  int Channels() const { return m_header.channels; }

  // The picture as a reader gives it back: top row (the last memory row)
  // first, samples red, green, blue(, alpha) or grey. With `highBytesOnly`
  // each sample is its high byte; otherwise 16-bit samples keep both bytes,
  // low byte first.
  std::vector<uint8_t> Expected(bool highBytesOnly) const;

 private:
  HdFrameHeader m_header{};
  std::vector<uint8_t> m_pixels;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Makes every file write of this process past `bytes` fail, as on a full
// disk, for as long as the object lives. It acts in the kernel, beneath
// any sink a test installs.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long m_previous[2] = {};
  void (*m_previousHandler)(int) = nullptr;
};

std::vector<uint8_t> ReadFile(const std::string& path);
bool FileExists(const std::string& path);

inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

// A writer of type W writing into a scratch directory: `path` is the file
// of the last write.
template <class W>
class WriterTest : public ::testing::Test {
 protected:
  bool Write(TestImage& image, const std::string& name) {
    path = dir.File(name);
    writer.SetFileName(path);
    return writer.WriteToFile(image.Ref());
  }
  // A write that must succeed, and the bytes of the file it made.
  std::vector<uint8_t> WriteAndRead(TestImage& image, const std::string& name) {
    EXPECT_TRUE(Write(image, name));
    return ReadFile(path);
  }

  ScratchDir dir;
  W writer;
  std::string path;
};

}  // namespace lv::test
