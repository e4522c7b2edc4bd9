// The simulated camera's video device, as tests and the demo drive it:
// the video input devices the system lists, the format the camera offers,
// frame delivery, the scene the camera films, and what the graph's
// renderer window was told.
//
// Frames: in virtual time no frame arrives on its own; DeliverFrames(n)
// produces n frames on every running capture stream, synchronously on the
// calling thread, and returns when the library's grabber callback has had
// them. In real time each running stream has a streaming thread of its own
// that delivers at the configured frame rate (fps=1000 streams as fast as
// frames can be made).
//
// Event log lines of the video world (see also the fault names at the top
// of video_graph.cpp, sample_grabber.cpp and video_device.cpp):
//   graph.add <name> / graph.remove <name>
//   graph.connect <filter>:<pin> -> <filter>:<pin> <subtype> <w>x<h>
//   graph.disconnect <filter>:<pin>
//   graph.run / graph.run failed / graph.stop
//   builder.render <category> <major> ok|failed
//   builder.find_interface <category> <major> ok|failed
//   grabber.media_type <subtype> <w>x<h>|-
//   grabber.callback <which>
//   window.owner <hex>|none, window.style 0x<hex>, window.visible 0|1,
//   window.position <left> <top> <width> <height>
//   video.format <device> <subtype> <w>x<h>   (stream configuration set)
//   video.run <device> / video.stop <device>
//   video.frame <number> <subtype> <w>x<h> <bytes>[ cut|bits][ replay <file>]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"
#include "sim/sensor_state.h"

namespace lv::sim {

using platform::Guid;

// ---- devices ---------------------------------------------------------------

struct VideoDeviceInfo {
  std::string displayName;
  std::string friendlyName;
  std::string devicePath;
};

// The index-th camera as the world lists it by default; its display name
// carries "vid_eb1a&pid_7585" in lower case.
VideoDeviceInfo CameraDevice(int index);
// Replaces the system's video input devices (the world starts with
// `devices` cameras from LUMENVISTA_SIM). Each device has a capture filter
// with a capture and a preview pin.
void SetVideoDevices(const std::vector<VideoDeviceInfo>& devices);

// ---- formats ---------------------------------------------------------------

// The camera offers 1920 x 1080 and 1280 x 720 in YUY2, UYVY, RGB24 and
// MJPG. The current format (initially 1920 x 1080 in the configured
// subtype) is what its pins prefer and what stream configuration reports.
struct VideoFormat {
  Guid subtype;
  int width = 0;
  int height = 0;
};
// Sets the current subtype of every device.
void SetVideoSubtype(const Guid& subtype);
VideoFormat CurrentVideoFormat(int device = 0);

// ---- frames ----------------------------------------------------------------

// See the top of this file. Returns the frames delivered (0 when nothing
// streams).
int DeliverFrames(int count = 1);

struct DeliveredFrame {
  uint32_t number = 0;  // per device, from 1; the scene's signature is its low 16 bits
  int device = -1;
  Guid subtype;
  int width = 0;
  int height = 0;
  // The bytes handed to the grabber; kept in virtual time only.
  std::vector<uint8_t> bytes;
  SensorState sensor;    // the sensor registers the frame was made with
  std::string damage;    // "", "cut" or "bits" (MJPG with corrupt=N)
  std::string replayed;  // the replayed file's name, or empty
};
DeliveredFrame LastDeliveredFrame();
int DeliveredFrameCount();
// The device whose capture filter streams now, or -1.
int StreamingDevice();

// ---- the scene -------------------------------------------------------------

// Frame `number` of the scene as the camera films it with these sensor
// settings, in the library's layout: width x height x 3 bytes, B, G, R,
// bottom row first. The scene brightens with exposure and analog gain,
// takes its colour balance from channel gains 1 (red) and 3 (blue), follows
// contrast, saturation and gamma selection, and is grey when monochrome is
// on. Every row starts with the frame's 16-bit signature in 16 cells of 8
// black or white pixels (bit 0 first).
void RenderScene(uint32_t number, int width, int height, const SensorState& sensor, uint8_t* bgr);
// The signature a row of B, G, R pixels carries, or -1 when it has none.
int32_t ReadRowSignature(const uint8_t* bgrRow, int width);
// Whether every row of a frame in the library's layout carries the same
// signature (a torn frame does not); that signature.
bool FrameIsWhole(const uint8_t* bgr, int width, int height, uint32_t* signature = nullptr);

// ---- the renderer window ---------------------------------------------------

struct RendererWindow {
  bool exists = false;  // some renderer window was told something
  platform::WindowHandle owner = nullptr;
  int32_t style = 0;
  bool visible = true;
  int32_t left = 0, top = 0, width = 0, height = 0;
};
// The state of the renderer window that was changed last.
RendererWindow LastRendererWindow();

}  // namespace lv::sim
