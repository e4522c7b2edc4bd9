// The system components a platform that offers the video world builds on:
// an object runtime with its class table, a catalogue of devices, a set of
// system services. Each such platform holds its own.
#pragma once

#include "system/device_catalog.h"
#include "system/object_runtime.h"
#include "system/system_services.h"
#include "system/video_classes.h"

namespace lv::system {

struct Components {
  ObjectRuntime runtime;
  DeviceCatalog catalog;
  SystemServices services;
  RendererWindows renderers;
};

// Puts the system device enumerator (over the catalogue) and the video
// classes into the runtime's class table; the classes reach `components`,
// which outlives the table.
void RegisterSystemClasses(Components& components);

}  // namespace lv::system
