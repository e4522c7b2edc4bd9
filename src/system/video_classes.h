// The video components any platform offers the library: the filter graph
// (with its media control and the renderer's video window), the capture
// graph builder, the sample grabber and the default video renderer.
#pragma once

#include <mutex>

#include "platform/video.h"
#include "system/object_runtime.h"

namespace lv::system {

using platform::HRESULT;

// What the renderer window was last told (by any renderer).
struct RendererWindow {
  bool exists = false;  // some renderer window was told something
  platform::WindowHandle owner = nullptr;
  int32_t style = 0;
  bool visible = true;
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The record of it, which every renderer of the graphs one registration
// of the video classes makes tells. Any thread.
class RendererWindows {
 public:
  void Note(const RendererWindow& window);
  RendererWindow Last() const;
  void Forget() { Note(RendererWindow{}); }

 private:
  mutable std::mutex mutex_;
  RendererWindow window_;
};

// Puts the graph, builder and grabber classes into the class table. They
// can be created only on a thread that initialised the object runtime;
// the graphs' renderers tell `windows`. Both outlive the table.
void RegisterVideoClasses(ObjectRuntime& runtime, RendererWindows& windows);

// A graph whose renderers tell `windows` (may be null), which outlives it.
HRESULT CreateFilterGraph(RendererWindows* windows, const Guid& iid, void** object);
HRESULT CreateCaptureGraphBuilder(const Guid& iid, void** object);
HRESULT CreateSampleGrabber(const Guid& iid, void** object);

// A renderer that tells `windows` (may be null), which outlives it.
platform::ComPtr<platform::IBaseFilter> MakeVideoRenderer(RendererWindows* windows);

}  // namespace lv::system
