// The Linux platform: the camera as the kernel's own drivers present it
// (uvcvideo's capture node and extension-unit queries, hidraw), on the
// system components; what this system provides for the rest.
#pragma once

#include "platform/linux/sysfs.h"
#include "platform/platform.h"

namespace lv::platform::linuxos {

// Made once, on the system's sysfs and /dev.
Platform LinuxPlatform();

// Whether the camera is plugged in.
bool CameraAttached(const SysfsRoots& roots = {});

}  // namespace lv::platform::linuxos
