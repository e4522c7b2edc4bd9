// HdGetRawData of a full-size frame for each stream format: the frame
// handed over by the grabber callback, then converted into the caller's
// buffer with its header. The platform's sleep is a no-op, so the figure
// is the library's own work.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>

#include <vector>

#include "capture/newest_frame.h"
#include "platform/platform.h"
#include "scratch.h"
#include "sim/video.h"
#include "sim/world.h"

namespace {

constexpr const char* kName = "Lumenvista HD";

class NoSleep final : public lv::platform::Clock {
 public:
  void Sleep(int) override {}
};

void GetRawData(benchmark::State& state, const char* format) {
  static NoSleep clock;
  lv::platform::Platform p;
  p.clock = &clock;
  lv::platform::Install(p);
  HdExitDevice();
  lv::sim::SimConfig config;
  config.format = format;
  lv::sim::WorldOptions options;
  options.eventLog = false;
  lv::sim::ResetWorld(config, options);
  HdInitDevice(lv::bench::NewConfigPath().c_str());
  HdResumeDevice(kName);
  std::vector<uint8_t> buffer(static_cast<size_t>(HdRecvMemSize(kName)));
  lv::sim::DeliverFrames(1);
  std::vector<uint8_t> frame = lv::sim::LastDeliveredFrame().bytes;
  lv::platform::ISampleGrabberCB* callback = lv::capture::FrameGrabberCallback();
  for (auto _ : state) {
    callback->BufferCB(0.0, frame.data(), static_cast<int32_t>(frame.size()));
    if (HdGetRawData(buffer.data(), static_cast<int32_t>(buffer.size()), kName) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1920 * 1080 * 3);
  HdSuspendDevice(kName);
  HdExitDevice();
}

void BM_GetRawData_Rgb24(benchmark::State& s) {
  GetRawData(s, "rgb24");
}
void BM_GetRawData_Yuy2(benchmark::State& s) {
  GetRawData(s, "yuy2");
}
void BM_GetRawData_Uyvy(benchmark::State& s) {
  GetRawData(s, "uyvy");
}
void BM_GetRawData_Mjpg(benchmark::State& s) {
  GetRawData(s, "mjpg");
}
BENCHMARK(BM_GetRawData_Rgb24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRawData_Yuy2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRawData_Uyvy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRawData_Mjpg)->Unit(benchmark::kMillisecond);

}  // namespace
