// libFuzzer target for the MJPG decoder: the input is one frame, decoded at a
// few small expected sizes and at the size its own frame header names (up to
// 1920 x 1080, so that camera-sized frames get past the size check), into
// destinations of exactly height x row length, once by the scalar reference
// on one thread and once by the fastest path with three workers (which share
// frames with restart intervals). Besides any memory fault the sanitizers
// see, the two giving different statuses or bytes is a finding, and so is a
// frame that is not decoded leaving a mark on the destination.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{8, 8}, {16, 16}, {33, 17}, {40, 24}, {64, 48}, {128, 64}};
constexpr Size kLargest = {1920, 1080};

// The size in the first frame header (0xFF 0xC0) before the scan header;
// 0 x 0 when there is none. A plain byte search: a false match only adds one
// more size to try.
Size HeaderSize(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF) continue;
    if (data[i + 1] == 0xDA) break;
    if (data[i + 1] == 0xC0) {
      return {(data[i + 7] << 8) | data[i + 8], (data[i + 5] << 8) | data[i + 6]};
    }
  }
  return {0, 0};
}

void DecodeBoth(const std::vector<uint8_t>& frame, Size s) {
  static lv::mjpg::MjpgDecoder reference;
  static lv::mjpg::MjpgDecoder fast;
  static lv::RowWorkers workers;
  static const bool started = workers.SetCount(3);
  (void)started;
  reference.SetSimdLevel(lv::mjpg::SimdLevel::kScalar);
  fast.SetSimdLevel(lv::mjpg::BestSimdLevel());
  const size_t bytes = lv::mjpg::OutputRowBytes(s.width) * static_cast<size_t>(s.height);
  std::vector<uint8_t> a(bytes, 0x5A), b(bytes, 0x5A);
  auto ra = reference.Decode(frame.data(), frame.size(), s.width, s.height, a.data(), a.size());
  auto rb =
      fast.Decode(frame.data(), frame.size(), s.width, s.height, b.data(), b.size(), &workers);
  if (ra != rb || a != b) std::abort();
  if (ra == lv::mjpg::DecodeStatus::kNotDecoded || ra == lv::mjpg::DecodeStatus::kSizeMismatch) {
    for (uint8_t v : a) {
      if (v != 0x5A) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that a read one past the end is caught.
  std::vector<uint8_t> frame(data, data + size);
  bool ownSizeListed = false;
  const Size own = HeaderSize(data, size);
  for (const Size& s : kSizes) {
    DecodeBoth(frame, s);
    ownSizeListed |= s.width == own.width && s.height == own.height;
  }
  if (!ownSizeListed && own.width >= 1 && own.height >= 1 && own.width <= kLargest.width &&
      own.height <= kLargest.height) {
    DecodeBoth(frame, own);
  }
  return 0;
}
