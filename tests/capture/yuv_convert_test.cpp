// 4:2:2 to bottom-up B, G, R: the integer formula, the row order, and the
// vector paths giving exactly the scalar bytes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "capture/yuv_convert.h"
#include "parallel/row_workers.h"

namespace lv::capture {
namespace {

// Every level, the ones this machine lacks included: the conversion must
// refuse those, and run the others.
constexpr SimdLevel kEveryLevel[] = {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kSsse3,
                                     SimdLevel::kSse41,  SimdLevel::kAvx2, SimdLevel::kAvx512};

uint8_t Clamp(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The formula evaluated pixel by pixel in the most direct way: expand the
// whole frame as one run of pairs (a pair may straddle a row end), convert,
// then flip, with no shared code with the library. A half pair at the end
// of an odd pixel count (luma and U) gives one pixel with V = 128.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, int width, int height,
                               Yuv422Order order) {
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<uint8_t> topDown(pixels * 3);
  for (size_t pair = 0; pair < (pixels + 1) / 2; ++pair) {
    const bool whole = pair * 2 + 1 < pixels;
    const uint8_t g[4] = {src[pair * 4], src[pair * 4 + 1], whole ? src[pair * 4 + 2] : uint8_t{0},
                          whole ? src[pair * 4 + 3] : uint8_t{0}};
    const bool yuy2 = order == Yuv422Order::kYuy2;
    const int ys[2] = {yuy2 ? g[0] : g[1], yuy2 ? g[2] : g[3]};
    const int u = yuy2 ? g[1] : g[0];
    const int v = whole ? (yuy2 ? g[3] : g[2]) : 128;
    for (int k = 0; k < (whole ? 2 : 1); ++k) {
      const int c = ys[k] - 16, d = u - 128, e = v - 128;
      uint8_t* p = &topDown[(pair * 2 + static_cast<size_t>(k)) * 3];
      p[0] = Clamp((298 * c + 516 * d + 128) >> 8);
      p[1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
      p[2] = Clamp((298 * c + 409 * e + 128) >> 8);
    }
  }
  std::vector<uint8_t> out(topDown.size());
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::copy_n(&topDown[stride * static_cast<size_t>(y)], stride,
                &out[stride * static_cast<size_t>(height - 1 - y)]);
  }
  return out;
}

std::vector<uint8_t> RandomFrame(int width, int height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 2);
  for (auto& b : frame) b = static_cast<uint8_t>(rng());
  return frame;
}

// The edge values of the formula: black and white of studio range, and
// luma below 16 clamping to 0; a wrong rounding constant or a missing clamp
// shows here.
TEST(Yuv422ToBgr, EdgeValues) {
  struct Case {
    uint8_t y, u, v;
    uint8_t b, g, r;
  };
  const Case cases[] = {
      {16, 128, 128, 0, 0, 0},
      {235, 128, 128, 255, 255, 255},
      {0, 128, 128, 0, 0, 0},
      {255, 128, 128, 255, 255, 255},
      // Strong chroma: blue and red saturate, green goes negative.
      {128, 255, 255, 255, 0, 255},
      {128, 0, 0, 0, 255, 0},
  };
  for (const Case& c : cases) {
    for (const auto order : {Yuv422Order::kYuy2, Yuv422Order::kUyvy}) {
      const std::vector<uint8_t> src = order == Yuv422Order::kYuy2
                                           ? std::vector<uint8_t>{c.y, c.u, c.y, c.v}
                                           : std::vector<uint8_t>{c.u, c.y, c.v, c.y};
      std::vector<uint8_t> out(6, 0xAA);
      ConvertYuv422ToBgr(src.data(), out.data(), 2, 1, order);
      const std::vector<uint8_t> expected{c.b, c.g, c.r, c.b, c.g, c.r};
      EXPECT_EQ(out, expected) << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v);
    }
  }
}

// The top source row must become the last destination row, for every path:
// a conversion that forgets the flip (or flips twice) fails.
TEST(Yuv422ToBgr, TopRowEndsLast) {
  const int width = 32, height = 3;
  std::vector<uint8_t> src(static_cast<size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      uint8_t* p = &src[(static_cast<size_t>(y) * width + x) * 2];
      const uint8_t luma = y == 0 ? 235 : 16;  // only the top row is white
      p[0] = luma, p[1] = 128, p[2] = luma, p[3] = 128;
    }
  }
  for (const auto path : kEveryLevel) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3, 0x55);
    if (!ConvertYuv422ToBgrWith(path, src.data(), out.data(), width, height, Yuv422Order::kYuy2)) {
      continue;
    }
    const size_t stride = static_cast<size_t>(width) * 3;
    for (size_t i = 0; i < out.size(); ++i) {
      const bool lastRow = i >= stride * (height - 1);
      ASSERT_EQ(out[i], lastRow ? 255 : 0) << "byte " << i << " path " << int(path);
    }
  }
}

// An odd width: the pairs run on through the row ends, so the pixel at the
// end of row 0 and the one at the start of row 1 share a pair's chroma, and
// the 15th pixel is the half pair at the end. Written out by hand for 5 x 3
// with grey pairs except the straddling one.
TEST(Yuv422ToBgr, OddWidthPairsRunThroughRowEnds) {
  const int width = 5, height = 3;
  for (const auto order : {Yuv422Order::kYuy2, Yuv422Order::kUyvy}) {
    // Pairs 0..6 and a half pair; pair 2 holds pixel (4, 0) and pixel (0, 1)
    // and is the only one with colour.
    std::vector<uint8_t> src;
    auto push = [&](uint8_t y0, uint8_t u, uint8_t y1, uint8_t v) {
      if (order == Yuv422Order::kYuy2) {
        src.insert(src.end(), {y0, u, y1, v});
      } else {
        src.insert(src.end(), {u, y0, v, y1});
      }
    };
    for (int pair = 0; pair < 7; ++pair) {
      if (pair == 2) {
        push(16, 255, 16, 128);  // black luma, strong blue difference
      } else {
        push(235, 128, 235, 128);  // white
      }
    }
    if (order == Yuv422Order::kYuy2) {
      src.insert(src.end(), {126, 0});  // the half pair: luma, U
    } else {
      src.insert(src.end(), {0, 126});
    }
    ASSERT_EQ(src.size(), static_cast<size_t>(width * height * 2));
    // C = 0, D = 127, E = 0: blue (516*127+128)>>8 = 256 -> 255, green
    // (-100*127+128)>>8 = -50 -> 0, red 0. The half pair: C = 110, D = -128,
    // E = 0 (V taken as 128): blue (32780-66048+128)>>8 = -130 -> 0, green
    // (32780+12800+128)>>8 = 178, red (32780+128)>>8 = 128.
    const uint8_t white[3] = {255, 255, 255}, blue[3] = {255, 0, 0}, last[3] = {0, 178, 128};
    const uint8_t* topDown[15];
    for (auto& p : topDown) p = white;
    topDown[4] = topDown[5] = blue;
    topDown[14] = last;
    std::vector<uint8_t> expected;
    for (int row = height - 1; row >= 0; --row) {
      for (int x = 0; x < width; ++x) {
        expected.insert(expected.end(), topDown[row * width + x], topDown[row * width + x] + 3);
      }
    }
    ASSERT_EQ(Reference(src, width, height, order), expected);
    for (const auto path : kEveryLevel) {
      if (SupportedSimdLevel(path) != path) continue;
      std::vector<uint8_t> out(expected.size() + 3, 0x5A);
      ASSERT_TRUE(ConvertYuv422ToBgrWith(path, src.data(), out.data(), width, height, order));
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 3), expected) << int(path);
      EXPECT_EQ(out.back(), 0x5A) << "written past the frame, path " << int(path);
    }
  }
}

// Random frames against the pixel-by-pixel formula, both orders, through
// the default path and each vector path, with guard bytes after the frame.
// Widths that are not a multiple of a vector step exercise the tails (the
// scalar ones, and AVX-512's masked ones of 2 to 30 pixels); width 2 has no
// vector part; odd widths start every other row halfway through a pair.
TEST(Yuv422ToBgr, EveryPathMatchesTheFormula) {
  const struct {
    int width, height;
  } sizes[] = {{2, 1},  {6, 3},  {16, 2}, {18, 5},  {46, 7}, {1280, 4}, {1920, 3},
               {1, 1},  {1, 4},  {3, 3},  {17, 4},  {33, 5}, {47, 3},   {1919, 3},
               {30, 3}, {32, 2}, {34, 3}, {35, 4},  {62, 2}, {63, 3},   {64, 2},
               {66, 2}, {96, 2}, {97, 3}, {126, 2}, {130, 3}};
  constexpr size_t kGuard = 64;
  uint32_t seed = 1;
  for (const auto& size : sizes) {
    for (const auto order : {Yuv422Order::kYuy2, Yuv422Order::kUyvy}) {
      const auto src = RandomFrame(size.width, size.height, seed++);
      const auto expected = Reference(src, size.width, size.height, order);
      std::vector<uint8_t> out(expected.size());
      ConvertYuv422ToBgr(src.data(), out.data(), size.width, size.height, order);
      EXPECT_EQ(out, expected) << size.width << "x" << size.height << " default path";
      for (const auto path : kEveryLevel) {
        std::vector<uint8_t> viaPath(expected.size() + kGuard, 0xC3);
        if (!ConvertYuv422ToBgrWith(path, src.data(), viaPath.data(), size.width, size.height,
                                    order)) {
          EXPECT_NE(SupportedSimdLevel(path), path);
          continue;
        }
        EXPECT_EQ(std::vector<uint8_t>(viaPath.begin(), viaPath.begin() + expected.size()),
                  expected)
            << size.width << "x" << size.height << " path " << int(path);
        EXPECT_EQ(std::vector<uint8_t>(viaPath.begin() + expected.size(), viaPath.end()),
                  std::vector<uint8_t>(kGuard, 0xC3))
            << "written past the frame, " << size.width << "x" << size.height << " path "
            << int(path);
      }
    }
  }
}

// A buffer of `size` bytes whose end touches a page that may be neither
// read nor written: a path that loads or stores a byte beyond it crashes.
class EndGuardedBuffer {
 public:
  explicit EndGuardedBuffer(size_t size) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    const size_t data = (size + page_ - 1) / page_ * page_;
    length_ = data + page_;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(map);
    if (mprotect(base_ + data, page_, PROT_NONE) != 0) return;
    bytes_ = base_ + data - size;
  }
  ~EndGuardedBuffer() {
    if (base_ != nullptr) munmap(base_, length_);
  }
  EndGuardedBuffer(const EndGuardedBuffer&) = delete;
  EndGuardedBuffer& operator=(const EndGuardedBuffer&) = delete;
  uint8_t* bytes() const { return bytes_; }  // null when it could not be made

 private:
  size_t page_;
  size_t length_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

// The source frame and the destination both end right before a guarded
// page, so a vector path reading past the last source pair or writing past
// the last output byte (the first source row ends the destination) crashes
// instead of passing by luck. Short widths are mostly tail.
TEST(Yuv422ToBgr, NoPathTouchesBytesBeyondTheFrames) {
  for (const auto& [width, height] :
       {std::pair{2, 1}, std::pair{14, 2}, std::pair{30, 1}, std::pair{33, 3}, std::pair{62, 1},
        std::pair{64, 2}, std::pair{95, 2}, std::pair{1918, 2}}) {
    const auto frame = RandomFrame(width, height, 5);
    const auto expected = Reference(frame, width, height, Yuv422Order::kYuy2);
    EndGuardedBuffer src(frame.size());
    EndGuardedBuffer dst(expected.size());
    ASSERT_NE(src.bytes(), nullptr);
    ASSERT_NE(dst.bytes(), nullptr);
    std::memcpy(src.bytes(), frame.data(), frame.size());
    for (const auto path : kEveryLevel) {
      if (!ConvertYuv422ToBgrWith(path, src.bytes(), dst.bytes(), width, height,
                                  Yuv422Order::kYuy2)) {
        continue;
      }
      EXPECT_EQ(std::vector<uint8_t>(dst.bytes(), dst.bytes() + expected.size()), expected)
          << width << "x" << height << " path " << int(path);
    }
  }
}

// Every Y, U, V combination in a frame, through each path: no 16-bit lane
// may overflow anywhere in the value range.
TEST(Yuv422ToBgr, WholeValueRangeIsExact) {
  const int width = 256, height = 256;  // one row per U, V pairs sweep Y
  for (const auto order : {Yuv422Order::kYuy2, Yuv422Order::kUyvy}) {
    std::vector<uint8_t> src(static_cast<size_t>(width) * height * 2);
    for (int row = 0; row < height; ++row) {
      for (int pair = 0; pair < width / 2; ++pair) {
        uint8_t* p = &src[(static_cast<size_t>(row) * width + pair * 2) * 2];
        const uint8_t y0 = static_cast<uint8_t>(pair * 2), y1 = static_cast<uint8_t>(pair * 2 + 1);
        const uint8_t u = static_cast<uint8_t>(row), v = static_cast<uint8_t>(255 - pair);
        if (order == Yuv422Order::kYuy2) {
          p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
        } else {
          p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
        }
      }
    }
    const auto expected = Reference(src, width, height, order);
    for (const auto path : kEveryLevel) {
      std::vector<uint8_t> out(expected.size());
      if (!ConvertYuv422ToBgrWith(path, src.data(), out.data(), width, height, order)) continue;
      EXPECT_EQ(out, expected) << "path " << int(path);
    }
  }
}

// Rows shared among workers give the bytes of one thread, odd widths (whose
// rows begin halfway through a pair) included.
TEST(Yuv422ToBgr, WorkersGiveTheSameBytes) {
  for (const auto& [width, height] : {std::pair{1920, 61}, std::pair{33, 47}, std::pair{7, 3}}) {
    const auto src = RandomFrame(width, height, 99);
    const auto expected = Reference(src, width, height, Yuv422Order::kYuy2);
    for (const int count : {2, 3, 5}) {
      RowWorkers workers;
      ASSERT_TRUE(workers.SetCount(count));
      std::vector<uint8_t> out(expected.size(), 0);
      ConvertYuv422ToBgr(src.data(), out.data(), width, height, Yuv422Order::kYuy2, &workers);
      EXPECT_EQ(out, expected) << width << "x" << height << ", " << count << " workers";
    }
  }
}

// Geometry the conversion cannot honour leaves the destination alone.
TEST(Yuv422ToBgr, RefusesGeometryItCannotConvert) {
  const std::vector<uint8_t> src(64, 128);
  for (const auto& [w, h] : {std::pair{0, 2}, std::pair{4, 0}, std::pair{-2, 2}}) {
    std::vector<uint8_t> out(64, 0x77);
    ConvertYuv422ToBgr(src.data(), out.data(), w, h, Yuv422Order::kYuy2);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0x77)) << w << "x" << h;
    EXPECT_FALSE(ConvertYuv422ToBgrWith(SimdLevel::kScalar, src.data(), out.data(), w, h,
                                        Yuv422Order::kYuy2));
  }
}

}  // namespace
}  // namespace lv::capture
