// The simulated camera and the system around it: the default platform of
// every build on this machine. ResetWorld puts it back into its power-on
// state with a given configuration; the parts of the world (the bridge
// chip and sensor, the video device) install themselves there.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hid.h"
#include "platform/platform.h"
#include "sim/devices/config.h"
#include "sim/devices/event_log.h"
#include "sim/devices/faults.h"
#include "sim/devices/virtual_time.h"
#include "system/com_object.h"
#include "system/components.h"

namespace lv::sim {

using platform::ComPtr;
using platform::Guid;
using platform::HRESULT;
using system::ComObject;
using system::Give;
using system::Make;

struct WorldOptions {
  // Sleeps are recorded and return at once; frames come when the test
  // delivers them. Off: real sleeps and a streaming thread at the frame rate.
  bool virtualTime = true;
  bool eventLog = true;
};

// Rebuilds the world: clears faults, the class table, the device list and
// the system settings, then lets each part install itself.
void ResetWorld(const SimConfig& config, const WorldOptions& options);
// The world as the default build starts it (from LUMENVISTA_SIM).
void EnsureWorld();
// The platform the world provides (started by EnsureWorld).
platform::Platform WorldPlatform();

const SimConfig& Config();

// The system components the world is built on.
system::ObjectRuntime& Com();
system::DeviceCatalog& Devices();
system::SystemServices& System();
system::RendererWindows& Renderers();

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
