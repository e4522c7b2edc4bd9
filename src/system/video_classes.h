// The video components any platform offers the library: the filter graph
// (with its media control and the renderer's video window), the capture
// graph builder, the sample grabber and the default video renderer.
#pragma once

#include "platform/video.h"
#include "system/object_runtime.h"

namespace lv::system {

using platform::HRESULT;

// Puts the graph, builder and grabber classes into the class table. They
// can be created only on a thread that initialised the object runtime.
void RegisterVideoClasses(ObjectRuntime& runtime);

HRESULT CreateFilterGraph(const Guid& iid, void** object);
HRESULT CreateCaptureGraphBuilder(const Guid& iid, void** object);
HRESULT CreateSampleGrabber(const Guid& iid, void** object);
platform::ComPtr<platform::IBaseFilter> MakeVideoRenderer();

// What the renderer window was last told (by any renderer).
struct RendererWindow {
  bool exists = false;  // some renderer window was told something
  platform::WindowHandle owner = nullptr;
  int32_t style = 0;
  bool visible = true;
  int32_t left = 0, top = 0, width = 0, height = 0;
};
RendererWindow LastRendererWindow();
void ForgetRendererWindow();

}  // namespace lv::system
