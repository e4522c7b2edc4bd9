// The statistics block of a decoded image: level histograms per channel.
#pragma once

#include "imaging/frame_header.h"

namespace lv {

// Where an image's statistics block begins: directly behind its pixels, at
// the address the header's dataEnd names.
uint8_t* StatisticsBlock(const ImageRef& image);

// \brief Counts the levels of an 8-bit image. One channel: one histogram.
// Three channels: histograms 1, 2, 3 of samples 0, 1, 2 and histogram 0 =
// (h1 + 6 h2 + 3 h3) / 10 per level, truncated. Each histogram's lowest is
// the first level from 0 up with a non-zero count and its highest the first
// from 255 down to 1; either stays 0 when none is found. `out` receives 1
// or 4 histograms (258 little-endian 32-bit counters each) and need not be
// aligned. Other channel counts and sample widths write nothing.
void ComputeHistograms(const ImageRef& image, uint8_t* out);

// The three-channel statistics from per-channel level counts, as
// ComputeHistograms builds them.
void FillStatistics(const uint32_t counts[3][256], HdFrameStatistics* stats);

// ComputeHistograms into the image's own statistics block; the block that
// holds the image must have room for it.
void ComputeHistograms(const ImageRef& image);

}  // namespace lv
