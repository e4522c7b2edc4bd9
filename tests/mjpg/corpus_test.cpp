// Replays the fuzz target's committed corpus (tests/data/mjpg/corpus) the way
// the target runs it: at each of its sizes, the scalar path on one thread and
// the fastest path with three workers must agree and a frame that is not
// decoded must leave the destination untouched. The valid seeds must decode
// completely at their own size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "mjpg/decode_helpers.h"
#include "parallel/row_workers.h"

namespace lv::mjpg::testing {
namespace {

TEST(Corpus, ReplaysCleanly) {
  const std::filesystem::path dir =
      std::filesystem::path(LUMENVISTA_SOURCE_DIR) / "tests/data/mjpg/corpus";
  const int sizes[][2] = {{8, 8}, {16, 16}, {33, 17}, {40, 24}, {64, 48}, {128, 64}};
  RowWorkers workers;
  ASSERT_TRUE(workers.SetCount(3));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> frame((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    bool complete = false;
    for (const auto& s : sizes) {
      Decoded reference = DecodeExact(frame, s[0], s[1], SimdLevel::kScalar);
      Decoded fast = DecodeExact(frame, s[0], s[1], BestSimdLevel(), 0xAA, &workers);
      ASSERT_EQ(reference.status, fast.status) << name;
      ASSERT_EQ(reference.pixels, fast.pixels) << name;
      if (reference.status == DecodeStatus::kNotDecoded ||
          reference.status == DecodeStatus::kSizeMismatch) {
        ASSERT_EQ(reference.pixels, std::vector<uint8_t>(reference.pixels.size(), 0xAA)) << name;
      }
      complete |= reference.status == DecodeStatus::kComplete;
    }
    if (name.rfind("yuv", 0) == 0 || name.rfind("grey", 0) == 0) {
      EXPECT_TRUE(complete) << name;
    }
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace lv::mjpg::testing
