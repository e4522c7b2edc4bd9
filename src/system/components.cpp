/*
 * Registers the enumerator's factory with a reference to the catalogue, not a copy, so devices
 * added after registration still show up in later enumerations.
 */
#include "system/components.h"

#include "platform/devices.h"
#include "system/video_classes.h"

namespace lv::system {

void RegisterSystemClasses(Components& components) {
  DeviceCatalog& catalog = components.catalog;
  components.runtime.RegisterClass(
      platform::kClsidSystemDeviceEnum,
      [&catalog](const Guid& iid, void** object) { return catalog.CreateEnumerator(iid, object); },
      platform::kContextAll);
  RegisterVideoClasses(components.runtime, components.renderers);
}

}  // namespace lv::system
