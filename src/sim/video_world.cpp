// The camera's video device. This first world lists no video input device.
#include "sim/world.h"

namespace lv::sim {

void InstallVideoWorld(const SimConfig& config) { (void)config; }

}  // namespace lv::sim
