// One MCU's steps: entropy decoding (T.81 Figures F.13 and F.14 with DC
// prediction) with dequantisation in zigzag order, then the inverse DCT of
// every block into the MCU's sample planes. The frame loops (one thread, or
// shared at restart markers) call these on buffers of their own.
//
// Coefficients and DC predictors are 16-bit; the dequantised coefficient is
// the low 16 bits of value times table entry, which changes nothing an
// encoder can produce and keeps wild streams defined. The vector paths
// store the values as decoded and leave the multiplication to their
// transforms, which do it for all 64 at once.
#include <emmintrin.h>

#include "mjpg/idct.h"
#include "mjpg/mjpg_decoder.h"

namespace lv::mjpg {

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

// A block without AC, as the vector paths decode it (DC not yet times its
// quantiser): its one sample value in all 64 places, and the block cleared.
inline void FillDcOnly(int16_t* coef, int16_t quant, int16_t* output, int stride, int16_t bias) {
  const int16_t dc = static_cast<int16_t>(coef[0] * quant);
  const __m128i v = _mm_set1_epi16(DcOnlySample(dc, bias));
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + r * stride), v);
  }
  coef[0] = 0;  // the only non-zero coefficient
}

// By a table rather than by tests of the component, which follow the
// MCU's block order and would be mispredicted where that order is not
// learnt.
int16_t* PlaneOf(McuPlanes& planes, int component) {
  static constexpr int16_t(McuPlanes::*kPlanes[3])[256] = {&McuPlanes::luma, &McuPlanes::cb,
                                                           &McuPlanes::cr};
  return planes.*kPlanes[component];
}

}  // namespace

template <MjpgDecoder::Path kPath>
DecodeStatus MjpgDecoder::DecodeMcu(BitReader& stream, int16_t (*coefficients)[64], bool* hasAc,
                                    int16_t* predictors, Pending* pending) {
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
    if (pending != nullptr) RunStep<kPath>(*pending);
  }
  stream = reader;
  return reader.overrun() ? DecodeStatus::kTruncated : DecodeStatus::kComplete;
}

template <MjpgDecoder::Path kPath>
inline void MjpgDecoder::RunStep(Pending& pending) {
  if (pending.coefficients == nullptr) return;
  const int units = TransformUnits<kPath>();
  if (pending.step < units) {
    TransformUnit<kPath>(pending.coefficients, pending.hasAc, planes_, pending.step);
    ++pending.step;
  } else {
    StoreMcu(planes_, pending.x, pending.y, destination_, rowBytes_);
    pending.coefficients = nullptr;
  }
}

template <MjpgDecoder::Path kPath>
void MjpgDecoder::RunPending(Pending& pending, int end) {
  if (pending.coefficients == nullptr) return;
  const int units = TransformUnits<kPath>();
  for (; pending.step < end && pending.step <= units; ++pending.step) {
    if (pending.step < units) {
      TransformUnit<kPath>(pending.coefficients, pending.hasAc, planes_, pending.step);
    } else {
      StoreMcu(planes_, pending.x, pending.y, destination_, rowBytes_);
      pending.coefficients = nullptr;
    }
  }
}

template <MjpgDecoder::Path kPath>
int MjpgDecoder::TransformUnits() const {
  return kPath == Path::kAvx512 ? (blockCount_ + 1) / 2 : blockCount_;
}

template <MjpgDecoder::Path kPath>
void MjpgDecoder::TransformMcu(int16_t (*coefficients)[64], const bool* hasAc,
                               McuPlanes& planes) const {
  for (int u = 0; u < TransformUnits<kPath>(); ++u) {
    TransformUnit<kPath>(coefficients, hasAc, planes, u);
  }
}

template <MjpgDecoder::Path kPath>
void MjpgDecoder::TransformUnit(int16_t (*coefficients)[64], const bool* hasAc, McuPlanes& planes,
                                int unit) const {
  // One component: the chroma planes stay zero, as the IDCT of the cleared
  // chroma blocks would leave them.
  const int stride = layout_.width;
  if constexpr (kPath == Path::kAvx512) {
    // Blocks two at a time; a block without AC in a pair with one that has
    // some is transformed in full, which gives its DC-only samples. An odd
    // last block is paired with zeros whose samples go nowhere.
    alignas(32) static constexpr int16_t kZeroBlock[64] = {};
    alignas(32) int16_t unused[sizeof(McuPlanes::luma) / sizeof(int16_t)];
    const int b = 2 * unit;
    const BlockPlan& first = plan_[b];
    int16_t* firstOut = PlaneOf(planes, first.component) + first.planeOffset;
    const bool single = b + 1 == blockCount_;
    const BlockPlan* second = single ? nullptr : &plan_[b + 1];
    int16_t* secondOut = single ? unused : PlaneOf(planes, second->component) + second->planeOffset;
    if (!hasAc[b] && (single || !hasAc[b + 1])) {
      FillDcOnly(coefficients[b], first.quant[0], firstOut, stride, first.bias);
      if (!single) {
        FillDcOnly(coefficients[b + 1], second->quant[0], secondOut, stride, second->bias);
      }
      return;
    }
    IdctAvx512Pair(coefficients[b], first.quant, single ? kZeroBlock : coefficients[b + 1],
                   single ? kZeroBlock : second->quant, firstOut, secondOut, stride, first.bias,
                   single ? 0 : second->bias);
    ClearBlock(coefficients[b]);
    if (!single) ClearBlock(coefficients[b + 1]);
  } else {
    const BlockPlan& plan = plan_[unit];
    int16_t* coef = coefficients[unit];
    int16_t* output = PlaneOf(planes, plan.component) + plan.planeOffset;
    if (kPath != Path::kReference && !hasAc[unit]) {
      FillDcOnly(coef, plan.quant[0], output, stride, plan.bias);
      return;
    }
    if constexpr (kPath == Path::kReference) {
      IdctScalar(coef, output, stride, plan.bias);
    } else if constexpr (kPath == Path::kSse) {
      IdctSse2(coef, plan.quant, output, stride, plan.bias);
    } else {
      IdctAvx2(coef, plan.quant, output, stride, plan.bias);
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

  // A code that is bad only because bits past the frame's end were taken as
  // zeros is data running out, as the byte-at-a-time reader would find it.
  auto fail = [&reader]() {
    const bool past = kReference ? reader.overrun() : reader.available() < 16;
    return past ? DecodeStatus::kTruncated : DecodeStatus::kBadCode;
  };
  // The fast paths call this right after a refill, which leaves enough bits
  // for a code and its value.
  auto decodeSymbol = [&reader](const HuffmanTable& table, int* symbol) {
    if constexpr (kReference) {
      return DecodeSymbolBitByBit(reader, table, symbol);
    } else {
      return DecodeSymbol(reader, table, symbol);
    }
  };
  auto receive = [&reader](int s) {
    if constexpr (kReference) {
      if (reader.available() < s) reader.Refill();
    }
    return ExtendValue(reader.Get(s), s);
  };
  // Coefficient k (zigzag) of the block where the transform reads it: the
  // reference multiplies by the quantiser here, the vector transforms do
  // it themselves. Past position 63 the vector order leads to the DC's
  // place, which the DC overwrites once the AC is done.
  // Each path captures only the table it reads.
  auto put = [&plan, coef]() {
    if constexpr (kReference) {
      return [coef, dequant = plan.dequant](int k, int32_t value) {
        const uint32_t d = dequant[k];
        coef[d >> 16] = static_cast<int16_t>(value * static_cast<int32_t>(d & 0xFFFF));
      };
    } else {
      return [coef, order = plan.order](int k, int32_t value) {
        coef[order[k]] = static_cast<int16_t>(value);
      };
    }
  }();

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
  const int16_t dcValue = static_cast<int16_t>(*predictor + difference);
  *predictor = dcValue;
  if constexpr (kReference) put(0, dcValue);

  // Past 1 once anything but an end of block came after the DC: then,
  // and only then, AC coefficients may have been written.
  int k = 1;
  enum class Step { kNext, kEnd, kSlow, kFailed };
  // One symbol by the rule: run, size, then the value.
  auto slowStep = [&]() {
    if (decodeSymbol(ac, &symbol) != SymbolResult::kOk) return Step::kFailed;
    const int run = symbol >> 4;
    const int size = symbol & 0x0F;
    if (size == 0) {
      if (run == 0) return Step::kEnd;  // end of block
      k += run + 1;                     // run zeros, then a zero value
      return k > 63 ? Step::kEnd : Step::kNext;
    }
    const int32_t value = receive(size);
    k += run;
    if (k > 63) return Step::kEnd;  // nothing is written past position 63
    put(k, value);
    return ++k > 63 ? Step::kEnd : Step::kNext;
  };
  if constexpr (kReference) {
    for (Step step = Step::kNext; step != Step::kEnd;) {
      step = slowStep();
      if (step == Step::kFailed) return fail();
    }
  } else {
    static_assert(4 * kLookaheadBits <= 56);
    const uint32_t* const pairs = ac.pairs;
    // One or two short symbols with their values at once: the common case,
    // end of block included. The rule takes anything else, and the first
    // symbol of a pair whose first value lands on position 63 (the block
    // ends there, before the second). A second value past position 63 (an
    // end of block, or a run past the end) goes to the DC's place.
    auto fastStep = [&]() {
      const uint32_t e = pairs[reader.Peek(kLookaheadBits)];
      if (e == 0) return Step::kSlow;
      const int first = k + PairRun(e);
      const int step = PairStep(e);
      if (first >= 63) {
        if (step != 0) return Step::kSlow;
        reader.Skip(static_cast<int>(PairTaken(e)));
        if (first == 63) {
          put(63, PairFirst(e));
          k = 64;
        }
        return Step::kEnd;
      }
      reader.Skip(static_cast<int>(PairTaken(e)));
      const int second = first + step;
      // Without a second symbol, second is first and the zero written
      // there first is replaced.
      put(second, PairSecond(e));
      put(first, PairFirst(e));
      k = second + 1;
      return second >= 63 ? Step::kEnd : Step::kNext;
    };
    // Topped up to 56 bits, four fast steps (12 bits at most each) can
    // follow without a check; the rare slow one (a 16-bit code and 15 value
    // bits) refills first. Topping up at a fixed rhythm keeps the loads of
    // new bytes off most symbols' dependency chain.
    for (;;) {
      reader.TopUp();
      Step step = fastStep();
      if (step == Step::kNext) step = fastStep();
      if (step == Step::kNext) step = fastStep();
      if (step == Step::kNext) step = fastStep();
      if (step == Step::kSlow) {
        reader.Refill();
        step = slowStep();
      }
      if (step == Step::kEnd) break;
      if (step == Step::kFailed) return fail();
    }
    coef[0] = dcValue;
  }
  *hasAc = k > 1;
  return DecodeStatus::kComplete;
}

template DecodeStatus MjpgDecoder::DecodeMcu<MjpgDecoder::Path::kReference>(BitReader&,
                                                                            int16_t (*)[64], bool*,
                                                                            int16_t*, Pending*);
template void MjpgDecoder::TransformMcu<MjpgDecoder::Path::kReference>(int16_t (*)[64], const bool*,
                                                                       McuPlanes&) const;
template DecodeStatus MjpgDecoder::DecodeMcu<MjpgDecoder::Path::kSse>(BitReader&, int16_t (*)[64],
                                                                      bool*, int16_t*, Pending*);
template void MjpgDecoder::TransformMcu<MjpgDecoder::Path::kSse>(int16_t (*)[64], const bool*,
                                                                 McuPlanes&) const;
template DecodeStatus MjpgDecoder::DecodeMcu<MjpgDecoder::Path::kAvx2>(BitReader&, int16_t (*)[64],
                                                                       bool*, int16_t*, Pending*);
template void MjpgDecoder::TransformMcu<MjpgDecoder::Path::kAvx2>(int16_t (*)[64], const bool*,
                                                                  McuPlanes&) const;
template DecodeStatus MjpgDecoder::DecodeMcu<MjpgDecoder::Path::kAvx512>(BitReader&,
                                                                         int16_t (*)[64], bool*,
                                                                         int16_t*, Pending*);
template void MjpgDecoder::TransformMcu<MjpgDecoder::Path::kAvx512>(int16_t (*)[64], const bool*,
                                                                    McuPlanes&) const;

template void MjpgDecoder::RunPending<MjpgDecoder::Path::kReference>(Pending&, int);
template void MjpgDecoder::RunPending<MjpgDecoder::Path::kSse>(Pending&, int);
template void MjpgDecoder::RunPending<MjpgDecoder::Path::kAvx2>(Pending&, int);
template void MjpgDecoder::RunPending<MjpgDecoder::Path::kAvx512>(Pending&, int);

}  // namespace lv::mjpg
