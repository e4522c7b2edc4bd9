// Saves on several threads at once through the shared image writers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ezimage/writer_list.h"
#include "imaging/frame_header.h"

namespace lv {
namespace {

// A grey picture every pixel of which is `level`.
struct FlatImage {
  explicit FlatImage(int level) : pixels(32 * 8, static_cast<uint8_t>(level)) {
    FillFrameHeader(&header, 32, 8, 1, 8, 48, 0, 0, 1);
  }
  ImageRef Ref() { return ImageRef{&header, pixels.data()}; }
  HdFrameHeader header{};
  std::vector<uint8_t> pixels;
};

// Catches saves that exchange file names: each writer object is shared, so
// without holding its lock from setting the name to the end of the write,
// one thread's picture lands under another thread's name (and
// ThreadSanitizer sees the name raced). Every file must hold the level of
// the thread that named it.
TEST(EzimageThreads, ConcurrentSavesKeepTheirFileNames) {
  ImageWriters writers;
  std::string dir = (std::filesystem::temp_directory_path() / "lv_ezimage_threads_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // Removed however the test ends.
  const std::unique_ptr<std::string, void (*)(std::string*)> cleanup(&dir, [](std::string* path) {
    std::error_code ignored;
    std::filesystem::remove_all(*path, ignored);
  });
  constexpr int kThreads = 4;
  constexpr int kFiles = 40;
  const char* const kExtensions[] = {".bmp", ".tif", ".png", ".jpg"};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FlatImage image(40 + 50 * t);
      for (int i = 0; i < kFiles; ++i) {
        const std::string name =
            dir + "/t" + std::to_string(t) + "_" + std::to_string(i) + kExtensions[i % 4];
        writers.Save(name, image.Ref());
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kFiles; ++i) {
      const std::string name =
          dir + "/t" + std::to_string(t) + "_" + std::to_string(i) + kExtensions[i % 4];
      std::ifstream in(name, std::ios::binary);
      ASSERT_TRUE(in) << name;
      const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      // The last pixel byte of a BMP or TIFF; for PNG and JPEG the size
      // and the first bytes do not show the level, so compare whole files
      // against one written alone below.
      if (i % 4 < 2) {
        const size_t last = i % 4 == 0 ? file.size() - 1 : 8 + 32 * 8 - 1;
        ASSERT_GT(file.size(), last);
        EXPECT_EQ(file[last], 40 + 50 * t) << name;
      }
    }
  }
  // The compressed formats: each thread's files equal a reference written
  // with that thread's picture after the threads finished.
  for (int t = 0; t < kThreads; ++t) {
    FlatImage image(40 + 50 * t);
    for (const char* extension : {".png", ".jpg"}) {
      const std::string reference = dir + "/reference" + extension;
      ASSERT_TRUE(writers.Save(reference, image.Ref()));
      std::ifstream ref(reference, std::ios::binary);
      const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(ref)), {});
      for (int i = 0; i < kFiles; ++i) {
        if (kExtensions[i % 4] != std::string(extension)) continue;
        const std::string name =
            dir + "/t" + std::to_string(t) + "_" + std::to_string(i) + extension;
        std::ifstream in(name, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(file, expected) << name;
      }
    }
  }
}

}  // namespace
}  // namespace lv
