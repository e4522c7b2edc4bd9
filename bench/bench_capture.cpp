// Frame hand-off and 4:2:2 conversion at 1920 x 1080. The comparisons: the
// library's one-pass conversion to bottom-up B, G, R (the path chosen at
// run time; and with 4 workers) beside OpenCV doing the same work
// (cvtColor, then a flip to bottom-up rows; on one thread, and on 4) and a
// plain copy of the output's size, the floor any conversion stands on.
// Beside them each vector path on its own, and what one frame costs from
// the callback to the caller's buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/library.h"
#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/yuv_convert.h"
#include "parallel/row_workers.h"
#include "support/compare.h"

#ifdef LUMENVISTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using lv::SimdLevel;
using lv::capture::Yuv422Order;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Noise, every byte from 16 up: a camera's luma does not go below 16, and
// OpenCV raises what does to 16 before it converts (the library does not),
// so below it the two formulas part.
const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 2);
    std::mt19937 rng(7);
    for (auto& b : f) b = static_cast<uint8_t>(16 + rng() % 240);
    return f;
  }();
  return frame;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void ConvertPath(benchmark::State& state, Yuv422Order order) {
  const auto path = static_cast<SimdLevel>(state.range(0));
  if (lv::SupportedSimdLevel(path) != path) {
    state.SkipWithError("path not available on this machine");
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    lv::capture::ConvertYuv422ToBgrWith(path, Source().data(), out.data(), kWidth, kHeight, order);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_Yuy2ToBgrPath(benchmark::State& state) {
  ConvertPath(state, Yuv422Order::kYuy2);
}
void BM_UyvyToBgrPath(benchmark::State& state) {
  ConvertPath(state, Yuv422Order::kUyvy);
}
// The conversion's own paths, by level: 0 scalar, 1 SSE2, 2 SSSE3, 4 AVX2,
// 5 AVX-512 (the AVX2 path is what a machine without AVX-512 runs).
void ConversionPaths(benchmark::internal::Benchmark* b) {
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kSsse3, SimdLevel::kAvx2,
                          SimdLevel::kAvx512}) {
    b->Arg(static_cast<int>(level));
  }
}
BENCHMARK(BM_Yuy2ToBgrPath)->Apply(ConversionPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyToBgrPath)->Apply(ConversionPaths)->Unit(benchmark::kMillisecond);

// One YUY2 frame from the grabber callback to the caller's buffer: the
// callback's copy into the record, then the grab's conversion.
void BM_CallbackAndGrabYuy2(benchmark::State& state) {
  using namespace lv::capture;
  lv::Library library;
  CaptureService& capture = library.Capture();
  char name[1024];
  (void)capture.Open(name, 1023);
  capture.Record().StartDelivery();
  capture.Record().SetFormat(FrameFormat{lv::platform::kSubtypeYuy2, kWidth, kHeight});
  std::vector<uint8_t> frame = Source();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    (void)capture.Callback()->BufferCB(0, frame.data(), static_cast<int32_t>(frame.size()));
    if (capture.Grab(out.data(), out.size()) != 0) state.SkipWithError("no frame taken");
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_CallbackAndGrabYuy2)->Unit(benchmark::kMillisecond);

// The conversion beside its peers. OpenCV's formula is BT.601's too, but in
// its own fixed point (20 fraction bits against the library's 8), so their
// bytes may differ by one level; no more, with luma from 16 up.
constexpr int kOpenCvTolerance = 1;

struct ConvertLine {
  Yuv422Order order = Yuv422Order::kYuy2;
  int threads = 1;
  // The path the library takes; the best this machine has unless forced.
  SimdLevel level = lv::BestSimdLevel();
  lv::RowWorkers workers;
  std::vector<uint8_t> out = std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight * 3);
#ifdef LUMENVISTA_HAVE_OPENCV
  cv::Mat topDown, bottomUp;
#endif
};

lv::bench::Comparison Convert(Yuv422Order order, int threads, std::string* why,
                              SimdLevel level = lv::BestSimdLevel()) {
  if (lv::SupportedSimdLevel(level) != level) {
    *why = "path not available on this machine";
    return {};
  }
  auto line = std::make_shared<ConvertLine>();
  line->order = order;
  line->threads = threads;
  line->level = level;
  if (threads > 1 && !line->workers.SetCount(threads)) {
    *why = "workers not started";
    return {};
  }
  lv::bench::Comparison c;
  c.threads = threads;
  c.project = {"library", [line] {
                 lv::capture::ConvertYuv422ToBgrWith(line->level, Source().data(), line->out.data(),
                                                     kWidth, kHeight, line->order,
                                                     line->threads > 1 ? &line->workers : nullptr);
               }};
#ifdef LUMENVISTA_HAVE_OPENCV
  cv::setNumThreads(threads);
  const int code = order == Yuv422Order::kYuy2 ? cv::COLOR_YUV2BGR_YUY2 : cv::COLOR_YUV2BGR_UYVY;
  c.peers.push_back({"OpenCV", [line, code] {
                       const cv::Mat source(kHeight, kWidth, CV_8UC2,
                                            const_cast<uint8_t*>(Source().data()));
                       cv::cvtColor(source, line->topDown, code);
                       cv::flip(line->topDown, line->bottomUp, 0);
                     }});
  c.check = [line] {
    if (!line->bottomUp.isContinuous() || line->bottomUp.total() * 3 != line->out.size())
      return std::string("OpenCV made no frame of the size");
    return lv::bench::CompareBytes(line->out.data(), line->bottomUp.data, line->out.size(),
                                   kOpenCvTolerance, "B, G, R against cvtColor and flip");
  };
#endif
  c.memcpy = lv::bench::FrameMemcpy(line->out.size());
  return c;
}

const bool kRegistered = [] {
  lv::bench::RegisterComparison(
      "yuy2->bgr", [](std::string* why) { return Convert(Yuv422Order::kYuy2, 1, why); });
  lv::bench::RegisterComparison(
      "uyvy->bgr", [](std::string* why) { return Convert(Yuv422Order::kUyvy, 1, why); });
  // What a machine without AVX-512 runs, forced here.
  lv::bench::RegisterComparison("yuy2->bgr:avx2", [](std::string* why) {
    return Convert(Yuv422Order::kYuy2, 1, why, SimdLevel::kAvx2);
  });
  lv::bench::RegisterComparison(
      "yuy2->bgr@4w", [](std::string* why) { return Convert(Yuv422Order::kYuy2, 4, why); });
  return true;
}();

}  // namespace
