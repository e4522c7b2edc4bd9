// What the files of the bridge part of the simulated world share: one
// world record under one lock, and the endpoint makers.
#pragma once

#include <mutex>
#include <string>

#include "sim/bridge_world.h"
#include "sim/devices/bridge_chip.h"
#include "sim/devices/event_log.h"
#include "sim/devices/hid_commands.h"

namespace lv::sim::bridge_internal {

using platform::Guid;
using platform::HRESULT;

struct World {
  // Guards everything below. Endpoint calls, the test hooks and the video
  // part's sensor reads (from its streaming thread) all take it.
  std::mutex mutex;
  BridgeWorldOptions options;
  // Bumped by every rebuild: endpoint objects of an older generation are
  // those of an unplugged camera and no longer answer.
  uint64_t generation = 1;
  BridgeChip chip;
  // Extension-unit node instances alive now; a control object created
  // while one is open is bound to the unit.
  int openExtensionNodes = 0;
  // The bridge's side of its HID interface.
  HidCommands hid{&chip};
  // Unplugged: `options` lists none of the camera's endpoints, and these
  // are the ones it comes back with.
  bool unplugged = false;
  BridgeWorldOptions pluggedOptions;
};

World& TheWorld();

using sim::Bracketed;
using sim::TrimmedHex;

// A kernel-streaming property endpoint (capture filter or receiver filter).
HRESULT MakeKsEndpoint(bool receiver, const Guid& iid, void** object);
// The capture filter's topology.
HRESULT MakeTopology(const Guid& iid, void** object);

// Extension-control component: registry record, files, class registration.
void InstallComponent(const BridgeWorldOptions& options);
void RegisterComponentClasses();
// Resets the simulated HID class driver's open handles.
void ResetHid();

}  // namespace lv::sim::bridge_internal
