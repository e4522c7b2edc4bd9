// The camera's capture filter: a capture and a preview pin that offer the
// camera's formats, stream configuration on the pins, and the video source
// that films the scene (or replays recordings) in the format each
// connected pin was connected with.
//
// Faults taken here:
//   video.stream_config   the pins offer no stream configuration interface
//   video.get_format      stream configuration cannot report the format (E_FAIL)
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <thread>

#include "platform/ks.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/devices/frame_replay.h"
#include "sim/devices/mjpg_encoder.h"
#include "sim/devices/video_scene.h"
#include "sim/video_internal.h"
#include "sim/world.h"
#include "system/filter_base.h"

namespace lv::sim {
namespace {

using namespace lv::platform;

struct Size {
  int width;
  int height;
};
constexpr Size kCameraSizes[] = {{1920, 1080}, {1280, 720}};

// What the delivering thread spends itself, whatever else the machine does.
uint64_t ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

bool IsCameraSize(int width, int height) {
  for (const Size& s : kCameraSizes) {
    if (s.width == width && s.height == height) return true;
  }
  return false;
}

constexpr int64_t kSecond = 10000000;  // in 100 ns units

int64_t IntervalOf(int fps) {
  // A rate of zero or less counts as 1, which avoids a division by zero. The division drops the
  // fraction: 30 frames a second gives 333333, not 333333.3.
  return kSecond / std::max(fps, 1);
}

// The configured rate and the usual slower ones, shortest first.
std::vector<int64_t> OfferedIntervals(int fps) {
  // std::unique removes adjacent duplicates, so the list must be sorted first. A configured rate
  // of 30 yields 333333 twice and leaves three intervals: 333333, 666666 and 2000000. A rate of 60
  // leaves four, starting with 166666.
  std::vector<int64_t> intervals{IntervalOf(fps), IntervalOf(30), IntervalOf(15), IntervalOf(5)};
  std::sort(intervals.begin(), intervals.end());
  intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());
  return intervals;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CaptureFilter;

bool PluggedIn(const CameraState& camera) {
  std::lock_guard lock(camera.mutex);
  return camera.pluggedIn;
}

class CameraPin final : public Pin {
 public:
  CameraPin(IGraphFilter* owner, std::u16string name, const Guid& category,
            std::shared_ptr<CameraState> camera, int fps)
      : Pin(owner, std::move(name), PinDirection::kOutput, category),
        camera_(std::move(camera)),
        fps_(fps),
        config_(this) {}

 protected:
  bool Accepts(const MediaType& type) const override {
    if (type.majorType != kMediaTypeVideo) return false;
    if (type.subType == kNullGuid) return true;  // a question about the major type
    if (FormatOfSubtype(type.subType) == nullptr) return false;
    return !type.format || IsCameraSize(type.format->bitmap.width, type.format->bitmap.height);
  }

  std::vector<MediaType> Offered() const override {
    const VideoFormat current = Current();
    std::vector<MediaType> types{TypeOf(current)};
    for (const Size& size : kCameraSizes) {
      for (const platform::Format& format : kFormats) {
        const Guid& subtype = format.subtype;
        if (subtype == current.subtype && size.width == current.width &&
            size.height == current.height) {
          continue;
        }
        types.push_back(MakeVideoType(subtype, size.width, size.height, fps_));
      }
    }
    return types;
  }

  void* QueryExtra(const Guid& iid) override {
    // The interface is compared before the fault is tried, so a query for another interface leaves
    // a pending fault untouched. The pointer returned refers to a member of this pin.
    if (iid == IAMStreamConfig::kIid && !TakeFault("video.stream_config")) {
      return static_cast<IAMStreamConfig*>(&config_);
    }
    return nullptr;
  }

 private:
  // The pin's stream configuration: the camera's current format.
  friend class system::PinStreamConfig<CameraPin>;

  // Returns a copy taken under the camera's lock, so callers can build a type from it without
  // holding that lock.
  VideoFormat Current() const {
    std::lock_guard lock(camera_->mutex);
    return camera_->current;
  }

  MediaType TypeOf(const VideoFormat& format) const {
    MediaType type = MakeVideoType(format.subtype, format.width, format.height, fps_);
    if (format.frameInterval != 0) type.format->averageTimePerFrame = format.frameInterval;
    return type;
  }

  HRESULT GetStreamFormat(MediaType* type) {
    if (type == nullptr) return E_POINTER;
    if (TakeFault("video.get_format")) return E_FAIL;
    *type = TypeOf(Current());
    return S_OK;
  }

  HRESULT StreamCapabilityCount(int32_t* count) const {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(std::size(kCameraSizes) * std::size(kFormats));
    return S_OK;
  }

  HRESULT GetStreamCaps(int32_t index, StreamCapability* capability) const {
    if (capability == nullptr) return E_POINTER;
    const auto subtypes = static_cast<int32_t>(std::size(kFormats));
    if (index < 0 || index >= static_cast<int32_t>(std::size(kCameraSizes)) * subtypes) {
      return E_INVALIDARG;
    }
    const Size& size = kCameraSizes[index / subtypes];
    capability->type = MakeVideoType(kFormats[static_cast<size_t>(index % subtypes)].subtype,
                                     size.width, size.height, fps_);
    capability->frameIntervals = OfferedIntervals(fps_);
    return S_OK;
  }

  HRESULT SetStreamFormat(const MediaType& type) {
    if (!PluggedIn(*camera_)) return E_FAIL;  // as a node that went away
    if (type.majorType != kMediaTypeVideo || FormatOfSubtype(type.subType) == nullptr ||
        !type.format || !IsCameraSize(type.format->bitmap.width, type.format->bitmap.height)) {
      return VFW_E_INVALIDMEDIATYPE;
    }
    const int64_t interval = type.format->averageTimePerFrame;
    if (interval != 0) {
      const std::vector<int64_t> offered = OfferedIntervals(fps_);
      if (std::find(offered.begin(), offered.end(), interval) == offered.end()) {
        return VFW_E_INVALIDMEDIATYPE;
      }
    }
    if (!OwnerStopped()) return VFW_E_NOT_STOPPED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    // The configured rate is kept as "no choice", so that the log and the
    // stream read as before for a caller that never chose one.
    const int64_t chosen = interval == IntervalOf(fps_) ? 0 : interval;
    {
      std::lock_guard lock(camera_->mutex);
      camera_->current =
          VideoFormat{type.subType, type.format->bitmap.width, type.format->bitmap.height, chosen};
    }
    Record("video.format " + std::to_string(camera_->index) + " " + SubtypeName(type.subType) +
           " " + std::to_string(type.format->bitmap.width) + "x" +
           std::to_string(type.format->bitmap.height) +
           (chosen != 0 ? " interval " + std::to_string(chosen) : ""));
    return S_OK;
  }

  std::shared_ptr<CameraState> camera_;
  const int fps_;
  system::PinStreamConfig<CameraPin> config_;
};

class CaptureFilter final : public Filter<>, public CaptureStream {
 public:
  explicit CaptureFilter(std::shared_ptr<CameraState> camera)
      : camera_(std::move(camera)), config_(VideoConfig()) {
    if (!config_.replay.empty()) replay_ = std::make_unique<FrameReplay>(config_.replay);
    mjpg_.quality = config_.quality;
    mjpg_.subsampling = config_.subsampling;
    mjpg_.restart = config_.restart;
    mjpg_.huffmanTables = config_.dht;
    capture_ = AddPin<CameraPin>(u"Capture", kPinCategoryCapture, camera_, config_.fps);
    preview_ = AddPin<CameraPin>(u"Preview", kPinCategoryPreview, camera_, config_.fps);
  }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    // The camera's control channels live on the same filter; the bridge part
    // of the world answers for them.
    if (iid == IKsControl::kIid || iid == IKsTopologyInfo::kIid) {
      return CaptureFilterControl(iid, object);
    }
    return Filter::QueryInterface(iid, object);
  }

  int Produce(int count) override {
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
      if (!ProduceOne()) break;
      ++delivered;
    }
    return delivered;
  }
  void Halt() override { (void)Stop(); }
  int Device() const override { return camera_->index; }
  void EndByUnplug() override {
    std::lock_guard lock(produceMutex_);
    if (!PluggedIn(*camera_)) EndUnplugged();
  }

 protected:
  // The thread uses this object's members, and destroying a std::thread that is still joinable
  // terminates the process, so the stream has to end here before the members go.
  ~CaptureFilter() override { EndStream(); }

  HRESULT OnRun() override {
    Record("video.run " + std::to_string(camera_->index));
    NoteStreamStart();
    {
      std::lock_guard lock(produceMutex_);
      ended_ = false;
      // A device that went away refuses the start, as a V4L2 node does.
      if (!PluggedIn(*camera_)) {
        EndUnplugged();
        return E_FAIL;
      }
    }
    AddStream(this);
    if (!VirtualTime()) {
      std::lock_guard lock(threadMutex_);
      stopping_ = false;
      thread_ = std::thread([this] { StreamLoop(); });
    }
    return S_OK;
  }

  void OnStop() override {
    // The thread is joined before the stop is logged, so none of its frames can appear after the
    // video.stop line.
    EndStream();
    Record("video.stop " + std::to_string(camera_->index));
  }

 private:
  void EndStream() {
    RemoveStream(this);
    {
      std::lock_guard lock(threadMutex_);
      // Set under the mutex so that the wake-up cannot fall between the loop's test of the flag
      // and its wait. The lock is released before the join because StreamLoop needs it to see the
      // flag and leave. A thread cannot join itself, so this must not run on the streaming thread.
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void StreamLoop() {
    using Clock = std::chrono::steady_clock;
    int64_t interval = 0;
    {
      std::lock_guard lock(camera_->mutex);
      interval = camera_->current.frameInterval;
    }
    if (interval == 0) interval = IntervalOf(config_.fps);
    const auto period = std::chrono::nanoseconds(interval * 100);
    auto next = Clock::now();
    std::unique_lock lock(threadMutex_);
    while (!stopping_ && !ended_) {
      lock.unlock();
      try {
        (void)ProduceOne();
      } catch (const std::exception&) {
        // A frame that could not be made (out of memory) is skipped, as a
        // camera drops a frame; the stream goes on.
      }
      lock.lock();
      next += period;
      const auto now = Clock::now();
      if (next < now) next = now;  // running late: no burst to catch up
      wake_.wait_until(lock, next, [this] { return stopping_; });
    }
  }

  // One frame on every connected pin. False when none was delivered (no
  // pin connected, or nothing to replay in the pin's format).
  bool ProduceOne() {
    std::lock_guard lock(produceMutex_);
    if (ended_) return false;
    CameraPin* pins[] = {capture_, preview_};
    bool numbered = false;
    bool delivered = false;
    uint32_t number = 0;
    SensorState sensor;
    for (CameraPin* pin : pins) {
      if (!pin->IsConnected()) continue;
      const MediaType type = pin->ConnectionType();
      if (!type.format) continue;
      if (!numbered) {
        std::lock_guard cameraLock(camera_->mutex);
        number = ++camera_->frames;
        numbered = true;
        sensor = ReadSensorState();
      }
      DeliveredFrame info;
      info.number = number;
      info.device = camera_->index;
      info.subtype = type.subType;
      info.width = type.format->bitmap.width;
      info.height = type.format->bitmap.height;
      info.sensor = sensor;
      if (!MakeFrame(&info)) continue;
      VideoSample sample;
      sample.data = frame_.data();
      sample.length = frame_.size();
      sample.time = static_cast<double>(number) / std::max(config_.fps, 1);
      sample.hasFacts = true;
      sample.facts.sequence = number;
      sample.facts.subtype = info.subtype;
      NoteDeliveredFrame(info, frame_.data(), frame_.size());
      Record("video.frame " + std::to_string(number) + " " + SubtypeName(info.subtype) + " " +
             std::to_string(info.width) + "x" + std::to_string(info.height) + " " +
             std::to_string(frame_.size()) + (info.damage.empty() ? "" : " " + info.damage) +
             (info.replayed.empty() ? "" : " replay " + info.replayed));
      // The camera's time of the frame is when it is handed over.
      sample.facts.timestampNs = NowNs();
      const uint64_t start = ThreadCpuNanoseconds();
      (void)pin->Deliver(sample);
      NoteHandoff(ThreadCpuNanoseconds() - start);
      delivered = true;
    }
    // The camera unplugs itself once the frame that was its last is out.
    if (numbered && config_.unplug > 0 && number >= static_cast<uint32_t>(config_.unplug) &&
        LeaveSystem(camera_)) {
      EndUnplugged();
    }
    return delivered;
  }

  // The stream ends as an unplugged device's does: the graph hears ENODEV
  // and no frame follows. Called with produceMutex_ held.
  void EndUnplugged() {
    if (ended_) return;
    ended_ = true;
    NoteStreamEnded(ENODEV);
    for (CameraPin* pin : {capture_, preview_}) {
      if (pin->IsConnected()) (void)pin->DeliverEndOfStream(ENODEV);
    }
  }

  bool MakeFrame(DeliveredFrame* info) {
    if (replay_) return replay_->Next(info->subtype, &frame_, &info->replayed);
    scene_.Prepare(info->number, info->width, info->height, info->sensor, camera_->index);
    const platform::Format* format = FormatOfSubtype(info->subtype);
    if (format == nullptr) return false;
    switch (format->id) {
      case FormatId::kYuy2:
      case FormatId::kUyvy:
        frame_.resize(FrameBytes(info->subtype, info->width, info->height));
        WriteYuv422(scene_, format->id == FormatId::kUyvy, &row_, frame_.data());
        return true;
      case FormatId::kRgb24:
        frame_.resize(FrameBytes(info->subtype, info->width, info->height));
        WriteRgb24(scene_, &row_, frame_.data());
        return true;
      case FormatId::kMjpg:
        if (!encoder_.Encode(scene_, mjpg_, &frame_)) return false;
        info->damage = DamageEveryNth(info->number, config_.corrupt, &frame_);
        return true;
    }
    return false;
  }

  std::shared_ptr<CameraState> camera_;
  const SimConfig config_;
  CameraPin* capture_ = nullptr;
  CameraPin* preview_ = nullptr;

  std::mutex produceMutex_;  // one frame at a time, from any thread
  // The stream ended by itself; written under produceMutex_, read by the
  // streaming thread's loop without it.
  std::atomic<bool> ended_{false};
  Scene scene_;
  MjpgEncoder encoder_;
  MjpgSettings mjpg_;
  std::unique_ptr<FrameReplay> replay_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> row_;

  // Guards stopping_ and is the mutex wake_ waits with; separate from produceMutex_, so a stop can
  // be requested during a frame.
  std::mutex threadMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

// Detach passes the reference to the caller, who must release the filter.
HRESULT MakeCaptureFilter(const std::shared_ptr<CameraState>& camera, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = Make<CaptureFilter>(camera).Detach();
  return S_OK;
}

}  // namespace lv::sim
