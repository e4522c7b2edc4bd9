// The decode of a full-size frame through HdDecodeRaw2Image, with the
// platform's sleep replaced by a no-op so the figure is the library's own
// work (on the calling thread, and with 4 workers), beside a memcpy of the
// frame and beside the same work done with OpenCV: the same gamma tables,
// the flip, the three histograms and a stretch built from them.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/library.h"
#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"
#include "platform/platform.h"
#include "scratch.h"
#include "sim/world.h"

#ifdef LUMENVISTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr const char* kName = "Lumenvista HD";

class NoSleep final : public lv::platform::Clock {
 public:
  void Sleep(int) override {}
};

struct Fixture {
  std::vector<uint8_t> raw = std::vector<uint8_t>(lv::kReportedRecvMemSize);
  std::vector<uint8_t> out = std::vector<uint8_t>(lv::kReportedRecvMemSize);

  lv::LumenvistaCamera* camera = nullptr;

  Fixture() {
    static NoSleep clock;
    HdExitDevice();
    // A world without the camera, so that initialising only sets the
    // configuration path: exit saves the set there, not in the working
    // directory.
    lv::sim::SimConfig config;
    config.devices = 0;
    lv::sim::WorldOptions options;
    options.eventLog = false;
    lv::sim::ResetWorld(config, options);
    lv::platform::Platform platform;
    platform.clock = &clock;
    lv::Library::Start(platform);
    HdInitDevice(lv::bench::NewConfigPath().c_str());
    lv::Library* library = lv::Library::Instance();
    auto owned = std::make_unique<lv::LumenvistaCamera>(library->Services());
    camera = owned.get();
    library->Registry().Register(std::move(owned));
    std::mt19937 rng(5);
    // A smooth scene with some noise, as a camera frame looks.
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = raw.data() + 512 + (static_cast<size_t>(y) * kW + x) * 3;
        const int n = static_cast<int>(rng() % 9) - 4;
        p[0] = static_cast<uint8_t>(std::clamp(x * 200 / kW + 20 + n, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(y * 200 / kH + 30 + n, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp((x + y) * 100 / (kW + kH) + 60 + n, 0, 255));
      }
    }
    lv::FillBlockHeader(raw.data(), kW, kH, 3, 8, 512, raw.data() + 512, 0, 0);
  }
  ~Fixture() { HdExitDevice(); }
};

// The gamma values of the curves case, per channel.
int GammaOf(int channel) {
  return 60 + 20 * channel;
}

void Decode(benchmark::State& state, bool curves, bool flat) {
  Fixture f;
  if (!f.camera->SetWorkers(static_cast<int>(state.range(0)))) {
    state.SkipWithError("workers not started");
    return;
  }
  if (curves) {
    for (int c = 0; c < 3; ++c) {
      HdSetGammaEx(GammaOf(c), c, kName);
      HdSetStretchEx(0, 0, 1, c, kName);
    }
  }
  if (flat) {
    HdCalcFlatfield(f.raw.data(), 0, kName);
    HdSetFlatfieldState(1, kName);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(HdDecodeRaw2Image(f.raw.data(), f.out.data(), kName));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}

void BM_Decode_Defaults(benchmark::State& s) {
  Decode(s, false, false);
}
void BM_Decode_GammaAutoStretch(benchmark::State& s) {
  Decode(s, true, false);
}
void BM_Decode_GammaAutoStretchFlatField(benchmark::State& s) {
  Decode(s, true, true);
}
// Argument: the camera's worker count.
BENCHMARK(BM_Decode_Defaults)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_GammaAutoStretch)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode_GammaAutoStretchFlatField)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    std::memcpy(f.out.data() + 512, f.raw.data() + 512, kW * kH * 3);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

#ifdef LUMENVISTA_HAVE_OPENCV
// The same work as OpenCV calls: for the curves the library's own gamma
// tables, then (with flat field) a multiply and a divide, the flip, the
// three histograms, and for the curves a stretch built from the combined
// histogram's limits as the library builds it.
enum class Sequence { kDefaults, kCurves, kCurvesFlatField };

void OpenCv(benchmark::State& state, Sequence sequence) {
  cv::setNumThreads(1);
  Fixture f;
  cv::Mat src(kH, kW, CV_8UC3, f.raw.data() + 512);
  cv::Mat lut(1, 256, CV_8UC3), stretch(1, 256, CV_8UC3);
  uint8_t gamma[3][256];
  for (int c = 0; c < 3; ++c) lv::BuildGammaCurve(GammaOf(c), gamma[c], 256);
  for (int i = 0; i < 256; ++i) {
    lut.at<cv::Vec3b>(i) = cv::Vec3b(gamma[0][i], gamma[1][i], gamma[2][i]);
  }
  // The reference and the means as 16-bit planes, made once, as the
  // division needs both operands of one type.
  cv::Mat reference, means(kH, kW, CV_16UC3, cv::Scalar(128, 128, 128));
  src.convertTo(reference, CV_16UC3);
  reference += cv::Scalar(1, 1, 1);
  cv::Mat curved, wide, corrected, flipped, stretched;
  cv::Mat hist[3];
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  for (auto _ : state) {
    const cv::Mat* input = &src;
    if (sequence != Sequence::kDefaults) {
      cv::LUT(src, lut, curved);
      input = &curved;
    }
    if (sequence == Sequence::kCurvesFlatField) {
      cv::multiply(*input, means, wide, 1, CV_16UC3);
      cv::divide(wide, reference, corrected, 1, CV_8UC3);
      input = &corrected;
    }
    cv::flip(*input, flipped, 0);
    for (int c = 0; c < 3; ++c) {
      const int channel[] = {c};
      cv::calcHist(&flipped, 1, channel, cv::Mat(), hist[c], 1, size, ranges);
    }
    if (sequence != Sequence::kDefaults) {
      int low = 0, high = 0;
      for (int v = 0; v < 256; ++v) {
        const double weighted =
            hist[0].at<float>(v) + 6.0 * hist[1].at<float>(v) + 3.0 * hist[2].at<float>(v);
        if (weighted >= 10) {
          if (low == 0 && high == 0) low = v;
          high = v;
        }
      }
      uint8_t table[256];
      lv::BuildStretchCurve(low, high, table, 256);
      for (int i = 0; i < 256; ++i)
        stretch.at<cv::Vec3b>(i) = cv::Vec3b(table[i], table[i], table[i]);
      cv::LUT(flipped, stretch, stretched);
    }
    benchmark::DoNotOptimize(flipped.data);
    benchmark::DoNotOptimize(stretched.data);
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
void BM_OpenCv_Defaults(benchmark::State& s) {
  OpenCv(s, Sequence::kDefaults);
}
void BM_OpenCv_GammaAutoStretch(benchmark::State& s) {
  OpenCv(s, Sequence::kCurves);
}
void BM_OpenCv_GammaAutoStretchFlatField(benchmark::State& s) {
  OpenCv(s, Sequence::kCurvesFlatField);
}
BENCHMARK(BM_OpenCv_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_GammaAutoStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_GammaAutoStretchFlatField)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
