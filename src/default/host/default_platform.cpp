// The platform of a build without the simulated camera: what this system
// really provides (sleep, messages on standard error, the cross-process
// mutex, files) and the system components with no device listed in them,
// so the library finds no camera and says so.
#include "platform/hid.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/posix.h"
#include "system/components.h"

namespace lv::platform {
namespace {

// No HID interface is present.
class NoHid final : public Hid {
 public:
  bool EnumeratePresent(std::vector<std::string>* paths) override {
    if (paths != nullptr) paths->clear();
    return true;
  }
  HidHandle Open(const std::string&, uint32_t, uint32_t) override { return kInvalidHidHandle; }
  void Close(HidHandle) override {}
  bool GetAttributes(HidHandle, HidAttributes*) override { return false; }
  bool GetCaps(HidHandle, HidCaps*) override { return false; }
  bool GetButtonCaps(HidHandle, HidReportType, std::vector<HidCapability>*) override {
    return false;
  }
  bool GetValueCaps(HidHandle, HidReportType, std::vector<HidCapability>*) override {
    return false;
  }
  bool SetFeature(HidHandle, const uint8_t*, uint32_t) override { return false; }
  bool GetFeature(HidHandle, uint8_t*, uint32_t) override { return false; }
};

class HostInfo final : public PlatformInfo {
 public:
  Description Describe() override { return Description{"host", {}, {}, {}, "no camera device"}; }
};

}  // namespace

Platform DefaultPlatform() {
  static posix::RealClock clock;
  static posix::StderrMessageBox messageBox;
  static posix::SilentDebugOutput debug;
  static posix::SharedMemoryMutexFactory mutexes;
  static posix::PosixFiles files;
  static NoHid hid;
  static HostInfo info;
  static const bool classes = (system::RegisterSystemClasses(system::Runtime()), true);
  (void)classes;
  Platform p;
  p.clock = &clock;
  p.messageBox = &messageBox;
  p.debug = &debug;
  p.mutexes = &mutexes;
  p.system = &system::Services();
  p.com = &system::Runtime();
  p.hid = &hid;
  p.files = &files;
  p.info = &info;
  return p;
}

}  // namespace lv::platform
