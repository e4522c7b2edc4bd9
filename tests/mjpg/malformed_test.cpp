// Malformed and unsupported frames: the right status, an untouched
// destination where nothing is decoded, and only whole, correct MCUs stored
// when a frame ends early. Run under AddressSanitizer these also prove that no
// byte outside the frame or the destination is touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mjpg/decode_helpers.h"
#include "mjpg/jpeg_maker.h"

namespace lv::mjpg::testing {
namespace {

bool Untouched(const Decoded& d) {
  for (uint8_t b : d.pixels) {
    if (b != 0xAA) return false;
  }
  return true;
}

// Every byte either untouched or equal to the complete decode's byte: no torn
// or garbage MCU reaches the destination.
void ExpectOnlyCorrectBytes(const Decoded& partial, const Decoded& complete) {
  ASSERT_EQ(partial.pixels.size(), complete.pixels.size());
  for (size_t i = 0; i < partial.pixels.size(); ++i) {
    if (partial.pixels[i] != 0xAA) {
      ASSERT_EQ(partial.pixels[i], complete.pixels[i]) << i;
    }
  }
}

// Applies edit to the payload of the first segment with the given marker.
std::vector<uint8_t> EditSegment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                 const std::function<void(Segment&)>& edit) {
  std::vector<Segment> segments;
  std::vector<uint8_t> scan;
  EXPECT_TRUE(SplitHeaders(jpeg, &segments, &scan));
  for (Segment& s : segments) {
    if (s.marker == marker) {
      edit(s);
      break;
    }
  }
  return JoinHeaders(segments, scan);
}

HandFrame SmallColourFrame() {
  HandFrame f = UniformFrame(32, 16, 3, 2, 1, 100, -200, 300);
  f.placement = HandFrame::Tables::kDht;
  return f;
}

struct BadFrame {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  DecodeStatus expected;
};

// Each unsupported or malformed header must be refused before any pixel is
// written.
TEST(Malformed, RefusedHeadersLeaveDestinationUntouched) {
  const std::vector<uint8_t> good = BuildJpeg(SmallColourFrame());
  const BadFrame cases[] = {
      {"two components",
       [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[5] = 2; }); },
       DecodeStatus::kNotDecoded},
      {"scan component count differs",
       [&] { return EditSegment(good, 0xDA, [](Segment& s) { s.payload[0] = 1; }); },
       DecodeStatus::kNotDecoded},
      {"progressive frame header",
       [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.marker = 0xC2; }); },
       DecodeStatus::kNotDecoded},
      {"end of image before the scan",
       [&] {
         std::vector<uint8_t> j = good;
         j[2] = 0xFF;
         j[3] = 0xD9;
         return j;
       },
       DecodeStatus::kNotDecoded},
      {"quantisation table id 3 in frame header",
       [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[8] = 3; }); },
       DecodeStatus::kNotDecoded},
      {"16-bit quantisation table",
       [&] { return EditSegment(good, 0xDB, [](Segment& s) { s.payload[0] = 0x10; }); },
       DecodeStatus::kNotDecoded},
      {"quantisation table id 3",
       [&] { return EditSegment(good, 0xDB, [](Segment& s) { s.payload[0] = 0x03; }); },
       DecodeStatus::kNotDecoded},
      {"Huffman table id 2",
       [&] { return EditSegment(good, 0xC4, [](Segment& s) { s.payload[0] = 0x02; }); },
       DecodeStatus::kNotDecoded},
      {"Huffman table class 2",
       [&] { return EditSegment(good, 0xC4, [](Segment& s) { s.payload[0] = 0x20; }); },
       DecodeStatus::kNotDecoded},
      {"Huffman counts adding up to 257",
       [&] {
         return EditSegment(good, 0xC4, [](Segment& s) {
           for (int i = 1; i <= 16; ++i) s.payload[static_cast<size_t>(i)] = 0;
           s.payload[16] = 255;
           s.payload[15] = 2;
           s.payload.resize(17 + 257, 0);
         });
       },
       DecodeStatus::kNotDecoded},
      {"Huffman values running past the frame",
       [&] {
         std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x40, 0x00};
         for (int i = 0; i < 16; ++i) j.push_back(16);
         return j;
       },
       DecodeStatus::kNotDecoded},
      {"Huffman segment longer than its tables",
       [&] { return EditSegment(good, 0xC4, [](Segment& s) { s.payload.push_back(0); }); },
       DecodeStatus::kNotDecoded},
      {"Huffman values running past their segment",
       [&] { return EditSegment(good, 0xC4, [](Segment& s) { s.payload.pop_back(); }); },
       DecodeStatus::kNotDecoded},
      {"quantisation table running past its segment",
       [&] { return EditSegment(good, 0xDB, [](Segment& s) { s.payload.pop_back(); }); },
       DecodeStatus::kNotDecoded},
      {"quantisation segment with part of a second table",
       [&] { return EditSegment(good, 0xDB, [](Segment& s) { s.payload.resize(65 + 10, 1); }); },
       DecodeStatus::kNotDecoded},
      {"scan selects DC table 2",
       [&] { return EditSegment(good, 0xDA, [](Segment& s) { s.payload[2] = 0x20; }); },
       DecodeStatus::kNotDecoded},
      {"scan selects AC table 2",
       [&] { return EditSegment(good, 0xDA, [](Segment& s) { s.payload[4] = 0x12; }); },
       DecodeStatus::kNotDecoded},
      {"luma 3x2", [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[7] = 0x32; }); },
       DecodeStatus::kNotDecoded},
      {"chroma wider than luma",
       [&] {
         return EditSegment(good, 0xC0, [](Segment& s) {
           s.payload[7] = 0x11;
           s.payload[10] = 0x21;
         });
       },
       DecodeStatus::kNotDecoded},
      {"sampling factor 0",
       [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[10] = 0x01; }); },
       DecodeStatus::kNotDecoded},
      {"twelve blocks per MCU",
       [&] {
         return EditSegment(
             good, 0xC0, [](Segment& s) { s.payload[7] = s.payload[10] = s.payload[13] = 0x22; });
       },
       DecodeStatus::kNotDecoded},
      {"greyscale sampled 2x1",
       [] {
         HandFrame f = UniformFrame(32, 16, 1, 2, 1, 0);
         return BuildJpeg(f);
       },
       DecodeStatus::kNotDecoded},
      {"zero width",
       [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[3] = s.payload[4] = 0; }); },
       DecodeStatus::kNotDecoded},
      {"segment length past the end",
       [&] {
         std::vector<uint8_t> j(good.begin(), good.begin() + 6);
         j[4] = 0x7F;
         return j;
       },
       DecodeStatus::kNotDecoded},
      {"only the start marker",
       [] {
         return std::vector<uint8_t>{0xFF, 0xD8};
       },
       DecodeStatus::kNotDecoded},
      {"empty", [] { return std::vector<uint8_t>{}; }, DecodeStatus::kNotDecoded},
      {"other size", [&] { return EditSegment(good, 0xC0, [](Segment& s) { s.payload[2] = 17; }); },
       DecodeStatus::kSizeMismatch},
  };
  for (const BadFrame& c : cases) {
    Decoded d = DecodeExact(c.make(), 32, 16);
    EXPECT_EQ(d.status, c.expected) << c.name;
    EXPECT_TRUE(Untouched(d)) << c.name;
  }
  // The untouched frame itself decodes, so each case failed for its edit.
  EXPECT_EQ(DecodeExact(good, 32, 16).status, DecodeStatus::kComplete);
}

// A destination one byte short of height x row length, or missing, is refused.
TEST(Malformed, DestinationTooSmall) {
  std::vector<uint8_t> jpeg = BuildJpeg(SmallColourFrame());
  MjpgDecoder decoder;
  std::vector<uint8_t> dst(OutputRowBytes(32) * 16 - 1, 0xAA);
  EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), 32, 16, dst.data(), dst.size()),
            DecodeStatus::kNotDecoded);
  EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0xAA));
  EXPECT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), 32, 16, nullptr, 1 << 20),
            DecodeStatus::kNotDecoded);
  EXPECT_EQ(decoder.Decode(nullptr, 100, 32, 16, dst.data(), dst.size()),
            DecodeStatus::kNotDecoded);
}

// Cutting a frame at every length: headers cut short decode nothing, scans
// cut short store only whole MCUs that equal the complete decode.
TEST(Malformed, CutAtEveryLength) {
  for (Sampling sampling : {Sampling::k420, Sampling::kGrey}) {
    const int w = 40, h = 24;
    std::vector<uint8_t> jpeg =
        EncodeWithLibjpeg(MakeScene(w, h, 3), w, h, EncodeOptions{80, sampling, 2});
    for (SimdLevel level : {SimdLevel::kScalar, BestSimdLevel()}) {
      Decoded complete = DecodeExact(jpeg, w, h, level);
      ASSERT_EQ(complete.status, DecodeStatus::kComplete);
      std::vector<Segment> segments;
      std::vector<uint8_t> scan;
      ASSERT_TRUE(SplitHeaders(jpeg, &segments, &scan));
      const size_t scanStart = jpeg.size() - scan.size();
      for (size_t n = 0; n < jpeg.size(); ++n) {
        std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(n));
        Decoded d = DecodeExact(cut, w, h, level);
        // The scan header's last three bytes (spectral selection and
        // approximation) are not examined, so a cut among them is a scan
        // without data.
        if (n < scanStart - 3) {
          ASSERT_EQ(d.status, DecodeStatus::kNotDecoded) << n;
          ASSERT_TRUE(Untouched(d)) << n;
        } else {
          ASSERT_TRUE(d.status == DecodeStatus::kTruncated || d.status == DecodeStatus::kComplete)
              << n;
          ExpectOnlyCorrectBytes(d, complete);
          if (n + 4 < jpeg.size()) {
            ASSERT_EQ(d.status, DecodeStatus::kTruncated) << n;
          }
        }
      }
    }
  }
}

// A code no table holds (sixteen one bits) ends the frame as a bad code at
// that MCU; the MCUs before it stay, the ones after are not written.
TEST(Malformed, BadCodeKeepsEarlierMcus) {
  HandFrame f = UniformFrame(32, 8, 1, 1, 1, 0);
  f.restartInterval = 2;
  for (size_t m = 0; m < 4; ++m) f.mcus[m][0] = DcBlock(64 * static_cast<int>(m + 1));
  std::vector<uint8_t> jpeg = BuildJpeg(f);
  Decoded complete = DecodeExact(jpeg, 32, 8);
  ASSERT_EQ(complete.status, DecodeStatus::kComplete);
  // Replace everything after the restart marker by stuffed 0xFF bytes.
  size_t marker = jpeg.size() - 2;
  while (!(jpeg[marker] == 0xFF && jpeg[marker + 1] == 0xD0)) --marker;
  std::vector<uint8_t> bad(jpeg.begin(), jpeg.begin() + static_cast<long>(marker + 2));
  for (int i = 0; i < 4; ++i) bad.insert(bad.end(), {0xFF, 0x00});
  for (SimdLevel level : {SimdLevel::kScalar, BestSimdLevel()}) {
    Decoded d = DecodeExact(bad, 32, 8, level);
    EXPECT_EQ(d.status, DecodeStatus::kBadCode);
    EXPECT_EQ(PixelAt(d, 32, 8, 9, 0)[0], PixelAt(complete, 32, 8, 9, 0)[0]);  // MCU 1 stored
    EXPECT_EQ(PixelAt(d, 32, 8, 17, 0)[0], 0xAA);                              // MCU 2 not
    ExpectOnlyCorrectBytes(d, complete);
    // The same cut without the bad bytes is data running out.
    std::vector<uint8_t> cut(bad.begin(), bad.begin() + static_cast<long>(marker + 2));
    EXPECT_EQ(DecodeExact(cut, 32, 8, level).status, DecodeStatus::kTruncated);
  }
}

// Random damage to a valid frame never crashes; whenever the decoder reports
// that it decoded nothing, nothing was written.
TEST(Malformed, RandomDamage) {
  const int w = 24, h = 16;
  std::vector<uint8_t> jpeg =
      EncodeWithLibjpeg(MakeScene(w, h, 5), w, h, EncodeOptions{70, Sampling::k422, 1});
  uint32_t state = 99;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> damaged = jpeg;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      damaged[next() % damaged.size()] = static_cast<uint8_t>(next());
    }
    if (next() % 4 == 0) damaged.resize(next() % damaged.size());
    Decoded d = DecodeExact(damaged, w, h, trial % 2 ? SimdLevel::kScalar : BestSimdLevel());
    if (d.status == DecodeStatus::kNotDecoded || d.status == DecodeStatus::kSizeMismatch) {
      ASSERT_TRUE(Untouched(d)) << trial;
    }
  }
}

}  // namespace
}  // namespace lv::mjpg::testing
