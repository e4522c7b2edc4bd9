// The decode: a raw frame into a finished image. Staged tone tables are
// committed first; gamma, flat field and flip run in one pass that also
// counts the histograms; the stretch follows the histograms; a pending
// still save takes the finished image.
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

int32_t LumenvistaCamera::DecodeFrame(void* source, void* destination) {
  if (source == nullptr || destination == nullptr || !CheckedFrame(source, kDecodeSource)) {
    return HD_E_ARGUMENT;
  }
  auto* src = static_cast<uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  const auto* sh = static_cast<const HdFrameHeader*>(source);
  const int w = sh->width;
  const int h = sh->height;
  const int bits = sh->bitsPerSample;
  const int hl = sh->headerLength;
  const int resolutionIndex = sh->resolutionIndex;
  const int processed = sh->processed;
  const size_t pixelBytes = static_cast<size_t>(w) * h * 3;
  const bool inPlace = src == dst;
  if (!inPlace && Overlap(src, hl + pixelBytes, dst, hl + pixelBytes + kStatisticsBytes)) {
    return HD_E_ARGUMENT;
  }

  if (fixedWaits_) Sleep(10);
  std::lock_guard decode(decodeLock_);
  // Made at the first decode; without it the pass runs on this thread alone.
  if (!decodeWorkspace_) decodeWorkspace_.reset(new (std::nothrow) DecodeWorkspace);
  DecodeWorkspace* workspace = decodeWorkspace_.get();
  for (auto& s : stretch_) CommitStagedTable(s, 256);
  for (auto& g : gammaCurve_) CommitStagedTable(g, 256);
  bool automatic[3];
  bool manualLimitsSet = false;
  {
    std::lock_guard tables(tableLock_);
    for (int c = 0; c < 3; ++c) {
      automatic[c] = stretch_[c].value != 0;
      if (stretch_[c].minimum != 0 || stretch_[c].maximum != 255) manualLimitsSet = true;
    }
  }

  FillBlockHeader(src, w, h, 3, bits, hl, src + hl, resolutionIndex, processed);
  FillBlockHeader(dst, w, h, imageChannels_, bits, hl, dst + hl, resolutionIndex, processed);
  auto* dh = static_cast<HdFrameHeader*>(destination);
  dh->processed = 1;
  const ImageRef image{dh, dst + hl};

  const uint8_t* gamma[3] = {gammaCurve_[0].Active(), gammaCurve_[1].Active(),
                             gammaCurve_[2].Active()};
  const int automaticCount = automatic[0] + automatic[1] + automatic[2];
  HdFrameStatistics stats;
  // Whether the stretch tables still have to be applied to the written
  // image; the fused passes below write it through them directly.
  bool stretchPending = true;
  if (inPlace || image.Channels() != 3) {
    // The steps one after another.
    ApplyChannelTables(image, gamma);
    if (flatFieldEnabled_ != 0) ApplyFlatField(image);
    FlipImage(image, flipMode_);
    ComputeHistograms(image, reinterpret_cast<uint8_t*>(&stats));
    UpdateStretchTables(stats, automatic, image.Channels());
  } else {
    DecodePass pass;
    pass.source = src + hl;
    pass.destination = dst + hl;
    pass.width = w;
    pass.height = h;
    pass.flipMode = static_cast<uint8_t>(flipMode_.load());
    uint32_t counts[3][256];
    std::unique_lock flat(flatFieldLock_, std::defer_lock);
    ImageRef working;
    if (flatFieldEnabled_ != 0) {
      flat.lock();
      working = PrepareFlatField(w, h);
    }
    if (working) {
      // The division is not a mapping of single levels: gamma, division and
      // flip in one pass that counts what it writes, then the stretch.
      for (int c = 0; c < 3; ++c) pass.table[c] = IsIdentityTable(gamma[c]) ? nullptr : gamma[c];
      pass.flatReference = working.pixels;
      pass.flatMeans[0] = working.header->mean0;
      pass.flatMeans[1] = working.header->mean1;
      pass.flatMeans[2] = working.header->mean2;
      RunDecodePass(pass, counts, workspace, &workers_);
      FillStatistics(counts, &stats);
      UpdateStretchTables(stats, automatic, 3);
    } else {
      // Gamma maps each level on its own, so the histogram of the gamma
      // image is the source's mapped through the tables, and gamma and
      // stretch become one table: the frame is read to be counted and
      // written once, flipped, through the combined tables.
      uint8_t combined[3][256];
      auto combine = [&](bool withStretch) {
        for (int c = 0; c < 3; ++c) {
          const uint8_t* stretch = stretch_[c].Active();
          for (int v = 0; v < 256; ++v) {
            combined[c][v] = withStretch ? stretch[gamma[c][v]] : gamma[c][v];
          }
          pass.table[c] = IsIdentityTable(combined[c]) ? nullptr : combined[c];
        }
      };
      uint32_t sourceCounts[3][256];
      if (automaticCount == 0) {
        // The stretch does not depend on this frame: one pass does it all.
        combine(manualLimitsSet);
        pass.count = DecodePass::Count::kSource;
        RunDecodePass(pass, sourceCounts, workspace, &workers_);
        MapLevelCounts(sourceCounts, gamma, counts);
        FillStatistics(counts, &stats);
        UpdateStretchTables(stats, automatic, 3);
      } else {
        CountFrameLevels(src + hl, w, h, sourceCounts, workspace, &workers_);
        MapLevelCounts(sourceCounts, gamma, counts);
        FillStatistics(counts, &stats);
        UpdateStretchTables(stats, automatic, 3);
        combine(true);
        pass.count = DecodePass::Count::kNothing;
        RunDecodePass(pass, counts, workspace, &workers_);
      }
      stretchPending = false;
    }
  }
  // The statistics describe the image before the stretch, as do the limits
  // the stretch takes from them.
  std::memcpy(image.pixels + static_cast<size_t>(h) * image.LineBytes(), &stats, sizeof stats);
  if (stretchPending && (automaticCount != 0 || manualLimitsSet)) ApplyStretchCurves(image);
  RunDeferredSave(image);
  return 0;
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
