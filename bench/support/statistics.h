// The statistics block of a decoded image as the decode documents it, for
// peers that count their own histograms.
#pragma once

#include <lumenvista/hdcam.h>

#include <cstdint>

namespace lv::bench {

// From per-channel level counts: histograms 1 to 3 of channels 0 to 2 and
// histogram 0 = (h1 + 6 h2 + 3 h3) / 10, truncated; each one's lowest the
// first level from 0 up with a count, its highest the first from 255 down
// to 1 (0 when there is none).
inline void FillStatistics(const uint32_t counts[3][256], HdFrameStatistics* stats) {
  auto limits = [](HdHistogram* h) {
    h->lowest = 0;
    h->highest = 0;
    for (int v = 0; v < 256; ++v) {
      if (h->count[v] != 0) {
        h->lowest = v;
        break;
      }
    }
    for (int v = 255; v >= 1; --v) {
      if (h->count[v] != 0) {
        h->highest = v;
        break;
      }
    }
  };
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 3; ++c) stats->channel[c].count[v] = static_cast<int32_t>(counts[c][v]);
    stats->combined.count[v] =
        static_cast<int32_t>((counts[0][v] + 6 * counts[1][v] + 3 * counts[2][v]) / 10);
  }
  limits(&stats->combined);
  for (auto& h : stats->channel) limits(&h);
}

}  // namespace lv::bench
