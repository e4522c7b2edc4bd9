// The MJPG decoder sharing a frame among threads at its restart markers:
// for every worker count the same status and the same bytes as on one
// thread, on clean frames and on frames whose markers lie, are missing or
// sit behind fill bytes, whose data is damaged or cut short. The
// destination starts filled, so rows a damaged frame must leave alone are
// compared too. Under ThreadSanitizer the shared decode shows no race.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mjpg/jpeg_maker.h"
#include "mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"

namespace lv::mjpg::testing {
namespace {

struct Result {
  DecodeStatus status;
  std::vector<uint8_t> pixels;
  MjpgDecoder::Sharing sharing;
};

Result DecodeWith(MjpgDecoder& decoder, const std::vector<uint8_t>& jpeg, int w, int h,
                  RowWorkers* workers) {
  std::vector<uint8_t> frame(jpeg);  // exact size, for AddressSanitizer
  Result r{DecodeStatus::kNotDecoded, std::vector<uint8_t>(OutputRowBytes(w) * h, 0xAA), {}};
  r.status =
      decoder.Decode(frame.data(), frame.size(), w, h, r.pixels.data(), r.pixels.size(), workers);
  r.sharing = decoder.lastSharing();
  return r;
}

// Positions of the restart markers in a frame's scan data.
std::vector<size_t> RestartMarkers(const std::vector<uint8_t>& jpeg) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) at.push_back(i);
  }
  return at;
}

class MjpgSplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int count : {2, 3, 4, 8}) {
      pools_.push_back(std::make_unique<RowWorkers>());
      ASSERT_TRUE(pools_.back()->SetCount(count));
    }
  }

  // Every pool and level against one thread at the same level; returns how
  // the frame was shared at the best level.
  MjpgDecoder::Sharing ExpectSameAsOneThread(const std::vector<uint8_t>& jpeg, int w, int h,
                                             const std::string& what) {
    MjpgDecoder::Sharing sharing;
    for (SimdLevel level : {SimdLevel::kScalar, BestSimdLevel()}) {
      MjpgDecoder single, shared;
      single.SetSimdLevel(level);
      shared.SetSimdLevel(level);
      const Result expected = DecodeWith(single, jpeg, w, h, nullptr);
      for (auto& pool : pools_) {
        const Result got = DecodeWith(shared, jpeg, w, h, pool.get());
        EXPECT_EQ(got.status, expected.status) << what << ", " << pool->Count() << " workers";
        EXPECT_TRUE(got.pixels == expected.pixels) << what << ", " << pool->Count() << " workers";
        sharing = got.sharing;
      }
    }
    return sharing;
  }

  std::vector<std::unique_ptr<RowWorkers>> pools_;
};

// Clean frames of every shape, with restarts per MCU row, per MCU and at
// odd counts, at odd sizes: shared, every group stored by the threads (the
// markers found where the one-thread decode restarts), and identical.
TEST_F(MjpgSplitTest, CleanFramesSharedAndIdentical) {
  struct Case {
    int w, h;
    Sampling sampling;
    int restart;
  };
  const Case cases[] = {{320, 240, Sampling::k422, 20}, {320, 240, Sampling::k420, 20},
                        {333, 201, Sampling::k420, 7},  {320, 240, Sampling::k422, 1},
                        {200, 120, Sampling::k444, 25}, {200, 120, Sampling::kGrey, 13},
                        {1920, 64, Sampling::k422, 120}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> jpeg = EncodeWithLibjpeg(MakeScene(c.w, c.h, 3), c.w, c.h,
                                                        EncodeOptions{85, c.sampling, c.restart});
    const std::string what =
        std::to_string(c.w) + "x" + std::to_string(c.h) + " restart " + std::to_string(c.restart);
    const MjpgDecoder::Sharing sharing = ExpectSameAsOneThread(jpeg, c.w, c.h, what);
    EXPECT_GT(sharing.groups, 1) << what;
    EXPECT_EQ(sharing.stored, sharing.groups) << what;
  }
}

// Frames that are not shared decode on one thread: no restart interval,
// one interval for the whole frame, intervals too long for a group's
// buffer.
TEST_F(MjpgSplitTest, FramesNotSharedStillDecode) {
  for (int restart : {0, 600, 520}) {
    const std::vector<uint8_t> jpeg = EncodeWithLibjpeg(MakeScene(320, 240, 4), 320, 240,
                                                        EncodeOptions{80, Sampling::k422, restart});
    EXPECT_EQ(ExpectSameAsOneThread(jpeg, 320, 240, "restart " + std::to_string(restart)).groups,
              0);
  }
}

// Markers the one-thread decode would not find where they are: fill bytes
// before one, one missing, one turned into a stuffed 0xFF, one moved into
// the data; data damaged inside an interval; the frame cut short. The shared
// decode must neither store a group that began in the wrong place nor lose
// one the one-thread decode stores.
TEST_F(MjpgSplitTest, DamagedFramesIdentical) {
  const int w = 320, h = 240;
  const std::vector<uint8_t> clean =
      EncodeWithLibjpeg(MakeScene(w, h, 5), w, h, EncodeOptions{85, Sampling::k422, 20});
  const std::vector<size_t> markers = RestartMarkers(clean);
  ASSERT_GT(markers.size(), 20u);
  using Edit = std::vector<uint8_t> (*)(std::vector<uint8_t>, const std::vector<size_t>&);
  const std::pair<const char*, Edit> edits[] = {
      {"fill bytes",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         j.insert(j.begin() + static_cast<long>(m[7]), {0xFF, 0xFF});
         return j;
       }},
      {"marker missing",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         j.erase(j.begin() + static_cast<long>(m[9]), j.begin() + static_cast<long>(m[9]) + 2);
         return j;
       }},
      {"marker stuffed",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         j[m[3] + 1] = 0x00;
         return j;
       }},
      {"marker moved",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         std::swap(j[m[5] - 1], j[m[5] + 1]);
         std::swap(j[m[5] - 2], j[m[5]]);
         return j;
       }},
      {"bad code",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         for (size_t i = m[11] + 4; i < m[11] + 12; i += 2) j[i] = 0xFF, j[i + 1] = 0x00;
         return j;
       }},
      {"data damaged",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         j[m[13] + 10] ^= 0x5A;
         return j;
       }},
      {"cut short",
       [](std::vector<uint8_t> j, const std::vector<size_t>& m) {
         j.resize(m[17] + 30);
         return j;
       }},
  };
  for (const auto& [name, edit] : edits) ExpectSameAsOneThread(edit(clean, markers), w, h, name);
}

// Random damage anywhere in a shared frame.
TEST_F(MjpgSplitTest, RandomDamageIdentical) {
  const int w = 160, h = 96;
  const std::vector<uint8_t> clean =
      EncodeWithLibjpeg(MakeScene(w, h, 6), w, h, EncodeOptions{75, Sampling::k420, 2});
  std::mt19937 rng(7);
  for (int trial = 0; trial < 150; ++trial) {
    std::vector<uint8_t> damaged = clean;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 300 + rng() % (damaged.size() - 300);  // past the headers
      damaged[at] = rng() % 3 == 0 ? 0xFF : static_cast<uint8_t>(rng());
    }
    if (rng() % 4 == 0) damaged.resize(300 + rng() % (damaged.size() - 300));
    ExpectSameAsOneThread(damaged, w, h, "trial " + std::to_string(trial));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace lv::mjpg::testing
