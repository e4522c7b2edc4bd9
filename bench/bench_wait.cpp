// LvWaitFrame: the time from the streaming thread's hand-over of a frame
// (the frame's timestamp) to the waiter's return with it converted, against
// the simulated camera streaming in real time at 100 frames a second, so
// that the waiter is asleep when each frame comes. Beside it, the grab of a
// frame that is already waiting (the conversion alone, no wait): the
// difference is what waiting costs (the copy into the newest-frame record,
// the wake-up, taking the lock). Each benchmark reports the median and the
// 90th percentile of its iterations as counters (milliseconds).
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam_ext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "api/library.h"
#include "capture/newest_frame.h"
#include "platform/platform.h"
#include "scratch.h"
#include "sim/video.h"
#include "sim/world.h"

namespace {

constexpr const char* kName = "Lumenvista HD";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

// A camera streaming in real time (its own streaming thread) at `fps`.
bool StartStream(benchmark::State& state, int fps, int resolution) {
  // A fresh library object, with the build's own clock.
  HdExitDevice();
  lv::sim::SimConfig config;
  config.fps = fps;
  lv::sim::WorldOptions options;
  options.virtualTime = false;
  options.eventLog = false;
  lv::sim::ResetWorld(config, options);
  HdInitDevice(lv::bench::NewConfigPath().c_str());
  if (HdResumeDevice(kName) != 0 || HdSetResolution(resolution, kName) != 0) {
    state.SkipWithError("no camera");
    return false;
  }
  return true;
}

// Argument: resolution index (0: 1920 x 1080, 1: 1280 x 720).
void BM_WaitFrameLatency(benchmark::State& state) {
  if (!StartStream(state, 100, static_cast<int>(state.range(0)))) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  // The first frame may have waited for the waiter: it starts in step.
  LvFrameInfo info{};
  (void)LvWaitFrame(buffer.data(), static_cast<int32_t>(buffer.size()), 2000, &info, kName);
  std::vector<double> ms;
  for (auto _ : state) {
    if (LvWaitFrame(buffer.data(), static_cast<int32_t>(buffer.size()), 2000, &info, kName) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    const double latency = static_cast<double>(NowNs() - info.timestampNs) / 1e9;
    state.SetIterationTime(latency);
    ms.push_back(latency * 1e3);
  }
  Report(state, ms);
  HdSuspendDevice(kName);
  HdExitDevice();
}
BENCHMARK(BM_WaitFrameLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same frames taken when they are already there: LvGrabFrame without
// the fixed wait, the frame handed over outside the timing.
void BM_GrabWaitingFrame(benchmark::State& state) {
  // Virtual time: no streaming thread, only the frame handed over arrives.
  HdExitDevice();
  lv::sim::WorldOptions options;
  options.eventLog = false;
  lv::sim::ResetWorld(lv::sim::SimConfig{}, options);
  HdInitDevice(lv::bench::NewConfigPath().c_str());
  if (HdResumeDevice(kName) != 0 || HdSetResolution(static_cast<int32_t>(state.range(0)), kName)) {
    state.SkipWithError("no camera");
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  LvFrameInfo info{};
  LvSetFixedWaits(0, kName);
  lv::sim::DeliverFrames(1);
  std::vector<uint8_t> frame = lv::sim::LastDeliveredFrame().bytes;
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    (void)lv::Library::Instance()->Capture().Callback()->BufferCB(
        0, frame.data(), static_cast<int32_t>(frame.size()));
    state.ResumeTiming();
    const int64_t start = NowNs();
    if (LvGrabFrame(buffer.data(), static_cast<int32_t>(buffer.size()), &info, kName) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    ms.push_back(static_cast<double>(NowNs() - start) / 1e6);
  }
  Report(state, ms);
  HdSuspendDevice(kName);
  HdExitDevice();
}
BENCHMARK(BM_GrabWaitingFrame)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The wake-up alone: a frame of a few bytes handed to the newest-frame
// record on one thread, a waiter asleep on another; the time from the hand-
// over to the waiter's return from its wait, with no copy or conversion
// worth the name. Argument: how long the waiter sleeps first (us); after a
// frame interval's sleep the processor may have dozed off.
void BM_WakeUp(benchmark::State& state) {
  lv::capture::NewestFrame record;
  std::vector<uint8_t> bytes(64, 7);
  std::atomic<int64_t> handedOver{0};
  std::atomic<bool> asleep{false};
  std::vector<double> ms;
  for (auto _ : state) {
    uint64_t seen = 0;
    {
      lv::capture::NewestFrame::TakenFrame taken;
      (void)record.TakeFrame(
          lv::capture::NewestFrame::Pick::kNewest, 1 << 20,
          [](const lv::capture::FrameFormat&) { return size_t{0}; }, &taken);
    }
    asleep = false;
    std::thread deliverer([&] {
      while (!asleep) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
      handedOver = NowNs();
      (void)record.Deliver(bytes.data(), bytes.size());
    });
    asleep = true;
    const auto outcome =
        record.WaitForFrame(std::chrono::steady_clock::now() + std::chrono::seconds(2), &seen);
    const int64_t woke = NowNs();
    deliverer.join();
    if (outcome != lv::capture::NewestFrame::Wait::kFrame) {
      state.SkipWithError("no wake-up");
      break;
    }
    const double seconds = static_cast<double>(woke - handedOver) / 1e9;
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1e3);
  }
  Report(state, ms);
}
BENCHMARK(BM_WakeUp)->Arg(500)->Arg(10000)->Iterations(300)->UseManualTime()->Unit(
    benchmark::kMicrosecond);

}  // namespace
