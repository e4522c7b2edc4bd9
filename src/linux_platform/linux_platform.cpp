/*
 * Assembles the Linux platform: one object owns the clock, files, HID access, system facts, video
 * world and system components, and Parts hands out pointers to them. Its constructor registers the
 * classes, video devices and extension control, so the object is ready for use when
 * MakeLinuxPlatform returns it. Separate helpers tell whether the camera is attached and which
 * platform a text names.
 */
#include "linux_platform/linux_platform.h"

#include "hardware/usb_identity.h"
#include "linux_platform/camera_lock.h"
#include "linux_platform/extension_unit.h"
#include "linux_platform/hidraw.h"
#include "linux_platform/ioctl.h"
#include "linux_platform/linux_system.h"
#include "linux_platform/video_devices.h"
#include "posix/files.h"
#include "posix/posix.h"
#include "system/components.h"

namespace lv::platform::linuxos {
namespace {

class LinuxInfo final : public PlatformInfo {
 public:
  explicit LinuxInfo(VideoWorld& world) : world_(world) {}
  Description Describe() override { return world_.Describe(SysfsRoots{}); }
  std::vector<CameraListing> ListCameras() override { return ListCameraDevices(SysfsRoots{}); }

 private:
  VideoWorld& world_;
};

// Members are destroyed in the reverse order of their declaration: the
// system components (whose classes reach the world) go first, once the
// library object's capture and bridge control have let go of all they
// made; the world, which the devices listed point back to, after them.
class LinuxPlatformObject final : public PlatformObject {
 public:
  LinuxPlatformObject() : debug_(posix::DebugWanted()), system_(DefaultRegistryFile()) {
    components_.services.Reset();
    system::RegisterSystemClasses(components_);
    RegisterVideoDevices(components_.runtime, components_.catalog, world_, SysfsRoots{});
    // The lister captures nothing, so it does not depend on this object's lifetime.
    components_.catalog.SetCameraLister([] { return ListCameraDevices(SysfsRoots{}); });
    RegisterExtensionControl(components_.runtime, world_.Units());
  }
  ~LinuxPlatformObject() override = default;
  LinuxPlatformObject(const LinuxPlatformObject&) = delete;
  LinuxPlatformObject& operator=(const LinuxPlatformObject&) = delete;

  // The pointers lead to this object's own members: the caller owns none of them and must drop
  // them before the object is destroyed.
  Platform Parts() override {
    Platform p;
    p.clock = &clock_;
    p.messageBox = &messageBox_;
    p.debug = &debug_;
    p.mutexes = &mutexes_;
    p.system = &system_;
    p.com = &components_.runtime;
    p.hid = &hid_;
    p.files = &files_;
    p.info = &info_;
    return p;
  }

 private:
  posix::RealClock clock_;
  posix::StderrMessageBox messageBox_;
  posix::StderrDebugOutput debug_;
  CameraLockMutexes mutexes_;
  posix::PosixFiles files_;
  LinuxHid hid_;
  LinuxSystem system_;
  VideoWorld world_;
  // Keeps a reference to world_, so it has to be declared after it.
  LinuxInfo info_{world_};
  system::Components components_;
};

}  // namespace

bool CameraAttached(const SysfsRoots& roots) {
  return UsbDeviceAttached(roots, hardware::kUsbVendorId, hardware::kUsbProductId);
}

// The match is exact and case-sensitive: "Linux" gives kAuto plus a message. `problem` is written
// just for an unknown text, when it must not be null; otherwise it keeps its old content, so the
// caller should start with an empty string.
PlatformChoice ParsePlatformChoice(std::string_view text, std::string* problem) {
  if (text == "linux") return PlatformChoice::kLinux;
  if (text == "sim") return PlatformChoice::kSim;
  if (!text.empty() && text != "auto") {
    *problem = std::string(text) + ": the platforms are linux, sim and auto (auto is used)";
  }
  return PlatformChoice::kAuto;
}

std::unique_ptr<PlatformObject> MakeLinuxPlatform() {
  return std::make_unique<LinuxPlatformObject>();
}

}  // namespace lv::platform::linuxos
