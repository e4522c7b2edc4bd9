/*
 * Builds the object runtime, the device catalogue and the services as function-local statics on
 * first call, and registers a device enumerator whose factory looks up the catalogue only when it
 * is called.
 */
#include "system/components.h"

#include "platform/devices.h"
#include "system/video_classes.h"

namespace lv::system {

ObjectRuntime& Runtime() {
  static ObjectRuntime runtime;
  return runtime;
}

DeviceCatalog& Catalog() {
  static DeviceCatalog catalog;
  return catalog;
}

SystemServices& Services() {
  static SystemServices services;
  return services;
}

void RegisterSystemClasses(ObjectRuntime& runtime) {
  runtime.RegisterClass(
      platform::kClsidSystemDeviceEnum,
      [](const Guid& iid, void** object) { return Catalog().CreateEnumerator(iid, object); },
      platform::kContextAll);
  RegisterVideoClasses(runtime);
}

}  // namespace lv::system
