// The platform of a build that embeds the simulated camera: the simulated
// world, from LUMENVISTA_SIM.
#include "platform/platform.h"
#include "sim/world.h"

namespace lv::platform {

Platform DefaultPlatform() {
  return sim::WorldPlatform();
}

}  // namespace lv::platform
