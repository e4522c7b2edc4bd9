// The frame loop: reset, markers, then MCU by MCU through the scan - entropy
// decoding (T.81 Figures F.13 and F.14 with DC prediction), dequantisation in
// zigzag order, the inverse DCT into the MCU's sample planes and the colour
// store - with restarts every restart-interval MCUs.
//
// Coefficients and DC predictors are 16-bit; the dequantised coefficient is
// the low 16 bits of value times table entry, which changes nothing an
// encoder can produce and keeps wild streams defined. An MCU is stored only
// after all its blocks decoded; a bad code or data running out ends the frame
// with the rows stored so far.
#include "capture/mjpg/mjpg_decoder.h"

#include <emmintrin.h>

#include <cstring>

#include "capture/mjpg/idct.h"

namespace lv::mjpg {

// Turns one JPEG frame into rows of blue-green-red bytes. Decode clears the frame state, parses
// the headers, checks size and capacity, then has PrepareLayout derive the block plan and picks a
// template path from level_. DecodeFrame offers the scan to DecodeSplit first and otherwise runs
// DecodeScan, where each MCU goes from coefficients_ through planes_ to StoreMcu. PrepareLayout
// fixes the coefficient order for the current level, so level_ must stay unchanged until the scan
// ends. Rows are padded to 4 bytes: width 5 gives (15 + 3) & ~3 = 16.
size_t OutputRowBytes(int width) {
  if (width < 1) return 0;
  return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

MjpgDecoder::MjpgDecoder() {
  SetSimdLevel(BestSimdLevel());
  // Reset copies back only the slots whose annexK differs from their index, so all four must hold
  // real tables before the first frame.
  std::memcpy(huffman_, DefaultHuffmanTables(), sizeof huffman_);
}

void MjpgDecoder::SetSimdLevel(SimdLevel level) {
  level_ = SupportedSimdLevel(level);
  // A null colour_ makes StoreMcu use the reference store for every MCU.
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
  // Dequantisation straight into the order the level's transform reads.
  const uint8_t* order = level_ == SimdLevel::kAvx2 ? kZigzagToPaired : kZigzagToNatural;
  for (int c = 0; c < 3; ++c) {
    const uint8_t* quant = quant_[components_[c].quant];
    for (int k = 0; k < 64; ++k) {
      dequant_[c][k] = (static_cast<uint32_t>(order[k]) << 16) | quant[k];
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
      p.component = c;
      p.planeOffset = (b / comp.h) * 8 * l.width + (b % comp.h) * 8;
      p.bias = c == 0 ? 128 : 0;
    }
  }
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
                                 int expectedHeight, uint8_t* destination, size_t capacity) {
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
      return DecodeScan<Path::kReference>(frame, length, scanStart, destination, rowBytes);
    case SimdLevel::kAvx2:
      return DecodeScan<Path::kAvx2>(frame, length, scanStart, destination, rowBytes);
    default:
      return DecodeScan<Path::kSse>(frame, length, scanStart, destination, rowBytes);
  }
}

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeScan(const uint8_t* frame, size_t length, size_t scanStart,
                                     uint8_t* destination, size_t rowBytes) {
  BitReader reader(frame, length, scanStart);
  int16_t predictors[3] = {0, 0, 0};
  int x = 0;
  int y = 0;
  int untilRestart = restartInterval_;
  bool restartPending = false;
  for (;;) {
    if (restartPending) {
      reader.Restart();
      predictors[0] = predictors[1] = predictors[2] = 0;
      restartPending = false;
    }
    const DecodeStatus status = DecodeMcu<kPath>(reader, coefficients_, hasAc_, predictors);
    if (status != DecodeStatus::kComplete) return status;
    // Counting down from the interval marks the same MCUs as testing a
    // running count for multiples of it, without the count ever wrapping.
    if (restartInterval_ != 0 && --untilRestart == 0) {
      restartPending = true;
      untilRestart = restartInterval_;
    }
    TransformMcu<kPath>(coefficients_, hasAc_, planes_);
    StoreMcu(planes_, x, y, destination, rowBytes);
    x += layout_.width;
    if (x >= width_) {
      x = 0;
      y += layout_.height;
      if (y >= height_) return DecodeStatus::kComplete;
    }
  }
}

namespace {

// Eight stores written out, not a loop the compiler turns into a slow
// string-store memset.
inline void ClearBlock(int16_t* coef) {
  const __m128i zero = _mm_setzero_si128();
  __m128i* p = reinterpret_cast<__m128i*>(coef);
  _mm_store_si128(p + 0, zero);
  _mm_store_si128(p + 1, zero);
  _mm_store_si128(p + 2, zero);
  _mm_store_si128(p + 3, zero);
  _mm_store_si128(p + 4, zero);
  _mm_store_si128(p + 5, zero);
  _mm_store_si128(p + 6, zero);
  _mm_store_si128(p + 7, zero);
}

int16_t* PlaneOf(McuPlanes& planes, int component) {
  return component == 0 ? planes.luma : component == 1 ? planes.cb : planes.cr;
}

}  // namespace

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeMcu(BitReader& stream, int16_t (*coefficients)[64], bool* hasAc,
                                    int16_t* predictors) const {
  // A local copy stays in registers through all the blocks.
  BitReader reader = stream;
  for (int b = 0; b < blockCount_; ++b) {
    const BlockPlan& plan = plan_[b];
    const DecodeStatus s =
        DecodeBlock<kPath>(reader, plan, coefficients[b], &hasAc[b], &predictors[plan.component]);
    if (s != DecodeStatus::kComplete) {
      stream = reader;
      return s;
    }
  }
  stream = reader;
  return reader.overrun() ? DecodeStatus::kTruncated : DecodeStatus::kComplete;
}

template <MjpgDecoder::Path kPath>
void MjpgDecoder::TransformMcu(int16_t (*coefficients)[64], const bool* hasAc,
                               McuPlanes& planes) const {
  // One component: the chroma planes stay zero, as the IDCT of the cleared
  // chroma blocks would leave them.
  const int stride = layout_.width;
  for (int b = 0; b < blockCount_; ++b) {
    const BlockPlan& plan = plan_[b];
    int16_t* coef = coefficients[b];
    int16_t* output = PlaneOf(planes, plan.component) + plan.planeOffset;
    if (kPath != Path::kReference && !hasAc[b]) {
      const __m128i v = _mm_set1_epi16(DcOnlySample(coef[0], plan.bias));
      for (int r = 0; r < 8; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + r * stride), v);
      }
      coef[0] = 0;  // the only non-zero coefficient
      continue;
    }
    if constexpr (kPath == Path::kReference) {
      IdctScalar(coef, output, stride, plan.bias);
    } else if constexpr (kPath == Path::kSse) {
      IdctSse2(coef, output, stride, plan.bias);
    } else {
      IdctAvx2(coef, output, stride, plan.bias);
    }
    ClearBlock(coef);
  }
}

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeBlock(BitReader& reader, const BlockPlan& plan, int16_t* coef,
                                      bool* hasAc, int16_t* predictor) const {
  constexpr bool kReference = kPath == Path::kReference;
  // coef is all zero here: cleared at reset and after every transform.
  const HuffmanTable& dc = *plan.dc;
  const HuffmanTable& ac = *plan.ac;
  const uint32_t* const dequant = plan.dequant;
  const int32_t* const fastAc = ac.fast;

  // A code that is bad only because bits past the frame's end were taken as
  // zeros is data running out, as the byte-at-a-time reader would find it.
  auto fail = [&reader]() {
    const bool past = kReference ? reader.overrun() : reader.available() < 16;
    return past ? DecodeStatus::kTruncated : DecodeStatus::kBadCode;
  };
  auto decodeSymbol = [&reader](const HuffmanTable& table, int* symbol) {
    if constexpr (kReference) {
      return DecodeSymbolBitByBit(reader, table, symbol);
    } else {
      reader.Refill();
      return DecodeSymbol(reader, table, symbol);
    }
  };
  auto receive = [&reader](int s) {
    if constexpr (kReference) {
      if (reader.available() < s) reader.Refill();
    }
    return ExtendValue(reader.Get(s), s);
  };
  // Coefficient k (zigzag) of the block: value times its quantiser, where
  // the transform reads it.
  auto put = [coef, dequant](int k, int32_t value) {
    const uint32_t d = dequant[k];
    const int16_t c = static_cast<int16_t>(value * static_cast<int32_t>(d & 0xFFFF));
    coef[d >> 16] = c;
    return c;
  };

  int symbol;
  int32_t difference;
  int32_t fastDc = 0;
  if constexpr (!kReference) {
    reader.Refill();
    fastDc = dc.fast[reader.Peek(kLookaheadBits)];
  }
  if (fastDc != 0) {
    reader.Skip(fastDc & 0xFF);
    difference = fastDc >> 16;
  } else {
    if (decodeSymbol(dc, &symbol) != SymbolResult::kOk) return fail();
    const int dcSize = symbol & 0x0F;
    difference = dcSize != 0 ? receive(dcSize) : 0;
  }
  *predictor = static_cast<int16_t>(*predictor + difference);
  put(0, *predictor);

  int32_t anyAc = 0;
  for (int k = 1; k < 64;) {
    if constexpr (!kReference) {
      reader.Refill();
      // Short code and value together: the common case, end of block
      // included.
      const int32_t fast = fastAc[reader.Peek(kLookaheadBits)];
      if (__builtin_expect(fast != 0, 1)) {
        reader.Skip(fast & 0xFF);
        k += (fast >> 8) & 0x7F;
        if (k > 63) break;
        anyAc |= put(k, fast >> 16);
        ++k;
        continue;
      }
    }
    if (decodeSymbol(ac, &symbol) != SymbolResult::kOk) return fail();
    const int run = symbol >> 4;
    const int size = symbol & 0x0F;
    if (size == 0) {
      if (run == 0) break;  // end of block
      k += run + 1;         // run zeros, then a zero value
      continue;
    }
    const int32_t value = receive(size);
    k += run;
    if (k > 63) break;  // nothing is written past position 63
    anyAc |= put(k, value);
    ++k;
  }
  *hasAc = anyAc != 0;
  return DecodeStatus::kComplete;
}

void MjpgDecoder::StoreMcu(const McuPlanes& planes, int x, int y, uint8_t* destination,
                           size_t rowBytes) const {
  const McuTarget target{x, y, width_, height_, destination, rowBytes};
  // Only the right edge is tested: at width 650, the 16-wide MCU at x = 640 goes to the reference
  // store. One overhanging the bottom can still reach a kernel, which must go by the height in
  // target.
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

}  // namespace lv::mjpg
