/*
 * Merges two sets of platform parts and reports on one, taking a null pointer in either job to
 * mean the part is absent.
 */
#include "platform/platform.h"

namespace lv::platform {

// Null keeps the part from `parts`, so an override can replace a part but never clear it; only
// pointers are copied, not ownership.
Platform WithOverrides(Platform parts, const Platform& overrides) {
  if (overrides.clock != nullptr) parts.clock = overrides.clock;
  if (overrides.messageBox != nullptr) parts.messageBox = overrides.messageBox;
  if (overrides.debug != nullptr) parts.debug = overrides.debug;
  if (overrides.mutexes != nullptr) parts.mutexes = overrides.mutexes;
  if (overrides.system != nullptr) parts.system = overrides.system;
  if (overrides.com != nullptr) parts.com = overrides.com;
  if (overrides.hid != nullptr) parts.hid = overrides.hid;
  if (overrides.files != nullptr) parts.files = overrides.files;
  if (overrides.info != nullptr) parts.info = overrides.info;
  return parts;
}

Description Describe(const Platform& platform) {
  // Other fields keep their defaults, such as streamError 0.
  if (platform.info == nullptr) {
    Description unknown;
    unknown.kind = "unknown";
    return unknown;
  }
  return platform.info->Describe();
}

}  // namespace lv::platform
