// The fast paths against the plain reference: SSE2 IDCT and the DC-only
// shortcut against the literal transform, the vector colour stores against
// the per-pixel store, the Huffman lookahead and the word-at-a-time bit reader
// against the bit-by-bit rules, and whole frames decoded at every level.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "mjpg/colour.h"
#include "mjpg/decode_helpers.h"
#include "mjpg/huffman.h"
#include "mjpg/idct.h"
#include "mjpg/jpeg_maker.h"

namespace lv::mjpg::testing {
namespace {

using Block16 = std::array<int16_t, 64>;

std::array<int16_t, 64> RunIdct(void (*idct)(const int16_t*, int16_t*, ptrdiff_t, int16_t),
                                const Block16& in, int16_t bias) {
  std::array<int16_t, 64> out{};
  idct(in.data(), out.data(), 8, bias);
  return out;
}

// A vector transform, which multiplies by the quantisers itself.
std::array<int16_t, 64> RunIdct(void (*idct)(const int16_t*, const int16_t*, int16_t*, ptrdiff_t,
                                             int16_t),
                                const Block16& in, const Block16& quant, int16_t bias) {
  std::array<int16_t, 64> out{};
  idct(in.data(), quant.data(), out.data(), 8, bias);
  return out;
}

// Wrapping, 16-bit row outputs, the 181 products and the clamp must match
// the scalar transform for every input, also far outside an encoder's range;
// the vector transforms' products with the quantisers must wrap to 16 bits
// as the reference's dequantisation does.
TEST(VectorPaths, IdctMatchesScalar) {
  const bool hasAvx2 = SupportedSimdLevel(SimdLevel::kAvx2) == SimdLevel::kAvx2;
  const bool hasAvx512 = SupportedSimdLevel(SimdLevel::kAvx512) == SimdLevel::kAvx512;
  // The AVX-512 transform takes two blocks: each trial's block with the one
  // before it, whose bias and quantisers differ, the pair's outputs side by
  // side in one plane or in two.
  alignas(32) Block16 previous{};
  alignas(32) Block16 previousQuant{};
  std::array<int16_t, 64> previousExpected = RunIdct(IdctScalar, previous, 128);
  std::mt19937 rng(1);
  for (int trial = 0; trial < 200000; ++trial) {
    Block16 b{};
    const int kind = trial % 5;
    for (int i = 0; i < 64; ++i) {
      switch (kind) {
        case 0:
          b[i] = static_cast<int16_t>(rng() % 4 == 0 ? static_cast<int>(rng() % 601) - 300 : 0);
          break;
        case 1:
          b[i] = static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048);
          break;
        case 2:
          b[i] = static_cast<int16_t>(rng());
          break;  // any 16-bit value
        case 3:
          b[i] = static_cast<int16_t>(rng() % 2 ? 32767 : -32768);
          break;
        default:
          b[i] =
              static_cast<int16_t>(i % 8 == 0 || i < 8 ? static_cast<int>(rng() % 2001) - 1000 : 0);
          break;
      }
    }
    // Quantisers: none (ones), an encoder's, or any 8-bit value.
    Block16 quant{};
    Block16 dequantised{};
    for (int i = 0; i < 64; ++i) {
      const int q = trial % 3 == 0   ? 1
                    : trial % 3 == 1 ? 1 + static_cast<int>(rng() % 40)
                                     : static_cast<int>(rng() % 256);
      quant[i] = static_cast<int16_t>(q);
      dequantised[i] = static_cast<int16_t>(b[i] * q);
    }
    const int16_t bias = trial % 2 ? 128 : 0;
    const std::array<int16_t, 64> expected = RunIdct(IdctScalar, dequantised, bias);
    ASSERT_EQ(RunIdct(IdctSse2, b, quant, bias), expected) << trial;
    alignas(32) Block16 paired{};
    alignas(32) Block16 pairedQuant{};
    for (int i = 0; i < 64; ++i) {
      paired[kNaturalToPaired[i]] = b[i];
      pairedQuant[kNaturalToPaired[i]] = quant[i];
    }
    if (hasAvx2) {
      ASSERT_EQ(RunIdct(IdctAvx2, paired, pairedQuant, bias), expected) << trial;
    }
    if (hasAvx512) {
      std::array<int16_t, 256> plane{};
      const bool adjacent = trial % 4 < 2;
      int16_t* first = plane.data();
      int16_t* second = adjacent ? plane.data() + 8 : plane.data() + 128;
      IdctAvx512Pair(previous.data(), previousQuant.data(), paired.data(), pairedQuant.data(),
                     first, second, 16, static_cast<int16_t>(128 - bias), bias);
      for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
          ASSERT_EQ(first[16 * r + c], previousExpected[8 * r + c]) << trial;
          ASSERT_EQ(second[16 * r + c], expected[8 * r + c]) << trial;
        }
      }
      // Only the two blocks' samples are written.
      for (int r = 0; r < 16; ++r) {
        for (int c = adjacent ? 0 : 8; c < 16; ++c) {
          if (adjacent && r < 8) continue;
          ASSERT_EQ(plane[static_cast<size_t>(16 * r + c)], 0) << trial;
        }
      }
    }
    // The next pair's first block, whose bias there is this one.
    previous = paired;
    previousQuant = pairedQuant;
    previousExpected = expected;
  }
}

// The DC-only fill stands for the full transform of a block without AC.
TEST(VectorPaths, DcOnlySampleMatchesScalar) {
  for (int dc = -32768; dc <= 32767; ++dc) {
    Block16 b{};
    b[0] = static_cast<int16_t>(dc);
    for (int16_t bias : {0, 128}) {
      std::array<int16_t, 64> full = RunIdct(IdctScalar, b, bias);
      const int16_t fill = DcOnlySample(static_cast<int16_t>(dc), bias);
      for (int16_t v : full) ASSERT_EQ(v, fill) << dc;
    }
  }
}

// The integer transform stays within one of the exact IDCT on an encoder's
// range of coefficients: catches wrong constants, wiring or rounding that a
// comparison of two integer forms cannot.
TEST(VectorPaths, IdctCloseToExactTransform) {
  std::mt19937 rng(2);
  const double pi = std::acos(-1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    Block16 b{};
    for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(static_cast<int>(rng() % 513) - 256);
    std::array<int16_t, 64> got = RunIdct(IdctScalar, b, 0);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        double sum = 0;
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
            sum += cu * cv * b[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                   std::cos((2 * y + 1) * v * pi / 16);
          }
        }
        double exact = std::clamp(sum / 4, -256.0, 255.0);
        ASSERT_LE(std::abs(got[8 * y + x] - exact), 1.0) << trial;
      }
    }
  }
}

// Each vector store writes the bytes of the per-pixel store, at interior and
// bottom-edge MCUs, for the sample ranges the IDCT produces.
TEST(VectorPaths, ColourStoresMatchReference) {
  struct Shape {
    McuShape shape;
    int lumaH, lumaV, chromaRatioH, chromaRatioV;
  };
  const Shape shapes[] = {{McuShape::kGrey, 1, 1, 1, 1},
                          {McuShape::kYcc444, 1, 1, 1, 1},
                          {McuShape::kYcc422, 2, 1, 2, 1},
                          {McuShape::kYcc420, 2, 2, 2, 2}};
  std::mt19937 rng(3);
  for (SimdLevel level :
       {SimdLevel::kSse2, SimdLevel::kSse41, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
    if (SupportedSimdLevel(level) != level) continue;
    const ColourKernels* kernels = ColourKernelsFor(level);
    for (const Shape& s : shapes) {
      McuLayout layout;
      layout.lumaH = s.lumaH;
      layout.lumaV = s.lumaV;
      layout.width = 8 * s.lumaH;
      layout.height = 8 * s.lumaV;
      layout.hRatio[1] = layout.hRatio[2] = s.chromaRatioH;
      layout.vRatio[1] = layout.vRatio[2] = s.chromaRatioV;
      layout.shape = s.shape;
      StoreMcuFunction store = s.shape == McuShape::kGrey     ? kernels->grey
                               : s.shape == McuShape::kYcc444 ? kernels->ycc444
                               : s.shape == McuShape::kYcc422 ? kernels->ycc422
                                                              : kernels->ycc420;
      for (int trial = 0; trial < 3000; ++trial) {
        McuPlanes planes{};
        for (int i = 0; i < 256; ++i) {
          planes.luma[i] = static_cast<int16_t>(static_cast<int>(rng() % 512) - 128);
          if (s.shape != McuShape::kGrey) {
            planes.cb[i] = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
            planes.cr[i] = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
          }
        }
        if (trial % 7 == 0) {  // saturated corners
          for (int i = 0; i < 256; ++i) {
            planes.luma[i] = static_cast<int16_t>(i % 2 ? 383 : -128);
            if (s.shape != McuShape::kGrey) {
              planes.cb[i] = static_cast<int16_t>(i % 3 ? 255 : -256);
              planes.cr[i] = static_cast<int16_t>(i % 5 ? -256 : 255);
            }
          }
        }
        const int imageWidth = layout.width * 2 + 5;
        const int imageHeight = layout.height + 1 + static_cast<int>(rng() % layout.height);
        const int y = trial % 2 ? 0 : layout.height;  // second: rows past the bottom left out
        const size_t rowBytes = OutputRowBytes(imageWidth);
        std::vector<uint8_t> expected(rowBytes * imageHeight, 0x55), got = expected;
        const McuTarget t1{layout.width, y, imageWidth, imageHeight, expected.data(), rowBytes};
        const McuTarget t2{layout.width, y, imageWidth, imageHeight, got.data(), rowBytes};
        StoreMcuReference(planes, layout, t1);
        store(planes, t2);
        ASSERT_EQ(got, expected) << static_cast<int>(s.shape) << " trial " << trial;
      }
    }
  }
}

// A table built from random counts, including ones that overfill the code
// space, and its values.
HuffmanTable RandomTable(std::mt19937& rng, int kind) {
  uint8_t counts[16] = {};
  int total = 0;
  for (int l = 0; l < 16; ++l) {
    int c = kind == 0 ? static_cast<int>(rng() % 3) * (l < 12)
                      : static_cast<int>(rng() % (1 + (2 << (l % 8))));
    c = std::min(c, 256 - total);
    counts[l] = static_cast<uint8_t>(c);
    total += c;
  }
  uint8_t values[256];
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint8_t>(rng());
  HuffmanTable t;
  EXPECT_TRUE(BuildHuffmanTable(counts, values, &t));
  return t;
}

// The lookahead gives the symbol, length and failures of the bit-by-bit rule
// for any table and any bits, including codes past the lookahead and bad codes.
TEST(VectorPaths, HuffmanLookaheadMatchesBitByBit) {
  std::mt19937 rng(4);
  const HuffmanTable* defaults = DefaultHuffmanTables();
  for (int trial = 0; trial < 3000; ++trial) {
    HuffmanTable table = trial < 400 ? defaults[trial % 4] : RandomTable(rng, trial % 2);
    std::vector<uint8_t> data(64);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 5 == 0 ? 0xFF : rng());
    BitReader fast(data.data(), data.size(), 0), slow(data.data(), data.size(), 0);
    for (int i = 0; i < 40; ++i) {
      int a = -1, b = -1;
      fast.Refill();
      const bool lowOnBits = fast.available() < 16;
      SymbolResult ra = DecodeSymbol(fast, table, &a);
      SymbolResult rb = DecodeSymbolBitByBit(slow, table, &b);
      ASSERT_EQ(ra, rb) << trial;
      if (ra != SymbolResult::kOk) {
        ASSERT_EQ(lowOnBits, slow.overrun());
        break;
      }
      ASSERT_EQ(a, b) << trial;
      ASSERT_EQ(fast.available() < 0, slow.overrun());
      if (slow.overrun()) break;
      uint32_t bits = 0;
      for (int k = 0; k < 3; ++k) bits = (bits << 1) | slow.GetBit();
      ASSERT_EQ(fast.Get(3), bits);
    }
  }
}

// The byte-at-a-time reader the fast one must agree with, restart included.
struct ByteReader {
  const std::vector<uint8_t>& data;
  size_t position = 0;
  int current = 0;
  int left = 0;
  uint32_t Bit() {
    if (left == 0) {
      current = position < data.size() ? data[position] : 0;
      position += current == 0xFF ? 2 : 1;
      left = 8;
    }
    return (static_cast<uint32_t>(current) >> --left) & 1;
  }
  void Restart() {
    position += 2;
    left = 0;
  }
};

// Bits, stuffing and the position a restart skips from agree with the
// byte-at-a-time rule wherever the restart falls.
TEST(VectorPaths, BitReaderRestartMatchesByteRule) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 5000; ++trial) {
    std::vector<uint8_t> data(80 + rng() % 40);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng() % 6 == 0 ? 0xFF : rng());
    BitReader fast(data.data(), data.size(), 0);
    ByteReader model{data};
    for (int step = 0; step < 30; ++step) {
      if (rng() % 5 == 0) {
        fast.Restart();
        model.Restart();
        ASSERT_EQ(fast.position(), model.position) << trial;
        continue;
      }
      const int n = 1 + static_cast<int>(rng() % 16);
      fast.Refill();
      if (fast.available() < n) break;  // near the end; the end is covered elsewhere
      uint32_t expected = 0;
      for (int i = 0; i < n; ++i) expected = (expected << 1) | model.Bit();
      ASSERT_EQ(fast.Get(n), expected) << trial;
    }
  }
}

// Whole frames give the same bytes at every level: libjpeg frames of every
// shape, odd sizes and restart intervals, and hand frames with wild coefficients and uneven shapes
// that drive the wrapping arithmetic and the general store.
TEST(VectorPaths, FramesIdenticalAtEveryLevel) {
  std::vector<std::tuple<std::vector<uint8_t>, int, int>> frames;
  // Partial MCUs at the right and bottom, restarts after every MCU, within
  // rows and at row ends.
  struct Natural {
    int width, height, quality, restart;
  };
  const Natural naturals[] = {{77, 45, 30, 0},  {77, 45, 85, 5},   {77, 45, 100, 0},
                              {161, 97, 75, 1}, {161, 97, 90, 11}, {48, 32, 85, 3}};
  for (Sampling s : {Sampling::kGrey, Sampling::k444, Sampling::k422, Sampling::k420}) {
    for (const Natural& n : naturals) {
      frames.emplace_back(
          EncodeWithLibjpeg(MakeScene(n.width, n.height, static_cast<uint32_t>(n.quality)), n.width,
                            n.height, EncodeOptions{n.quality, s, n.restart}),
          n.width, n.height);
    }
  }
  std::mt19937 rng(6);
  for (int trial = 0; trial < 12; ++trial) {
    const int lumaH = 1 + trial % 2, lumaV = 1 + (trial / 2) % 2;
    HandFrame f = UniformFrame(40, 24, 3, lumaH, lumaV, 0);
    if (trial >= 8) f.h[1] = lumaH;  // chroma as wide as luma: the general store
    for (auto& q : f.quant) {
      for (uint8_t& v : q) v = static_cast<uint8_t>(1 + rng() % 255);
    }
    for (auto& mcu : f.mcus) {
      mcu.resize(static_cast<size_t>(lumaH * lumaV + f.h[1] * f.v[1] + 1));
      for (Block& b : mcu) {
        for (int z = 0; z < 64; ++z) {
          b[static_cast<size_t>(z)] = rng() % 3 == 0 ? static_cast<int>(rng() % 2047) - 1023 : 0;
        }
      }
    }
    frames.emplace_back(BuildJpeg(f), 40, 24);
  }
  for (const auto& [jpeg, w, h] : frames) {
    Decoded reference = DecodeExact(jpeg, w, h, SimdLevel::kScalar);
    ASSERT_EQ(reference.status, DecodeStatus::kComplete);
    for (SimdLevel level :
         {SimdLevel::kSse2, SimdLevel::kSse41, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
      if (SupportedSimdLevel(level) != level) continue;
      Decoded d = DecodeExact(jpeg, w, h, level);
      ASSERT_EQ(d.status, DecodeStatus::kComplete);
      ASSERT_EQ(d.pixels, reference.pixels) << static_cast<int>(level);
    }
  }
}

// Random entropy-coded data under random tables (overfull, incomplete, any
// symbol: zero runs of every length, sizes up to 15) gives the same status
// and the same bytes at every level, rows stored before a bad code or the
// data's end included: the lookahead, the fast entries with their end of
// block and zero runs, the word-at-a-time reader and the restarts must all
// keep to the reference's rules.
TEST(VectorPaths, RandomScansIdenticalAtEveryLevel) {
  std::mt19937 rng(8);
  int decodedWhole = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int shape = trial % 5;  // grey, 4:4:4, 4:2:2, 4:2:0, 4:4:0
    HandFrame f;
    f.width = 8 + static_cast<int>(rng() % 60);
    f.height = 8 + static_cast<int>(rng() % 40);
    f.components = shape == 0 ? 1 : 3;
    f.h[0] = shape == 2 || shape == 3 ? 2 : 1;
    f.v[0] = shape >= 3 ? 2 : 1;
    f.restartInterval = static_cast<int>(rng() % 4);
    f.placement = HandFrame::Tables::kDht;
    for (auto& q : f.quant) {
      for (uint8_t& v : q) v = static_cast<uint8_t>(1 + rng() % 64);
    }
    for (TableSpec& t : f.tables) {
      HuffmanTable built = RandomTable(rng, static_cast<int>(rng() % 2));
      std::copy(built.counts + 1, built.counts + 17, t.counts.begin());
      int total = 0;
      for (uint8_t c : t.counts) total += c;
      t.values.assign(built.values, built.values + total);
    }
    std::vector<Segment> segments;
    std::vector<uint8_t> scan;
    ASSERT_TRUE(SplitHeaders(BuildJpeg(f), &segments, &scan));
    scan.resize(200 + rng() % 2000);
    for (uint8_t& b : scan) b = static_cast<uint8_t>(rng() % 9 == 0 ? 0xFF : rng());
    const std::vector<uint8_t> jpeg = JoinHeaders(segments, scan);

    Decoded reference = DecodeExact(jpeg, f.width, f.height, SimdLevel::kScalar);
    decodedWhole += reference.status == DecodeStatus::kComplete;
    for (SimdLevel level :
         {SimdLevel::kSse2, SimdLevel::kSse41, SimdLevel::kAvx2, SimdLevel::kAvx512}) {
      if (SupportedSimdLevel(level) != level) continue;
      Decoded d = DecodeExact(jpeg, f.width, f.height, level);
      ASSERT_EQ(d.status, reference.status) << trial << " level " << static_cast<int>(level);
      ASSERT_EQ(d.pixels, reference.pixels) << trial << " level " << static_cast<int>(level);
    }
  }
  // Enough of the streams run to their end that whole frames are compared.
  EXPECT_GT(decodedWhole, 40) << decodedWhole;
}

}  // namespace
}  // namespace lv::mjpg::testing
