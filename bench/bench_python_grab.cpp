// The Python package's grab against the C grab, in the same run and on the
// same shared library: each takes a 1920 x 1080 YUY2 frame that is already
// waiting (the camera streams a recorded frame at 100 frames a second and
// each side pauses longer than a frame interval first, so a frame is ready
// and the streaming thread mostly idle), so the figures are the grab's own
// work plus, for Python, what the package adds. The Python side is bench/python_grab.py,
// run as a child by this program; its median is the benchmark's time, and
// `over_c` is the ratio of the two medians.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam_ext.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr int kFrames = 300;
constexpr int kPauseMs = 12;
double g_cMedianMs = 0;

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

void BM_CGrab1080p(benchmark::State& state) {
  HdInitDevice(lv::bench::NewConfigPath().c_str());
  if (HdDeviceCount() < 1 || HdResumeDevice(kName) != 0) {
    state.SkipWithError("no camera");
    return;
  }
  LvSetAutoSave(0, kName);
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  LvFrameInfo info{};
  (void)LvWaitFrame(buffer.data(), static_cast<int32_t>(buffer.size()), 2000, &info, kName);
  std::vector<double> ms;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    const auto start = std::chrono::steady_clock::now();
    if (LvWaitFrame(buffer.data(), static_cast<int32_t>(buffer.size()), 2000, &info, kName) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1e3);
  }
  g_cMedianMs = Median(ms);
  state.counters["median_ms"] = g_cMedianMs;
  HdSuspendDevice(kName);
  HdExitDevice();
}
BENCHMARK(BM_CGrab1080p)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// Argument 1: the grab reuses the previous frame's buffer (into=).
void BM_PythonGrab1080p(benchmark::State& state) {
  const std::string command = std::string(LUMENVISTA_PYTHON) + " " + LUMENVISTA_SOURCE_DIR +
                              "/bench/python_grab.py " + std::to_string(kFrames) + " " +
                              std::to_string(kPauseMs) + (state.range(0) != 0 ? " into" : "");
  for (auto _ : state) {
    std::FILE* child = popen(command.c_str(), "r");
    char line[256] = {};
    const bool read = child != nullptr && std::fgets(line, sizeof line, child) != nullptr;
    const int status = child != nullptr ? pclose(child) : -1;
    double median = 0, p90 = 0;
    if (!read || status != 0 ||
        std::sscanf(line, "{\"median_ms\": %lf, \"p90_ms\": %lf}", &median, &p90) != 2) {
      state.SkipWithError("the Python side did not run");
      break;
    }
    state.SetIterationTime(median / 1e3);
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = p90;
    if (g_cMedianMs > 0) state.counters["over_c"] = median / g_cMedianMs;
  }
}
BENCHMARK(BM_PythonGrab1080p)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // One recorded YUY2 frame streamed at 100 frames a second: both sides
  // find a frame waiting after their pause. Set before the library's first call,
  // which starts the simulated camera from the environment (the child
  // inherits it, and PYTHONPATH names the build's package).
  const std::string recording = lv::bench::Scratch("replay");
  std::filesystem::create_directories(recording);
  std::vector<uint8_t> frame(1920 * 1080 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 3840);
  std::FILE* file = std::fopen((recording + "/frame.yuy2").c_str(), "wb");
  if (file == nullptr || std::fwrite(frame.data(), 1, frame.size(), file) != frame.size()) return 1;
  std::fclose(file);
  setenv("LUMENVISTA_SIM", ("fps=100,replay=" + recording).c_str(), 1);
  setenv("PYTHONPATH", LUMENVISTA_PYTHON_PATH, 1);
  setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
