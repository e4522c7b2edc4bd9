// The bridge chip, its control endpoints and the sensor controller behind
// it. This first world has no bridge: every control channel is absent.
#include "sim/sensor_state.h"
#include "sim/world.h"

namespace lv::sim {

platform::Hid* HidDevices() { return nullptr; }

HRESULT CaptureFilterControl(const Guid& iid, void** object) {
  (void)iid;
  if (object != nullptr) *object = nullptr;
  return platform::E_NOINTERFACE;
}

SensorState ReadSensorState() { return SensorState{}; }

void InstallBridgeWorld(const SimConfig& config) { (void)config; }

}  // namespace lv::sim
