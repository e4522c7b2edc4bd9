// The decode of a full-size frame through HdDecodeRaw2Image, with the
// platform's sleep replaced by a no-op so the figure is the library's own
// work. The comparisons: the decode (on the calling thread, and with 4
// workers) beside the same work done with OpenCV (the same gamma tables,
// the flip, the three histograms and a stretch built from them; with the
// flat field the division too, on as many threads) and in a plain loop
// (as many threads, the peers' own), and beside a memcpy of the frame.
// Beside them the decode on its own, for profiles.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/library.h"
#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "imaging/tone_curves.h"
#include "platform/platform.h"
#include "scratch.h"
#include "sim/world.h"
#include "support/compare.h"
#include "support/peer_threads.h"
#include "support/statistics.h"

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

using lv::bench::FillStatistics;

enum class Sequence { kDefaults, kCurves, kCurvesFlatField };

// One decode line: the library's camera, and what its peers share: the
// gamma tables, the flat field's reference and means, their outputs.
struct DecodeLine {
  Fixture f;
  Sequence sequence = Sequence::kDefaults;
  int threads = 1;
  uint8_t gamma[3][256] = {};
  // The reference as the library keeps it (its zero levels raised to 1)
  // and its means, truncated.
  std::vector<uint8_t> reference;
  uint32_t means[3] = {0, 0, 0};

  const uint8_t* Source() const { return f.raw.data() + 512; }
  size_t PixelBytes() const { return static_cast<size_t>(kW) * kH * 3; }
  const uint8_t* ProjectPixels() const { return f.out.data() + 512; }
  HdFrameStatistics ProjectStatistics() const {
    HdFrameStatistics s;
    std::memcpy(&s, f.out.data() + 512 + PixelBytes(), sizeof s);
    return s;
  }
  bool Curves() const { return sequence != Sequence::kDefaults; }
  bool Flat() const { return sequence == Sequence::kCurvesFlatField; }
};

std::string CheckDecode(const DecodeLine& line, const uint8_t* pixels,
                        const HdFrameStatistics& stats, const std::string& peer) {
  std::string pixelsDiffer =
      lv::bench::CompareBytes(line.ProjectPixels(), pixels, line.PixelBytes(), 0, peer + " pixels");
  if (!pixelsDiffer.empty()) return pixelsDiffer;
  const HdFrameStatistics own = line.ProjectStatistics();
  if (std::memcmp(&own, &stats, sizeof own) != 0) return peer + ": the statistics differ";
  return {};
}

// The decode as anyone would write it, compiled -O3: one pass through
// gamma, division and flip that counts what it writes (its rows shared by
// the peers' own threads, each with its own counts), then the stretch
// built from the counts in a second pass.
struct PlainLoop {
  explicit PlainLoop(const DecodeLine& l) : line(l), pool(l.threads) {
    out.resize(l.PixelBytes());
    counts.resize(static_cast<size_t>(pool.Count()));
  }

  // Everything the loop reads is held in locals first: its stores are of
  // bytes, which may alias anything, and would otherwise make the
  // compiler reload the tables' and buffers' addresses after each.
  template <bool kCurves, bool kFlat>
  void Rows(int part) {
    const int begin = kH * part / pool.Count();
    const int end = kH * (part + 1) / pool.Count();
    uint32_t* const count = counts[static_cast<size_t>(part)].data();
    std::memset(count, 0, sizeof(uint32_t) * 3 * 256);
    uint32_t* const count0 = count;
    uint32_t* const count1 = count + 256;
    uint32_t* const count2 = count + 512;
    const uint8_t* const gamma0 = line.gamma[0];
    const uint8_t* const gamma1 = line.gamma[1];
    const uint8_t* const gamma2 = line.gamma[2];
    const uint32_t mean0 = line.means[0], mean1 = line.means[1], mean2 = line.means[2];
    const uint8_t* const source = line.Source();
    const uint8_t* const reference = kFlat ? line.reference.data() : nullptr;
    uint8_t* const target = out.data();
    for (int y = begin; y < end; ++y) {
      const size_t row = static_cast<size_t>(y) * kW * 3;
      const uint8_t* s = source + row;
      const uint8_t* r = kFlat ? reference + row : nullptr;
      uint8_t* d = target + static_cast<size_t>(kH - 1 - y) * kW * 3;
      for (int x = 0; x < kW; ++x, s += 3, d += 3) {
        uint32_t blue = s[0], green = s[1], red = s[2];
        if (kCurves) {
          blue = gamma0[blue];
          green = gamma1[green];
          red = gamma2[red];
        }
        if (kFlat) {
          blue = std::min<uint32_t>(255, blue * mean0 / r[0]);
          green = std::min<uint32_t>(255, green * mean1 / r[1]);
          red = std::min<uint32_t>(255, red * mean2 / r[2]);
          r += 3;
        }
        d[0] = static_cast<uint8_t>(blue);
        d[1] = static_cast<uint8_t>(green);
        d[2] = static_cast<uint8_t>(red);
        ++count0[blue];
        ++count1[green];
        ++count2[red];
      }
    }
  }

  void Rows(int part) {
    if (line.Flat()) {
      Rows<true, true>(part);
    } else if (line.Curves()) {
      Rows<true, false>(part);
    } else {
      Rows<false, false>(part);
    }
  }

  void Stretch(int part) {
    const size_t begin = out.size() * static_cast<size_t>(part) / static_cast<size_t>(pool.Count());
    const size_t end =
        out.size() * static_cast<size_t>(part + 1) / static_cast<size_t>(pool.Count());
    uint8_t table[256];
    std::memcpy(table, stretch, sizeof table);
    uint8_t* const p = out.data();
    for (size_t i = begin; i < end; ++i) p[i] = table[p[i]];
  }

  void Run() {
    pool.Run([this](int part) { Rows(part); });
    uint32_t total[3][256] = {};
    for (const auto& count : counts) {
      for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) total[c][v] += count[static_cast<size_t>(c) * 256 + v];
      }
    }
    FillStatistics(total, &stats);
    if (line.Curves()) {
      lv::BuildStretchCurve(stats.combined.lowest, stats.combined.highest, stretch, 256);
      pool.Run([this](int part) { Stretch(part); });
    }
  }

  const DecodeLine& line;
  lv::bench::PeerThreads pool;
  std::vector<uint8_t> out;
  std::vector<std::array<uint32_t, 3 * 256>> counts;
  uint8_t stretch[256] = {};
  HdFrameStatistics stats{};
};

#ifdef LUMENVISTA_HAVE_OPENCV
// The same work in OpenCV calls, on `threads` of OpenCV's own: the gamma
// tables; with the flat field the product with the means in 16 bits, the
// quotient by the reference in single precision and truncated (less
// 0.4999, then OpenCV's rounding: the integer part of a quotient whose
// divisor is at most 255); the flip, the three histograms, and the
// stretch built from them.
struct OpenCvDecode {
  explicit OpenCvDecode(const DecodeLine& l) : line(l) {
    cv::setNumThreads(l.threads);
    source = cv::Mat(kH, kW, CV_8UC3, const_cast<uint8_t*>(l.Source()));
    lut.create(1, 256, CV_8UC3);
    stretchLut.create(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
      lut.at<cv::Vec3b>(i) = cv::Vec3b(l.gamma[0][i], l.gamma[1][i], l.gamma[2][i]);
    }
    if (l.Flat()) {
      cv::Mat(kH, kW, CV_8UC3, const_cast<uint8_t*>(l.reference.data()))
          .convertTo(reference, CV_16UC3);
    }
  }

  void Run() {
    const cv::Mat* input = &source;
    if (line.Curves()) {
      cv::LUT(source, lut, curved);
      input = &curved;
    }
    if (line.Flat()) {
      cv::multiply(*input, cv::Scalar(line.means[0], line.means[1], line.means[2]), wide, 1,
                   CV_16UC3);
      cv::divide(wide, reference, quotient, 1, CV_32FC3);
      quotient.convertTo(corrected, CV_8UC3, 1.0, -0.4999);
      input = &corrected;
    }
    cv::flip(*input, flipped, 0);
    const int size[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    uint32_t counts[3][256];
    for (int c = 0; c < 3; ++c) {
      const int channel[] = {c};
      cv::calcHist(&flipped, 1, channel, cv::Mat(), hist, 1, size, ranges);
      for (int v = 0; v < 256; ++v) counts[c][v] = static_cast<uint32_t>(hist.at<float>(v));
    }
    FillStatistics(counts, &stats);
    output = &flipped;
    if (line.Curves()) {
      uint8_t table[256];
      lv::BuildStretchCurve(stats.combined.lowest, stats.combined.highest, table, 256);
      for (int i = 0; i < 256; ++i)
        stretchLut.at<cv::Vec3b>(i) = cv::Vec3b(table[i], table[i], table[i]);
      cv::LUT(flipped, stretchLut, stretched);
      output = &stretched;
    }
  }

  const DecodeLine& line;
  cv::Mat source, lut, stretchLut, reference;
  cv::Mat curved, wide, quotient, corrected, flipped, stretched, hist;
  const cv::Mat* output = nullptr;
  HdFrameStatistics stats{};
};
#endif

lv::bench::Comparison DecodeComparison(Sequence sequence, int threads, std::string* why) {
  auto line = std::make_shared<DecodeLine>();
  line->sequence = sequence;
  line->threads = threads;
  if (!line->f.camera->SetWorkers(threads)) {
    *why = "workers not started";
    return {};
  }
  if (line->Curves()) {
    for (int c = 0; c < 3; ++c) {
      HdSetGammaEx(GammaOf(c), c, kName);
      HdSetStretchEx(0, 0, 1, c, kName);
      lv::BuildGammaCurve(GammaOf(c), line->gamma[c], 256);
    }
  }
  if (line->Flat()) {
    HdCalcFlatfield(line->f.raw.data(), 0, kName);
    HdSetFlatfieldState(1, kName);
    line->reference.assign(line->Source(), line->Source() + line->PixelBytes());
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = 0; i < line->reference.size(); ++i) {
      sum[i % 3] += line->reference[i];
      if (line->reference[i] == 0) line->reference[i] = 1;
    }
    for (int c = 0; c < 3; ++c) {
      line->means[c] = static_cast<uint32_t>(sum[c] / (static_cast<uint64_t>(kW) * kH));
    }
  }

  lv::bench::Comparison c;
  c.threads = threads;
  c.project = {
      "library", [line] {
        benchmark::DoNotOptimize(HdDecodeRaw2Image(line->f.raw.data(), line->f.out.data(), kName));
      }};
  auto loop = std::make_shared<PlainLoop>(*line);
  c.peers.push_back({"-O3 loop", [line, loop] { loop->Run(); }});
  std::vector<std::function<std::string()>> checks;
  checks.push_back(
      [line, loop] { return CheckDecode(*line, loop->out.data(), loop->stats, "the -O3 loop's"); });
#ifdef LUMENVISTA_HAVE_OPENCV
  auto opencv = std::make_shared<OpenCvDecode>(*line);
  c.peers.push_back({"OpenCV", [line, opencv] { opencv->Run(); }});
  checks.push_back([line, opencv]() -> std::string {
    if (opencv->output == nullptr || !opencv->output->isContinuous()) return "OpenCV made no frame";
    return CheckDecode(*line, opencv->output->data, opencv->stats, "OpenCV's");
  });
#endif
  c.check = [checks] {
    for (const auto& check : checks) {
      std::string difference = check();
      if (!difference.empty()) return difference;
    }
    return std::string();
  };
  c.memcpy = lv::bench::FrameMemcpy(line->PixelBytes());
  return c;
}

const bool kRegistered = [] {
  struct Line {
    const char* path;
    Sequence sequence;
  };
  for (const Line& l : {Line{"decode:defaults", Sequence::kDefaults},
                        Line{"decode:gamma+stretch", Sequence::kCurves},
                        Line{"decode:gamma+stretch+flat", Sequence::kCurvesFlatField}}) {
    for (int threads : {1, 4}) {
      const std::string path = std::string(l.path) + (threads == 1 ? "" : "@4w");
      const Sequence sequence = l.sequence;
      lv::bench::RegisterComparison(path, [sequence, threads](std::string* why) {
        return DecodeComparison(sequence, threads, why);
      });
    }
  }
  return true;
}();

}  // namespace
