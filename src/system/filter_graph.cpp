// The filter graph (with its media control and the renderer's
// video window), the default video renderer, and the capture graph builder
// that finds pins by category and major type and renders streams.
//
// Faults taken here:
//   graph.add <name>            adding a filter under that name fails (E_FAIL)
//   graph.run                   the media control's run fails (E_FAIL)
//   graph.media_control         the graph offers no media control
//   graph.video_window          the graph offers no video window
//   builder.render <category>   RenderStream from that pin category fails
//                               (category: preview, capture)
#include <algorithm>
#include <cstdio>

#include "system/components.h"
#include "system/filter_base.h"
#include "system/instruments.h"
#include "system/video_classes.h"

namespace lv::system {

namespace {

using namespace lv::platform;

// Gives "none" for a null handle, otherwise the pointer value in lower-case hex without a prefix:
// a handle of 0x1F4 is logged as "1f4".
std::string HexHandle(WindowHandle handle) {
  if (handle == nullptr) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

// The result goes into the event log and also forms the fault name that Render asks for
// ("builder.render preview"), so changing one of these words also changes which fault matches. Any
// other category appears as its GUID text.
std::string CategoryName(const Guid* category) {
  if (category == nullptr) return "any";
  if (*category == kPinCategoryPreview) return "preview";
  if (*category == kPinCategoryCapture) return "capture";
  return category->ToString();
}

std::string MajorName(const Guid* major) {
  if (major == nullptr) return "any";
  if (*major == kMediaTypeVideo) return "video";
  if (*major == kMediaTypeInterleaved) return "interleaved";
  return major->ToString();
}

// ---- the default renderer ---------------------------------------------------

class VideoRenderer;

// The end of a rendered stream: it takes each frame, reports success to the pin that delivered it
// and drops the data. Its null category means it is found by direction, not as a preview or
// capture pin.
class RendererInput final : public Pin {
 public:
  explicit RendererInput(IGraphFilter* owner)
      : Pin(owner, u"Input", PinDirection::kInput, kNullGuid) {}
  HRESULT Receive(const VideoSample& sample) override {
    (void)sample;
    return S_OK;
  }

 protected:
  // Two kinds of question arrive here. A type with a null subtype asks about the major type only,
  // so video passes without a format; a type with a real subtype must also carry a format. Video
  // with a subtype but no format is therefore refused.
  bool Accepts(const MediaType& type) const override {
    if (type.majorType != kMediaTypeVideo) return false;
    return type.subType == kNullGuid || type.format.has_value();
  }
};

class VideoRenderer final : public Filter<IVideoWindow> {
 public:
  // The single input pin is created with the filter, so Render in the graph can take the first pin
  // it enumerates.
  explicit VideoRenderer(RendererWindows* windows) : windows_(windows) { AddPin<RendererInput>(); }

  HRESULT PutOwner(WindowHandle owner) override {
    Change([&](RendererWindow& w) { w.owner = owner; });
    Record("window.owner " + HexHandle(owner));
    return S_OK;
  }
  HRESULT PutWindowStyle(int32_t style) override {
    Change([&](RendererWindow& w) { w.style = style; });
    char text[32];
    std::snprintf(text, sizeof text, "window.style 0x%x", static_cast<unsigned>(style));
    Record(text);
    return S_OK;
  }
  HRESULT PutVisible(bool visible) override {
    Change([&](RendererWindow& w) { w.visible = visible; });
    Record(std::string("window.visible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  HRESULT SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override {
    Change([&](RendererWindow& w) {
      w.left = left;
      w.top = top;
      w.width = width;
      w.height = height;
    });
    Record("window.position " + std::to_string(left) + " " + std::to_string(top) + " " +
           std::to_string(width) + " " + std::to_string(height));
    return S_OK;
  }
  HRESULT GetOwnerClientRect(WindowRect* rect) override {
    if (rect == nullptr) return E_POINTER;
    // The renderer never draws (its window is kept hidden), so it knows
    // no window system: an owner's client area is reported as empty.
    *rect = WindowRect{};
    return S_OK;
  }

 private:
  // Every property setter goes through here. The change and the copy are made under the renderer's
  // own mutex, and the copy is passed to `windows_` only after that mutex is released, so the two
  // locks are never held together. A null `windows_` just skips the report.
  template <class F>
  void Change(F change) {
    RendererWindow copy;
    {
      std::lock_guard lock(mutex_);
      // Any setter marks the window as existing, so nothing is reported to `windows_` until the
      // first property is set.
      window_.exists = true;
      change(window_);
      copy = window_;
    }
    if (windows_ != nullptr) windows_->Note(copy);
  }

  // Plain pointer, not counted: when not null, the object must outlive each renderer that reports
  // to it.
  RendererWindows* const windows_;
  std::mutex mutex_;
  RendererWindow window_;
};

// ---- the filter graph ---------------------------------------------------------

class FilterList final : public ComObject<IEnumFilters> {
 public:
  // Works on its own list of counted references, so filters added to or removed from the graph
  // during an enumeration neither disturb it nor appear in it.
  explicit FilterList(std::vector<ComPtr<IBaseFilter>> filters) : filters_(std::move(filters)) {}
  HRESULT Next(IBaseFilter** filter) override {
    if (filter == nullptr) return E_POINTER;
    *filter = nullptr;
    // At the end the caller gets S_FALSE and a null filter. Before that, each call copies the
    // stored pointer and detaches the copy, which hands the caller a reference while the list
    // keeps its own.
    if (next_ >= filters_.size()) return S_FALSE;
    *filter = ComPtr<IBaseFilter>(filters_[next_++]).Detach();
    return S_OK;
  }

 private:
  std::vector<ComPtr<IBaseFilter>> filters_;
  size_t next_ = 0;
};

// Tells sources from downstream filters for the ordering in Run and Stop. One input pin is enough,
// so a filter with both input and output pins counts as downstream; a filter whose pins cannot be
// enumerated counts as a source.
bool HasInputPin(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (Failed(filter->EnumPins(pins.Receive())) || !pins) return false;
  ComPtr<IPin> pin;
  while (pins->Next(pin.Receive()) == S_OK) {
    PinDirection d = PinDirection::kOutput;
    if (Succeeded(pin->QueryDirection(&d)) && d == PinDirection::kInput) return true;
  }
  return false;
}

class FilterGraph final : public ComObject<IGraphConnections, IMediaControl> {
 public:
  explicit FilterGraph(RendererWindows* windows) : windows_(windows) {}
  // Filters hold an uncounted pointer to the graph, so each must be removed, and told so, before
  // the graph goes away. The lock covers only fetching the first entry, because RemoveFilter takes
  // the same non-recursive mutex itself; `first` keeps the filter alive in between.
  ~FilterGraph() override {
    for (;;) {
      ComPtr<IBaseFilter> first;
      {
        std::lock_guard lock(mutex_);
        if (filters_.empty()) break;
        first = filters_.front().filter;
      }
      (void)RemoveFilter(first.Get());
    }
  }

  // Two interfaces are handled before the common lookup: the media control can be withheld by a
  // fault, and the video window comes from a filter in the graph. A window pointer obtained here
  // therefore belongs to the renderer, and asking for it before a renderer has been added gives
  // E_NOINTERFACE.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IMediaControl::kIid && TakeFault("graph.media_control")) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    if (iid == IVideoWindow::kIid) return FindVideoWindow(object);
    return ComObject::QueryInterface(iid, object);
  }

  // ---- IFilterGraph ----
  HRESULT AddFilter(IBaseFilter* filter, const std::u16string& name) override {
    if (filter == nullptr) return E_POINTER;
    // The fault is matched against the requested name, before any suffix is added, and a failure
    // here leaves the graph unchanged.
    if (TakeFault("graph.add " + Narrow16(name))) return E_FAIL;
    std::u16string unique = name;
    HRESULT result = S_OK;
    {
      std::lock_guard lock(mutex_);
      if (IndexOf(filter) >= 0) return E_INVALIDARG;
      // Finds a free name by counting up, always building on the requested name so that suffixes
      // do not pile up. With "Video Renderer" and "Video Renderer 0001" present, another "Video
      // Renderer" tries k = 1, finds it used, and becomes "Video Renderer 0002" at k = 2. The
      // caller then gets VFW_S_DUPLICATE_NAME, which is a success code, so test with Failed and
      // not against S_OK.
      for (int k = 1; NameUsed(unique); ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", k);
        unique = name + Widen(suffix);
        result = VFW_S_DUPLICATE_NAME;
      }
      filters_.push_back(Entry{ComPtr<IBaseFilter>::Share(filter), unique});
    }
    // The filter is told after the lock is released, so it may call back into the graph without
    // deadlocking. A foreign filter stays in the list but is not told that it joined.
    if (ComPtr<IGraphFilter> member = Inner<IGraphFilter>(filter)) {
      (void)member->JoinFilterGraph(Self(), unique);
    }
    Record("graph.add " + Narrow16(unique));
    return result;
  }

  // The order matters: the entry leaves the list, the filter stops, its pins are disconnected, and
  // last it forgets the graph. Stopping comes before disconnecting because a pin refuses to
  // disconnect while its owner runs.
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (filter == nullptr) return E_POINTER;
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      const int i = IndexOf(filter);
      if (i < 0) return VFW_E_NOT_FOUND;
      // Moving the entry out keeps a reference to the filter until this method returns, and keeps
      // its name for the log after the filter has dropped its own.
      entry = std::move(filters_[static_cast<size_t>(i)]);
      filters_.erase(filters_.begin() + i);
    }
    ComPtr<IGraphFilter> member = Inner<IGraphFilter>(entry.filter.Get());
    if (member) (void)member->Stop();
    ComPtr<IEnumPins> pins;
    if (Succeeded(entry.filter->EnumPins(pins.Receive())) && pins) {
      ComPtr<IPin> pin;
      // Each end of a connection holds its own peer, so both ends are disconnected. The peer is
      // looked up first, while this pin can still name it.
      while (pins->Next(pin.Receive()) == S_OK) {
        ComPtr<IPin> peer;
        if (pin->ConnectedTo(peer.Receive()) == S_OK && peer) (void)Disconnect(peer.Get());
        (void)Disconnect(pin.Get());
      }
    }
    if (member) (void)member->JoinFilterGraph(nullptr, u"");
    Record("graph.remove " + Narrow16(entry.name));
    return S_OK;
  }

  HRESULT EnumFilters(IEnumFilters** filters) override {
    if (filters == nullptr) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> list;
    {
      std::lock_guard lock(mutex_);
      for (const Entry& e : filters_) list.push_back(e.filter);
    }
    *filters = Make<FilterList>(std::move(list)).Detach();
    return S_OK;
  }

  // Releases one end only; a caller that wants the whole connection gone must call it for both
  // pins, as RemoveFilter does.
  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    ComPtr<IGraphPin> member = Inner<IGraphPin>(pin);
    return member ? member->Disconnect() : E_NOINTERFACE;
  }

  // ---- IGraphConnections ----
  HRESULT Connect(IPin* output, IPin* input) override {
    if (output == nullptr || input == nullptr) return E_POINTER;
    ComPtr<IGraphPin> member = Inner<IGraphPin>(output);
    // Passing no media type leaves the choice to the negotiation between the two pins.
    return member ? member->Connect(input, nullptr) : E_NOINTERFACE;
  }

  // Each call adds a new renderer, which must be in the graph before it is connected. If
  // connecting fails, that renderer is removed again and the cause is replaced by
  // VFW_E_CANNOT_RENDER; a failure to add it is returned unchanged.
  HRESULT Render(IPin* output) override {
    if (output == nullptr) return E_POINTER;
    ComPtr<IBaseFilter> renderer = MakeVideoRenderer(windows_);
    HRESULT hr = AddFilter(renderer.Get(), u"Video Renderer");
    if (Failed(hr)) return hr;
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> input;
    if (Succeeded(renderer->EnumPins(pins.Receive())) && pins) (void)pins->Next(input.Receive());
    hr = input ? Connect(output, input.Get()) : E_FAIL;
    if (Failed(hr)) {
      (void)RemoveFilter(renderer.Get());
      return VFW_E_CANNOT_RENDER;
    }
    return S_OK;
  }

  // ---- IMediaControl ----
  HRESULT Run() override {
    if (TakeFault("graph.run")) {
      Record("graph.run failed");
      return E_FAIL;
    }
    // Downstream filters first, so the first frame finds them running.
    const auto filters = Snapshot();
    // Pass 0 takes the filters with an input pin and pass 1 the rest. For a source HasInputPin is
    // false, so pass 0 skips it (false != true) and pass 1 runs it (false != false). Within a
    // pass, filters run in the order they were added.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& f : filters) {
        if (HasInputPin(f.Get()) != (pass == 0)) continue;
        ComPtr<IGraphFilter> member = Inner<IGraphFilter>(f.Get());
        // A foreign filter cannot be started, so it fails the whole run; Stop merely passes over
        // it.
        const HRESULT hr = member ? member->Run() : E_NOINTERFACE;
        // Stopping the whole graph brings back filters that had already started, and does nothing
        // to those still stopped. The log then shows "graph.run failed" followed by "graph.stop".
        if (Failed(hr)) {
          Record("graph.run failed");
          (void)Stop();
          return hr;
        }
      }
    }
    Record("graph.run");
    return S_OK;
  }

  HRESULT Stop() override {
    // Sources first: once they are stopped nothing flows.
    const auto filters = Snapshot();
    // The test is the reverse of the one in Run: pass 0 stops filters without an input pin, pass 1
    // those with one. Results of single filters are ignored, so the method reports S_OK.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& f : filters) {
        if (HasInputPin(f.Get()) != (pass == 1)) continue;
        if (ComPtr<IGraphFilter> member = Inner<IGraphFilter>(f.Get())) (void)member->Stop();
      }
    }
    Record("graph.stop");
    return S_OK;
  }

 protected:
  // The pointer travels as void*, so it must already be converted to exactly IFilterGraph*, which
  // Self does.
  void* QueryMore(const Guid& iid) override {
    if (iid == IFilterGraph::kIid) return Self();
    return nullptr;
  }

 private:
  // `name` is the name after any suffix was added, and is unique within the list.
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  RendererWindows* const windows_;

  IFilterGraph* Self() { return static_cast<IFilterGraph*>(static_cast<IGraphConnections*>(this)); }

  // Compares pointers and gives -1 when the filter is absent. It takes no lock: the caller must
  // hold `mutex_`, and the index is valid only while it does.
  int IndexOf(IBaseFilter* filter) const {
    for (size_t i = 0; i < filters_.size(); ++i) {
      if (filters_[i].filter.Get() == filter) return static_cast<int>(i);
    }
    return -1;
  }
  // The caller must hold `mutex_`, and must keep it until the new entry is stored, or two
  // additions could settle on the same name.
  bool NameUsed(const std::u16string& name) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Entry& e) { return e.name == name; });
  }
  // Copies counted references so that callers can call into filters without holding the mutex, and
  // so that a filter removed meanwhile stays alive until the loop ends. It locks `mutex_` itself
  // and must not be called with it held.
  std::vector<ComPtr<IBaseFilter>> Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<ComPtr<IBaseFilter>> list;
    for (const Entry& e : filters_) list.push_back(e.filter);
    return list;
  }

  // The window belongs to the renderer; without one in the graph there is
  // no window to offer.
  HRESULT FindVideoWindow(void** object) {
    *object = nullptr;
    if (TakeFault("graph.video_window")) return E_NOINTERFACE;
    // The first filter in order of adding that offers a window wins, so with two renderers the
    // earlier one is returned. The successful query leaves its reference with the caller.
    for (const auto& f : Snapshot()) {
      if (Succeeded(f->QueryInterface(IVideoWindow::kIid, object)) && *object != nullptr) {
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

  mutable std::mutex mutex_;
  std::vector<Entry> filters_;
};

// ---- the capture graph builder -------------------------------------------------

enum class Want { kUnconnected, kAny };

// The first pin of `filter` with the direction, in the category (when
// given) and able to carry the major type (when given).
ComPtr<IPin> FindPin(IBaseFilter* filter, PinDirection direction, const Guid* category,
                     const Guid* majorType, Want want) {
  ComPtr<IEnumPins> pins;
  if (filter == nullptr || Failed(filter->EnumPins(pins.Receive())) || !pins) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(pin.Receive()) == S_OK) {
    PinDirection d = PinDirection::kInput;
    if (Failed(pin->QueryDirection(&d)) || d != direction) continue;
    // The checks below need the component interface, so a foreign pin is passed over.
    ComPtr<IGraphPin> member = Inner<IGraphPin>(pin.Get());
    if (!member) continue;
    // "Does not belong" is S_FALSE, which is itself a success code, so the test must be against
    // S_OK and not Failed.
    if (category != nullptr && member->QueryCategory(*category) != S_OK) continue;
    if (majorType != nullptr) {
      // Only the major type is filled in, which makes this the partial query that pins answer
      // without looking at a format.
      MediaType major;
      major.majorType = *majorType;
      if (member->QueryAccept(major) != S_OK) continue;
    }
    // Decides between pins that otherwise match equally: if the first is connected and the second
    // free, kUnconnected returns the second and kAny the first.
    if (want == Want::kUnconnected) {
      ComPtr<IPin> peer;
      if (pin->ConnectedTo(peer.Receive()) == S_OK) continue;
    }
    return pin;
  }
  return nullptr;
}

class CaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
 public:
  // A null graph is refused and the earlier one kept. A foreign graph replaces the earlier one
  // with null, after which RenderStream returns E_UNEXPECTED until a usable graph is set.
  HRESULT SetFiltergraph(IGraphBuilder* graph) override {
    if (graph == nullptr) return E_POINTER;
    graph_ = Inner<IGraphConnections>(graph);
    return graph_ ? S_OK : E_NOINTERFACE;
  }

  // Wraps Render so that each of its many exits is logged once, for example "builder.render
  // preview video ok".
  HRESULT RenderStream(const Guid* category, const Guid* majorType, IUnknown* source,
                       IBaseFilter* intermediate, IBaseFilter* sink) override {
    const std::string what = CategoryName(category) + " " + MajorName(majorType);
    const HRESULT hr = Render(category, majorType, source, intermediate, sink);
    Record("builder.render " + what + (Succeeded(hr) ? " ok" : " failed"));
    return hr;
  }

  HRESULT FindInterface(const Guid* category, const Guid* majorType, IBaseFilter* filter,
                        const Guid& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (filter == nullptr) return E_POINTER;
    HRESULT hr = E_FAIL;
    // With neither category nor major type the filter itself is asked; otherwise the first
    // matching output pin is. Connected pins count too, since looking up an interface does not
    // need a free pin.
    if (category == nullptr && majorType == nullptr) {
      hr = filter->QueryInterface(iid, object);
    } else {
      ComPtr<IPin> pin = FindPin(filter, PinDirection::kOutput, category, majorType, Want::kAny);
      hr = pin ? pin->QueryInterface(iid, object) : E_FAIL;
    }
    Record("builder.find_interface " + CategoryName(category) + " " + MajorName(majorType) +
           (Succeeded(hr) ? " ok" : " failed"));
    return hr;
  }

 private:
  // Needs a non-null `graph_`, which Render checks before calling. Membership is decided by
  // comparing pointers.
  bool InGraph(IBaseFilter* filter) const {
    ComPtr<IEnumFilters> filters;
    if (Failed(graph_->EnumFilters(filters.Receive())) || !filters) return false;
    ComPtr<IBaseFilter> f;
    while (filters->Next(f.Receive()) == S_OK) {
      if (f.Get() == filter) return true;
    }
    return false;
  }

  HRESULT Render(const Guid* category, const Guid* majorType, IUnknown* source,
                 IBaseFilter* intermediate, IBaseFilter* sink) {
    if (!graph_) return E_UNEXPECTED;
    // The fault is only asked for when a category is given, so a call with a null category does
    // not meet it.
    if (category != nullptr && TakeFault("builder.render " + CategoryName(category))) {
      return E_FAIL;
    }
    if (source == nullptr) return E_POINTER;
    ComPtr<IPin> out;
    ComPtr<IBaseFilter> sourceFilter;
    // `source` may be a filter or a pin, and the filter is tried first. A filter must be in the
    // graph and is searched for a free output pin; a pin is used as it is, without applying the
    // category or major type.
    if (Succeeded(source->QueryInterface(IBaseFilter::kIid, sourceFilter.ReceiveVoid())) &&
        sourceFilter) {
      if (!InGraph(sourceFilter.Get())) return VFW_E_NOT_IN_GRAPH;
      out = FindPin(sourceFilter.Get(), PinDirection::kOutput, category, majorType,
                    Want::kUnconnected);
    } else {
      (void)source->QueryInterface(IPin::kIid, out.ReceiveVoid());
    }
    if (!out) return E_FAIL;
    HRESULT hr = S_OK;
    // Connects the source to the intermediate, then carries on from the intermediate's free output
    // pin. With a grabber as intermediate and no sink, the result is source to grabber, then
    // grabber to a newly added renderer.
    if (intermediate != nullptr) {
      if (!InGraph(intermediate)) return VFW_E_NOT_IN_GRAPH;
      ComPtr<IPin> in =
          FindPin(intermediate, PinDirection::kInput, nullptr, nullptr, Want::kUnconnected);
      if (!in) return E_FAIL;
      hr = graph_->Connect(out.Get(), in.Get());
      if (Failed(hr)) return hr;
      out = FindPin(intermediate, PinDirection::kOutput, nullptr, nullptr, Want::kUnconnected);
      if (!out) return S_OK;  // the intermediate ends the stream
    }
    if (sink != nullptr) {
      if (!InGraph(sink)) return VFW_E_NOT_IN_GRAPH;
      ComPtr<IPin> in = FindPin(sink, PinDirection::kInput, nullptr, nullptr, Want::kUnconnected);
      if (!in) return E_FAIL;
      return graph_->Connect(out.Get(), in.Get());
    }
    // Without a sink, the graph adds a default renderer for the pin.
    return graph_->Render(out.Get());
  }

  ComPtr<IGraphConnections> graph_;
};

}  // namespace

// Keeps only the latest report, so with several renderers Last returns the state of whichever
// reported most recently.
void RendererWindows::Note(const RendererWindow& window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

RendererWindow RendererWindows::Last() const {
  std::lock_guard lock(mutex_);
  return window_;
}

constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// The video classes live in the object runtime: a thread that has not
// initialised it cannot create them.
template <class Create>
ObjectRuntime::Factory NeedsRuntime(ObjectRuntime& runtime, Create create) {
  // The check runs at each creation, on the calling thread, not at registration. The output is
  // cleared first, so a refused caller finds null. `runtime` is captured by reference and must
  // outlive the factory, while `create` is copied into it.
  return [&runtime, create](const Guid& iid, void** object) {
    if (object != nullptr) *object = nullptr;
    if (!runtime.ThreadInitialized()) return CO_E_NOTINITIALIZED;
    return create(iid, object);
  };
}

// The graph's factory keeps a plain pointer to `windows` and passes it to each graph, which passes
// it to its renderers, so `windows` must outlive them all. The other two classes need no such
// state and register their create functions directly.
void RegisterVideoClasses(ObjectRuntime& runtime, RendererWindows& windows) {
  runtime.RegisterClass(kClsidFilterGraph,
                        NeedsRuntime(runtime,
                                     [windows = &windows](const Guid& iid, void** object) {
                                       return CreateFilterGraph(windows, iid, object);
                                     }),
                        kContextInprocServer);
  runtime.RegisterClass(kClsidCaptureGraphBuilder2,
                        NeedsRuntime(runtime, &CreateCaptureGraphBuilder),
                        kContextInprocServer | kContextInprocHandler);
  runtime.RegisterClass(kClsidSampleGrabber, NeedsRuntime(runtime, &CreateSampleGrabber),
                        kContextInprocServer);
}

// Detach and Adopt pass the single reference from Make to the returned pointer without changing
// the count.
ComPtr<IBaseFilter> MakeVideoRenderer(RendererWindows* windows) {
  return ComPtr<IBaseFilter>::Adopt(Make<VideoRenderer>(windows).Detach());
}

// The pointer from Make is released when the statement ends, so the graph lives on only through
// the reference a successful query adds. A failed query destroys it at once; asking a new graph
// for its video window fails this way, as it has no renderer yet.
HRESULT CreateFilterGraph(RendererWindows* windows, const Guid& iid, void** object) {
  return Make<FilterGraph>(windows)->QueryInterface(iid, object);
}

HRESULT CreateCaptureGraphBuilder(const Guid& iid, void** object) {
  return Make<CaptureGraphBuilder>()->QueryInterface(iid, object);
}

}  // namespace lv::system
