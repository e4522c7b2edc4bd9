// The building blocks of video filters: pins that connect by
// negotiating a media type and pass frames downstream, and a filter base
// that owns its pins, joins a graph and runs or stops.
//
// Pins share their filter's reference count (a pin handed out keeps its
// filter alive). Connections and disconnections are refused while the
// owning filter runs, so the streaming thread never sees a pin change
// under it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video.h"
#include "system/com_object.h"
#include "system/graph_interfaces.h"
#include "system/media_types.h"

namespace lv::system {

using platform::IBaseFilter;
using platform::IPin;
using platform::PinDirection;

// A frame on its way down the graph, with what its source knows of it
// (hasFacts false: the source knows no sequence or time).
struct VideoSample {
  uint8_t* data = nullptr;
  size_t length = 0;
  double time = 0;
  bool hasFacts = false;
  platform::FrameFacts facts;
};

class Pin : public IGraphPin {
 public:
  Pin(IGraphFilter* owner, std::u16string name, PinDirection direction, const Guid& category);
  ~Pin() override;

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Connect(IPin* receiver, const MediaType* type) override;
  HRESULT ReceiveConnection(IPin* connector, const MediaType& type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** peer) override;
  HRESULT QueryDirection(PinDirection* direction) override;
  HRESULT QueryOwner(IBaseFilter** owner) override;
  HRESULT QueryCategory(const Guid& category) override;
  HRESULT QueryAccept(const MediaType& type) override;

  // ---- among the components ----
  // The pin itself when `pin` is one of the world's pins, else null.
  static Pin* From(IPin* pin);
  const std::u16string& Name() const { return name_; }
  PinDirection Direction() const { return direction_; }
  bool IsConnected() const;
  MediaType ConnectionType() const;
  // "<filter name>:<pin name>" for the event log.
  std::string Label() const;
  // Output pins: hands a sample to the connected input pin (streaming
  // thread). S_FALSE when nothing is connected.
  HRESULT Deliver(const VideoSample& sample);
  // Input pins: takes one sample (streaming thread).
  virtual HRESULT Receive(const VideoSample& sample);
  // Output pins: tells the connected input pin that the stream ended by
  // itself with `error` (an errno). S_FALSE when nothing is connected.
  HRESULT DeliverEndOfStream(int error);
  // Input pins: the stream ended; no sample follows until the filter runs
  // again. Passed on by nothing unless a filter does so.
  virtual HRESULT EndOfStream(int error);

 protected:
  // Input pins: whether the pin takes `type`. Output pins: whether the pin
  // can produce it (partial types with a null subtype ask about the major
  // type only).
  virtual bool Accepts(const MediaType& type) const = 0;
  // Output pins: the types offered on a new connection, preferred first.
  virtual std::vector<MediaType> Offered() const { return {}; }
  // Further interfaces of the pin; the reference is added by the caller.
  virtual void* QueryExtra(const Guid& iid) {
    (void)iid;
    return nullptr;
  }
  virtual void Connected(const MediaType& type) { (void)type; }
  virtual void Disconnected() {}
  bool OwnerStopped() const;
  IGraphFilter* Owner() const { return owner_; }

 private:
  IGraphFilter* owner_;
  const std::u16string name_;
  const PinDirection direction_;
  const Guid category_;
  mutable std::mutex mutex_;
  ComPtr<IPin> peer_;
  Pin* peerSim_ = nullptr;
  MediaType type_;
};

// A pin's stream configuration: counted and found with its pin, which
// answers its calls (GetStreamFormat, SetStreamFormat,
// StreamCapabilityCount, GetStreamCaps).
template <class P>
class PinStreamConfig final : public platform::IAMStreamConfig {
 public:
  explicit PinStreamConfig(P* pin) : pin_(pin) {}
  ~PinStreamConfig() override = default;
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    return pin_->QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return pin_->AddRef(); }
  uint32_t Release() override { return pin_->Release(); }
  HRESULT GetFormat(MediaType* type) override { return pin_->GetStreamFormat(type); }
  HRESULT SetFormat(const MediaType& type) override { return pin_->SetStreamFormat(type); }
  HRESULT GetNumberOfCapabilities(int32_t* count) override {
    return pin_->StreamCapabilityCount(count);
  }
  HRESULT GetStreamCaps(int32_t index, platform::StreamCapability* capability) override {
    return pin_->GetStreamCaps(index, capability);
  }

 private:
  P* pin_;
};

// Pin enumeration over a fixed list.
class PinList final : public ComObject<platform::IEnumPins> {
 public:
  explicit PinList(std::vector<ComPtr<IPin>> pins) : pins_(std::move(pins)) {}
  HRESULT Next(IPin** pin) override;

 private:
  std::vector<ComPtr<IPin>> pins_;
  size_t next_ = 0;
};

// The parts every filter of the components shares. `Extra` are the
// interfaces the filter offers besides IBaseFilter.
template <class... Extra>
class Filter : public ComObject<IGraphFilter, Extra...> {
 public:
  HRESULT EnumPins(platform::IEnumPins** pins) override {
    if (pins == nullptr) return platform::E_POINTER;
    std::vector<ComPtr<IPin>> list;
    for (const auto& p : pins_) list.push_back(ComPtr<IPin>::Share(p.get()));
    *pins = Make<PinList>(std::move(list)).Detach();
    return platform::S_OK;
  }
  HRESULT JoinFilterGraph(platform::IFilterGraph* graph, const std::u16string& name) override {
    std::lock_guard lock(filterMutex_);
    graph_ = graph;
    name_ = graph != nullptr ? name : std::u16string();
    return platform::S_OK;
  }
  HRESULT QueryName(std::u16string* name) override {
    if (name == nullptr) return platform::E_POINTER;
    std::lock_guard lock(filterMutex_);
    *name = name_;
    return platform::S_OK;
  }
  HRESULT Run() override {
    if (state_ == FilterState::kRunning) return platform::S_OK;
    const HRESULT hr = OnRun();
    if (platform::Succeeded(hr)) state_ = FilterState::kRunning;
    return hr;
  }
  HRESULT Stop() override {
    if (state_ == FilterState::kStopped) return platform::S_OK;
    OnStop();
    state_ = FilterState::kStopped;
    return platform::S_OK;
  }
  HRESULT GetState(FilterState* state) override {
    if (state == nullptr) return platform::E_POINTER;
    *state = state_;
    return platform::S_OK;
  }

  platform::IFilterGraph* Graph() const {
    std::lock_guard lock(filterMutex_);
    return graph_;
  }
  std::string Name() const {
    std::lock_guard lock(filterMutex_);
    return Narrow16(name_);
  }

 protected:
  ~Filter() override = default;
  template <class P, class... Args>
  P* AddPin(Args&&... args) {
    auto pin = std::make_unique<P>(static_cast<IGraphFilter*>(this), std::forward<Args>(args)...);
    P* raw = pin.get();
    pins_.push_back(std::move(pin));
    return raw;
  }
  // Called on the state change; a failure keeps the filter stopped.
  virtual HRESULT OnRun() { return platform::S_OK; }
  virtual void OnStop() {}
  void* QueryMore(const Guid& iid) override {
    (void)iid;
    return nullptr;
  }

  std::vector<std::unique_ptr<Pin>> pins_;

 private:
  std::atomic<FilterState> state_{FilterState::kStopped};
  mutable std::mutex filterMutex_;
  platform::IFilterGraph* graph_ = nullptr;  // not counted: the graph owns us
  std::u16string name_;
};

}  // namespace lv::system
