// The capture filter of a V4L2 node: one capture pin that offers the
// node's modes in the formats the library takes, the pin's stream
// configuration (the device's format and frame interval), the node
// topology of the device's video function, and a streaming thread that
// hands every filled mmap buffer to the graph as it is and queues it
// again. Kernel-streaming property requests have no counterpart on Linux:
// the filter does not offer them.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "linux_platform/extension_unit.h"
#include "linux_platform/ioctl.h"
#include "linux_platform/video_devices.h"
#include "platform/formats.h"
#include "platform/ks.h"
#include "system/filter_base.h"
#include "system/media_types.h"

namespace lv::platform::linuxos {
namespace {

using system::Filter;
using system::IGraphFilter;
using system::Pin;
using system::VideoSample;

// What the streaming thread spends itself, whatever else the machine does.
uint64_t ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// At least this many buffers keep the driver filling one while the graph
// takes another and two wait.
constexpr uint32_t kStreamBuffers = 4;

// Between the node's formats and the graph's: the null subtype and 0 for
// a format the library does not take.
Guid SubtypeOfPixelFormat(uint32_t pixelFormat) {
  const Format* f = FormatOfPixelFormat(pixelFormat);
  return f != nullptr ? f->subtype : kNullGuid;
}

uint32_t PixelFormatOf(const Guid& subtype) {
  const Format* f = FormatOfSubtype(subtype);
  return f != nullptr ? f->v4l2PixelFormat : 0;
}

MediaType TypeOf(const V4l2Mode& mode) {
  MediaType type =
      system::MakeVideoType(SubtypeOfPixelFormat(mode.pixelFormat), static_cast<int>(mode.width),
                            static_cast<int>(mode.height), 0);
  if (mode.denominator != 0) {
    type.format->averageTimePerFrame =
        static_cast<int64_t>(10000000ull * mode.numerator / mode.denominator);
  }
  return type;
}

class CapturePin final : public Pin {
 public:
  CapturePin(IGraphFilter* owner, std::shared_ptr<VideoDevice> device,
             std::shared_ptr<CaptureNode> node, std::vector<V4l2Mode> modes)
      : Pin(owner, u"Capture", PinDirection::kOutput, kPinCategoryCapture),
        device_(std::move(device)),
        node_(std::move(node)),
        modes_(std::move(modes)),
        config_(this) {}

  // The offered mode a type names (its subtype and size, the interval
  // nearest its own), or null.
  const V4l2Mode* ModeOf(const MediaType& type) const {
    if (!type.format) return nullptr;
    const uint32_t pixelFormat = PixelFormatOf(type.subType);
    const V4l2Mode* best = nullptr;
    int64_t bestDistance = 0;
    for (const V4l2Mode& m : modes_) {
      if (m.pixelFormat != pixelFormat ||
          static_cast<int32_t>(m.width) != type.format->bitmap.width ||
          static_cast<int32_t>(m.height) != type.format->bitmap.height) {
        continue;
      }
      const int64_t interval = TypeOf(m).format->averageTimePerFrame;
      const int64_t distance = std::abs(interval - type.format->averageTimePerFrame);
      if (best == nullptr || distance < bestDistance) {
        best = &m;
        bestDistance = distance;
      }
    }
    return best;
  }

  // The node's formats and sizes, each with its frame intervals.
  HRESULT StreamCapabilityCount(int32_t* count) const {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<int32_t>(Sizes().size());
    return S_OK;
  }

  HRESULT GetStreamCaps(int32_t index, StreamCapability* capability) const {
    if (capability == nullptr) return E_POINTER;
    const std::vector<size_t> sizes = Sizes();
    if (index < 0 || static_cast<size_t>(index) >= sizes.size()) return E_INVALIDARG;
    const V4l2Mode& first = modes_[sizes[static_cast<size_t>(index)]];
    capability->type = TypeOf(first);
    capability->frameIntervals.clear();
    for (const V4l2Mode& m : modes_) {
      if (SameSize(m, first) && m.denominator != 0) {
        capability->frameIntervals.push_back(TypeOf(m).format->averageTimePerFrame);
      }
    }
    return S_OK;
  }

  V4l2Mode Configured() const {
    std::lock_guard lock(device_->mutex);
    return device_->format;
  }

 protected:
  bool Accepts(const MediaType& type) const override {
    if (type.majorType != kMediaTypeVideo) return false;
    if (type.subType == kNullGuid) return true;  // a question about the major type
    const uint32_t pixelFormat = PixelFormatOf(type.subType);
    if (pixelFormat == 0) return false;
    if (!type.format) {
      return std::any_of(modes_.begin(), modes_.end(),
                         [&](const V4l2Mode& m) { return m.pixelFormat == pixelFormat; });
    }
    return ModeOf(type) != nullptr;
  }

  // The configured format first, then every other format and size at its
  // default interval, in the node's order.
  std::vector<MediaType> Offered() const override {
    const V4l2Mode configured = Configured();
    std::vector<MediaType> types;
    if (FormatOfPixelFormat(configured.pixelFormat) != nullptr) types.push_back(TypeOf(configured));
    for (size_t i = 0; i < modes_.size(); ++i) {
      const V4l2Mode& m = modes_[i];
      const bool firstOfSize = i == 0 || !SameSize(modes_[i - 1], m);
      if (firstOfSize && !SameSize(m, configured)) types.push_back(TypeOf(m));
    }
    return types;
  }

  void* QueryExtra(const Guid& iid) override {
    if (iid == IAMStreamConfig::kIid) return static_cast<IAMStreamConfig*>(&config_);
    return nullptr;
  }

 private:
  // The pin's stream configuration: the device's format.
  friend class system::PinStreamConfig<CapturePin>;

  HRESULT GetStreamFormat(MediaType* type) {
    if (type == nullptr) return E_POINTER;
    const V4l2Mode configured = Configured();
    if (FormatOfPixelFormat(configured.pixelFormat) == nullptr) {
      // The node is in a format the library does not take: its first mode
      // is what a resolution change would ask for.
      if (modes_.empty()) return E_FAIL;
      *type = TypeOf(modes_.front());
      return S_OK;
    }
    *type = TypeOf(configured);
    return S_OK;
  }

  HRESULT SetStreamFormat(const MediaType& type) {
    if (type.majorType != kMediaTypeVideo) return VFW_E_INVALIDMEDIATYPE;
    const V4l2Mode* offered = ModeOf(type);
    if (offered == nullptr) return VFW_E_INVALIDMEDIATYPE;
    // An interval chosen must be one the node offers; none is its default.
    if (type.format->averageTimePerFrame != 0 &&
        TypeOf(*offered).format->averageTimePerFrame != type.format->averageTimePerFrame) {
      return VFW_E_INVALIDMEDIATYPE;
    }
    if (!OwnerStopped()) return VFW_E_NOT_STOPPED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    V4l2Mode mode = *offered;
    const int r = node_->SetFormat(&mode);
    // The format stays set; the right to stream is not kept while stopped.
    node_->StopStreaming();
    if (r < 0) return E_FAIL;
    std::lock_guard lock(device_->mutex);
    device_->format = mode;
    device_->configured = true;
    return S_OK;
  }

  static bool SameSize(const V4l2Mode& a, const V4l2Mode& b) {
    return a.pixelFormat == b.pixelFormat && a.width == b.width && a.height == b.height;
  }

  // Where each format and size begins in the modes (its intervals follow,
  // shortest first).
  std::vector<size_t> Sizes() const {
    std::vector<size_t> starts;
    for (size_t i = 0; i < modes_.size(); ++i) {
      if (i == 0 || !SameSize(modes_[i - 1], modes_[i])) starts.push_back(i);
    }
    return starts;
  }

  std::shared_ptr<VideoDevice> device_;
  std::shared_ptr<CaptureNode> node_;
  const std::vector<V4l2Mode> modes_;
  system::PinStreamConfig<CapturePin> config_;
};

class CaptureFilter final : public Filter<> {
 public:
  CaptureFilter(std::shared_ptr<VideoDevice> device, std::shared_ptr<CaptureNode> node,
                std::vector<V4l2Mode> modes)
      : device_(std::move(device)), node_(std::move(node)) {
    pin_ = AddPin<CapturePin>(device_, node_, std::move(modes));
  }

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (iid == IKsTopologyInfo::kIid) {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      if (!device_->hasFunction) return E_NOINTERFACE;
      return MakeTopology(node_, device_->function,
                          device_->world != nullptr ? &device_->world->Units() : nullptr, iid,
                          object);
    }
    return Filter::QueryInterface(iid, object);
  }

 protected:
  ~CaptureFilter() override { EndStream(); }

  HRESULT OnRun() override {
    if (!pin_->IsConnected()) return S_OK;
    const MediaType type = pin_->ConnectionType();
    const V4l2Mode* offered = pin_->ModeOf(type);
    if (offered == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    V4l2Mode mode = *offered;
    if (const int r = node_->SetFormat(&mode); r < 0) {
      node_->StopStreaming();
      return FailStart(r);
    }
    if (mode.pixelFormat != offered->pixelFormat || mode.width != offered->width ||
        mode.height != offered->height) {
      node_->StopStreaming();
      Report("Unable to stream " + system::SubtypeName(type.subType) + " " +
             std::to_string(offered->width) + "x" + std::to_string(offered->height) + " from " +
             node_->Path() + ": the driver chose " + std::to_string(mode.width) + "x" +
             std::to_string(mode.height) + " in another format");
      return E_FAIL;
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
      Report(Failure("make the stream's wake-up descriptor for", node_->Path(), -errno));
      node_->StopStreaming();
      return E_FAIL;
    }
    if (const int r = node_->StartStreaming(kStreamBuffers); r < 0) {
      node_->StopStreaming();
      close(wake_);
      wake_ = -1;
      return FailStart(r);
    }
    subtype_ = type.subType;
    if (device_->world != nullptr) device_->world->NoteStreamStarted();
    thread_ = std::thread([this] { StreamLoop(); });
    return S_OK;
  }

  void OnStop() override { EndStream(); }

 private:
  void EndStream() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      (void)!write(wake_, &one, sizeof one);
      thread_.join();
    }
    node_->StopStreaming();
    if (wake_ >= 0) {
      close(wake_);
      wake_ = -1;
    }
  }

  // Runs until the filter stops (the wake-up descriptor) or the node fails
  // (ENODEV when the camera is unplugged), which it records.
  void StreamLoop() {
    for (;;) {
      pollfd fds[2] = {{wake_, POLLIN, 0}, {node_->Fd(), POLLIN, 0}};
      const int ready = poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        End(-errno);
        return;
      }
      if ((fds[0].revents & POLLIN) != 0) return;
      if (fds[1].revents == 0) continue;
      V4l2Frame frame;
      const int r = node_->Dequeue(&frame);
      if (r == -EAGAIN) continue;
      if (r < 0) {
        End(r);
        return;
      }
      const uint64_t start = ThreadCpuNanoseconds();
      uint64_t delivered = start;
      // A frame the driver flagged as damaged goes back unseen.
      if (!frame.facts.damaged) {
        VideoSample sample;
        sample.data = frame.data;
        sample.length = frame.bytesUsed;
        sample.time = static_cast<double>(frame.facts.timestampNs) / 1e9;
        sample.hasFacts = true;
        sample.facts = frame.facts;
        sample.facts.subtype = subtype_;
        (void)pin_->Deliver(sample);
        delivered = ThreadCpuNanoseconds();
      }
      const int q = node_->Queue(frame.index);
      if (!frame.facts.damaged && device_->world != nullptr) {
        device_->world->NoteFrameHandedOver(ThreadCpuNanoseconds() - start, delivered - start);
      }
      if (q < 0) {
        End(q);
        return;
      }
    }
  }

  void End(int result) {
    Report("The stream from " + node_->Path() + " ended: " +
           (result == -ENODEV ? std::string("the camera was unplugged")
                              : Failure("take frames", node_->Path(), result)));
    Ended(result);
  }

  // The stream ends before its first frame when the node refuses the start
  // (the failing step said why, but for an unplug, which is said here), so
  // that whoever waits for its frames learns of it at once.
  HRESULT FailStart(int result) {
    if (device_->world != nullptr) device_->world->NoteStreamStarted();
    if (result == -ENODEV) {
      Report("The stream from " + node_->Path() + " ended: the camera was unplugged");
    }
    Ended(result);
    return E_FAIL;
  }

  void Ended(int result) {
    if (device_->world != nullptr) device_->world->NoteStreamEnded(-result);
    (void)pin_->DeliverEndOfStream(-result);
  }

  std::shared_ptr<VideoDevice> device_;
  std::shared_ptr<CaptureNode> node_;
  CapturePin* pin_ = nullptr;
  Guid subtype_;  // the running stream's
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace

HRESULT MakeCaptureFilter(const std::shared_ptr<VideoDevice>& device, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  auto node = std::make_shared<CaptureNode>(device->node.devNode);
  if (node->Open() < 0) return E_FAIL;
  std::vector<V4l2Mode> modes;
  for (const V4l2Mode& m : node->Modes()) {
    if (FormatOfPixelFormat(m.pixelFormat) != nullptr) modes.push_back(m);
  }
  {
    std::lock_guard lock(device->mutex);
    if (!device->configured) {
      V4l2Mode current;
      if (node->GetFormat(&current) == 0) {
        device->format = current;
        device->configured = true;
      }
      // The format choice (YUY2 unless LUMENVISTA_LINUX names another) at
      // the node's current size, or its first size, becomes the stream
      // configuration's; the node takes it when a stream in it starts. A
      // node keeps the format the last program set, which must not decide
      // this program's stream.
      const std::string choice = FormatChoice();
      const Format* chosen = choice.empty() ? &FormatById(FormatId::kYuy2) : FormatNamed(choice);
      const uint32_t wanted = chosen != nullptr ? chosen->v4l2PixelFormat : 0;
      if (wanted != 0 && wanted != device->format.pixelFormat) {
        const V4l2Mode* pick = nullptr;
        for (const V4l2Mode& m : modes) {
          if (m.pixelFormat != wanted) continue;
          if (pick == nullptr) pick = &m;
          if (m.width == current.width && m.height == current.height) {
            pick = &m;
            break;
          }
        }
        if (pick == nullptr) {
          // A camera without YUY2 streams in what its node offers.
          if (!choice.empty()) {
            Report(device->node.devNode + " does not offer the format " + choice +
                   " that LUMENVISTA_LINUX chooses; it stays in its own");
          }
        } else {
          device->format = *pick;
          device->configured = true;
        }
      }
    }
  }
  if (device->world != nullptr) device->world->NoteFilterMade(device);
  *filter = system::Make<CaptureFilter>(device, std::move(node), std::move(modes)).Detach();
  return S_OK;
}

}  // namespace lv::platform::linuxos
