// Frames whose every output byte is known in advance, decoded by every
// arithmetic path and compared exactly:
//  - frames from FFmpeg's MJPEG encoder (standard and per-frame optimal
//    Huffman tables, the latter several in one short segment; 4:2:2 written as
//    luma 2x2 with chroma 1x2, 4:2:0, 4:4:4 as 1x2; partial edge MCUs; one
//    1280x720 frame);
//  - hand-made frames whose coefficients drive the inverse DCT's rounding, both
//    of its shortcuts, its 16- and 32-bit wrapping and its clamps.
// The expected bytes come from tests/data/mjpg/exact_oracle.py, a separate
// implementation of the decoder's integer arithmetic (regenerated with
// make_ffmpeg_frames.sh). A change to any rounding, constant or wiring of the
// transform or the colour stage, in any path, shows here as wrong bytes. The
// FFmpeg frames are also held against libjpeg's decode, so that the oracle and
// the decoder cannot share a misreading of the stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "mjpg/decode_helpers.h"
#include "mjpg/jpeg_maker.h"

namespace lv::mjpg::testing {
namespace {

const std::filesystem::path kData =
    std::filesystem::path(LUMENVISTA_SOURCE_DIR) / "tests/data/mjpg";

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

struct Expectation {
  std::string frame;
  int width = 0;
  int height = 0;
  uint32_t crc = 0;              // of the top-down blue-green-red bytes
  std::vector<uint8_t> topDown;  // the bytes themselves, for the smaller frames
};

std::vector<Expectation> Manifest() {
  std::vector<Expectation> all;
  std::ifstream in(kData / "expected/manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Expectation e;
    fields >> e.frame >> e.width >> e.height >> std::hex >> e.crc;
    if (!fields) continue;
    const auto bytes = kData / "expected" / (e.frame + ".bgr");
    if (std::filesystem::exists(bytes)) e.topDown = ReadFile(bytes);
    all.push_back(std::move(e));
  }
  return all;
}

// The decoder's bottom-up rows as top-down rows without padding.
std::vector<uint8_t> TopDown(const Decoded& d, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = PixelAt(d, width, height, 0, y);
    out.insert(out.end(), row, row + 3 * static_cast<size_t>(width));
  }
  return out;
}

std::vector<SimdLevel> EveryLevel() {
  std::vector<SimdLevel> levels;
  for (int l = 0; l <= static_cast<int>(BestSimdLevel()); ++l) {
    levels.push_back(static_cast<SimdLevel>(l));
  }
  return levels;
}

TEST(FixtureFrames, EveryPathGivesTheOracleBytes) {
  const std::vector<Expectation> manifest = Manifest();
  ASSERT_FALSE(manifest.empty());
  for (const Expectation& e : manifest) {
    const std::vector<uint8_t> jpeg = ReadFile(kData / "corpus" / e.frame);
    ASSERT_FALSE(jpeg.empty()) << e.frame;
    for (SimdLevel level : EveryLevel()) {
      SCOPED_TRACE(e.frame + " at level " + std::to_string(static_cast<int>(level)));
      Decoded d = DecodeExact(jpeg, e.width, e.height, level);
      ASSERT_EQ(d.status, DecodeStatus::kComplete);
      const std::vector<uint8_t> got = TopDown(d, e.width, e.height);
      if (!e.topDown.empty()) {
        ASSERT_EQ(got.size(), e.topDown.size());
        for (size_t i = 0; i < got.size(); ++i) {
          const size_t pixel = i / 3;
          ASSERT_EQ(got[i], e.topDown[i])
              << "pixel (" << pixel % e.width << ", " << pixel / e.width << ") channel " << i % 3;
        }
      }
      EXPECT_EQ(crc32(0, got.data(), static_cast<uInt>(got.size())), e.crc);
    }
  }
}

// libjpeg's integer IDCT is another approximation of the same transform, and
// it clamps Y, Cb and Cr to bytes before any colour conversion, where this
// decoder clamps only the final bytes. Where libjpeg's samples are clear of
// its clamps, the two pictures may differ only by what the transforms'
// difference of one step per sample becomes through the matrix: at most
// 1 + 411/256 + 29/256 and the shift's truncation, so 4.
TEST(FixtureFrames, FfmpegFramesAgreeWithLibjpeg) {
  int frames = 0;
  for (const Expectation& e : Manifest()) {
    if (e.frame.rfind("ffmpeg_", 0) != 0) continue;
    ++frames;
    const std::vector<uint8_t> jpeg = ReadFile(kData / "corpus" / e.frame);
    const LibjpegPlanes planes = DecodePlanesWithLibjpeg(jpeg);
    ASSERT_EQ(planes.width, e.width) << e.frame;
    ASSERT_EQ(planes.height, e.height) << e.frame;
    Decoded d = DecodeExact(jpeg, e.width, e.height);
    ASSERT_EQ(d.status, DecodeStatus::kComplete) << e.frame;
    size_t compared = 0;
    for (int y = 0; y < e.height; ++y) {
      for (int x = 0; x < e.width; ++x) {
        const uint8_t* ycc = &planes.ycc[(static_cast<size_t>(y) * e.width + x) * 3];
        auto clear = [](uint8_t v) { return v >= 3 && v <= 252; };
        if (!clear(ycc[0]) || !clear(ycc[1]) || !clear(ycc[2])) continue;
        const auto expected = CameraColour(ycc[0], ycc[1] - 128, ycc[2] - 128);
        const uint8_t* got = PixelAt(d, e.width, e.height, x, y);
        for (int c = 0; c < 3; ++c) {
          ASSERT_LE(std::abs(got[c] - expected[c]), 4)
              << e.frame << " pixel (" << x << ", " << y << ") channel " << c;
        }
        ++compared;
      }
    }
    // Most of the picture lies clear of the clamps.
    EXPECT_GT(compared, static_cast<size_t>(e.width) * e.height / 2) << e.frame;
  }
  EXPECT_GT(frames, 0);
}

}  // namespace
}  // namespace lv::mjpg::testing
