// The decode: a raw frame into a finished image, in stages. The frame is
// checked; staged tone tables are committed; gamma, flat field and flip run
// in one pass that also counts the histograms (or, where the stretch can be
// folded into the gamma tables, that also stretches); the stretch follows
// the histograms; a pending still save takes the finished image.
#include <cstring>
#include <new>

#include "camera/lumenvista_camera.h"
#include "imaging/channel_tables.h"
#include "imaging/decode_pass.h"
#include "imaging/flat_field_division.h"
#include "imaging/flip.h"
#include "imaging/frame_checks.h"
#include "imaging/histograms.h"
#include "imaging/tone_curves.h"

namespace lv {
namespace {

// A source the decode follows: a colour frame of 8-bit samples at its
// header length whose header, pixels and statistics fit a frame buffer. The
// header is re-filled with three channels before the pixels are read, so a
// frame that declares another count is not one the decode can take.
constexpr FrameRule kDecodeSource{.depths = FrameRule::Depths::kEight,
                                  .channels = FrameRule::Channels::kColour,
                                  .trailingBytes = kStatisticsBytes};

bool Overlap(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  return a < b + bSize && b < a + aSize;
}

}  // namespace

// What the stretch of this decode asks for, read with the staged tables
// committed.
struct LumenvistaCamera::StretchPlan {
  bool automatic[3] = {false, false, false};
  int automaticCount = 0;
  // Limits other than 0..255 on some channel: its table is not the identity.
  bool manualLimits = false;

  bool Needed() const { return automaticCount != 0 || manualLimits; }
};

int32_t LumenvistaCamera::DecodeFrame(void* source, void* destination) {
  if (!Decodable(source, destination)) return HD_E_ARGUMENT;
  if (fixedWaits_) Sleep(kFixedWaitMs);
  std::lock_guard decode(decodeLock_);
  const StretchPlan stretch = CommitTables();

  auto* src = static_cast<uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  const HdFrameHeader sh = *static_cast<const HdFrameHeader*>(source);
  const int hl = sh.headerLength;
  FillBlockHeader(src, sh.width, sh.height, 3, sh.bitsPerSample, hl, src + hl, sh.resolutionIndex,
                  sh.processed);
  FillBlockHeader(dst, sh.width, sh.height, imageChannels_, sh.bitsPerSample, hl, dst + hl,
                  sh.resolutionIndex, sh.processed);
  auto* dh = static_cast<HdFrameHeader*>(destination);
  dh->processed = 1;
  const ImageRef image{dh, dst + hl};

  HdFrameStatistics stats;
  const bool stretched = PixelPass(src + hl, image, stretch, &stats);
  // The statistics describe the image before the stretch, as do the limits
  // the stretch takes from them.
  std::memcpy(image.pixels + static_cast<size_t>(image.Height()) * image.LineBytes(), &stats,
              sizeof stats);
  if (!stretched && stretch.Needed()) ApplyStretchCurves(image);
  RunDeferredSave(image);
  return HD_OK;
}

bool LumenvistaCamera::Decodable(void* source, void* destination) {
  if (source == nullptr || destination == nullptr || !CheckedFrame(source, kDecodeSource)) {
    return false;
  }
  const auto* sh = static_cast<const HdFrameHeader*>(source);
  const size_t pixelBytes = static_cast<size_t>(sh->width) * sh->height * 3;
  const size_t hl = sh->headerLength;
  const auto* src = static_cast<const uint8_t*>(source);
  const auto* dst = static_cast<const uint8_t*>(destination);
  return src == dst || !Overlap(src, hl + pixelBytes, dst, hl + pixelBytes + kStatisticsBytes);
}

LumenvistaCamera::StretchPlan LumenvistaCamera::CommitTables() {
  for (auto& s : stretch_) CommitStagedTable(s, 256);
  for (auto& g : gammaCurve_) CommitStagedTable(g, 256);
  StretchPlan plan;
  std::lock_guard tables(tableLock_);
  for (int c = 0; c < 3; ++c) {
    plan.automatic[c] = stretch_[c].value != 0;
    plan.automaticCount += plan.automatic[c] ? 1 : 0;
    if (stretch_[c].minimum != 0 || stretch_[c].maximum != 255) plan.manualLimits = true;
  }
  return plan;
}

bool LumenvistaCamera::PixelPass(const uint8_t* source, const ImageRef& image,
                                 const StretchPlan& stretch, HdFrameStatistics* stats) {
  const uint8_t* gamma[3] = {gammaCurve_[0].Active(), gammaCurve_[1].Active(),
                             gammaCurve_[2].Active()};
  if (source == image.pixels || image.Channels() != 3) {
    // The steps one after another.
    ApplyChannelTables(image, gamma);
    if (flatFieldEnabled_ != 0) ApplyFlatField(image);
    FlipImage(image, flipMode_);
    ComputeHistograms(image, reinterpret_cast<uint8_t*>(stats));
    UpdateStretchTables(*stats, stretch.automatic, image.Channels());
    return false;
  }

  const int w = image.Width();
  const int h = image.Height();
  // Made at the first decode; without it the pass runs on this thread alone.
  if (!decodeWorkspace_) decodeWorkspace_.reset(new (std::nothrow) DecodeWorkspace);
  DecodePass pass;
  pass.source = source;
  pass.destination = image.pixels;
  pass.width = w;
  pass.height = h;
  pass.flipMode = static_cast<uint8_t>(flipMode_.load());
  std::unique_lock flat(flatFieldLock_, std::defer_lock);
  ImageRef working;
  if (flatFieldEnabled_ != 0) {
    flat.lock();
    working = PrepareFlatField(w, h);
  }
  uint32_t counts[3][256];        // of the image the pass writes
  uint32_t sourceCounts[3][256];  // of the source, or what the pass leaves
  uint8_t combined[3][256];
  // Gamma maps each level on its own, so gamma and stretch can become one
  // table, and the histogram of the gamma image is the source's mapped
  // through the gamma tables.
  auto combine = [&](bool withStretch) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t* curve = stretch_[c].Active();
      for (int v = 0; v < 256; ++v) combined[c][v] = withStretch ? curve[gamma[c][v]] : gamma[c][v];
      pass.table[c] = IsIdentityTable(combined[c]) ? nullptr : combined[c];
    }
  };
  bool stretched = true;
  if (working) {
    // The division is not a mapping of single levels: gamma, division and
    // flip, counting what is written; the stretch follows.
    for (int c = 0; c < 3; ++c) pass.table[c] = IsIdentityTable(gamma[c]) ? nullptr : gamma[c];
    pass.flatReference = working.pixels;
    pass.flatMeans[0] = working.header->mean0;
    pass.flatMeans[1] = working.header->mean1;
    pass.flatMeans[2] = working.header->mean2;
    pass.count = DecodePass::Count::kWritten;
    stretched = false;
  } else if (stretch.automaticCount == 0) {
    // The stretch does not depend on this frame: the one pass counts the
    // source and writes it through gamma and stretch.
    combine(stretch.manualLimits);
    pass.count = DecodePass::Count::kSource;
  } else {
    // The automatic stretch takes its tables from this frame's histograms:
    // they are counted first, and the pass only writes.
    CountFrameLevels(source, w, h, sourceCounts, decodeWorkspace_.get(), &workers_);
    MapLevelCounts(sourceCounts, gamma, counts);
    FillStatistics(counts, stats);
    UpdateStretchTables(*stats, stretch.automatic, 3);
    combine(true);
    pass.count = DecodePass::Count::kNothing;
  }
  const bool written = pass.count == DecodePass::Count::kWritten;
  RunDecodePass(pass, written ? counts : sourceCounts, decodeWorkspace_.get(), &workers_);
  if (pass.count != DecodePass::Count::kNothing) {
    if (!written) MapLevelCounts(sourceCounts, gamma, counts);
    FillStatistics(counts, stats);
    UpdateStretchTables(*stats, stretch.automatic, 3);
  }
  return stretched;
}

// Steps 10 and 11 before any pixel is stretched: the limits from the
// statistics and the automatic channels' tables rebuilt from them.
void LumenvistaCamera::UpdateStretchTables(const HdFrameStatistics& stats, const bool automatic[3],
                                           int channels) {
  stretchLow_ = stats.combined.lowest;
  stretchHigh_ = stats.combined.highest;
  const int automaticCount = automatic[0] + automatic[1] + automatic[2];
  if (automaticCount == 3) {
    for (auto& s : stretch_) BuildStretchCurve(stretchLow_, stretchHigh_, s.Active(), 256);
  } else if (automaticCount != 0) {
    for (int c = 0; c < channels && c < 3; ++c) {
      const HdHistogram& own = channels == 1 ? stats.combined : stats.channel[c];
      stretchLow_ = own.lowest;
      stretchHigh_ = own.highest;
      if (automatic[c]) BuildStretchCurve(stretchLow_, stretchHigh_, stretch_[c].Active(), 256);
    }
  }
}

void LumenvistaCamera::ApplyStretchCurves(const ImageRef& image) {
  const uint8_t* tables[3] = {stretch_[0].Active(), stretch_[1].Active(), stretch_[2].Active()};
  ApplyChannelTables(image, tables);
}

}  // namespace lv
