// Raw frames and whole frames through the public functions.
//
// HdGetRawData of a full-size frame for each stream format: the frame is
// handed over by the grabber callback outside the timing (that copy is the
// streaming thread's, not the caller's), then converted into the caller's
// buffer with its header; beside it the conversion of the same frame by
// OpenCV (YUY2) and TurboJPEG (MJPG) into the same rows. The whole frame adds HdDecodeRaw2Image
// with its defaults, beside OpenCV doing the same work (the conversion to bottom-up rows, the
// decode's flip and its three histograms) and a memcpy of the frame. The platform's sleep is a
// no-op, so these figures are the library's own work, on the calling thread and with 4 workers.
//
// The rate benchmarks run the simulated camera in real time, its streaming
// thread as fast as it can make frames, and take frames through the API as
// an application does: with the camera's fixed waits, and without them.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/library.h"
#include "api/registry.h"
#include "camera/lumenvista_camera.h"
#include "capture/newest_frame.h"
#include "platform/platform.h"
#include "scratch.h"
#include "sim/video.h"
#include "sim/world.h"

#ifdef LUMENVISTA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef LUMENVISTA_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

constexpr const char* kName = "Lumenvista HD";
constexpr int kW = 1920;
constexpr int kH = 1080;

class NoSleep final : public lv::platform::Clock {
 public:
  void Sleep(int) override {}
};

lv::LumenvistaCamera* TheCamera() {
  return dynamic_cast<lv::LumenvistaCamera*>(lv::HdCameraRegistry::Instance()->Find(kName));
}

// A streaming camera of the format, in virtual time with no-op sleeps, and
// one delivered frame to hand over again and again.
struct Stream {
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> frame;

  explicit Stream(const char* format) {
    static NoSleep clock;
    HdExitDevice();
    lv::sim::SimConfig config;
    config.format = format;
    lv::sim::WorldOptions options;
    options.eventLog = false;
    lv::sim::ResetWorld(config, options);
    lv::platform::Platform p;
    p.clock = &clock;
    lv::Library::Start(p);
    HdInitDevice(lv::bench::NewConfigPath().c_str());
    HdResumeDevice(kName);
    buffer.resize(static_cast<size_t>(HdRecvMemSize(kName)));
    lv::sim::DeliverFrames(1);
    frame = lv::sim::LastDeliveredFrame().bytes;
  }
  ~Stream() {
    HdSuspendDevice(kName);
    HdExitDevice();
  }
  void HandOver() {
    lv::Library::Instance()->Capture().Callback()->BufferCB(0.0, frame.data(),
                                                            static_cast<int32_t>(frame.size()));
  }
};

bool SetWorkers(benchmark::State& state) {
  lv::LumenvistaCamera* camera = TheCamera();
  if (camera == nullptr || !camera->SetWorkers(static_cast<int>(state.range(0)))) {
    state.SkipWithError("workers not started");
    return false;
  }
  return true;
}

void GetRawData(benchmark::State& state, const char* format) {
  Stream stream(format);
  if (!SetWorkers(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    stream.HandOver();
    state.ResumeTiming();
    if (HdGetRawData(stream.buffer.data(), static_cast<int32_t>(stream.buffer.size()), kName) !=
        0) {
      state.SkipWithError("no frame");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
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
// Argument: the camera's worker count.
BENCHMARK(BM_GetRawData_Rgb24)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRawData_Yuy2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRawData_Uyvy)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetRawData_Mjpg)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// HdGetRawData of a YUY2 frame and HdDecodeRaw2Image with the defaults.
void BM_WholeFrame_Yuy2(benchmark::State& state) {
  Stream stream("yuy2");
  if (!SetWorkers(state)) return;
  std::vector<uint8_t> decoded(stream.buffer.size());
  for (auto _ : state) {
    state.PauseTiming();
    stream.HandOver();
    state.ResumeTiming();
    if (HdGetRawData(stream.buffer.data(), static_cast<int32_t>(stream.buffer.size()), kName) !=
        0) {
      state.SkipWithError("no frame");
      break;
    }
    HdDecodeRaw2Image(stream.buffer.data(), decoded.data(), kName);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
BENCHMARK(BM_WholeFrame_Yuy2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMENVISTA_HAVE_OPENCV
// HdGetRawData's work on a YUY2 frame with OpenCV: the conversion to B, G,
// R, then the flip to bottom-up rows into the caller's buffer.
void BM_OpenCv_GetRawData_Yuy2(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  Stream stream("yuy2");
  cv::Mat yuy2(kH, kW, CV_8UC2, stream.frame.data());
  cv::Mat topDown;
  cv::Mat raw(kH, kW, CV_8UC3, stream.buffer.data() + 512);
  for (auto _ : state) {
    cv::cvtColor(yuy2, topDown, cv::COLOR_YUV2BGR_YUY2);
    cv::flip(topDown, raw, 0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
  cv::setNumThreads(1);
}
BENCHMARK(BM_OpenCv_GetRawData_Yuy2)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef LUMENVISTA_HAVE_TURBOJPEG
// HdGetRawData's work on the camera's MJPG frame with TurboJPEG: the same
// bytes decoded as the library decodes them (chroma repeated, not
// interpolated) into bottom-up B, G, R rows of the caller's buffer.
void BM_TurboJpeg_GetRawData_Mjpg(benchmark::State& state) {
  Stream stream("mjpg");
  tjhandle handle = tjInitDecompress();
  for (auto _ : state) {
    if (tjDecompress2(handle, stream.frame.data(), static_cast<unsigned long>(stream.frame.size()),
                      stream.buffer.data() + 512, kW, kW * 3, kH, TJPF_BGR,
                      TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
    benchmark::ClobberMemory();
  }
  tjDestroy(handle);
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
BENCHMARK(BM_TurboJpeg_GetRawData_Mjpg)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kW) * kH * 3, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

#ifdef LUMENVISTA_HAVE_OPENCV
// The same whole frame with OpenCV: YUY2 to B, G, R and flipped to
// bottom-up rows (the grab), flipped again (the decode's default), and the
// three histograms.
void BM_OpenCv_WholeFrame(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  Stream stream("yuy2");
  cv::Mat yuy2(kH, kW, CV_8UC2, stream.frame.data());
  cv::Mat topDown, raw, decoded, hist;
  const int size[] = {256};
  const float range[] = {0, 256};
  const float* ranges[] = {range};
  for (auto _ : state) {
    cv::cvtColor(yuy2, topDown, cv::COLOR_YUV2BGR_YUY2);
    cv::flip(topDown, raw, 0);
    cv::flip(raw, decoded, 0);
    for (int c = 0; c < 3; ++c) {
      const int channel[] = {c};
      cv::calcHist(&decoded, 1, channel, cv::Mat(), hist, 1, size, ranges);
    }
    benchmark::DoNotOptimize(hist.data);
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 3);
  cv::setNumThreads(1);
}
BENCHMARK(BM_OpenCv_WholeFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Frames per second an application gets through the API from a camera
// that delivers as fast as it can (the simulated stream at 1000 frames per
// second, its streaming thread running beside the application's), each
// frame taken and decoded with the defaults. Arguments: fixed waits, then
// the worker count. With the waits (the camera's default) a frame is
// LvGrabFrame (HdGetRawData with the frame's facts) and HdDecodeRaw2Image,
// each after its 10 ms; without them (LvSetFixedWaits(0)) LvWaitFrame
// sleeps until the next frame arrives. Counters: fps, the frames taken per
// second, and camera_fps, the frames the camera made per second by their
// sequence numbers; the difference was dropped.
void BM_ApiRate_Yuy2(benchmark::State& state) {
  const bool waits = state.range(0) != 0;
  // A fresh library object has the build's own clock: real sleeps once
  // virtual time is off.
  HdExitDevice();
  // A recorded frame played back: making the scene would cost the
  // streaming thread more than the library's work on the frame.
  const std::string recording = lv::bench::Scratch("replay");
  std::filesystem::create_directories(recording);
  {
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 3840);
    std::FILE* file = std::fopen((recording + "/frame.yuy2").c_str(), "wb");
    if (file == nullptr || std::fwrite(frame.data(), 1, frame.size(), file) != frame.size()) {
      state.SkipWithError("recording not written");
      if (file != nullptr) std::fclose(file);
      return;
    }
    std::fclose(file);
  }
  lv::sim::SimConfig config;
  config.fps = 1000;
  config.replay = recording;
  lv::sim::WorldOptions options;
  options.virtualTime = false;
  options.eventLog = false;
  lv::sim::ResetWorld(config, options);
  HdInitDevice(lv::bench::NewConfigPath().c_str());
  if (HdResumeDevice(kName) != 0 || LvSetFixedWaits(waits ? 1 : 0, kName) != 0 ||
      LvSetWorkers(static_cast<int32_t>(state.range(1)), kName) != 0) {
    state.SkipWithError("no camera");
    return;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(HdRecvMemSize(kName)));
  std::vector<uint8_t> decoded(raw.size());
  const auto size = static_cast<int32_t>(raw.size());
  LvFrameInfo info{};
  // The first frame sets the start of the camera's count.
  if (LvWaitFrame(raw.data(), size, 2000, &info, kName) != 0) {
    state.SkipWithError("no frame");
    return;
  }
  const uint32_t firstSequence = info.sequence;
  int64_t frames = 0;
  for (auto _ : state) {
    const int32_t result = waits ? LvGrabFrame(raw.data(), size, &info, kName)
                                 : LvWaitFrame(raw.data(), size, 2000, &info, kName);
    if (result == HD_E_NO_FRAME && waits) continue;  // none new after the wait: ask again
    if (result != 0 || HdDecodeRaw2Image(raw.data(), decoded.data(), kName) != 0) {
      state.SkipWithError("no frame");
      break;
    }
    ++frames;
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["camera_fps"] = benchmark::Counter(
      static_cast<double>(info.sequence - firstSequence), benchmark::Counter::kIsRate);
  HdSuspendDevice(kName);
  HdExitDevice();
}
BENCHMARK(BM_ApiRate_Yuy2)
    ->ArgNames({"waits", "workers"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({0, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
