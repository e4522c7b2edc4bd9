// The platform of the shared library: the Linux platform when the camera
// is plugged in, otherwise the simulated camera; LUMENVISTA_PLATFORM
// (`linux`, `sim` or `auto`, the default) decides instead. The choice is
// made once, at the library's first use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linux_platform/linux_platform.h"
#include "platform/platform.h"
#include "sim/world.h"

namespace lv::platform {

Platform DefaultPlatform() {
  const char* text = std::getenv("LUMENVISTA_PLATFORM");
  std::string problem;
  const linuxos::PlatformChoice choice =
      linuxos::ParsePlatformChoice(text != nullptr ? text : "", &problem);
  if (choice == linuxos::PlatformChoice::kLinux) return linuxos::LinuxPlatform();
  if (choice == linuxos::PlatformChoice::kSim) return sim::WorldPlatform();
  if (!problem.empty()) std::fprintf(stderr, "LUMENVISTA_PLATFORM: %s\n", problem.c_str());
  return linuxos::CameraAttached() ? linuxos::LinuxPlatform() : sim::WorldPlatform();
}

}  // namespace lv::platform
