// Frame hand-off and 4:2:2 conversion at 1920 x 1080: the library's
// one-pass conversion to bottom-up B, G, R (each path, the one chosen at run
// time, and with 4 workers) beside OpenCV doing the same work (cvtColor,
// then a flip to bottom-up rows; on one thread, and on 4) and beside a
// plain copy of the output's size, the floor any conversion stands on. The
// hand-off benchmark is what one frame costs from the callback to the
// caller's buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "api/library.h"
#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "capture/yuv_convert.h"
#include "parallel/row_workers.h"

#ifdef LUMENVISTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using lv::SimdLevel;
using lv::capture::Yuv422Order;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 2);
    std::mt19937 rng(7);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    return f;
  }();
  return frame;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

void ConvertActive(benchmark::State& state, Yuv422Order order) {
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    lv::capture::ConvertYuv422ToBgr(Source().data(), out.data(), kWidth, kHeight, order);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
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

void ConvertWorkers(benchmark::State& state, Yuv422Order order) {
  lv::RowWorkers workers;
  if (!workers.SetCount(static_cast<int>(state.range(0)))) {
    state.SkipWithError("workers not started");
    return;
  }
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    lv::capture::ConvertYuv422ToBgr(Source().data(), out.data(), kWidth, kHeight, order, &workers);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}

void BM_Yuy2ToBgr(benchmark::State& state) {
  ConvertActive(state, Yuv422Order::kYuy2);
}
void BM_UyvyToBgr(benchmark::State& state) {
  ConvertActive(state, Yuv422Order::kUyvy);
}
void BM_Yuy2ToBgrWorkers(benchmark::State& state) {
  ConvertWorkers(state, Yuv422Order::kYuy2);
}
BENCHMARK(BM_Yuy2ToBgrWorkers)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Yuy2ToBgrPath(benchmark::State& state) {
  ConvertPath(state, Yuv422Order::kYuy2);
}
void BM_UyvyToBgrPath(benchmark::State& state) {
  ConvertPath(state, Yuv422Order::kUyvy);
}
BENCHMARK(BM_Yuy2ToBgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyToBgr)->Unit(benchmark::kMillisecond);
// 0 scalar, 1 SSE2, 2 SSSE3, 3 AVX2.
// The conversion's own paths: scalar, SSE2, SSSE3, AVX2.
void ConversionPaths(benchmark::internal::Benchmark* b) {
  for (SimdLevel level :
       {SimdLevel::kScalar, SimdLevel::kSse2, SimdLevel::kSsse3, SimdLevel::kAvx2}) {
    b->Arg(static_cast<int>(level));
  }
}
BENCHMARK(BM_Yuy2ToBgrPath)->Apply(ConversionPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UyvyToBgrPath)->Apply(ConversionPaths)->Unit(benchmark::kMillisecond);

void BM_MemcpyOutput(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 3, 1);
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_MemcpyOutput)->Unit(benchmark::kMillisecond);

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

#ifdef LUMENVISTA_HAVE_OPENCV
// The same output as the library's: cvtColor writes top-down rows, the flip
// turns them bottom-up.
void OpenCv(benchmark::State& state, int code, int threads) {
  cv::setNumThreads(threads);
  cv::Mat src(kHeight, kWidth, CV_8UC2, const_cast<uint8_t*>(Source().data()));
  cv::Mat topDown(kHeight, kWidth, CV_8UC3), dst(kHeight, kWidth, CV_8UC3);
  for (auto _ : state) {
    cv::cvtColor(src, topDown, code);
    cv::flip(topDown, dst, 0);
    benchmark::ClobberMemory();
  }
  SetBytes(state);
  cv::setNumThreads(1);
}
void BM_OpenCvYuy2ToBgrFlip(benchmark::State& state) {
  OpenCv(state, cv::COLOR_YUV2BGR_YUY2, 1);
}
void BM_OpenCvUyvyToBgrFlip(benchmark::State& state) {
  OpenCv(state, cv::COLOR_YUV2BGR_UYVY, 1);
}
void BM_OpenCvYuy2ToBgrFlipThreads(benchmark::State& state) {
  OpenCv(state, cv::COLOR_YUV2BGR_YUY2, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenCvYuy2ToBgrFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvUyvyToBgrFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvYuy2ToBgrFlipThreads)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
