// The capture object: the camera's capture filter, the sample grabber and
// the default renderer joined in one video graph, built, run, rebuilt for a
// new frame size and torn down on the caller's thread (any thread the
// library lets change its devices).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "capture/frame_grab.h"
#include "platform/platform.h"
#include "platform/video.h"

namespace lv::capture {

class VideoCapture {
 public:
  // Initialises the platform's object runtime for the thread
  // ("CoInitialize Failed!\n" when that fails; the object exists, its later
  // build fails). Frames go to `callback`, which hands them to `record`;
  // all three outlive the object.
  VideoCapture(const platform::Platform& platform, NewestFrame& record,
               platform::ISampleGrabberCB* callback);
  // Releases the graph, uninitialises the runtime when this object had
  // initialised it, and releases what is left.
  ~VideoCapture();
  VideoCapture(const VideoCapture&) = delete;
  VideoCapture& operator=(const VideoCapture&) = delete;

  // CaptureService::Open's search: the first video input device whose
  // display name holds the key. 0 and the name in `name`, or -1.
  int32_t FindDevice(char* name, int limit);
  // Builds the preview graph once and runs it: 0 when a run was requested
  // now, 1 when nothing was built.
  int32_t Start(platform::WindowHandle display);
  // Stops the graph through its media control.
  void StopGraph();
  // Stops, hides the renderer window and empties the graph.
  void Teardown();
  // Rebuilds the stream at a new frame size (frames of the old size are
  // dropped from the first step on), in the chosen format where the device
  // offers it at that size.
  void SetResolution(int width, int height, const FormatChoice& choice = {});
  int32_t Grab(uint8_t* destination, size_t capacity, RowWorkers* workers, FrameFacts* facts,
               NewestFrame::Pick pick);
  // The formats of the graph's capture filter, or of the device as the
  // graph would find it when none is built yet.
  bool ListFormats(std::vector<StreamFormat>* formats);
  // The format the running stream was started in (`running`), or the one
  // SetResolution would ask for now (see CaptureService::FormatInUse).
  bool FormatInUse(int width, int height, const FormatChoice& choice, bool running,
                   StreamInUse* format);
  // The last device search listed the devices and found no camera.
  bool DeviceMissing() const { return deviceMissing_; }

 private:
  HRESULT CreateGraphInterfaces();
  HRESULT FindCaptureFilter();
  HRESULT BuildPreviewGraph(platform::WindowHandle window);
  void Run();
  void SetupRendererWindow();
  void ConfigureGrabber();
  HRESULT AddGrabberToGraph();
  // Connects the capture filter to the grabber: its preview pin for
  // `previewType`, or failing that its capture pin for video.
  HRESULT RenderToGrabber(const platform::Guid& previewType);
  void RemoveDownstream(platform::IBaseFilter* filter, int depth = 0);
  void ShowMessage(std::string_view text) { platform_.messageBox->Show(text); }

  const platform::Platform& platform_;
  NewestFrame& record_;
  platform::ISampleGrabberCB* const callback_;
  platform::WindowHandle window_ = nullptr;
  platform::ComPtr<platform::IGraphBuilder> graph_;
  platform::ComPtr<platform::ICaptureGraphBuilder2> builder_;
  platform::ComPtr<platform::IBaseFilter> captureFilter_;
  platform::ComPtr<platform::ISampleGrabber> grabber_;
  int32_t graphCreated_ = 0;
  // The preview graph was built whole (a start after one that failed part
  // of the way builds nothing until a stop).
  bool graphBuilt_ = false;
  // The last device search listed the devices and found no camera.
  bool deviceMissing_ = false;
  GrabWorkspace workspace_;
  bool runtimeInitialized_ = false;
};

// The formats of the device a new graph would use (the last matching video
// input device, bound for the question through `com`).
bool ListDeviceFormats(platform::ComRuntime& com, std::vector<StreamFormat>* formats);
// The format a new graph's stream would ask that device for.
bool DeviceFormatInUse(platform::ComRuntime& com, int width, int height, const FormatChoice& choice,
                       StreamInUse* format);

}  // namespace lv::capture
