// The decode of a full-size frame through HdDecodeRaw2Image, with the
// platform's sleep replaced by a no-op so the figure is the library's own
// work, beside a memcpy of the frame and beside the same work done with
// OpenCV on one thread.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/registry.h"
#include "camera/lumenvista_camera.h"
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

  Fixture() {
    static NoSleep clock;
    lv::platform::Platform platform;
    platform.clock = &clock;
    lv::platform::Install(platform);
    HdExitDevice();
    // A world without the camera, so that initialising only sets the
    // configuration path: exit saves the set there, not in the working
    // directory.
    lv::sim::SimConfig config;
    config.devices = 0;
    lv::sim::WorldOptions options;
    options.eventLog = false;
    lv::sim::ResetWorld(config, options);
    HdInitDevice(lv::bench::NewConfigPath().c_str());
    lv::HdCameraRegistry::Instance()->Register(std::make_unique<lv::LumenvistaCamera>());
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

void Decode(benchmark::State& state, bool curves, bool flat) {
  Fixture f;
  if (curves) {
    for (int c = 0; c < 3; ++c) {
      HdSetGammaEx(60 + 20 * c, c, kName);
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
BENCHMARK(BM_Decode_Defaults)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_GammaAutoStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_GammaAutoStretchFlatField)->Unit(benchmark::kMillisecond);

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
// The same work as OpenCV calls: gamma tables, flip, three histograms,
// stretch tables, and for flat field a multiply and a divide.
void OpenCv(benchmark::State& state, bool flat) {
  cv::setNumThreads(1);
  Fixture f;
  cv::Mat src(kH, kW, CV_8UC3, f.raw.data() + 512);
  cv::Mat lut(1, 256, CV_8UC3), stretch(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) {
    lut.at<cv::Vec3b>(i) = cv::Vec3b(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i / 2));
    stretch.at<cv::Vec3b>(i) =
        cv::Vec3b(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
  }
  // The reference and the means as 16-bit planes, made once, as the
  // division needs both operands of one type.
  cv::Mat reference, means(kH, kW, CV_16UC3, cv::Scalar(128, 128, 128));
  src.convertTo(reference, CV_16UC3);
  reference += cv::Scalar(1, 1, 1);
  cv::Mat gamma, wide, corrected, flipped, hist;
  const int channels[3][1] = {{0}, {1}, {2}};
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  for (auto _ : state) {
    cv::LUT(src, lut, gamma);
    if (flat) {
      cv::multiply(gamma, means, wide, 1, CV_16UC3);
      cv::divide(wide, reference, corrected, 1, CV_8UC3);
      cv::flip(corrected, flipped, 0);
    } else {
      cv::flip(gamma, flipped, 0);
    }
    for (const auto& c : channels) cv::calcHist(&flipped, 1, c, cv::Mat(), hist, 1, size, ranges);
    cv::LUT(flipped, stretch, flipped);
    benchmark::DoNotOptimize(flipped.data);
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
void BM_OpenCv_Sequence(benchmark::State& s) {
  OpenCv(s, false);
}
void BM_OpenCv_SequenceFlatField(benchmark::State& s) {
  OpenCv(s, true);
}
BENCHMARK(BM_OpenCv_Sequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCv_SequenceFlatField)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
