// libFuzzer target for the MJPG decoder: the input is one frame, decoded at a
// few expected sizes into destinations of exactly height x row length, once by
// the scalar reference on one thread and once by the fastest path with three
// workers (which share frames with restart intervals). Besides any memory
// fault the sanitizers see, the two giving different statuses or bytes is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture/mjpg/mjpg_decoder.h"
#include "parallel/row_workers.h"

namespace {

struct Size {
  int width, height;
};
constexpr Size kSizes[] = {{8, 8}, {16, 16}, {33, 17}, {40, 24}, {64, 48}, {128, 64}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lv::mjpg::MjpgDecoder reference;
  static lv::mjpg::MjpgDecoder fast;
  static lv::RowWorkers workers;
  static const bool started = workers.SetCount(3);
  (void)started;
  reference.SetSimdLevel(lv::mjpg::SimdLevel::kScalar);
  fast.SetSimdLevel(lv::mjpg::BestSimdLevel());
  // An exact-size copy so that a read one past the end is caught.
  std::vector<uint8_t> frame(data, data + size);
  for (const Size& s : kSizes) {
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
  return 0;
}
