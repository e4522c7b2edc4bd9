// The process-wide instances of the system components: one object runtime
// with its class table, one catalogue of devices, one set of system
// services. Every platform that offers the video world builds on them.
#pragma once

#include "system/device_catalog.h"
#include "system/object_runtime.h"
#include "system/system_services.h"

namespace lv::system {

ObjectRuntime& Runtime();
DeviceCatalog& Catalog();
SystemServices& Services();

// Puts the system device enumerator (over the catalogue) and the video
// classes into the runtime's class table.
void RegisterSystemClasses(ObjectRuntime& runtime);

}  // namespace lv::system
