// The platform of a build that embeds the simulated camera: the simulated
// world, from LUMENVISTA_SIM.
#include <memory>

#include "platform/platform.h"
#include "sim/world.h"

namespace lv::platform {

// The simulated world lives with the process (a test resets it between
// cases); each library object borrows its parts.
std::unique_ptr<PlatformObject> DefaultPlatform() {
  return std::make_unique<BorrowedPlatform>(sim::WorldPlatform());
}

}  // namespace lv::platform
