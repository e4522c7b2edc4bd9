/*
 * Keeps the list of video capture devices up to date and reports on the one in use. Refresh lists
 * the nodes, probes the new ones, and fills the catalogue with entries that make a capture filter
 * on demand. The filter and stream code reports back through the Note methods, and Describe joins
 * those records with a fresh look at sysfs. One mutex guards the shared state; sysfs listings for
 * both Refresh and Describe are taken before it is locked. The format setting comes from an
 * environment variable, parsed once per process.
 */
#include "linux_platform/video_devices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "hardware/usb_identity.h"
#include "linux_platform/ioctl.h"
#include "platform/devices.h"
#include "platform/formats.h"
#include "platform/ks.h"
#include "system/components.h"

namespace lv::platform::linuxos {
namespace {

// A device is the same device while its node, its USB device and that
// device's number stay: a re-plug gives a new number.
using DeviceKey = std::tuple<std::string, std::string, int>;

DeviceKey KeyOf(const DeviceNode& node) {
  return {node.devNode, node.usb.directory, node.usb.deviceNumber};
}

// Nodes that opened but do not capture are remembered too, so later listings need not open them
// again.
struct Known {
  bool capture = false;
  std::shared_ptr<VideoDevice> device;  // capture nodes only
};

struct StreamRecord {
  int error = 0;
  uint64_t frames = 0;
  uint64_t nanoseconds = 0;
  uint64_t delivering = 0;
};

// A camera's capture node that could not be opened.
struct Refused {
  DeviceNode node;
  int error = 0;  // errno
};

// The mask drops the higher bits, so callers may pass a value that is shifted but not cut: for
// 0x1a2b, the shift by 8 gives 0x1a and prints "a".
char Hex(unsigned digit) {
  return "0123456789abcdef"[digit & 0xF];
}

std::string Hex4(uint16_t value) {
  return {Hex(value >> 12), Hex(value >> 8), Hex(value >> 4), Hex(value)};
}

bool IsCamera(const DeviceNode& node) {
  return node.usb.vendorId == hardware::kUsbVendorId &&
         node.usb.productId == hardware::kUsbProductId;
}

// uvcvideo gives a video function's capture node index 0 and its
// metadata node index 1; the library uses only the capture node.
bool MayCapture(const DeviceNode& node) {
  return node.index == 0;
}

// Whether the node captures video: 0 and the answer in `capture`, or the
// -errno of opening it. A camera's capture node that cannot be opened is
// named with the fix; its metadata node, which the library does not use,
// and other devices' nodes are none of the user's concern here and are
// passed over quietly.
int ProbeCapture(const DeviceNode& node, bool* capture) {
  *capture = false;
  CaptureNode probe(node.devNode);
  if (const int r = probe.Open(/*quiet=*/!IsCamera(node) || !MayCapture(node)); r < 0) return r;
  *capture = probe.IsVideoCapture(capture) == 0 && *capture;
  // A node that opens but whose query fails counts as not capturing, not as an error, so Refresh
  // remembers it rather than trying again at each listing.
  return 0;
}

// A device may have several video functions; the one whose interface number equals the node's is
// taken. An unknown interface, -1, matches none, and the device is then made without a function.
std::shared_ptr<VideoDevice> MakeDevice(const DeviceNode& node, VideoWorld* world) {
  auto device = std::make_shared<VideoDevice>();
  device->node = node;
  device->world = world;
  const std::vector<uint8_t> descriptors = ReadUsbDescriptors(node.usb);
  for (UvcFunction& f : ParseUvcFunctions(descriptors, node.usb.configuration)) {
    if (f.interfaceNumber == node.interfaceNumber) {
      device->function = std::move(f);
      device->hasFunction = true;
    }
  }
  return device;
}

// The device number must match as well as the directory: a device plugged into the same port later
// has the same directory but a new number. The first match in listing order wins.
std::string CameraHidNode(const SysfsRoots& roots, const UsbDevice& usb) {
  for (const DeviceNode& h : ListHidrawNodes(roots)) {
    if (h.usb.directory == usb.directory && h.usb.deviceNumber == usb.deviceNumber) {
      return h.devNode;
    }
  }
  return {};
}

bool HasExtensionUnit(const UvcFunction& function) {
  for (const UvcEntity& e : function.entities) {
    if (e.kind == UvcEntityKind::kExtensionUnit && e.guid == kIidExtensionUnitNode) return true;
  }
  return false;
}

}  // namespace

// `mutex` guards all the other fields. `inUse` is weak, so it does not itself keep a device alive
// once the listing and other holders have let go of it.
struct VideoWorld::State {
  std::mutex mutex;
  std::map<DeviceKey, Known> known;
  std::vector<std::shared_ptr<VideoDevice>> listed;  // in catalogue order
  std::vector<Refused> refused;                      // at the last listing
  std::weak_ptr<VideoDevice> inUse;
  StreamRecord stream;
};

VideoWorld::VideoWorld() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr needs the full type to delete it.
VideoWorld::~VideoWorld() = default;

std::vector<CameraListing> ListCameraDevices(const SysfsRoots& roots) {
  std::vector<CameraListing> cameras;
  for (const DeviceNode& node : ListVideoNodes(roots)) {
    if (!IsCamera(node) || !MayCapture(node)) continue;
    CameraListing c;
    c.videoNode = node.devNode;
    c.usbPath = node.usb.busPath;
    c.serial = node.usb.serial;
    // Refresh gives its catalogue entries a name of this same form; change both together, or a
    // camera's listing and its catalogue entry no longer agree.
    c.displayName = "@device:pnp:" + DevicePathOf(node);
    c.controlNode = CameraHidNode(roots, node.usb);
    // Without a HID node, the capture node serves as the control node if its own video function
    // has the extension unit. Otherwise the name stays empty and the camera is still listed.
    if (c.controlNode.empty()) {
      const std::vector<uint8_t> descriptors = ReadUsbDescriptors(node.usb);
      for (const UvcFunction& f : ParseUvcFunctions(descriptors, node.usb.configuration)) {
        if (f.interfaceNumber == node.interfaceNumber && HasExtensionUnit(f)) {
          c.controlNode = node.devNode;
        }
      }
    }
    cameras.push_back(std::move(c));
  }
  return cameras;
}

// Ids 1a2b and 3c4d, interface 2, bus path 1-1.4 and node /dev/video0 give
// "usb#vid_1a2b&pid_3c4d&mi_02#1-1.4#/dev/video0". An unknown interface is written as 00.
std::string DevicePathOf(const DeviceNode& node) {
  const unsigned interface =
      node.interfaceNumber < 0 ? 0u : static_cast<unsigned>(node.interfaceNumber);
  return "usb#vid_" + Hex4(node.usb.vendorId) + "&pid_" + Hex4(node.usb.productId) + "&mi_" +
         Hex(interface >> 4) + Hex(interface) + "#" + node.usb.busPath + "#" + node.devNode;
}

void VideoWorld::Refresh(const SysfsRoots& roots, system::DeviceCatalog& catalog) {
  const std::vector<DeviceNode> nodes = ListVideoNodes(roots);
  std::vector<std::shared_ptr<VideoDevice>> listed;
  {
    State& w = *state_;
    std::lock_guard lock(w.mutex);
    // Built anew from the nodes present now, then swapped in.
    std::map<DeviceKey, Known> known;
    std::vector<Refused> refused;
    for (const DeviceNode& node : nodes) {
      const DeviceKey key = KeyOf(node);
      auto it = w.known.find(key);
      Known k;
      if (it != w.known.end()) {
        // Reusing the entry keeps the same VideoDevice object across listings, so existing filters
        // and new catalogue entries share it, and the node is not opened again.
        k = it->second;
      } else {
        const int r = ProbeCapture(node, &k.capture);
        if (r < 0) {
          // Not remembered: the user may be given access (a udev rule
          // applied late, a group joined), and the next listing sees it.
          if (IsCamera(node) && MayCapture(node)) refused.push_back({node, -r});
          continue;
        }
        if (k.capture) k.device = MakeDevice(node, this);
      }
      // This must come before the move below, which empties `k`.
      if (k.capture) listed.push_back(k.device);
      known[key] = std::move(k);
    }
    // Devices gone from the bus are forgotten, so a re-plug starts afresh.
    w.known = std::move(known);
    // Copied, not moved: the local list is still needed for the catalogue after the lock is
    // released.
    w.listed = listed;
    w.refused = std::move(refused);
  }
  // Clearing the category first keeps repeated refreshes from adding the same device twice.
  catalog.RemoveCategory(kCategoryVideoInputDevice);
  for (const std::shared_ptr<VideoDevice>& device : listed) {
    system::Device entry;
    entry.category = kCategoryVideoInputDevice;
    const std::string path = DevicePathOf(device->node);
    entry.displayName = Widen("@device:pnp:" + path);
    entry.devicePath = Widen(path);
    entry.friendlyName =
        Widen(!device->node.usb.product.empty() ? device->node.usb.product : device->node.label);
    // The lambda holds its own shared_ptr, so an entry can still make a filter after a later
    // listing has dropped the device.
    entry.bindFilter = [device](IBaseFilter** filter) { return MakeCaptureFilter(device, filter); };
    catalog.Add(std::move(entry));
  }
}

void RegisterVideoDevices(system::ObjectRuntime& runtime, system::DeviceCatalog& catalog,
                          VideoWorld& world, const SysfsRoots& roots) {
  // Each request for the enumerator lists the devices again before answering. `roots` is copied
  // into the handler, but `catalog` and `world` are held by reference and must outlive the
  // registration.
  runtime.RegisterClass(
      kClsidSystemDeviceEnum,
      [roots, &catalog, &world](const Guid& iid, void** object) {
        world.Refresh(roots, catalog);
        return catalog.CreateEnumerator(iid, object);
      },
      kContextAll);
}

Description VideoWorld::Describe(const SysfsRoots& roots) {
  const ChoiceInForce chosen = CurrentChoice(ListCameraDevices(roots));
  std::shared_ptr<VideoDevice> device;
  StreamRecord stream;
  std::vector<Refused> refused;
  {
    State& w = *state_;
    std::lock_guard lock(w.mutex);
    // The device last used for a filter takes precedence. Failing that, the first listed camera is
    // taken, or the chosen one if a choice is active. An active choice that matches no camera
    // selects nothing here.
    device = w.inUse.lock();
    if (!device) {
      for (const auto& d : w.listed) {
        if (IsCamera(d->node) &&
            (!chosen.active || (chosen.found && d->node.devNode == chosen.camera.videoNode))) {
          device = d;
          break;
        }
      }
    }
    stream = w.stream;
    refused = w.refused;
  }
  Description d;
  d.kind = "linux";
  d.choiceUnmatched = chosen.active && !chosen.found;
  d.streamError = stream.error;
  d.frames = stream.frames;
  d.handoffNanoseconds = stream.nanoseconds;
  d.deliverNanoseconds = stream.delivering;
  if (!device) {
    d.detail = "no camera (USB " + std::string(hardware::kUsbIdText) + ") with a capture node";
    // Refused nodes are mentioned only when no device was found, and only the first is named.
    if (!refused.empty()) {
      const Refused& r = refused.front();
      d.refusedNode = r.node.devNode;
      d.refusedError = r.error;
      d.usbPath = r.node.usb.busPath;
      d.detail = "the camera on USB " + r.node.usb.busPath + " has a capture node, " +
                 r.node.devNode + ", that cannot be opened: " + std::strerror(r.error);
    }
    return d;
  }
  d.videoNode = device->node.devNode;
  d.usbPath = device->node.usb.busPath;
  const bool unit = HasExtensionUnit(device->function);
  // The node of the channel the library's order takes first: the HID
  // interface, else the extension unit on the capture node.
  const std::string hid = CameraHidNode(roots, device->node.usb);
  // The same preference as in ListCameraDevices: HID first, then the extension unit, else empty.
  d.controlNode = !hid.empty() ? hid : unit ? device->node.devNode : std::string();
  d.detail = "uvcvideo on " + device->node.devNode + ", " +
             (hid.empty() ? "no HID interface" : "HID interface " + hid) + ", " +
             (unit ? "extension unit" : "no extension unit");
  const std::string choice = FormatChoice();
  if (!choice.empty()) d.detail += ", format=" + choice;
  if (stream.error != 0) {
    d.detail += stream.error == ENODEV
                    ? ", the stream ended: unplugged"
                    : std::string(", the stream ended: ") + std::strerror(stream.error);
  }
  return d;
}

void VideoWorld::NoteFilterMade(const std::shared_ptr<VideoDevice>& device) {
  std::lock_guard lock(state_->mutex);
  state_->inUse = device;
}

// Resets the totals and also the last error, which otherwise stays visible in Describe after a
// stream has ended.
void VideoWorld::NoteStreamStarted() {
  std::lock_guard lock(state_->mutex);
  state_->stream = StreamRecord{};
}

void VideoWorld::NoteStreamEnded(int error) {
  std::lock_guard lock(state_->mutex);
  state_->stream.error = error;
}

// Both times are running totals: two frames with 300 and 500 nanoseconds leave `frames` at 2 and
// `nanoseconds` at 800.
void VideoWorld::NoteFrameHandedOver(uint64_t nanoseconds, uint64_t delivering) {
  std::lock_guard lock(state_->mutex);
  ++state_->stream.frames;
  state_->stream.nanoseconds += nanoseconds;
  state_->stream.delivering += delivering;
}

// Reads comma-separated key=value items. The last valid format wins, and a bad item is reported
// without undoing an earlier good one. `problems` must not be null.
std::string ParseLinuxSettings(std::string_view text, std::vector<std::string>* problems) {
  std::string chosen;
  size_t at = 0;
  // `at` may equal the size, after a trailing comma or for empty text; that round sees an empty
  // item and then steps past the end, which stops the loop.
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string item(text.substr(at, end - at));
    at = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    // Without "=", `equals` is npos and the whole item becomes the key, with an empty value.
    const std::string key = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    if (key == "format" && FormatNamed(value) != nullptr) {
      chosen = value;
    } else {
      problems->push_back(item + ": " +
                          (key == "format" ? "formats are " + FormatNames() : "unknown key") +
                          " (ignored)");
    }
  }
  return chosen;
}

std::string FormatChoice() {
  // A function-local static is initialised once, even with several threads calling. Problems are
  // therefore printed once, and later changes to the variable have no effect.
  static const std::string choice = [] {
    const char* text = std::getenv("LUMENVISTA_LINUX");
    if (text == nullptr) return std::string();
    std::vector<std::string> problems;
    std::string chosen = ParseLinuxSettings(text, &problems);
    for (const std::string& p : problems) std::fprintf(stderr, "LUMENVISTA_LINUX: %s\n", p.c_str());
    return chosen;
  }();
  return choice;
}

}  // namespace lv::platform::linuxos
