// The simulated camera and the system around it: the default platform of
// every build on this machine. ResetWorld puts it back into its power-on
// state with a given configuration; the parts of the world (the bridge
// chip and sensor, the video device) install themselves there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hid.h"
#include "sim/com_runtime.h"
#include "sim/config.h"
#include "sim/device_enum.h"
#include "sim/event_log.h"
#include "sim/faults.h"
#include "sim/system.h"

namespace lv::sim {

struct WorldOptions {
  // Sleeps are recorded and return at once; frames come when the test
  // delivers them. Off: real sleeps and a streaming thread at the frame rate.
  bool virtualTime = true;
  bool eventLog = true;
  // Named mutexes are private to this process and the children it forks,
  // so that test programs running side by side do not exclude each other.
  // Off: names are shared machine-wide, as on the native system.
  bool privateMutexes = true;
};

// Rebuilds the world: clears faults, the class table, the device list and
// the system settings, then lets each part install itself.
void ResetWorld(const SimConfig& config, const WorldOptions& options);
// The world as the default build starts it (from LUMENVISTA_SIM).
void EnsureWorld();

const SimConfig& Config();
bool VirtualTime();
// Milliseconds: virtual time while it is on, a steady clock otherwise.
uint64_t NowMs();
// Moves virtual time on (tests; sleeps do it too).
void AdvanceVirtualTime(int milliseconds);

SimComRuntime& Com();
SimDevices& Devices();
SimSystem& System();

// Message boxes shown so far (also in the event log as "message ...").
int MessageCount();

// The simulated HID class driver (the bridge part of the world).
platform::Hid* HidDevices();
// The control interfaces the camera's capture filter offers besides its
// video ones (kernel-streaming control, topology), answered by the bridge
// part of the world. E_NOINTERFACE when the filter has no such interface.
// The object comes with its own reference, as from QueryInterface: a
// filter hands it out as it is (override QueryInterface; do not return it
// from QueryMore, which would add the reference to the filter instead).
HRESULT CaptureFilterControl(const Guid& iid, void** object);

// Installed by the parts of the world; each resets its part.
void InstallBridgeWorld(const SimConfig& config);
void InstallVideoWorld(const SimConfig& config);

}  // namespace lv::sim
