// How an exported function enters the registry: as an ordinary call or as
// a change (see RegistryAccess), on the camera of a name, with no exception
// leaving it. Shared by the Hd functions and the extension's Lv functions.
#pragma once

#include <string>

#include "api/registry.h"

namespace lv::api {

// Runs f on the registry, entered as `kind`; `failed` when the registry
// cannot be had or anything throws.
template <class R, class F>
R Enter(RegistryAccess::Kind kind, R failed, F f) {
  try {
    RegistryAccess access(kind);
    HdCameraRegistry* registry = access.Registry();
    if (registry == nullptr) return failed;
    return f(*registry);
  } catch (...) {
    return failed;
  }
}

template <class R, class F>
R WithRegistry(R failed, F f) {
  return Enter(RegistryAccess::Kind::kCall, failed, f);
}

template <class R, class F>
R WithChange(R failed, F f) {
  return Enter(RegistryAccess::Kind::kChange, failed, f);
}

// Runs f on the camera of that name; `notFound` for a null or unregistered
// name.
template <class R, class F>
R WithCamera(const char* name, R notFound, F f) {
  if (name == nullptr) return notFound;
  return WithRegistry(notFound, [&](HdCameraRegistry& registry) -> R {
    HdCamera* camera = registry.Find(std::string(name));
    if (camera == nullptr) return notFound;
    return f(*camera);
  });
}

template <class F>
void WithCameraVoid(const char* name, F f) {
  (void)WithCamera(name, 0, [&](HdCamera& camera) {
    f(camera);
    return 0;
  });
}

}  // namespace lv::api
