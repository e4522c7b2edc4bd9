#include "capture/video_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "capture/capture.h"
#include "capture/newest_frame.h"
#include "hardware/usb_identity.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/platform.h"

namespace lv::capture {
namespace {

using namespace lv::platform;

constexpr const char* kMessageComInit = "CoInitialize Failed!\n";
constexpr const char* kMessageInterfaces = "Failed to get video interfaces!";
constexpr const char* kMessageGrabber =
    "Fail to create SampleGrabber, maybe qedit.dll is not registered?";
constexpr const char* kMessageMediaType = "Fail to set media type!";
constexpr const char* kMessageAddGrabber = "Fail to put sample grabber in graph";
constexpr const char* kMessageRender =
    "Can't build the preview-graph! Maybe another application is using the capture device.";
constexpr const char* kMessageConnectedType = "Failt to read the connected media type";
constexpr const char* kMessageRun = "Couldn't run the graph!";

constexpr const char16_t* kCaptureFilterName = u"Capture Filter";
constexpr const char16_t* kGrabberName = u"Grabber";
constexpr int32_t kRendererWindowStyle = 0x80;
// Bounds on walking a graph: a graph that links back into itself, or a
// filter that will not leave, must not hang or exhaust the stack.
constexpr int kMaxGraphDepth = 64;
constexpr int kMaxTeardownRounds = 1024;

// A step of the graph whose failure its caller never learns of: the graph
// goes on as far as it can, and the debug output says which step failed.
void ReportStep(const Platform& platform, const char* step, HRESULT hr) {
  if (Succeeded(hr)) return;
  ReportFailure(platform,
                [&] { return std::string("video graph: ") + step + " failed: " + ResultText(hr); });
}

// Tells apart the ways a walk can end. kWalked says that the enumeration ran, not that a device
// matched; callers learn of matches through their visitor.
enum class DeviceWalk { kNoEnumerator, kNoDevices, kEnumerationFailed, kWalked };

const char* WalkFailure(DeviceWalk walk) {
  switch (walk) {
    case DeviceWalk::kNoEnumerator:
      return "the system device enumerator could not be made";
    case DeviceWalk::kNoDevices:
      return "no video input device is listed";
    case DeviceWalk::kEnumerationFailed:
      return "the video input devices could not be listed";
    case DeviceWalk::kWalked:
      break;
  }
  return "no video input device listed is the camera";
}

// Visits, in enumeration order, each video input device whose display name
// holds the key; `visit` returns false to end the walk.
template <class Visit>
DeviceWalk WalkMatchingDevices(ComRuntime& com, Visit visit) {
  ComPtr<ICreateDevEnum> devices;
  if (Failed(CreateInstance(com, kClsidSystemDeviceEnum, kContextInprocServer, &devices)) ||
      !devices) {
    return DeviceWalk::kNoEnumerator;
  }
  ComPtr<IEnumMoniker> monikers;
  const HRESULT hr =
      devices->CreateClassEnumerator(kCategoryVideoInputDevice, monikers.Receive(), 0);
  if (hr == S_FALSE) return DeviceWalk::kNoDevices;
  if (Failed(hr) || !monikers) return DeviceWalk::kEnumerationFailed;
  monikers->Reset();
  ComPtr<IMoniker> moniker;
  while (monikers->Next(moniker.Receive()) == S_OK) {
    if (!moniker) continue;
    WideString display;
    if (Failed(moniker->GetDisplayName(&display))) continue;
    const std::string narrow = Narrow(display);
    if (narrow.find(hardware::kDeviceKey) == std::string::npos) continue;
    if (!visit(moniker.Get(), narrow)) break;
  }
  return DeviceWalk::kWalked;
}

FrameFormat FormatOf(const MediaType& type) {
  return FrameFormat{type.subType, type.format->bitmap.width, type.format->bitmap.height,
                     type.format->averageTimePerFrame * 100};
}

// The stream configuration of the filter's first output pin that has one.
ComPtr<IAMStreamConfig> PinStreamConfig(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (filter == nullptr || Failed(filter->EnumPins(pins.Receive())) || !pins) return nullptr;
  ComPtr<IPin> pin;
  // The depth limit doubles here as a cap on the pins examined, so an enumerator that does not end
  // cannot hold the caller.
  for (int i = 0; i < kMaxGraphDepth && pins->Next(pin.Receive()) == S_OK; ++i) {
    // Starts as the direction that is rejected, so a query that succeeds without setting it does
    // not pass for an output pin.
    PinDirection direction = PinDirection::kInput;
    if (!pin || Failed(pin->QueryDirection(&direction)) || direction != PinDirection::kOutput) {
      continue;
    }
    ComPtr<IAMStreamConfig> config;
    if (Succeeded(pin->QueryInterface(IAMStreamConfig::kIid, config.ReceiveVoid())) && config) {
      return config;
    }
  }
  return nullptr;
}

// Bounds on what a pin may claim to offer.
constexpr int32_t kMaxCapabilities = 256;
constexpr size_t kMaxIntervals = 64;

// Appends the usable capabilities and returns false when there are none. Each entry that gets
// through has a format block and a positive size, which lets ListConfigFormats and ApplyChoice
// dereference it without checks.
bool ReadCapabilities(IAMStreamConfig* config, std::vector<StreamCapability>* capabilities) {
  int32_t count = 0;
  if (config == nullptr || Failed(config->GetNumberOfCapabilities(&count)) || count <= 0) {
    return false;
  }
  // A pin that claims 300 capabilities has its first 256 read.
  for (int32_t i = 0; i < std::min(count, kMaxCapabilities); ++i) {
    StreamCapability capability;
    if (Failed(config->GetStreamCaps(i, &capability)) || !capability.type.format ||
        capability.type.format->bitmap.width <= 0 || capability.type.format->bitmap.height <= 0) {
      continue;
    }
    capabilities->push_back(std::move(capability));
  }
  return !capabilities->empty();
}

// Appends to `formats` without clearing it, so entries the caller already has there are kept.
bool ListConfigFormats(IAMStreamConfig* config, std::vector<StreamFormat>* formats) {
  std::vector<StreamCapability> capabilities;
  if (!ReadCapabilities(config, &capabilities)) return false;
  for (StreamCapability& c : capabilities) {
    StreamFormat f;
    f.subtype = c.type.subType;
    f.width = c.type.format->bitmap.width;
    f.height = c.type.format->bitmap.height;
    f.frameIntervals = std::move(c.frameIntervals);
    if (f.frameIntervals.size() > kMaxIntervals) f.frameIntervals.resize(kMaxIntervals);
    // A device that lists no intervals still gets one entry, the default of its format block,
    // provided that is positive.
    if (f.frameIntervals.empty() && c.type.format->averageTimePerFrame > 0) {
      f.frameIntervals.push_back(c.type.format->averageTimePerFrame);
    }
    formats->push_back(std::move(f));
  }
  return true;
}

// The device's format of this size in the chosen subtype and interval,
// put into `format`; false (format unchanged) when it offers no such
// subtype at this size.
bool ApplyChoice(IAMStreamConfig* config, const FormatChoice& choice, MediaType* format) {
  std::vector<StreamCapability> capabilities;
  if (!ReadCapabilities(config, &capabilities)) return false;
  // A null subtype in the choice means to keep the one the stream uses now.
  const Guid subtype = choice.subtype != kNullGuid ? choice.subtype : format->subType;
  for (const StreamCapability& c : capabilities) {
    if (c.type.subType != subtype || c.type.format->bitmap.width != format->format->bitmap.width ||
        c.type.format->bitmap.height != format->format->bitmap.height) {
      continue;
    }
    // Saved first, because the assignment below overwrites the whole format, interval included.
    const int64_t current = format->format->averageTimePerFrame;
    const auto offered = [&](int64_t interval) {
      return std::find(c.frameIntervals.begin(), c.frameIntervals.end(), interval) !=
             c.frameIntervals.end();
    };
    *format = c.type;
    // The requested interval wins if this capability lists it, then the current one, and otherwise
    // the capability's own default stays. With 400000 requested, 333333 current and only 333333
    // listed, the result is 333333.
    if (choice.frameInterval != 0 && offered(choice.frameInterval)) {
      format->format->averageTimePerFrame = choice.frameInterval;
    } else if (offered(current)) {
      format->format->averageTimePerFrame = current;
    }
    return true;
  }
  return false;
}

// The format a stream at this size asks the device for: the stream
// configuration's own at the new size, in the chosen subtype and interval
// where the device offers them. False when the configuration tells none.
bool NextFormat(IAMStreamConfig* config, int width, int height, const FormatChoice& choice,
                MediaType* format) {
  if (config == nullptr || Failed(config->GetFormat(format)) || !format->format) return false;
  format->format->bitmap.width = width;
  format->format->bitmap.height = height;
  if (choice.subtype != kNullGuid || choice.frameInterval != 0) {
    (void)ApplyChoice(config, choice, format);
  }
  return true;
}

bool PutInUse(const MediaType& type, StreamInUse* format) {
  format->subtype = type.subType;
  format->frameInterval = type.format->averageTimePerFrame;
  return true;
}

// The stream configuration of the device a new graph would use: as
// FindCaptureFilter binds, every match in turn, the last one winning.
ComPtr<IAMStreamConfig> DeviceStreamConfig(ComRuntime& com) {
  ComPtr<IBaseFilter> last;
  (void)WalkMatchingDevices(com, [&](IMoniker* moniker, const std::string&) {
    ComPtr<IBaseFilter> filter;
    if (Succeeded(moniker->BindToObject(IBaseFilter::kIid, filter.ReceiveVoid())) && filter) {
      last = filter;
    }
    return true;
  });
  return PinStreamConfig(last.Get());
}

// The object runtime is initialised per thread, and the capture object's
// own initialisation holds only for the thread that made it, while a device
// notice may start or rebuild the stream on another one, which nobody
// initialises. Such a thread is initialised while the graph is built or
// run, and exactly that is undone; where the object's own initialisation
// failed, the runtime is not tried again.
class ThreadRuntime {
 public:
  ThreadRuntime(ComRuntime& com, bool objectInitialized)
      : com_(com),
        held_(objectInitialized && !com.ThreadInitialized() && Succeeded(com.Initialize())) {}
  ~ThreadRuntime() {
    if (held_) com_.Uninitialize();
  }
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

 private:
  ComRuntime& com_;
  const bool held_;
};

}  // namespace

bool ListDeviceFormats(ComRuntime& com, std::vector<StreamFormat>* formats) {
  ComPtr<IAMStreamConfig> config = DeviceStreamConfig(com);
  return ListConfigFormats(config.Get(), formats);
}

bool DeviceFormatInUse(ComRuntime& com, int width, int height, const FormatChoice& choice,
                       StreamInUse* format) {
  ComPtr<IAMStreamConfig> config = DeviceStreamConfig(com);
  MediaType type;
  return NextFormat(config.Get(), width, height, choice, &type) && PutInUse(type, format);
}

VideoCapture::VideoCapture(const Platform& platform, NewestFrame& record,
                           ISampleGrabberCB* callback)
    : platform_(platform), record_(record), callback_(callback), workspace_(platform.debug) {
  if (Failed(platform_.com->Initialize())) {
    ShowMessage(kMessageComInit);
  } else {
    runtimeInitialized_ = true;
  }
}

VideoCapture::~VideoCapture() {
  graph_.Reset();
  builder_.Reset();
  // Only a successful initialisation is balanced: uninitialising one that
  // failed would take the runtime away from whoever else holds it.
  if (runtimeInitialized_) platform_.com->Uninitialize();
  captureFilter_.Reset();
  grabber_.Reset();
}

int32_t VideoCapture::FindDevice(char* name, int limit) {
  if (name == nullptr) return -1;
  int32_t result = -1;
  const DeviceWalk walk =
      WalkMatchingDevices(*platform_.com, [&](IMoniker*, const std::string& display) {
        const size_t n = std::min(display.size(), static_cast<size_t>(std::max(limit, 0)));
        std::memcpy(name, display.data(), n);
        name[n] = '\0';
        result = 0;
        return false;
      });
  deviceMissing_ = walk == DeviceWalk::kNoDevices || (walk == DeviceWalk::kWalked && result != 0);
  return result;
}

HRESULT VideoCapture::CreateGraphInterfaces() {
  HRESULT hr = CreateInstance(*platform_.com, kClsidCaptureGraphBuilder2,
                              kContextInprocServer | kContextInprocHandler, &builder_);
  if (Succeeded(hr)) {
    hr = CreateInstance(*platform_.com, kClsidFilterGraph, kContextInprocServer, &graph_);
    if (Succeeded(hr) && (!graph_ || !builder_)) hr = E_FAIL;
    if (Succeeded(hr)) {
      graphCreated_ = 1;
      (void)builder_->SetFiltergraph(graph_.Get());
    }
  }
  return hr;
}

HRESULT VideoCapture::FindCaptureFilter() {
  // Every match is bound in turn, so the last matching device wins. A
  // device that will not bind leaves the previous match in place.
  bool matched = false;
  const DeviceWalk walk =
      WalkMatchingDevices(*platform_.com, [&](IMoniker* moniker, const std::string& display) {
        matched = true;
        ComPtr<IBaseFilter> filter;
        const HRESULT hr = moniker->BindToObject(IBaseFilter::kIid, filter.ReceiveVoid());
        if (Succeeded(hr) && filter) {
          captureFilter_ = filter;
        } else {
          ReportFailure(platform_, [&] {
            return "video graph: the capture filter of " + display +
                   " could not be made: " + ResultText(Failed(hr) ? hr : E_POINTER);
          });
        }
        return true;
      });
  // The devices were listed and the camera is not among them: it is not
  // plugged in (any more), which a failed enumeration does not say.
  deviceMissing_ = walk == DeviceWalk::kNoDevices || (walk == DeviceWalk::kWalked && !matched);
  if (walk != DeviceWalk::kWalked || !matched) {
    ReportFailure(platform_, [&] { return std::string("video graph: ") + WalkFailure(walk); });
  }
  return walk == DeviceWalk::kNoEnumerator || walk == DeviceWalk::kNoDevices ? E_FAIL : S_OK;
}

// The grabber must exist, and both callers check that first. SetResolution calls this again
// because RemoveDownstream takes the grabber out of the graph along with the rest.
HRESULT VideoCapture::AddGrabberToGraph() {
  ComPtr<IBaseFilter> filter;
  const HRESULT hr = grabber_.As(&filter);
  if (Failed(hr)) return hr;
  return graph_->AddFilter(filter.Get(), kGrabberName);
}

HRESULT VideoCapture::RenderToGrabber(const Guid& previewType) {
  ComPtr<IBaseFilter> grabberFilter;
  (void)grabber_.As(&grabberFilter);
  // The grabber is passed as the intermediate filter, and the null last argument leaves the choice
  // of the final renderer to the builder.
  const HRESULT hr = builder_->RenderStream(&kPinCategoryPreview, &previewType,
                                            captureFilter_.Get(), grabberFilter.Get(), nullptr);
  if (Succeeded(hr)) return hr;
  return builder_->RenderStream(&kPinCategoryCapture, &kMediaTypeVideo, captureFilter_.Get(),
                                grabberFilter.Get(), nullptr);
}

void VideoCapture::ConfigureGrabber() {
  ReportStep(platform_, "keeping the grabber's samples", grabber_->SetBufferSamples(true));
  ReportStep(platform_, "making the grabber take every sample", grabber_->SetOneShot(false));
  ReportStep(platform_, "installing the frame callback", grabber_->SetCallback(callback_, 1));
}

HRESULT VideoCapture::BuildPreviewGraph(WindowHandle window) {
  HRESULT hr = CreateGraphInterfaces();
  if (Failed(hr)) {
    ShowMessage(kMessageInterfaces);
    return hr;
  }
  if (Failed(FindCaptureFilter())) return 1;
  ReportStep(platform_, "adding the capture filter",
             graph_->AddFilter(captureFilter_.Get(), kCaptureFilterName));

  hr = CreateInstance(*platform_.com, kClsidSampleGrabber, kContextAll, &grabber_);
  if (Failed(hr) || !grabber_) {
    ShowMessage(kMessageGrabber);
    return Failed(hr) ? hr : E_FAIL;
  }
  MediaType accepted;
  accepted.majorType = kMediaTypeVideo;
  accepted.subType = kSubtypeYuy2;
  hr = grabber_->SetMediaType(accepted);
  if (Failed(hr)) {
    ShowMessage(kMessageMediaType);
    return hr;
  }
  record_.SetSubtype(kSubtypeYuy2);
  hr = AddGrabberToGraph();
  if (Failed(hr)) {
    ShowMessage(kMessageAddGrabber);
    return hr;
  }

  hr = RenderToGrabber(kMediaTypeVideo);
  if (Failed(hr)) {
    ShowMessage(kMessageRender);
    return hr;
  }

  MediaType connected;
  hr = grabber_->GetConnectedMediaType(&connected);
  if (Failed(hr) || !connected.format) {
    ShowMessage(kMessageConnectedType);
    return Failed(hr) ? hr : E_FAIL;
  }
  record_.SetFormat(FormatOf(connected));
  connected.format.reset();

  ConfigureGrabber();
  window_ = window;
  SetupRendererWindow();
  return S_OK;
}

void VideoCapture::Run() {
  ComPtr<IMediaControl> control;
  // A missing graph becomes an error code, so it ends in the same message as a graph that will not
  // run.
  HRESULT hr = graph_ ? graph_.As(&control) : E_POINTER;
  if (Succeeded(hr) && control) hr = control->Run();
  if (Failed(hr) || !control) ShowMessage(kMessageRun);
}

// The filters stay connected and graphCreated_ stays set, so a later Start still returns 1.
// Without a graph this does nothing.
void VideoCapture::StopGraph() {
  ComPtr<IMediaControl> control;
  if (graph_ && Succeeded(graph_.As(&control)) && control) (void)control->Stop();
}

int32_t VideoCapture::Start(WindowHandle display) {
  if (graphCreated_ != 0) {
    // Nothing says so otherwise: the message of the build that failed was
    // shown once, at that start.
    if (!graphBuilt_) {
      ReportFailure(platform_, [] {
        return std::string(
            "video graph: not started: the graph whose build failed stays until the capture "
            "is stopped");
      });
    }
    return 1;
  }
  const ThreadRuntime runtime(*platform_.com, runtimeInitialized_);
  NewestFrame& record = record_;
  record.ForgetStreamEnd();
  if (BuildPreviewGraph(display) != S_OK) {
    // A stream of a camera that is not there ends before it began, so that
    // a caller waiting for its frames hears of it at once.
    if (deviceMissing_) record.EndStream(ENODEV);
    return 1;
  }
  graphBuilt_ = true;
  record.BeginStream();
  Run();
  return 0;
}

void VideoCapture::SetupRendererWindow() {
  ComPtr<IVideoWindow> renderer;
  if (!graph_) return;
  const HRESULT hr = graph_.As(&renderer);
  if (Failed(hr) || !renderer) {
    ReportStep(platform_, "finding the renderer's window", Failed(hr) ? hr : E_POINTER);
    return;
  }
  // The renderer stays in the graph so the stream flows, but shows nothing.
  ReportStep(platform_, "giving the renderer's window its owner", renderer->PutOwner(window_));
  ReportStep(platform_, "styling the renderer's window",
             renderer->PutWindowStyle(kRendererWindowStyle));
  ReportStep(platform_, "hiding the renderer's window", renderer->PutVisible(false));
  WindowRect client;
  ReportStep(platform_, "measuring the owner window", renderer->GetOwnerClientRect(&client));
  ReportStep(platform_, "placing the renderer's window", renderer->SetWindowPosition(0, 0, 1, 1));
}

// Empties the graph behind `filter`, deepest filter first, and leaves `filter` itself in place.
// For capture, grabber, renderer, a call on the capture filter recurses to the renderer, removes
// it, and then removes the grabber on the way back.
void VideoCapture::RemoveDownstream(IBaseFilter* filter, int depth) {
  if (filter == nullptr || depth > kMaxGraphDepth) return;
  ComPtr<IEnumPins> pins;
  if (Failed(filter->EnumPins(pins.Receive())) || !pins) return;
  ComPtr<IPin> pin;
  while (pins->Next(pin.Receive()) == S_OK) {
    if (!pin) continue;
    ComPtr<IPin> peer;
    if (pin->ConnectedTo(peer.Receive()) != S_OK || !peer) continue;
    PinDirection direction = PinDirection::kOutput;
    // Following input peers alone keeps the walk going downstream. From the grabber's own input
    // pin the peer is an output pin of the filter before it, and following that would lead back
    // towards the camera.
    if (Failed(peer->QueryDirection(&direction)) || direction != PinDirection::kInput) continue;
    ComPtr<IBaseFilter> peerFilter;
    // With no owner known, the recursion returns at once on null, and the two pins are still
    // disconnected below.
    if (Failed(peer->QueryOwner(peerFilter.Receive()))) peerFilter.Reset();
    RemoveDownstream(peerFilter.Get(), depth + 1);
    (void)graph_->Disconnect(peer.Get());
    (void)graph_->Disconnect(pin.Get());
    if (peerFilter) (void)graph_->RemoveFilter(peerFilter.Get());
  }
}

void VideoCapture::Teardown() {
  StopGraph();
  if (graph_) {
    ComPtr<IVideoWindow> renderer;
    if (Succeeded(graph_.As(&renderer)) && renderer) {
      (void)renderer->PutOwner(nullptr);
      (void)renderer->PutVisible(false);
    }
    renderer.Reset();
    for (int round = 0; round < kMaxTeardownRounds; ++round) {
      ComPtr<IEnumFilters> filters;
      if (Failed(graph_->EnumFilters(filters.Receive())) || !filters) break;
      ComPtr<IBaseFilter> first;
      if (filters->Next(first.Receive()) != S_OK || !first) break;
      RemoveDownstream(first.Get());
      if (Failed(graph_->RemoveFilter(first.Get()))) break;
    }
  }
  grabber_.Reset();
  graphCreated_ = 0;
  graphBuilt_ = false;
}

bool VideoCapture::ListFormats(std::vector<StreamFormat>* formats) {
  if (!captureFilter_) return ListDeviceFormats(*platform_.com, formats);
  ComPtr<IAMStreamConfig> config = PinStreamConfig(captureFilter_.Get());
  return ListConfigFormats(config.Get(), formats);
}

bool VideoCapture::FormatInUse(int width, int height, const FormatChoice& choice, bool running,
                               StreamInUse* format) {
  if (!captureFilter_) return DeviceFormatInUse(*platform_.com, width, height, choice, format);
  ComPtr<IAMStreamConfig> config = PinStreamConfig(captureFilter_.Get());
  MediaType type;
  if (running) {
    // The configuration holds what the stream was started in.
    if (!config || Failed(config->GetFormat(&type)) || !type.format) return false;
    return PutInUse(type, format);
  }
  return NextFormat(config.Get(), width, height, choice, &type) && PutInUse(type, format);
}

void VideoCapture::SetResolution(int width, int height, const FormatChoice& choice) {
  NewestFrame& record = record_;
  record.StopDelivery();
  if (graphCreated_ == 0 || !graph_) return;
  const ThreadRuntime runtime(*platform_.com, runtimeInitialized_);
  ComPtr<IMediaControl> control;
  const HRESULT controlled = graph_.As(&control);
  if (Failed(controlled) || !control) {
    ReportStep(platform_, "finding the graph's control for a new size",
               Failed(controlled) ? controlled : E_POINTER);
    return;
  }
  ReportStep(platform_, "stopping the stream for a new size", control->Stop());
  if (captureFilter_) RemoveDownstream(captureFilter_.Get());

  ComPtr<IAMStreamConfig> config;
  HRESULT hr =
      builder_->FindInterface(&kPinCategoryCapture, &kMediaTypeInterleaved, captureFilter_.Get(),
                              IAMStreamConfig::kIid, config.ReceiveVoid());
  if (Failed(hr) || !config) {
    hr = builder_->FindInterface(&kPinCategoryCapture, &kMediaTypeVideo, captureFilter_.Get(),
                                 IAMStreamConfig::kIid, config.ReceiveVoid());
  }
  // Without a way to set the size the graph stays stopped and delivery off.
  if (Failed(hr) || !config) {
    ReportStep(platform_, "finding the capture pin's stream configuration",
               Failed(hr) ? hr : E_POINTER);
    return;
  }
  // The capture filter never left the graph, so adding it again fails by
  // design: that says nothing about the graph.
  (void)graph_->AddFilter(captureFilter_.Get(), kCaptureFilterName);

  MediaType format;
  if (!NextFormat(config.Get(), width, height, choice, &format)) {
    ShowMessage(kMessageConnectedType);
    return;
  }
  record.SetFormat(FormatOf(format));
  ReportStep(platform_, "setting the new size", config->SetFormat(format));
  config.Reset();

  // A build that failed before the grabber existed leaves nothing to
  // deliver frames through.
  if (!grabber_) return;
  ReportStep(platform_, "giving the grabber the new format", grabber_->SetMediaType(format));
  ReportStep(platform_, "putting the grabber back in the graph", AddGrabberToGraph());
  ReportStep(platform_, "connecting the capture filter to the grabber",
             RenderToGrabber(kMediaTypeInterleaved));
  ConfigureGrabber();
  format.format.reset();

  // The old stream's thread is gone (stopped above): an end reported from
  // here on is the new stream's, such as a device gone by now.
  record.ForgetStreamEnd();
  ReportStep(platform_, "running the stream at the new size", control->Run());
  control.Reset();
  SetupRendererWindow();
  record.StartDelivery();
}

int32_t VideoCapture::Grab(uint8_t* destination, size_t capacity, RowWorkers* workers,
                           FrameFacts* facts, NewestFrame::Pick pick) {
  return GrabNewestFrame(record_, platform_, destination, capacity, workspace_, workers, facts,
                         pick);
}

}  // namespace lv::capture
