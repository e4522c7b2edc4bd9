// Histograms of whole images. One channel keeps several partial counts and
// adds them at the end: an image of few distinct levels would otherwise make
// every increment wait for the previous one to the same counter. Three
// channels count through the thread's pair counts (level_counts.h).
#include "imaging/histograms.h"

#include <cstring>

#include "imaging/level_counts.h"

namespace lv {
namespace {

constexpr int kLevels = 256;
constexpr int kPartials = 4;

void FindExtremes(HdHistogram* h) {
  h->lowest = 0;
  h->highest = 0;
  for (int v = 0; v < kLevels; ++v) {
    if (h->count[v] != 0) {
      h->lowest = v;
      break;
    }
  }
  for (int v = kLevels - 1; v >= 1; --v) {
    if (h->count[v] != 0) {
      h->highest = v;
      break;
    }
  }
}

void CountOneChannel(const uint8_t* p, size_t n, HdHistogram* out) {
  uint32_t partial[kPartials][kLevels] = {};
  size_t i = 0;
  for (; i + kPartials <= n; i += kPartials) {
    ++partial[0][p[i]];
    ++partial[1][p[i + 1]];
    ++partial[2][p[i + 2]];
    ++partial[3][p[i + 3]];
  }
  for (; i < n; ++i) ++partial[0][p[i]];
  for (int v = 0; v < kLevels; ++v) {
    out->count[v] =
        static_cast<int32_t>(partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v]);
  }
  FindExtremes(out);
}

void CountThreeChannels(const uint8_t* p, size_t pixels, HdFrameStatistics* out) {
  uint32_t counts[3][kLevels] = {};
  if (LevelCounts* own = ThreadLevelCounts()) {
    CountLevels3(p, pixels, *own);
    own->MoveTo(counts);
  } else {
    CountLevels3(p, pixels, counts);
  }
  FillStatistics(counts, out);
}

}  // namespace

void FillStatistics(const uint32_t counts[3][256], HdFrameStatistics* stats) {
  for (int v = 0; v < kLevels; ++v) {
    for (int c = 0; c < 3; ++c) stats->channel[c].count[v] = static_cast<int32_t>(counts[c][v]);
    // 64-bit: six times a channel count can exceed 32 bits.
    const uint64_t weighted =
        uint64_t{counts[0][v]} + 6 * uint64_t{counts[1][v]} + 3 * uint64_t{counts[2][v]};
    stats->combined.count[v] = static_cast<int32_t>(weighted / 10);
  }
  FindExtremes(&stats->combined);
  for (auto& h : stats->channel) FindExtremes(&h);
}

uint8_t* StatisticsBlock(const ImageRef& image) {
  return image.pixels + static_cast<size_t>(image.Height()) * image.LineBytes();
}

void ComputeHistograms(const ImageRef& image, uint8_t* out) {
  if (!image || out == nullptr || image.BitsPerSample() != 8) return;
  const size_t pixels = static_cast<size_t>(image.Width()) * image.Height();
  // Counted in an aligned record and copied out: the block behind the
  // pixels has no particular alignment.
  if (image.Channels() == 1) {
    HdHistogram histogram;
    CountOneChannel(image.pixels, pixels, &histogram);
    std::memcpy(out, &histogram, sizeof histogram);
  } else if (image.Channels() == 3) {
    HdFrameStatistics statistics;
    CountThreeChannels(image.pixels, pixels, &statistics);
    std::memcpy(out, &statistics, sizeof statistics);
  }
}

void ComputeHistograms(const ImageRef& image) {
  if (!image) return;
  ComputeHistograms(image, StatisticsBlock(image));
}

}  // namespace lv
