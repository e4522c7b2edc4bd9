// Replays the fuzz target's committed corpus (tests/data/mjpg/corpus) the way
// the target runs it: at each of its fixed sizes and at the frame's own size,
// the scalar path on one thread and the fastest path with three workers must
// agree and a frame that is not decoded must leave the destination untouched.
// Every seed is a valid frame and must decode completely at its own size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mjpg/decode_helpers.h"
#include "mjpg/jpeg_maker.h"
#include "parallel/row_workers.h"

namespace lv::mjpg::testing {
namespace {

// Width and height from the frame header; 0 x 0 without one.
std::pair<int, int> HeaderSize(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> segments;
  std::vector<uint8_t> scan;
  SplitHeaders(jpeg, &segments, &scan);
  for (const Segment& s : segments) {
    if (s.marker == 0xC0 && s.payload.size() >= 5) {
      return {(s.payload[3] << 8) | s.payload[4], (s.payload[1] << 8) | s.payload[2]};
    }
  }
  return {0, 0};
}

TEST(Corpus, ReplaysCleanly) {
  const std::filesystem::path dir =
      std::filesystem::path(LUMENVISTA_SOURCE_DIR) / "tests/data/mjpg/corpus";
  RowWorkers workers;
  ASSERT_TRUE(workers.SetCount(3));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    const auto [width, height] = HeaderSize(frame);
    ASSERT_GT(width * height, 0) << name;
    std::vector<std::pair<int, int>> sizes = {{8, 8},   {16, 16}, {33, 17},
                                              {40, 24}, {64, 48}, {128, 64}};
    sizes.emplace_back(width, height);
    for (const auto& [w, h] : sizes) {
      Decoded reference = DecodeExact(frame, w, h, SimdLevel::kScalar);
      Decoded fast = DecodeExact(frame, w, h, BestSimdLevel(), 0xAA, &workers);
      ASSERT_EQ(reference.status, fast.status) << name;
      ASSERT_EQ(reference.pixels, fast.pixels) << name;
      if (reference.status == DecodeStatus::kNotDecoded ||
          reference.status == DecodeStatus::kSizeMismatch) {
        ASSERT_EQ(reference.pixels, std::vector<uint8_t>(reference.pixels.size(), 0xAA)) << name;
      }
    }
    EXPECT_EQ(DecodeExact(frame, width, height).status, DecodeStatus::kComplete) << name;
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace lv::mjpg::testing
