// How an exported function enters the registry: as an ordinary call or as
// a change (see RegistryAccess), on the camera of a name, with no exception
// leaving it. Shared by the Hd functions and the extension's Lv functions.
#pragma once

#include <string>

#include "api/library.h"
#include "api/registry.h"

namespace lv::api {

// Runs f on the library object, entered as `kind`; `failed` when the
// library cannot be had or anything throws.
template <class R, class F>
R EnterLibrary(RegistryAccess::Kind kind, R failed, F f) {
  try {
    RegistryAccess access(kind);
    Library* library = access.TheLibrary();
    if (library == nullptr) return failed;
    return f(*library);
  } catch (...) {
    return failed;
  }
}

template <class R, class F>
R WithLibrary(R failed, F f) {
  return EnterLibrary(RegistryAccess::Kind::kCall, failed, f);
}

template <class R, class F>
R WithRegistry(R failed, F f) {
  return WithLibrary(failed, [&](Library& library) -> R { return f(library.Registry()); });
}

template <class R, class F>
R WithChange(R failed, F f) {
  return EnterLibrary(RegistryAccess::Kind::kChange, failed,
                      [&](Library& library) -> R { return f(library.Registry()); });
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

// Runs f on the library object and the camera of that name; `notFound`
// for a null or unregistered name.
template <class R, class F>
R WithLibraryCamera(const char* name, R notFound, F f) {
  if (name == nullptr) return notFound;
  return WithLibrary(notFound, [&](Library& library) -> R {
    HdCamera* camera = library.Registry().Find(std::string(name));
    if (camera == nullptr) return notFound;
    return f(library, *camera);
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
