// The platform of the shared library: the Linux platform when the camera
// is plugged in, otherwise the simulated camera; LUMENVISTA_PLATFORM
// (`linux`, `sim` or `auto`, the default) decides instead. The choice is
// made once, at the library's first use.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "sim/world.h"

namespace lv::platform {

Platform DefaultPlatform() {
  const char* text = std::getenv("LUMENVISTA_PLATFORM");
  const std::string choice = text != nullptr ? text : "";
  if (choice == "linux") return linuxos::LinuxPlatform();
  if (choice == "sim") return sim::WorldPlatform();
  if (!choice.empty() && choice != "auto") {
    std::fprintf(stderr,
                 "LUMENVISTA_PLATFORM: %s: the platforms are linux, sim and auto (auto "
                 "is used)\n",
                 choice.c_str());
  }
  return linuxos::CameraAttached() ? linuxos::LinuxPlatform() : sim::WorldPlatform();
}

}  // namespace lv::platform
