// The frame loop: reset, markers, then MCU by MCU through the scan (the
// steps of mcu_decode.cpp and the colour store), with restarts every
// restart-interval MCUs; or, with workers, the scan shared at its restart
// markers (restart_split.cpp).
//
// An MCU is stored only after all its blocks decoded; a bad code or data
// running out ends the frame with the rows stored so far.
#include "mjpg/mjpg_decoder.h"

#include <cstring>

#include "mjpg/idct.h"
#include "mjpg/restart_split.h"

namespace lv::mjpg {

size_t OutputRowBytes(int width) {
  if (width < 1) return 0;
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

MjpgDecoder::MjpgDecoder() {
  SetSimdLevel(BestSimdLevel());
  std::memcpy(huffman_, DefaultHuffmanTables(), sizeof huffman_);
}

MjpgDecoder::~MjpgDecoder() = default;

void MjpgDecoder::SetSimdLevel(SimdLevel level) {
  level_ = SupportedSimdLevel(level);
  colour_ = level_ == SimdLevel::kScalar ? nullptr : ColourKernelsFor(level_);
}

void MjpgDecoder::Reset() {
  width_ = 0;
  height_ = 0;
  componentCount_ = 0;
  for (Component& c : components_) c = Component{};
  restartInterval_ = 0;
  lumaDc_ = 0;
  lumaAc_ = 2;
  chromaDc_ = 1;
  chromaAc_ = 3;
  std::memset(quant_, 0, sizeof quant_);
  // The tables are large; only those a frame replaced are copied back.
  for (int i = 0; i < 4; ++i) {
    if (huffman_[i].annexK != i) huffman_[i] = DefaultHuffmanTables()[i];
  }
  // Plane samples that no block covers (possible with uneven sampling
  // ratios) read as zero, the same in every frame.
  std::memset(&planes_, 0, sizeof planes_);
  // Blocks are decoded into zeroed coefficients; a frame that ended inside
  // a block leaves some behind.
  std::memset(coefficients_, 0, sizeof coefficients_);
}

void MjpgDecoder::PrepareLayout() {
  McuLayout& l = layout_;
  l.lumaH = components_[0].h;
  l.lumaV = components_[0].v;
  l.width = 8 * l.lumaH;
  l.height = 8 * l.lumaV;
  for (int c = 0; c < 3; ++c) {
    l.hRatio[c] = l.lumaH / components_[c].h;
    l.vRatio[c] = l.lumaV / components_[c].v;
  }
  const bool chroma1x1 = components_[1].h == 1 && components_[1].v == 1 && components_[2].h == 1 &&
                         components_[2].v == 1;
  // Coefficients go straight into the order the level's transform reads.
  const uint8_t* order = level_ >= SimdLevel::kAvx2 ? kZigzagToPaired : kZigzagToNatural;
  for (int k = 0; k < 128; ++k) order_[k] = k < 64 ? order[k] : order[0];
  for (int c = 0; c < 3; ++c) {
    const uint8_t* quant = quant_[components_[c].quant];
    for (int k = 0; k < 64; ++k) {
      dequant_[c][k] = (static_cast<uint32_t>(kZigzagToNatural[k]) << 16) | quant[k];
      orderedQuant_[c][order[k]] = quant[k];
    }
  }
  blockCount_ = 0;
  for (int c = 0; c < componentCount_; ++c) {
    const Component& comp = components_[c];
    for (int b = 0; b < comp.h * comp.v; ++b) {
      BlockPlan& p = plan_[blockCount_++];
      p.dc = &huffman_[c == 0 ? lumaDc_ : chromaDc_];
      p.ac = &huffman_[c == 0 ? lumaAc_ : chromaAc_];
      p.dequant = dequant_[c];
      p.order = order_;
      p.quant = orderedQuant_[c];
      p.component = c;
      p.planeOffset = (b / comp.h) * 8 * l.width + (b % comp.h) * 8;
      p.bias = c == 0 ? 128 : 0;
    }
  }
  mcusPerRow_ = (width_ + l.width - 1) / l.width;
  totalMcus_ = mcusPerRow_ * ((height_ + l.height - 1) / l.height);
  l.shape = McuShape::kOther;
  if (componentCount_ == 1) {
    l.shape = McuShape::kGrey;
  } else if (chroma1x1 && l.lumaH == 1 && l.lumaV == 1) {
    l.shape = McuShape::kYcc444;
  } else if (chroma1x1 && l.lumaH == 2 && l.lumaV == 1) {
    l.shape = McuShape::kYcc422;
  } else if (chroma1x1 && l.lumaH == 2 && l.lumaV == 2) {
    l.shape = McuShape::kYcc420;
  }
}

DecodeStatus MjpgDecoder::Decode(const uint8_t* frame, size_t length, int expectedWidth,
                                 int expectedHeight, uint8_t* destination, size_t capacity,
                                 RowWorkers* workers) {
  sharing_ = Sharing{};
  if (frame == nullptr || destination == nullptr || length < 2) return DecodeStatus::kNotDecoded;
  Reset();
  size_t scanStart = 0;
  if (ParseMarkers(frame, length, &scanStart) != Parse::kOk || !LayoutSupported()) {
    return DecodeStatus::kNotDecoded;
  }
  if (width_ != expectedWidth || height_ != expectedHeight) return DecodeStatus::kSizeMismatch;
  const size_t rowBytes = OutputRowBytes(width_);
  if (static_cast<size_t>(height_) * rowBytes > capacity) return DecodeStatus::kNotDecoded;
  PrepareLayout();
  switch (level_) {
    case SimdLevel::kScalar:
      return DecodeFrame<Path::kReference>(frame, length, scanStart, destination, rowBytes,
                                           workers);
    case SimdLevel::kAvx2:
      return DecodeFrame<Path::kAvx2>(frame, length, scanStart, destination, rowBytes, workers);
    case SimdLevel::kAvx512:
      return DecodeFrame<Path::kAvx512>(frame, length, scanStart, destination, rowBytes, workers);
    default:
      return DecodeFrame<Path::kSse>(frame, length, scanStart, destination, rowBytes, workers);
  }
}

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeFrame(const uint8_t* frame, size_t length, size_t scanStart,
                                      uint8_t* destination, size_t rowBytes, RowWorkers* workers) {
  DecodeStatus status;
  if (workers != nullptr &&
      DecodeSplit<kPath>(frame, length, scanStart, destination, rowBytes, *workers, &status)) {
    return status;
  }
  return DecodeScan<kPath>(frame, length, scanStart, 0, destination, rowBytes);
}

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeScan(const uint8_t* frame, size_t length, size_t position,
                                     int firstMcu, uint8_t* destination, size_t rowBytes) {
  BitReader reader(frame, length, position);
  destination_ = destination;
  rowBytes_ = rowBytes;
  int16_t predictors[3] = {0, 0, 0};
  int x = (firstMcu % mcusPerRow_) * layout_.width;
  int y = (firstMcu / mcusPerRow_) * layout_.height;
  int untilRestart = restartInterval_;
  bool restartPending = false;
  // Each MCU is transformed and stored while the next is decoded, or once
  // it is known that none follows.
  Pending pending;
  constexpr int kAll = kMaxBlocks + 1;
  int current = 0;
  for (;;) {
    if (restartPending) {
      reader.Restart();
      predictors[0] = predictors[1] = predictors[2] = 0;
      restartPending = false;
    }
    const DecodeStatus status =
        DecodeMcu<kPath>(reader, coefficients_[current], hasAc_[current], predictors, &pending);
    RunPending<kPath>(pending, kAll);
    if (status != DecodeStatus::kComplete) return status;
    // Counting down from the interval marks the same MCUs as testing a
    // running count for multiples of it, without the count ever wrapping.
    if (restartInterval_ != 0 && --untilRestart == 0) {
      restartPending = true;
      untilRestart = restartInterval_;
    }
    pending = Pending{coefficients_[current], hasAc_[current], x, y, 0};
    current ^= 1;
    x += layout_.width;
    if (x >= width_) {
      x = 0;
      y += layout_.height;
      if (y >= height_) {
        RunPending<kPath>(pending, kAll);
        return DecodeStatus::kComplete;
      }
    }
  }
}

void MjpgDecoder::StoreMcu(const McuPlanes& planes, int x, int y, uint8_t* destination,
                           size_t rowBytes) const {
  const McuTarget target{x, y, width_, height_, destination, rowBytes};
  if (colour_ == nullptr || x + layout_.width > width_) {
    StoreMcuReference(planes, layout_, target);
    return;
  }
  switch (layout_.shape) {
    case McuShape::kGrey:
      colour_->grey(planes, target);
      break;
    case McuShape::kYcc444:
      colour_->ycc444(planes, target);
      break;
    case McuShape::kYcc422:
      colour_->ycc422(planes, target);
      break;
    case McuShape::kYcc420:
      colour_->ycc420(planes, target);
      break;
    case McuShape::kOther:
      StoreMcuReference(planes, layout_, target);
      break;
  }
}

template DecodeStatus MjpgDecoder::DecodeScan<MjpgDecoder::Path::kReference>(const uint8_t*, size_t,
                                                                             size_t, int, uint8_t*,
                                                                             size_t);
template DecodeStatus MjpgDecoder::DecodeScan<MjpgDecoder::Path::kSse>(const uint8_t*, size_t,
                                                                       size_t, int, uint8_t*,
                                                                       size_t);
template DecodeStatus MjpgDecoder::DecodeScan<MjpgDecoder::Path::kAvx2>(const uint8_t*, size_t,
                                                                        size_t, int, uint8_t*,
                                                                        size_t);
template DecodeStatus MjpgDecoder::DecodeScan<MjpgDecoder::Path::kAvx512>(const uint8_t*, size_t,
                                                                          size_t, int, uint8_t*,
                                                                          size_t);

}  // namespace lv::mjpg
