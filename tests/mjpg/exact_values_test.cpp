// Exact output bytes on hand-made frames whose every sample is known.
#include <gtest/gtest.h>

#include "mjpg/decode_helpers.h"
#include "mjpg/jpeg_maker.h"

namespace lv::mjpg::testing {
namespace {

// A DC of 800 (quantiser 1) makes a block of 100: (8 * 800 + 32) >> 6.
constexpr int kDc100 = 800;

void ExpectAllPixels(const Decoded& d, int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = PixelAt(d, width, height, x, y);
      ASSERT_EQ(p[0], b) << x << "," << y;
      ASSERT_EQ(p[1], g) << x << "," << y;
      ASSERT_EQ(p[2], r) << x << "," << y;
    }
  }
}

// Level shift and matrix: Y = 128, Cb = Cr = 0 must give mid grey, and the
// default (Annex K) tables must decode a frame that carries none.
TEST(ExactValues, GreyPixelWithDefaultTables) {
  HandFrame f = UniformFrame(8, 8, 3, 1, 1, 0, 0, 0);
  Decoded d = DecodeExact(BuildJpeg(f), 8, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  ExpectAllPixels(d, 8, 8, 128, 128, 128);
}

// Matrix coefficients, their order, the >> 8 and the clamp: Cb = 0, Cr = 100
// around Y = 128 gives 116, 42 and 271 clamped to 255.
TEST(ExactValues, MatrixAndClamp) {
  HandFrame f = UniformFrame(8, 8, 3, 1, 1, 0, 0, kDc100);
  Decoded d = DecodeExact(BuildJpeg(f), 8, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  ExpectAllPixels(d, 8, 8, 116, 42, 255);
}

// Cb alone: 128 + (411 * 100 >> 8) = 288 -> 255, 128 - 62.1 -> 65 (floor of
// 32768 - 15900 = 16868 / 256 = 65.9), 128 + 7.03 -> 135.
TEST(ExactValues, BlueDifferenceChannel) {
  HandFrame f = UniformFrame(8, 8, 3, 1, 1, 0, kDc100, 0);
  Decoded d = DecodeExact(BuildJpeg(f), 8, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  ExpectAllPixels(d, 8, 8, 255, 65, 135);
}

// Row length rounding and the untouched row tails: a 1278-wide frame has rows
// of 3836 bytes of which the last two are never written; a decoder that
// packed rows at 3834 or wrote whole MCUs past the width would break this.
TEST(ExactValues, RowLengthAndTails) {
  EXPECT_EQ(OutputRowBytes(1278), 3836u);
  EXPECT_EQ(OutputRowBytes(1920), 5760u);
  EXPECT_EQ(OutputRowBytes(1), 4u);
  EXPECT_EQ(OutputRowBytes(0), 0u);
  for (int lumaH : {1, 2}) {
    HandFrame f = UniformFrame(1278, 10, 3, lumaH, 1, 0, 0, kDc100);
    Decoded d = DecodeExact(BuildJpeg(f), 1278, 10);
    ASSERT_EQ(d.status, DecodeStatus::kComplete);
    ExpectAllPixels(d, 1278, 10, 116, 42, 255);
    for (int y = 0; y < 10; ++y) {
      EXPECT_EQ(d.pixels[3836u * y + 3834], 0xAA);
      EXPECT_EQ(d.pixels[3836u * y + 3835], 0xAA);
    }
  }
}

// Bottom-up rows and MCU placement: each MCU of a 3 x 2 greyscale frame has
// its own level, so a swapped, mirrored or misplaced MCU shows.
TEST(ExactValues, McuPlacementBottomUp) {
  HandFrame f = UniformFrame(24, 16, 1, 1, 1, 0);
  for (size_t m = 0; m < f.mcus.size(); ++m) f.mcus[m][0] = DcBlock(64 * static_cast<int>(m));
  Decoded d = DecodeExact(BuildJpeg(f), 24, 16);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  for (int m = 0; m < 6; ++m) {
    const uint8_t level = static_cast<uint8_t>(128 + 8 * m);  // (8 * 64m + 32) >> 6 = 8m
    const uint8_t* p = PixelAt(d, 24, 16, 8 * (m % 3) + 3, 8 * (m / 3) + 5);
    EXPECT_EQ(p[0], level);
    EXPECT_EQ(p[1], level);
    EXPECT_EQ(p[2], level);
  }
  // The top-left MCU's first row is the last row in memory.
  EXPECT_EQ(d.pixels[OutputRowBytes(24) * 15], 128);
}

// Restart handling: every 4 MCUs the encoder resets its predictors and puts
// a marker. MCUs 5, 9, 13... are coded against zero predictors after the
// 2-byte skip; a decoder that kept predictors or did not skip the marker gets
// wrong levels from MCU 5 on.
TEST(ExactValues, RestartEveryFourMcus) {
  HandFrame f = UniformFrame(8 * 13, 8, 1, 1, 1, 0);
  f.restartInterval = 4;
  for (size_t m = 0; m < f.mcus.size(); ++m)
    f.mcus[m][0] = DcBlock(40 * (static_cast<int>(m) % 5) - 80);
  std::vector<uint8_t> jpeg = BuildJpeg(f);
  Decoded d = DecodeExact(jpeg, 8 * 13, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  for (int m = 0; m < 13; ++m) {
    const int dc = 40 * (m % 5) - 80;
    const uint8_t level = static_cast<uint8_t>(128 + ((8 * dc + 32) >> 6));
    EXPECT_EQ(PixelAt(d, 8 * 13, 8, 8 * m + 4, 4)[0], level) << "MCU " << m;
  }

  // Without the predictor reset at the encoder the same stream decodes
  // differently from MCU 5 on: proof that the decoder resets them.
  f.resetPredictorsAtRestart = false;
  Decoded carried = DecodeExact(BuildJpeg(f), 8 * 13, 8);
  ASSERT_EQ(carried.status, DecodeStatus::kComplete);
  EXPECT_EQ(PixelAt(carried, 8 * 13, 8, 3, 3)[0], PixelAt(d, 8 * 13, 8, 3, 3)[0]);
  EXPECT_NE(PixelAt(carried, 8 * 13, 8, 8 * 5 + 3, 3)[0], PixelAt(d, 8 * 13, 8, 8 * 5 + 3, 3)[0]);
}

// More MCUs than a 16-bit counter holds, with an interval that does not divide
// 65536: restarts must still come every 3 MCUs after MCU 32768, or every
// later MCU decodes from the wrong bits.
TEST(ExactValues, RestartsPastSixteenBitMcuCount) {
  const int w = 2048, h = 1040;  // 256 x 130 = 33280 MCUs
  HandFrame f = UniformFrame(w, h, 1, 1, 1, 0);
  f.restartInterval = 3;
  for (size_t m = 0; m < f.mcus.size(); ++m) f.mcus[m][0] = DcBlock(m % 7 == 0 ? 320 : -160);
  Decoded d = DecodeExact(BuildJpeg(f), w, h);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  for (int m = 32700; m < 33280; ++m) {
    const uint8_t level = m % 7 == 0 ? 168 : 108;
    ASSERT_EQ(PixelAt(d, w, h, 8 * (m % 256) + 1, 8 * (m / 256) + 1)[1], level) << "MCU " << m;
  }
}

// 4:2:0: each chroma sample covers a 2 x 2 pixel square. A chroma block with
// AC energy varies from sample to sample; with flat luma, the four pixels of a
// square must be equal and neighbouring squares must differ.
TEST(ExactValues, Chroma420Replication) {
  HandFrame f = UniformFrame(16, 16, 3, 2, 2, 0);
  Block cr{};
  cr[1] = 60;   // horizontal frequency
  cr[2] = -45;  // vertical frequency
  cr[4] = 30;
  f.mcus[0][5] = cr;
  Decoded d = DecodeExact(BuildJpeg(f), 16, 16);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  int differing = 0;
  for (int sy = 0; sy < 8; ++sy) {
    for (int sx = 0; sx < 8; ++sx) {
      const uint8_t* a = PixelAt(d, 16, 16, 2 * sx, 2 * sy);
      for (int k = 1; k < 4; ++k) {
        const uint8_t* b = PixelAt(d, 16, 16, 2 * sx + k % 2, 2 * sy + k / 2);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(a[c], b[c]) << sx << "," << sy;
      }
      if (sx > 0) differing += a[2] != PixelAt(d, 16, 16, 2 * sx - 2, 2 * sy)[2];
    }
  }
  EXPECT_GT(differing, 20);
}

// Tables carried in 0xE2 segments, both forms, replace the defaults: the
// frame is coded with tables unlike Annex K (every DC category 4 bits, every
// AC symbol 8 bits), so it only decodes right if the segment was read.
TEST(ExactValues, HuffmanTablesInApp2) {
  for (auto placement :
       {HandFrame::Tables::kApp2Single, HandFrame::Tables::kApp2Multi, HandFrame::Tables::kDht}) {
    HandFrame f = UniformFrame(16, 8, 3, 2, 1, 0, 0, kDc100);
    for (int t = 0; t < 4; ++t) {
      TableSpec flat;
      const bool isDc = t < 2;
      flat.counts[isDc ? 3 : 7] = static_cast<uint8_t>(isDc ? 12 : 162);
      flat.values = AnnexKTable(t).values;
      f.tables[t] = flat;
    }
    f.placement = placement;
    f.mcus[0][0][3] = 5;  // some AC (left luma block) to use the AC table beyond end-of-block
    Decoded d = DecodeExact(BuildJpeg(f), 16, 8);
    ASSERT_EQ(d.status, DecodeStatus::kComplete);
    // The right MCU half is flat, so it has exact values.
    for (int y = 0; y < 8; ++y) {
      const uint8_t* p = PixelAt(d, 16, 8, 12, y);
      EXPECT_EQ(p[0], 116);
      EXPECT_EQ(p[1], 42);
      EXPECT_EQ(p[2], 255);
    }
    // And the same frame with its table segments left out does not decode
    // as the same picture.
    f.placement = HandFrame::Tables::kNone;
    Decoded withDefaults = DecodeExact(BuildJpeg(f), 16, 8);
    EXPECT_TRUE(withDefaults.status != DecodeStatus::kComplete || withDefaults.pixels != d.pixels);
  }
}

// Uneven sampling ratios (luma 3x1 over chroma 2x1 gives a ratio of 1) are
// decoded by the general store without reading outside the planes; the
// covered columns carry the chroma, the uncovered ones read zero.
TEST(ExactValues, UnevenRatioStaysInsidePlanes) {
  HandFrame f = UniformFrame(24, 8, 3, 3, 1, 0);
  f.h[1] = 2;
  f.mcus[0] = {DcBlock(0), DcBlock(0), DcBlock(0), DcBlock(kDc100), DcBlock(kDc100), DcBlock(0)};
  Decoded d = DecodeExact(BuildJpeg(f), 24, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  EXPECT_EQ(PixelAt(d, 24, 8, 3, 3)[0], 255);   // Cb 100
  EXPECT_EQ(PixelAt(d, 24, 8, 20, 3)[0], 128);  // beyond the chroma blocks: 0
}

}  // namespace
}  // namespace lv::mjpg::testing

namespace lv::mjpg::testing {
namespace {

// Three quantisation tables in one segment: every table the segment holds
// must be read, or a component dequantises with zeros. Cb and Cr of 100 each
// give (255, 0, 255); a missing Cb table gives (116, 42, 255), a missing Cr
// table (255, 65, 135).
TEST(ExactValues, QuantisationTablesInOneSegment) {
  HandFrame f = UniformFrame(8, 8, 3, 1, 1, 0, kDc100 / 2, kDc100 / 4);
  f.quantId[2] = 2;
  f.quant[1].fill(2);
  f.quant[2].fill(4);
  std::vector<uint8_t> jpeg = BuildJpeg(f);
  std::vector<Segment> segments, merged;
  std::vector<uint8_t> scan;
  ASSERT_TRUE(SplitHeaders(jpeg, &segments, &scan));
  for (const Segment& s : segments) {
    if (s.marker == 0xDB && !merged.empty() && merged.back().marker == 0xDB) {
      merged.back().payload.insert(merged.back().payload.end(), s.payload.begin(), s.payload.end());
    } else {
      merged.push_back(s);
    }
  }
  ASSERT_EQ(merged.size() + 2, segments.size());
  Decoded d = DecodeExact(JoinHeaders(merged, scan), 8, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  ExpectAllPixels(d, 8, 8, 255, 0, 255);
}

// Encoders that build tables per frame write several small Huffman tables in
// one 0xC4 segment far shorter than the four standard ones. All of them must
// be read, whatever the segment's length: the frame is coded with tables
// unlike Annex K, so it decodes only if every one was.
TEST(ExactValues, HuffmanTablesInOneShortSegment) {
  HandFrame f = UniformFrame(16, 8, 3, 2, 1, 0, 0, kDc100);
  f.mcus[0][0][3] = 5;  // run 2, size 3 in the left luma block
  for (int t = 0; t < 4; ++t) {
    TableSpec small;
    if (t < 2) {
      small.counts[3] = 12;  // every DC category, 4 bits each
      small.values = AnnexKTable(t).values;
    } else {
      small.counts[2] = 2;  // end of block and the one AC symbol, 3 bits each
      small.values = {0x00, 0x23};
    }
    f.tables[t] = small;
  }
  f.placement = HandFrame::Tables::kDhtShared;
  const std::vector<uint8_t> shared = BuildJpeg(f);
  std::vector<Segment> segments;
  std::vector<uint8_t> scan;
  ASSERT_TRUE(SplitHeaders(shared, &segments, &scan));
  for (const Segment& s : segments) {
    if (s.marker == 0xC4) {
      ASSERT_LE(s.payload.size() + 2, 207u);
    }
  }
  Decoded d = DecodeExact(shared, 16, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  for (int y = 0; y < 8; ++y) {
    const uint8_t* p = PixelAt(d, 16, 8, 12, y);  // the flat right half
    EXPECT_EQ(p[0], 116);
    EXPECT_EQ(p[1], 42);
    EXPECT_EQ(p[2], 255);
  }
  f.placement = HandFrame::Tables::kDht;
  EXPECT_EQ(DecodeExact(BuildJpeg(f), 16, 8).pixels, d.pixels);
}

// Markers 0xD0-0xDF without a segment of their own (other than those the
// parser knows) are stepped over together with the two bytes after them.
TEST(ExactValues, StandaloneMarkersSkipTwoMoreBytes) {
  std::vector<uint8_t> jpeg = BuildJpeg(UniformFrame(8, 8, 3, 1, 1, 0, 0, kDc100));
  std::vector<uint8_t> padded(jpeg.begin(), jpeg.begin() + 2);
  padded.insert(padded.end(), {0xFF, 0xD3, 0x00, 0x00, 0xFF, 0xD8, 0x12, 0x34});
  padded.insert(padded.end(), jpeg.begin() + 2, jpeg.end());
  Decoded d = DecodeExact(padded, 8, 8);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  ExpectAllPixels(d, 8, 8, 116, 42, 255);
}

// Every frame starts from the defaults: tables from an 0xE2 segment and a
// restart interval of one frame must not carry into the next.
TEST(ExactValues, StateResetsBetweenFrames) {
  HandFrame custom = UniformFrame(16, 8, 3, 1, 1, 0, 0, kDc100);
  for (int t = 0; t < 4; ++t) {
    TableSpec flat;
    flat.counts[t < 2 ? 3 : 7] = static_cast<uint8_t>(t < 2 ? 12 : 162);
    flat.values = AnnexKTable(t).values;
    custom.tables[t] = flat;
  }
  custom.placement = HandFrame::Tables::kApp2Multi;
  custom.restartInterval = 1;
  ASSERT_EQ(DecodeExact(BuildJpeg(custom), 16, 8).status, DecodeStatus::kComplete);
  Decoded plain = DecodeExact(BuildJpeg(UniformFrame(16, 8, 3, 1, 1, 0, 0, kDc100)), 16, 8);
  ASSERT_EQ(plain.status, DecodeStatus::kComplete);
  ExpectAllPixels(plain, 16, 8, 116, 42, 255);
}

}  // namespace
}  // namespace lv::mjpg::testing
