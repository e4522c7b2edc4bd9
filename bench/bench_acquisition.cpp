// Raw frames and whole frames through the public functions.
//
// The comparisons: HdGetRawData of a full-size frame for each stream format
// (the frame handed over by the grabber callback before each run, untimed:
// that copy is the streaming thread's, not the caller's), converted into
// the caller's buffer with its header, beside the conversion of the same
// frame into the same rows by a memcpy (RGB24), OpenCV (YUY2, on as many
// threads as the library's workers) and TurboJPEG (MJPG). The whole frame
// adds HdDecodeRaw2Image with its defaults, beside OpenCV doing the same
// work (the conversion to bottom-up rows, the decode's flip and its three
// histograms). Each beside a memcpy of the frame. The platform's sleep is a
// no-op, so these figures are the library's own work, on the calling
// thread and with 4 workers.
//
// The rate benchmarks run the simulated camera in real time, its streaming
// thread as fast as it can make frames, and take frames through the API as
// an application does: with the camera's fixed waits, and without them.
#include <benchmark/benchmark.h>
#include <lumenvista/hdcam.h>
#include <lumenvista/hdcam_ext.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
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
#include "support/compare.h"
#include "support/mjpg_check.h"
#include "support/statistics.h"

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
    // The grab and the decode without their fixed 10 ms waits, as an
    // application that wants frames fast runs them (the sleep is a no-op
    // here in any case).
    LvSetFixedWaits(0, kName);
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

// Formats of the comparisons' frames.
enum class Format { kRgb24, kYuy2, kMjpg };

const char* Name(Format format) {
  switch (format) {
    case Format::kRgb24:
      return "rgb24";
    case Format::kYuy2:
      return "yuy2";
    case Format::kMjpg:
      break;
  }
  return "mjpg";
}

// OpenCV's YUY2 conversion is BT.601 like the library's, in finer fixed
// point: a level apart at most while luma stays from 16 up, as the
// simulated camera's does (OpenCV raises lower luma to 16 first).
constexpr int kYuy2Tolerance = 1;

struct AcquisitionLine {
  explicit AcquisitionLine(Format f) : format(f), stream(Name(f)) {}
  Format format;
  Stream stream;
  int threads = 1;
  std::vector<uint8_t> decoded = std::vector<uint8_t>(stream.buffer.size());
  // The peer's picture where it is not an OpenCV matrix.
  std::vector<uint8_t> peer = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 3);
  bool taken = false;
  bool peerDecoded = false;
#ifdef LUMENVISTA_HAVE_OPENCV
  cv::Mat topDown, raw, flipped, hist;
  HdFrameStatistics peerStats{};
#endif
#ifdef LUMENVISTA_HAVE_TURBOJPEG
  tjhandle handle = tjInitDecompress();
  ~AcquisitionLine() {
    tjDestroy(handle);
  }
#endif
  AcquisitionLine(const AcquisitionLine&) = delete;
  AcquisitionLine& operator=(const AcquisitionLine&) = delete;

  const uint8_t* RawPixels() const {
    return stream.buffer.data() + 512;
  }
};

// The whole frame's pictures within the conversion's tolerance, and each
// channel's histogram of the library's decode apart from OpenCV's by no
// more than the samples of that channel that differ can move (two counts
// each).
#ifdef LUMENVISTA_HAVE_OPENCV
std::string CheckWholeFrame(const AcquisitionLine& line, const uint8_t* peer) {
  const size_t bytes = static_cast<size_t>(kW) * kH * 3;
  const uint8_t* own = line.decoded.data() + 512;
  std::string difference =
      lv::bench::CompareBytes(own, peer, bytes, kYuy2Tolerance, "the decoded frame against OpenCV");
  if (!difference.empty()) return difference;
  HdFrameStatistics stats;
  std::memcpy(&stats, own + bytes, sizeof stats);
  for (int c = 0; c < 3; ++c) {
    int64_t moved = 0, apart = 0;
    for (size_t i = static_cast<size_t>(c); i < bytes; i += 3) moved += own[i] != peer[i] ? 2 : 0;
    for (int v = 0; v < 256; ++v) {
      apart += std::abs(stats.channel[c].count[v] - line.peerStats.channel[c].count[v]);
    }
    if (apart > moved) {
      return "channel " + std::to_string(c) + "'s histogram is " + std::to_string(apart) +
             " counts from OpenCV's, more than the " + std::to_string(moved) +
             " the differing samples account for";
    }
  }
  return {};
}
#endif

lv::bench::Comparison AcquisitionComparison(Format format, bool wholeFrame, int threads,
                                            std::string* why) {
  auto line = std::make_shared<AcquisitionLine>(format);
  line->threads = threads;
  lv::LumenvistaCamera* camera = TheCamera();
  if (camera == nullptr || !camera->SetWorkers(threads)) {
    *why = "workers not started";
    return {};
  }
  lv::bench::Comparison c;
  c.threads = threads;
  c.project = {"library",
               [line, wholeFrame] {
                 auto& buffer = line->stream.buffer;
                 line->taken =
                     HdGetRawData(buffer.data(), static_cast<int32_t>(buffer.size()), kName) == 0;
                 if (wholeFrame) {
                   line->taken = line->taken &&
                                 HdDecodeRaw2Image(buffer.data(), line->decoded.data(), kName) == 0;
                 }
               },
               [line] { line->stream.HandOver(); }};
  const size_t bytes = line->peer.size();
  switch (format) {
    case Format::kRgb24:
      c.peers.push_back({"memcpy", [line, bytes] {
                           std::memcpy(line->peer.data(), line->stream.frame.data(), bytes);
                         }});
      c.check = [line, bytes]() -> std::string {
        if (!line->taken) return "no frame taken";
        return lv::bench::CompareBytes(line->RawPixels(), line->peer.data(), bytes, 0,
                                       "the raw frame against the camera's bytes");
      };
      break;
    case Format::kYuy2:
#ifdef LUMENVISTA_HAVE_OPENCV
      cv::setNumThreads(threads);
      c.peers.push_back({"OpenCV", [line, wholeFrame] {
                           cv::Mat yuy2(kH, kW, CV_8UC2, line->stream.frame.data());
                           cv::cvtColor(yuy2, line->topDown, cv::COLOR_YUV2BGR_YUY2);
                           cv::flip(line->topDown, line->raw, 0);
                           if (!wholeFrame) return;
                           cv::flip(line->raw, line->flipped, 0);
                           const int size[] = {256};
                           const float range[] = {0, 256};
                           const float* ranges[] = {range};
                           uint32_t counts[3][256];
                           for (int k = 0; k < 3; ++k) {
                             const int channel[] = {k};
                             cv::calcHist(&line->flipped, 1, channel, cv::Mat(), line->hist, 1,
                                          size, ranges);
                             for (int v = 0; v < 256; ++v)
                               counts[k][v] = static_cast<uint32_t>(line->hist.at<float>(v));
                           }
                           lv::bench::FillStatistics(counts, &line->peerStats);
                         }});
      c.check = [line, bytes, wholeFrame]() -> std::string {
        if (!line->taken) return "no frame taken";
        if (wholeFrame) return CheckWholeFrame(*line, line->flipped.data);
        return lv::bench::CompareBytes(line->RawPixels(), line->raw.data, bytes, kYuy2Tolerance,
                                       "the raw frame against OpenCV");
      };
#endif
      break;
    case Format::kMjpg:
#ifdef LUMENVISTA_HAVE_TURBOJPEG
      c.peers.push_back({"TurboJPEG", [line] {
                           const auto& jpeg = line->stream.frame;
                           line->peerDecoded =
                               tjDecompress2(line->handle, jpeg.data(),
                                             static_cast<unsigned long>(jpeg.size()),
                                             line->peer.data(), kW, kW * 3, kH, TJPF_BGR,
                                             TJFLAG_BOTTOMUP | TJFLAG_FASTUPSAMPLE) == 0;
                         }});
      c.check = [line]() -> std::string {
        if (!line->taken || !line->peerDecoded) return "a frame not decoded";
        return lv::bench::CheckMjpgPictures(line->stream.frame, kW, kH, static_cast<size_t>(kW) * 3,
                                            line->RawPixels(), line->peer.data());
      };
#endif
      break;
  }
  c.memcpy = lv::bench::FrameMemcpy(bytes);
  return c;
}

const bool kRegistered = [] {
  struct Line {
    const char* path;
    Format format;
    bool wholeFrame;
    int threads;
  };
  for (const Line& l : {Line{"getrawdata:rgb24", Format::kRgb24, false, 1},
                        Line{"getrawdata:yuy2", Format::kYuy2, false, 1},
                        Line{"getrawdata:yuy2@4w", Format::kYuy2, false, 4},
                        Line{"getrawdata:mjpg", Format::kMjpg, false, 1},
                        Line{"frame:yuy2", Format::kYuy2, true, 1},
                        Line{"frame:yuy2@4w", Format::kYuy2, true, 4}}) {
    lv::bench::RegisterComparison(l.path, [l](std::string* why) {
      return AcquisitionComparison(l.format, l.wholeFrame, l.threads, why);
    });
  }
  return true;
}();

// Frames per second an application gets through the API from a camera
// that delivers as fast as it can (the simulated stream at 1000 frames per
// second, its streaming thread running beside the application's), each
// frame taken and decoded with the defaults. Arguments: fixed waits, then
// the worker count. With the waits (the camera's default) a frame is
// LvGrabFrame (HdGetRawData with the frame's facts) and HdDecodeRaw2Image,
// each after its 10 ms; without them (LvSetFixedWaits(0)) LvWaitFrame
// sleeps until the next frame arrives. Each iteration takes one frame, so
// the time is that of a frame. Counters: fps, the frames taken per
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
    // An iteration is one frame taken: a grab that found none new after
    // its wait asks again within the iteration, so the time an iteration
    // is the time a frame.
    int32_t result = waits ? LvGrabFrame(raw.data(), size, &info, kName)
                           : LvWaitFrame(raw.data(), size, 2000, &info, kName);
    for (int tries = 1; waits && result == HD_E_NO_FRAME && tries < 100; ++tries) {
      result = LvGrabFrame(raw.data(), size, &info, kName);
    }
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
