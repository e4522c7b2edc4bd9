// The decoder against libjpeg on libjpeg-made frames: any fault in markers,
// tables, entropy decoding, dequantisation, IDCT, upsampling or row placement
// shows as a PSNR drop against libjpeg's decode of the same bytes (put through
// the same fixed colour matrix).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "mjpg/decode_helpers.h"
#include "mjpg/jpeg_maker.h"

namespace lv::mjpg::testing {
namespace {

enum class Placement { kDht, kStripped, kApp2Single, kApp2Multi };

const char* Name(Sampling s) {
  switch (s) {
    case Sampling::kGrey:
      return "grey";
    case Sampling::k444:
      return "444";
    case Sampling::k422:
      return "422";
    case Sampling::k420:
      return "420";
  }
  return "?";
}

const char* Name(Placement p) {
  switch (p) {
    case Placement::kDht:
      return "dht";
    case Placement::kStripped:
      return "defaults";
    case Placement::kApp2Single:
      return "app2single";
    case Placement::kApp2Multi:
      return "app2multi";
  }
  return "?";
}

using OracleCase = std::tuple<Sampling, int /*quality*/, int /*restart*/, Placement>;

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

// Odd sizes leave partial MCUs at the right and bottom edges.
constexpr int kWidth = 101;
constexpr int kHeight = 59;

TEST_P(OracleTest, MatchesLibjpeg) {
  auto [sampling, quality, restart, placement] = GetParam();
  std::vector<uint8_t> scene = MakeScene(kWidth, kHeight, static_cast<uint32_t>(quality));
  std::vector<uint8_t> jpeg =
      EncodeWithLibjpeg(scene, kWidth, kHeight, EncodeOptions{quality, sampling, restart});
  ASSERT_FALSE(jpeg.empty());
  const size_t rowBytes = OutputRowBytes(kWidth);
  std::vector<uint8_t> expected = OracleDecode(jpeg, rowBytes);
  ASSERT_FALSE(expected.empty());

  std::vector<uint8_t> stream = jpeg;
  if (placement == Placement::kStripped)
    stream = MoveHuffmanTables(jpeg, TablePlacement::kStripped);
  if (placement == Placement::kApp2Single)
    stream = MoveHuffmanTables(jpeg, TablePlacement::kApp2Single);
  if (placement == Placement::kApp2Multi)
    stream = MoveHuffmanTables(jpeg, TablePlacement::kApp2Multi);
  ASSERT_FALSE(stream.empty());

  Decoded d = DecodeExact(stream, kWidth, kHeight);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  double psnr = Psnr(d.pixels, expected, kWidth, kHeight, rowBytes);
  EXPECT_GE(psnr, 40.0);
  // The row tails beyond the pixels are not written.
  for (int y = 0; y < kHeight; ++y) {
    for (size_t i = 3 * kWidth; i < rowBytes; ++i) ASSERT_EQ(d.pixels[y * rowBytes + i], 0xAA);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OracleTest,
    ::testing::Combine(::testing::Values(Sampling::kGrey, Sampling::k444, Sampling::k422,
                                         Sampling::k420),
                       ::testing::Values(50, 75, 90, 100), ::testing::Values(0, 3),
                       ::testing::Values(Placement::kDht, Placement::kStripped,
                                         Placement::kApp2Single, Placement::kApp2Multi)),
    [](const ::testing::TestParamInfo<OracleCase>& p) {
      return std::string(Name(std::get<0>(p.param))) + "_q" + std::to_string(std::get<1>(p.param)) +
             "_rst" + std::to_string(std::get<2>(p.param)) + "_" + Name(std::get<3>(p.param));
    });

// A camera-sized 4:2:2 frame with restarts every row of MCUs, as the camera
// sends them: catches faults that only appear over many MCUs and restarts.
TEST(OracleFullFrame, CameraSizedFrame) {
  const int w = 1280, h = 720;
  std::vector<uint8_t> jpeg =
      EncodeWithLibjpeg(MakeScene(w, h, 7), w, h, EncodeOptions{92, Sampling::k422, 80});
  std::vector<uint8_t> stripped = MoveHuffmanTables(jpeg, TablePlacement::kStripped);
  std::vector<uint8_t> expected = OracleDecode(jpeg, OutputRowBytes(w));
  Decoded d = DecodeExact(stripped, w, h);
  ASSERT_EQ(d.status, DecodeStatus::kComplete);
  EXPECT_GE(Psnr(d.pixels, expected, w, h, OutputRowBytes(w)), 40.0);
}

}  // namespace
}  // namespace lv::mjpg::testing
