// The simulated camera's video device, as tests and the demo drive it:
// the video input devices the system lists, the format the camera offers,
// frame delivery, the scene the camera films, and what the graph's
// renderer window was told.
//
// Frames: in virtual time no frame arrives on its own; DeliverFrames(n)
// produces n frames on every running capture stream, synchronously on the
// calling thread, and returns when the library's grabber callback has had
// them. In real time each running stream has a streaming thread of its own
// that delivers at the current format's frame rate (fps=1000 streams as
// fast as frames can be made). Each frame carries its number as the
// device's sequence and the CLOCK_MONOTONIC time it was handed over.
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
//   grabber.end_of_stream <errno>          (the stream ended by itself)
//   window.owner <hex>|none, window.style 0x<hex>, window.visible 0|1,
//   window.position <left> <top> <width> <height>
//   video.format <device> <subtype> <w>x<h>[ interval <100ns>]
//                                           (stream configuration set)
//   video.run <device> / video.stop <device>
//   video.unplug <device> / video.plug <device>
//   video.frame <number> <subtype> <w>x<h> <bytes>[ cut|bits][ replay <file>]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video.h"
#include "sim/devices/sensor_state.h"
#include "sim/devices/video_scene.h"
#include "system/video_classes.h"

namespace lv::sim {

using platform::Guid;

// ---- devices ---------------------------------------------------------------

struct VideoDeviceInfo {
  std::string displayName;
  std::string friendlyName;
  std::string devicePath;
  std::string usbPath;  // where the simulated camera sits on its bus
  std::string serial;
};

// The index-th camera as the world lists it by default; its display name
// carries "vid_eb1a&pid_7585" in lower case. Each has its own path, bus
// place and serial, and films the scene in a tint of its own (camera 0
// untinted; RenderScene).
VideoDeviceInfo CameraDevice(int index);
// The cameras plugged in now (devices whose display name carries the
// camera's key), in the world's order, with the index of each.
struct ListedCamera {
  int index = 0;
  VideoDeviceInfo info;
};
std::vector<ListedCamera> PluggedInCameras();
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
  // 100 ns units; 0 is the configured frame rate's. The pins offer that
  // rate and 30, 15 and 5 frames a second, in every subtype and size.
  int64_t frameInterval = 0;
};
// Sets the current subtype of every device.
void SetVideoSubtype(const Guid& subtype);
VideoFormat CurrentVideoFormat(int device = 0);

// ---- plugging --------------------------------------------------------------

// Unplugs the camera: its running stream ends at once (the graph hears
// ENODEV, as a V4L2 node reports an unplug), no frame follows, its capture
// filters can no longer run, it leaves the system's video input devices,
// and the bridge's endpoints stop answering (bridge_world.h). `unplug=N`
// does the same on the streaming thread after the camera's Nth frame.
// Safe from any thread.
void UnplugCamera(int device = 0);
// Plugs it in again as a new device: listed again, with new capture
// filters and frame numbers from 1, the bridge chip and the sensor
// powered on again.
void PlugCameraIn(int device = 0);
bool CameraPluggedIn(int device = 0);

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

// Frames the last stream handed to the graph, and the processor time the
// handing over took (from a made frame to the grabber's return).
struct Handoff {
  uint64_t frames = 0;
  uint64_t nanoseconds = 0;
};
Handoff LastStreamHandoff();
// The errno that ended the last stream by itself (ENODEV: unplugged), 0
// while it runs or when it was stopped.
int LastStreamError();

// ---- the scene -------------------------------------------------------------

// ---- the renderer window ---------------------------------------------------

using system::RendererWindow;
// What the renderers of the simulated world's graphs were last told.
RendererWindow LastRendererWindow();

}  // namespace lv::sim
