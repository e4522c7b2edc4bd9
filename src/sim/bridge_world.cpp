// The bridge chip, its control endpoints and the sensor controller behind
// it. This first world has no bridge: every control channel is absent.
#include "sim/world.h"

namespace lv::sim {

platform::Hid* HidDevices() { return nullptr; }

void InstallBridgeWorld(const SimConfig& config) { (void)config; }

}  // namespace lv::sim
