// The platform of a build without the simulated camera: the Linux
// platform, which drives the camera when it is plugged in and otherwise
// lists no device, so the library finds no camera and says so.
#include <memory>

#include "linux_platform/linux_platform.h"
#include "platform/platform.h"

namespace lv::platform {

std::unique_ptr<PlatformObject> DefaultPlatform() {
  return linuxos::MakeLinuxPlatform();
}

}  // namespace lv::platform
