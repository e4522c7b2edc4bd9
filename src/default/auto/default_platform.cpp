// The platform of the shared library: the Linux platform when the camera
// is plugged in, otherwise the simulated camera; LUMENVISTA_PLATFORM
// (`linux`, `sim` or `auto`, the default) decides instead. The choice is
// made once, at the library's first use, and holds for every library object
// the process makes after.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "linux_platform/linux_platform.h"
#include "platform/platform.h"
#include "sim/world.h"

namespace lv::platform {

namespace {

linuxos::PlatformChoice Choose() {
  const char* text = std::getenv("LUMENVISTA_PLATFORM");
  std::string problem;
  const linuxos::PlatformChoice choice =
      linuxos::ParsePlatformChoice(text != nullptr ? text : "", &problem);
  if (choice != linuxos::PlatformChoice::kAuto) return choice;
  if (!problem.empty()) std::fprintf(stderr, "LUMENVISTA_PLATFORM: %s\n", problem.c_str());
  return linuxos::CameraAttached() ? linuxos::PlatformChoice::kLinux
                                   : linuxos::PlatformChoice::kSim;
}

}  // namespace

std::unique_ptr<PlatformObject> DefaultPlatform() {
  // Process-wide on purpose: the environment and the plugged-in camera are
  // asked once, so that a program keeps the platform it started on across
  // HdExitDevice (the variable's problem is said once, too).
  static const linuxos::PlatformChoice choice = Choose();
  if (choice == linuxos::PlatformChoice::kLinux) {
    return linuxos::MakeLinuxPlatform();
  }
  return std::make_unique<BorrowedPlatform>(sim::WorldPlatform());
}

}  // namespace lv::platform
