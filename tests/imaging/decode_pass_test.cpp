// The fused decode pass gives exactly what the steps one after another give:
// gamma per channel, then the flat-field division, then the flip, with the
// histograms of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image_helpers.h"
#include "imaging/decode_pass.h"
#include "imaging/tone_curves.h"
#include "parallel/row_workers.h"

namespace lv {
namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> px;
};

Frame Random(int w, int h, std::mt19937& rng, int low = 0) {
  Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  std::uniform_int_distribution<int> d(low, 255);
  for (auto& v : f.px) v = static_cast<uint8_t>(d(rng));
  return f;
}

// The steps as the decode defines them, one at a time.
std::vector<uint8_t> Reference(const Frame& src, const uint8_t* gamma[3], const Frame* flat,
                               const uint16_t means[3], int flip, uint32_t counts[3][256]) {
  std::vector<uint8_t> out = src.px;
  for (size_t i = 0; i < out.size(); ++i) out[i] = gamma[i % 3] ? gamma[i % 3][out[i]] : out[i];
  if (flat != nullptr) {
    for (size_t i = 0; i < out.size(); ++i) {
      const int32_t v = out[i] * static_cast<int32_t>(means[i % 3]) / flat->px[i];
      out[i] = static_cast<uint8_t>(v >= 255 ? 255 : v);
    }
  }
  const size_t row = static_cast<size_t>(src.w) * 3;
  if ((flip & 2) == 0) {
    for (int r = 0; r < src.h / 2; ++r) {
      std::swap_ranges(out.begin() + r * row, out.begin() + (r + 1) * row,
                       out.begin() + (src.h - 1 - r) * row);
    }
  }
  if (flip & 1) {
    for (int r = 0; r < src.h; ++r) {
      for (int c = 0; c < src.w / 2; ++c) {
        for (int k = 0; k < 3; ++k) {
          std::swap(out[r * row + c * 3 + k], out[r * row + (src.w - 1 - c) * 3 + k]);
        }
      }
    }
  }
  std::memset(counts, 0, sizeof(uint32_t) * 3 * 256);
  for (size_t i = 0; i < out.size(); ++i) ++counts[i % 3][out[i]];
  return out;
}

// A workspace as the camera makes one: without clearing, over memory that
// held something else.
struct DirtyWorkspace {
  alignas(DecodeWorkspace) std::vector<unsigned char> storage;
  DecodeWorkspace* workspace;
  DirtyWorkspace() : storage(sizeof(DecodeWorkspace) + alignof(DecodeWorkspace), 0xA5) {
    void* at = storage.data();
    size_t space = storage.size();
    workspace = new (std::align(alignof(DecodeWorkspace), sizeof(DecodeWorkspace), at, space))
        DecodeWorkspace;
  }
};

// Without a workspace the pass counts plainly; with one, through the
// workers' pair counts, which must start from zero in a workspace made
// over old memory and be left at zero for the next frame.
TEST(DecodePassTest, MatchesTheStepsOneAfterAnother) {
  std::mt19937 rng(7);
  uint8_t g50[256], g130[256];
  BuildGammaCurve(50, g50, 256);
  BuildGammaCurve(130, g130, 256);
  DirtyWorkspace dirty;
  RowWorkers pool;
  ASSERT_TRUE(pool.SetCount(3));
  struct Size {
    int w, h;
  };
  for (const Size s :
       {Size{1, 1}, Size{2, 3}, Size{5, 4}, Size{64, 33}, Size{7, 1}, Size{37, 90}, Size{130, 5}}) {
    for (int flip = 0; flip < 4; ++flip) {
      for (int variant = 0; variant < 4; ++variant) {
        const Frame src = Random(s.w, s.h, rng);
        const Frame flat = Random(s.w, s.h, rng, 1);
        const uint16_t means[3] = {static_cast<uint16_t>(rng() % 256),
                                   static_cast<uint16_t>(rng() % 256), 255};
        const uint8_t* gamma[3] = {nullptr, nullptr, nullptr};
        if (variant & 1) {
          gamma[0] = g50;
          gamma[2] = g130;
        }
        const bool withFlat = (variant & 2) != 0;
        uint32_t expectedCounts[3][256];
        const auto expected =
            Reference(src, gamma, withFlat ? &flat : nullptr, means, flip, expectedCounts);

        DecodePass pass;
        std::vector<uint8_t> out(src.px.size(), 0xCD);
        pass.source = src.px.data();
        pass.destination = out.data();
        pass.width = s.w;
        pass.height = s.h;
        for (int c = 0; c < 3; ++c) pass.table[c] = gamma[c];
        if (withFlat) {
          pass.flatReference = flat.px.data();
          std::memcpy(pass.flatMeans, means, sizeof means);
        }
        pass.flipMode = flip;
        for (const SimdLevel level : test::MachineLevels()) {
          pass.level = level;
          for (DecodeWorkspace* workspace :
               {static_cast<DecodeWorkspace*>(nullptr), dirty.workspace}) {
            uint32_t counts[3][256];
            std::fill(out.begin(), out.end(), 0xCD);
            RunDecodePass(pass, counts, workspace, &pool);
            ASSERT_EQ(out, expected)
                << s.w << "x" << s.h << " flip " << flip << " variant " << variant
                << (workspace ? " workspace " : " ") << test::LevelName(level);
            ASSERT_EQ(std::memcmp(counts, expectedCounts, sizeof counts), 0);
          }
        }
      }
    }
  }
}

// Frames made of runs of identical pixels of every length around the 16
// that counting takes at once, starting at every offset, beside noise and a
// single colour.
std::vector<Frame> RunFrames(std::mt19937& rng) {
  std::vector<Frame> frames;
  for (const int w : {16, 45, 67}) {
    Frame runs{w, 9, std::vector<uint8_t>(static_cast<size_t>(w) * 9 * 3)};
    size_t i = 0;
    int length = 1;
    while (i < runs.px.size() / 3) {
      const uint8_t b = static_cast<uint8_t>(rng()), g = static_cast<uint8_t>(rng());
      for (int k = 0; k < length && i < runs.px.size() / 3; ++k, ++i) {
        runs.px[3 * i] = b;
        runs.px[3 * i + 1] = g;
        runs.px[3 * i + 2] = 200;
      }
      length = length % 33 + 1;
    }
    frames.push_back(runs);
    frames.push_back(Random(w, 5, rng));
    frames.push_back(Frame{w, 4, std::vector<uint8_t>(static_cast<size_t>(w) * 4 * 3, 9)});
  }
  // Sixteen equal pixels but for one sample: row 3 j + c differs in
  // channel c of pixel j, for every j and c.
  Frame almost{16, 48, std::vector<uint8_t>(16 * 48 * 3, 50)};
  for (int j = 0; j < 16; ++j) {
    for (int c = 0; c < 3; ++c) almost.px[static_cast<size_t>((3 * j + c) * 16 + j) * 3 + c] = 51;
  }
  frames.push_back(almost);
  return frames;
}

template <typename Sample>
Frame Made(int w, int h, Sample sample) {
  Frame f{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        f.px[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(sample(x, y, c));
      }
    }
  }
  return f;
}

// Pictures for each way the wide path counts a block of 64 pixels: close
// levels (one window near the first sample), ramps (one window from the
// lowest), steep ramps rising and falling (a window per half of the block,
// the halves' windows apart, held inside 0..255, or one half empty in a
// short block), ramps too steep for that, two clusters (a second window
// from the lowest), a flat stretch, a few samples between and a ramp (three
// windows), four clusters (one by one after the windows), levels at both
// ends of the range (windows held inside 0..255, a window whose lowest is
// above 192), and noise for long enough that the count goes over to the
// pair table and, on the smooth rows after it, back. The widths leave
// short blocks at the row ends.
std::vector<Frame> WideFrames(std::mt19937& rng) {
  std::vector<Frame> frames;
  auto noise = [&rng](int spread) { return static_cast<int>(rng() % (2 * spread + 1)) - spread; };
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  frames.push_back(Made(200, 6, [&](int x, int y, int c) {
    return clamp((c == 0 ? x : c == 1 ? 3 * y + 40 : 255 - x / 2) + noise(4));
  }));
  frames.push_back(Made(280, 4, [&](int x, int y, int c) {
    const int slope = c == 2 ? 2 : 1;
    const int ramp = y % 2 == 0 ? x * slope : 255 - x * slope;
    return clamp((c == 1 ? ramp + 40 : ramp) + noise(1));
  }));
  frames.push_back(Made(180, 3, [&](int x, int y, int c) {
    const int run = (x + 23 * y) % 96;
    const int v = run < 10 ? 40 + c : run < 12 ? 100 + 30 * run : 250 - run;
    return clamp(v + noise(1));
  }));
  frames.push_back(Made(131, 4, [&](int x, int, int c) {
    const bool bright = (x / 40) % 2 != 0;
    return clamp((bright ? 200 : 20) + 10 * c + noise(4));
  }));
  frames.push_back(
      Made(97, 3, [&](int x, int, int c) { return clamp(80 * (x % 4) + c + noise(2)); }));
  frames.push_back(Made(150, 4, [&](int x, int y, int c) {
    const int v = (x + y) % 3 == 0 ? 3 : (c == 1 ? 230 : 251);
    return clamp(v + noise(4));
  }));
  frames.push_back(Made(65, 5, [&](int x, int, int c) { return x % 2 ? 255 - c : c; }));
  frames.push_back(Made(1500, 40, [&](int x, int y, int c) {
    return y < 20 ? static_cast<int>(rng() % 256) : clamp(x / 7 + 20 * c + noise(3));
  }));
  frames.push_back(Made(64, 2, [](int, int, int) { return 255; }));
  return frames;
}

void NaiveCounts(const std::vector<uint8_t>& px, uint32_t counts[3][256]) {
  std::memset(counts, 0, sizeof(uint32_t) * 3 * 256);
  for (size_t i = 0; i < px.size(); ++i) ++counts[i % 3][px[i]];
}

// Counting the source alone, or while writing it through tables, gives the
// plain count of every sample (or of every sample written), on every path,
// with and without workers; a run of equal pixels must count as many times
// as it is long, and sixteen pixels that differ in a single sample must not
// be taken for a run.
TEST(DecodePassTest, CountsMatchAPlainCount) {
  std::mt19937 rng(5);
  uint8_t g80[256];
  BuildGammaCurve(80, g80, 256);
  std::vector<Frame> frames = RunFrames(rng);
  for (Frame& f : WideFrames(rng)) frames.push_back(std::move(f));
  for (const Frame& f : frames) {
    uint32_t expected[3][256];
    NaiveCounts(f.px, expected);
    for (const SimdLevel level : test::MachineLevels()) {
      for (const int workers : {1, 3}) {
        RowWorkers pool;
        ASSERT_TRUE(pool.SetCount(workers));
        auto workspace = std::make_unique<DecodeWorkspace>();
        uint32_t counts[3][256];
        CountFrameLevels(f.px.data(), f.w, f.h, counts, workspace.get(), &pool, level);
        ASSERT_EQ(std::memcmp(counts, expected, sizeof counts), 0)
            << f.w << "x" << f.h << " " << test::LevelName(level);
        for (int flip = 0; flip < 4; ++flip) {
          for (const bool mapped : {false, true}) {
            const uint8_t* gamma[3] = {mapped ? g80 : nullptr, nullptr, mapped ? g80 : nullptr};
            uint32_t written[3][256];
            const auto reference = Reference(f, gamma, nullptr, nullptr, flip, written);
            for (const auto mode : {DecodePass::Count::kSource, DecodePass::Count::kWritten,
                                    DecodePass::Count::kNothing}) {
              DecodePass pass;
              std::vector<uint8_t> out(f.px.size(), 0xCD);
              pass.source = f.px.data();
              pass.destination = out.data();
              pass.width = f.w;
              pass.height = f.h;
              for (int c = 0; c < 3; ++c) pass.table[c] = gamma[c];
              pass.flipMode = flip;
              pass.count = mode;
              pass.level = level;
              RunDecodePass(pass, counts, workspace.get(), &pool);
              ASSERT_EQ(out, reference)
                  << f.w << "x" << f.h << " flip " << flip << " " << test::LevelName(level);
              if (mode != DecodePass::Count::kNothing) {
                const auto& want = mode == DecodePass::Count::kSource ? expected : written;
                ASSERT_EQ(std::memcmp(counts, want, sizeof counts), 0)
                    << f.w << "x" << f.h << " flip " << flip << " mapped " << mapped << " "
                    << test::LevelName(level) << " workers " << workers;
              }
            }
          }
        }
      }
    }
  }
}

// Mapping counts through a table gives the counts of the mapped image.
TEST(DecodePassTest, MappedCountsAreTheCountsOfTheMappedImage) {
  std::mt19937 rng(8);
  const Frame f = Random(23, 11, rng);
  uint8_t g40[256], g150[256];
  BuildGammaCurve(40, g40, 256);
  BuildGammaCurve(150, g150, 256);
  const uint8_t* tables[3] = {g40, nullptr, g150};
  uint32_t source[3][256], mapped[3][256], expected[3][256];
  NaiveCounts(f.px, source);
  MapLevelCounts(source, tables, mapped);
  std::vector<uint8_t> px = f.px;
  for (size_t i = 0; i < px.size(); ++i) px[i] = tables[i % 3] ? tables[i % 3][px[i]] : px[i];
  NaiveCounts(px, expected);
  EXPECT_EQ(std::memcmp(mapped, expected, sizeof mapped), 0);
}

// The reciprocal multiply is exact for every dividend the division can
// see (sample x mean up to 255 x 65535) and every divisor 1..255.
TEST(DecodePassTest, ReciprocalDivisionIsExact) {
  for (uint32_t r = 1; r < 256; ++r) {
    const uint64_t m = Reciprocal(r);
    for (uint32_t n = 0; n <= 255u * 255u; ++n) {
      ASSERT_EQ((n * m) >> 32, n / r) << n << " / " << r;
    }
    for (uint32_t n : {65536u, 1000000u, 255u * 65535u}) ASSERT_EQ((n * m) >> 32, n / r);
  }
}

TEST(DecodePassTest, IdentityTableIsRecognised) {
  uint8_t t[256];
  BuildGammaCurve(100, t, 256);
  EXPECT_TRUE(IsIdentityTable(t));
  t[255] = 254;
  EXPECT_FALSE(IsIdentityTable(t));
}

}  // namespace
}  // namespace lv
