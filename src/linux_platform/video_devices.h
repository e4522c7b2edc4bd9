// The video input devices of the Linux platform: every USB capture node
// sysfs lists, in the system device enumerator's catalogue with a display
// name and device path that carry its ids, its capture filter, and what
// the platform tells of the camera in use.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "linux_platform/capture_node.h"
#include "linux_platform/extension_unit.h"
#include "linux_platform/sysfs.h"
#include "linux_platform/uvc_descriptors.h"
#include "platform/platform.h"
#include "platform/video.h"
#include "system/device_catalog.h"
#include "system/object_runtime.h"

namespace lv::platform::linuxos {

class VideoWorld;

// One capture node of a plugged-in device: what outlives the capture
// filters bound to it.
struct VideoDevice {
  DeviceNode node;
  // The world that listed it (null for a device made on its own), which
  // outlives it.
  VideoWorld* world = nullptr;
  bool hasFunction = false;  // its video function's units were read
  UvcFunction function;
  std::mutex mutex;
  // The stream configuration's format: at first open the `format` choice
  // (YUY2 by default) where the node offers it, else the node's own; then
  // what was set through the stream configuration.
  bool configured = false;  // guarded by mutex
  V4l2Mode format;          // guarded by mutex
};

// "usb#vid_eb1a&pid_7585&mi_00#1-1#/dev/video0": what the registry reads
// the ids from, then the interface, the bus path and the node.
std::string DevicePathOf(const DeviceNode& node);

// Every camera attached, in bus order: its capture node (its video
// function's first node), the node of the control channel the library
// takes first (the HID interface, else the extension unit on the capture
// node), its place on the bus and serial number. Read from sysfs alone:
// a camera whose nodes the user may not open is listed too.
std::vector<CameraListing> ListCameraDevices(const SysfsRoots& roots);

// What the Linux platform knows of the video devices: the nodes it has
// probed, those listed and those refused at the last listing, the device in
// use and how its last stream went, and the extension-unit node instances
// open on them. One per platform object; any thread.
class VideoWorld {
 public:
  VideoWorld();
  ~VideoWorld();
  VideoWorld(const VideoWorld&) = delete;
  VideoWorld& operator=(const VideoWorld&) = delete;

  // Lists the capture nodes again, as the video input devices of
  // `catalog`.
  void Refresh(const SysfsRoots& roots, system::DeviceCatalog& catalog);
  // The camera in use: the device of the newest capture filter, else the
  // first camera listed; and how its last stream went.
  Description Describe(const SysfsRoots& roots);

  void NoteFilterMade(const std::shared_ptr<VideoDevice>& device);
  void NoteStreamStarted();
  void NoteStreamEnded(int error);
  void NoteFrameHandedOver(uint64_t nanoseconds, uint64_t delivering);

  OpenUnits& Units() { return units_; }

 private:
  struct State;
  const std::unique_ptr<State> state_;
  OpenUnits units_;
};

// Puts the system device enumerator into the class table: every
// enumerator made lists the devices of `world` into `catalog` as they are
// at that moment. Both outlive the table.
void RegisterVideoDevices(system::ObjectRuntime& runtime, system::DeviceCatalog& catalog,
                          VideoWorld& world, const SysfsRoots& roots);

// A new capture filter on the device (its node opened).
HRESULT MakeCaptureFilter(const std::shared_ptr<VideoDevice>& device,
                          platform::IBaseFilter** filter);

// The `format` choice of LUMENVISTA_LINUX ("yuy2", "uyvy", "rgb24",
// "mjpg"), or empty; problems with the variable are reported once.
std::string FormatChoice();

// The `format` choice of a LUMENVISTA_LINUX text (comma-separated
// key=value items; the last good `format` counts), or empty. Each item
// that is not taken adds a line to `problems`.
std::string ParseLinuxSettings(std::string_view text, std::vector<std::string>* problems);

}  // namespace lv::platform::linuxos
