// The library's own baseline JPEG decoder for MJPG video frames.
//
// Scope: baseline sequential, Huffman-coded, 8-bit frames with one component
// (sampled 1x1) or three components whose luma sampling factors multiply to at
// most 4 and whose chroma factors do not exceed the luma ones, with or without
// restart intervals. Huffman tables may come in 0xC4 or 0xE2 segments, or not at
// all (the T.81 Annex K tables are the defaults of every frame). Progressive,
// lossless, arithmetic-coded and 12-bit frames are not decoded.
//
// The output is the capture layer's picture: blue-green-red bytes, bottom row
// first, rows spaced by OutputRowBytes(width). The pixel values are exactly
// those of the integer pipeline written in the stage files (the Chen-Wang
// IDCT, nearest-neighbour chroma and the camera's fixed colour matrix); every
// vector path produces the same bytes as the scalar one.
//
// One decoder belongs to one capture object. It holds all of its state in
// fixed buffers and allocates nothing while decoding; the buffers for more
// than one thread are made the first time a frame is shared among that many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mjpg/bit_reader.h"
#include "mjpg/colour.h"
#include "mjpg/huffman.h"
#include "mjpg/simd.h"

namespace lv {
class RowWorkers;
}

namespace lv::mjpg {

enum class DecodeStatus {
  kComplete,      // every MCU decoded and stored
  kNotDecoded,    // parsing failed or the layout is unsupported: destination untouched
  kSizeMismatch,  // the frame header's size differs from the expected size: untouched
  kTruncated,     // data ran out before the last MCU (rows stored so far stay)
  kBadCode,       // a Huffman code longer than 16 bits (rows stored so far stay)
};

// Output row length: width * 3 rounded up to a multiple of 4; 0 for widths
// below 1.
size_t OutputRowBytes(int width);

class MjpgDecoder {
 public:
  // Picks the fastest arithmetic path this processor has.
  MjpgDecoder();
  ~MjpgDecoder();
  MjpgDecoder(const MjpgDecoder&) = delete;
  MjpgDecoder& operator=(const MjpgDecoder&) = delete;

  // Decodes one frame (starting with the start-of-image marker) into
  // destination, bottom-up blue-green-red rows spaced by
  // OutputRowBytes(expectedWidth). Never reads past length, never writes past
  // capacity or past height * row length. A frame that is not decoded, or whose
  // size differs from the expected one, leaves the destination untouched.
  //
  // With workers of more than one thread, a frame with restart intervals is
  // shared among them at its restart markers (restart_split.cpp); the status
  // and every byte of the destination are those of the decode on one thread,
  // for damaged frames too.
  DecodeStatus Decode(const uint8_t* frame, size_t length, int expectedWidth, int expectedHeight,
                      uint8_t* destination, size_t capacity, RowWorkers* workers = nullptr);

  // Chooses the arithmetic path; a level above what the processor has is
  // lowered to the best it has. Every level gives the same bytes: the scalar
  // one is the plain reference the others are checked against.
  void SetSimdLevel(SimdLevel level);
  SimdLevel simdLevel() const { return level_; }

  // How the last frame was shared: in how many groups of restart intervals,
  // and how many of them the threads stored before the rest (if any) was
  // decoded on the calling thread. Both 0 when it was not shared.
  struct Sharing {
    int groups = 0;
    int stored = 0;
  };
  Sharing lastSharing() const { return sharing_; }

 private:
  struct Component {
    uint8_t id = 0;
    int h = 0;
    int v = 0;
    int quant = 0;
  };

  enum class Parse { kOk, kFail };

  static constexpr int kMaxBlocks = 10;

  // One entry per block of the MCU, in scan order: what decodes it and where
  // its samples go. Rebuilt for every frame.
  struct BlockPlan {
    const HuffmanTable* dc;
    const HuffmanTable* ac;
    // The reference's: per zigzag index, (natural position << 16) |
    // quantiser.
    const uint32_t* dequant;
    // The vector paths': per zigzag index 0 to 127, the position in the
    // transform's order (past 63, the DC's), and the quantisers in that
    // order.
    const uint8_t* order;
    const int16_t* quant;
    int component;
    int planeOffset;  // of the block's first sample in its component's plane
    int16_t bias;     // 128 for luma, whose samples are level-shifted
  };

  // The scalar reference, the SSE levels (natural coefficient order), AVX2
  // (the paired order of its transform) and AVX-512 (the same order, blocks
  // transformed two at a time).
  enum class Path { kReference, kSse, kAvx2, kAvx512 };

  void Reset();
  Parse ParseMarkers(const uint8_t* frame, size_t length, size_t* scanStart);
  Parse ParseFrameHeader(const uint8_t* p, size_t available);
  // One Huffman table at p, of at most available bytes; used gets its size.
  Parse ReadHuffmanTable(const uint8_t* p, size_t available, size_t* used);
  // The tables of a segment body of size bytes, which they must fill exactly.
  Parse ParseHuffmanTables(const uint8_t* p, size_t size);
  Parse ParseApp2HuffmanSegment(const uint8_t* frame, size_t length, size_t pos, size_t* next);
  Parse ParseQuantTables(const uint8_t* p, size_t size);
  Parse ParseScanHeader(const uint8_t* p, size_t available);
  bool LayoutSupported() const;
  void PrepareLayout();

  template <Path kPath>
  DecodeStatus DecodeFrame(const uint8_t* frame, size_t length, size_t scanStart,
                           uint8_t* destination, size_t rowBytes, RowWorkers* workers);
  // The scan on the calling thread from the start of the restart interval
  // that begins with MCU firstMcu, whose data begins at position.
  template <Path kPath>
  DecodeStatus DecodeScan(const uint8_t* frame, size_t length, size_t position, int firstMcu,
                          uint8_t* destination, size_t rowBytes);
  // The scan shared among workers at its restart markers; false, with
  // nothing done, when the frame is not one to share.
  template <Path kPath>
  bool DecodeSplit(const uint8_t* frame, size_t length, size_t scanStart, uint8_t* destination,
                   size_t rowBytes, RowWorkers& workers, DecodeStatus* status);
  struct SplitState;
  // One group of restart intervals on one thread (restart_split.cpp).
  template <Path kPath>
  void DecodeGroup(const uint8_t* frame, size_t length, int group, int groupCount, int groupMcus,
                   int worker, uint8_t* destination, size_t rowBytes);
  // The split buffers for this many threads; false when they cannot be made.
  bool PrepareSplit(int threads);
  // An MCU decoded and waiting to be transformed and stored, in steps that
  // DecodeMcu takes between the blocks of the next one: that work does not
  // wait for the entropy decoder's chain from one symbol to the next, and
  // interleaved with it finely enough for both to be in flight at once, it
  // runs in the time the chain leaves the processor's vector units idle.
  struct Pending {
    int16_t (*coefficients)[64] = nullptr;  // null: nothing waits
    const bool* hasAc = nullptr;
    int x = 0;
    int y = 0;
    int step = 0;  // the next: a transform unit (TransformUnits), then the store
  };
  // Entropy-decodes the blocks of one MCU into coefficients (zero on entry),
  // with the DC predictors of the three components. hasAc is false for a
  // block only when nothing but its DC was written. After each block, one
  // step of pending, if any.
  template <Path kPath>
  DecodeStatus DecodeMcu(BitReader& reader, int16_t (*coefficients)[64], bool* hasAc,
                         int16_t* predictors, Pending* pending = nullptr);
  // Steps of pending up to (not including) step end; the last one stores
  // the MCU into the destination given to the frame's decode.
  template <Path kPath>
  void RunPending(Pending& pending, int end);
  // The next step of pending, if any.
  template <Path kPath>
  void RunStep(Pending& pending);
  // The transform's units: blocks, or with AVX-512 pairs of blocks.
  template <Path kPath>
  int TransformUnits() const;
  template <Path kPath>
  void TransformUnit(int16_t (*coefficients)[64], const bool* hasAc, McuPlanes& planes,
                     int unit) const;
  template <Path kPath>
  DecodeStatus DecodeBlock(BitReader& reader, const BlockPlan& plan, int16_t* coefficients,
                           bool* hasAc, int16_t* predictor) const;
  // Transforms the MCU's blocks into the planes and clears the coefficients.
  template <Path kPath>
  void TransformMcu(int16_t (*coefficients)[64], const bool* hasAc, McuPlanes& planes) const;
  void StoreMcu(const McuPlanes& planes, int x, int y, uint8_t* destination, size_t rowBytes) const;

  SimdLevel level_;
  const ColourKernels* colour_;
  Sharing sharing_;

  // Frame state, reset at the start of every frame.
  int width_ = 0;
  int height_ = 0;
  int componentCount_ = 0;
  Component components_[3];
  uint16_t restartInterval_ = 0;
  int lumaDc_ = 0;
  int lumaAc_ = 2;
  int chromaDc_ = 1;
  int chromaAc_ = 3;
  alignas(16) uint8_t quant_[3][64];  // stream (zigzag) order
  HuffmanTable huffman_[4];           // 0 DC luma, 1 DC chroma, 2 AC luma, 3 AC chroma

  // Layout derived from the frame header.
  McuLayout layout_;
  int mcusPerRow_ = 0;
  int totalMcus_ = 0;
  BlockPlan plan_[kMaxBlocks];
  int blockCount_ = 0;
  uint32_t dequant_[3][64];
  uint8_t order_[128];
  alignas(32) int16_t orderedQuant_[3][64];

  // The blocks of an MCU being decoded and of the one before it, each
  // all decoded before any is transformed, and the planes they are
  // transformed into.
  alignas(32) int16_t coefficients_[2][kMaxBlocks][64];
  bool hasAc_[2][kMaxBlocks];
  McuPlanes planes_;
  // Where the frame being decoded goes.
  uint8_t* destination_ = nullptr;
  size_t rowBytes_ = 0;

  // Buffers and bookkeeping for sharing a frame among threads.
  std::unique_ptr<SplitState> split_;
};

}  // namespace lv::mjpg
