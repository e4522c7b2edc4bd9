// The per-frame pixel routines at 1920 x 1080, 3 channels of 8 bits, each
// beside its peer: the resize of the still-save path beside OpenCV's
// bilinear resize (on one thread, and with 4 workers beside OpenCV on 4),
// and the decode passes (flip, histograms,
// channel tables, flat-field division) beside a plain copy of the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/channel_tables.h"
#include "imaging/flat_field_division.h"
#include "imaging/flip.h"
#include "imaging/frame_header.h"
#include "imaging/histograms.h"
#include "imaging/resize.h"
#include "parallel/row_workers.h"

#if defined(LUMENVISTA_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times single pixel routines on synthetic noise frames and reports their throughput. Each
// benchmark builds its frames before the timed loop, passes them to the library as ImageRef views
// and then hands the pixel byte count to SetFrameBytes. The resizes write into a separate target,
// while the flip, table and division passes overwrite the frame they read, so what one iteration
// leaves behind matters to the next. OpenCV's thread count is process-wide state, which its
// benchmark sets and puts back.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Both sides are 1.7 times the source (1920 to 3264, 1080 to 1836), so the resize enlarges without
// changing the aspect ratio.
constexpr int kSaveWidth = 3264;
constexpr int kSaveHeight = 1836;

// A frame with room for its statistics block behind the pixels.
struct Frame {
  HdFrameHeader header{};
  std::vector<uint8_t> pixels;

  Frame(int width, int height, int channels) {
    lv::FillFrameHeader(&header, width, height, channels, 8, 48, 0, 0, 0);
    // The cast comes first so the product is computed in size_t. A 1920 x 1080 frame of 3 channels
    // has 6,220,800 pixel bytes, and the statistics block follows them.
    pixels.resize(static_cast<size_t>(width) * height * channels + sizeof(HdFrameStatistics));
    // The fixed seed gives the same noise on every run, so figures stay comparable; two frames of
    // one size also start out identical.
    std::mt19937 rng(42);
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
  }
  // The view points into this object, so it must not outlive the frame or a resize of its pixels.
  lv::ImageRef Ref() { return lv::ImageRef{&header, pixels.data()}; }
  size_t PixelBytes() const { return pixels.size() - sizeof(HdFrameStatistics); }
};

void SetFrameBytes(benchmark::State& state, size_t bytes) {
  // Must follow the timed loop, since the iteration count is only complete then.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_Resize(benchmark::State& state, lv::SimdLevel level) {
  Frame source(kWidth, kHeight, 3);
  Frame target(kSaveWidth, kSaveHeight, 3);
  for (auto _ : state) {
    lv::ResizeBilinear(source.Ref(), target.Ref(), level);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  // Counts the enlarged output, not the source: 3264 x 1836 x 3 = 17,978,112 bytes per iteration.
  SetFrameBytes(state, target.PixelBytes());
}
BENCHMARK_CAPTURE(BM_Resize, best, lv::BestSimdLevel())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Resize, scalar, lv::SimdLevel::kScalar)->Unit(benchmark::kMillisecond);

void BM_ResizeWorkers(benchmark::State& state) {
  lv::RowWorkers workers;
  if (!workers.SetCount(static_cast<int>(state.range(0)))) {
    state.SkipWithError("workers not started");
    return;
  }
  Frame source(kWidth, kHeight, 3);
  Frame target(kSaveWidth, kSaveHeight, 3);
  for (auto _ : state) {
    lv::ResizeBilinear(source.Ref(), target.Ref(), lv::BestSimdLevel(), &workers);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  SetFrameBytes(state, target.PixelBytes());
}
BENCHMARK(BM_ResizeWorkers)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(LUMENVISTA_HAVE_OPENCV)
void BM_OpenCvResize(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  Frame source(kWidth, kHeight, 3);
  // Wraps the source's pixels without copying them, so the frame has to live as long as the
  // matrix.
  cv::Mat in(kHeight, kWidth, CV_8UC3, source.pixels.data());
  cv::Mat out(kSaveHeight, kSaveWidth, CV_8UC3);
  for (auto _ : state) {
    // The output already has the requested size and type, so no iteration allocates; the zero
    // factors make OpenCV derive the scale from the sizes.
    cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out.data);
  }
  SetFrameBytes(state, out.total() * out.elemSize());
  cv::setNumThreads(1);
}
// Argument: OpenCV's thread count.
BENCHMARK(BM_OpenCvResize)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_FrameCopy(benchmark::State& state) {
  Frame source(kWidth, kHeight, 3);
  Frame target(kWidth, kHeight, 3);
  for (auto _ : state) {
    std::memcpy(target.pixels.data(), source.pixels.data(), source.PixelBytes());
    benchmark::DoNotOptimize(target.pixels.data());
  }
  SetFrameBytes(state, source.PixelBytes());
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

void BM_Flip(benchmark::State& state) {
  Frame frame(kWidth, kHeight, 3);
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Works in place, so each iteration flips the previous one's result.
    lv::FlipImage(frame.Ref(), mode);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  SetFrameBytes(state, frame.PixelBytes());
}
// Mode 0 (rows reversed, the default), 1 (reversed and mirrored), 3 (mirrored).
BENCHMARK(BM_Flip)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_Histograms(benchmark::State& state) {
  Frame frame(kWidth, kHeight, 3);
  if (state.range(0) == 1) std::memset(frame.pixels.data(), 128, frame.PixelBytes());
  for (auto _ : state) {
    lv::ComputeHistograms(frame.Ref());
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  SetFrameBytes(state, frame.PixelBytes());
}
// 0: noise, 1: a flat frame (every count lands in one bin).
BENCHMARK(BM_Histograms)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ChannelTables(benchmark::State& state) {
  Frame frame(kWidth, kHeight, 3);
  uint8_t tables[3][256];
  for (int c = 0; c < 3; ++c) {
    // The cast wraps modulo 256: for channel 2, value 0 gives 257, stored as 1. Each table is a
    // permutation and its own inverse, so repeated in-place passes keep the noise spread out
    // instead of collapsing it to a few values.
    for (int v = 0; v < 256; ++v) tables[c][v] = static_cast<uint8_t>(255 - v + c);
  }
  const uint8_t* const list[3] = {tables[0], tables[1], tables[2]};
  for (auto _ : state) {
    lv::ApplyChannelTables(frame.Ref(), list);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  SetFrameBytes(state, frame.PixelBytes());
}
BENCHMARK(BM_ChannelTables)->Unit(benchmark::kMicrosecond);

void BM_DivideByReference(benchmark::State& state, lv::SimdLevel level) {
  Frame frame(kWidth, kHeight, 3);
  Frame reference(kWidth, kHeight, 3);
  // Setting the lowest bit turns 0 into 1, so no reference pixel is a zero divisor.
  for (auto& b : reference.pixels) b = static_cast<uint8_t>(b | 1);
  // The means are fixed by hand, not computed from the noise, and differ per channel.
  reference.header.mean0 = 120;
  reference.header.mean1 = 130;
  reference.header.mean2 = 140;
  const std::vector<uint8_t> original = frame.pixels;
  for (auto _ : state) {
    state.PauseTiming();
    // The division overwrites the frame, so without this restore later iterations would divide
    // already divided pixels. The copy runs with the timer paused to stay out of the figure.
    std::memcpy(frame.pixels.data(), original.data(), frame.PixelBytes());
    state.ResumeTiming();
    lv::DivideByReference(frame.Ref(), reference.Ref(), level);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  SetFrameBytes(state, frame.PixelBytes());
}
BENCHMARK_CAPTURE(BM_DivideByReference, best, lv::BestSimdLevel())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DivideByReference, scalar, lv::SimdLevel::kScalar)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
