#include "linux_platform/linux_platform.h"

#include "hardware/usb_identity.h"
#include "linux_platform/camera_lock.h"
#include "linux_platform/extension_unit.h"
#include "linux_platform/hidraw.h"
#include "linux_platform/linux_system.h"
#include "linux_platform/video_devices.h"
#include "posix/files.h"
#include "posix/posix.h"
#include "system/components.h"

namespace lv::platform::linuxos {
namespace {

class LinuxInfo final : public PlatformInfo {
 public:
  Description Describe() override { return DescribeVideo(SysfsRoots{}); }
  std::vector<CameraListing> ListCameras() override { return ListCameraDevices(SysfsRoots{}); }
};

}  // namespace

bool CameraAttached(const SysfsRoots& roots) {
  return UsbDeviceAttached(roots, hardware::kUsbVendorId, hardware::kUsbProductId);
}

PlatformChoice ParsePlatformChoice(std::string_view text, std::string* problem) {
  if (text == "linux") return PlatformChoice::kLinux;
  if (text == "sim") return PlatformChoice::kSim;
  if (!text.empty() && text != "auto") {
    *problem = std::string(text) + ": the platforms are linux, sim and auto (auto is used)";
  }
  return PlatformChoice::kAuto;
}

Platform LinuxPlatform() {
  static posix::RealClock clock;
  static posix::StderrMessageBox messageBox;
  static posix::StderrDebugOutput debug(posix::DebugWanted());
  static CameraLockMutexes mutexes;
  static posix::PosixFiles files;
  static LinuxHid hid;
  static LinuxSystem services(DefaultRegistryFile());
  static LinuxInfo info;
  static const bool classes = [] {
    system::Services().Reset();
    system::RegisterSystemClasses(system::Runtime());
    RegisterVideoDevices(system::Runtime(), SysfsRoots{});
    RegisterExtensionControl(system::Runtime());
    return true;
  }();
  (void)classes;
  Platform p;
  p.clock = &clock;
  p.messageBox = &messageBox;
  p.debug = &debug;
  p.mutexes = &mutexes;
  p.system = &services;
  p.com = &system::Runtime();
  p.hid = &hid;
  p.files = &files;
  p.info = &info;
  return p;
}

}  // namespace lv::platform::linuxos
