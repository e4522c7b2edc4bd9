// The Linux platform: the camera as the kernel's own drivers present it
// (uvcvideo's capture node and extension-unit queries, hidraw), on the
// system components; what this system provides for the rest.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "linux_platform/sysfs.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {

// A Linux platform on the system's sysfs and /dev, with tables of its own
// (the devices it has listed, the extension-unit nodes open, the system
// components): one for each library object, destroyed with it.
std::unique_ptr<PlatformObject> MakeLinuxPlatform();

// Whether the camera is plugged in.
bool CameraAttached(const SysfsRoots& roots = {});

// What LUMENVISTA_PLATFORM asks for: the Linux platform, the simulated
// camera, or whichever fits (the Linux platform when the camera is
// plugged in).
enum class PlatformChoice { kAuto, kLinux, kSim };
// The choice a LUMENVISTA_PLATFORM text names ("linux", "sim", "auto";
// empty: auto). Any other text is auto, with the reason in `problem`.
PlatformChoice ParsePlatformChoice(std::string_view text, std::string* problem);

}  // namespace lv::platform::linuxos
